#pragma once
// Counting forks in the kernel: a socket filter on the process-event socket that adds each
// fork of a known parent to that parent's counter and drops the event, so that a storm of
// forks costs the monitor nothing per fork. User space names the parents: the filter
// passes a parent's first fork (and the exit, exec or rename of a known parent), and
// ParentTable then gives the parent a counter here. Loading it needs CAP_BPF (or root);
// without it every event comes to user space, which counts just as exactly.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/fork_origins.h"

// As many known parents and counters as ParentTable remembers parents.
struct KernelCounts {
    int parents_fd = -1;   // map from a parent's tgid to its slot
    int counters_fd = -1;  // one 64-bit counter per slot, mapped into memory
    int program_fd = -1;
    const uint64_t* counters = nullptr;
    std::vector<int32_t> free_slots;
};

// Creates the maps and loads the filter; false with the reason.
bool open_kernel_counts(KernelCounts& counts, std::string& error);
bool attach_kernel_counts(const KernelCounts& counts, int socket_fd, std::string& error);
void close_kernel_counts(KernelCounts& counts);

// What a known parent's entry holds when no counter is free: the filter then passes its
// forks, and still its exit, exec and rename.
constexpr int32_t NO_SLOT = static_cast<int32_t>(PARENT_LIMIT);

// Makes tgid a known parent of the filter, with a counter when one is free (slot, else
// -1); false when the filter could not take it.
bool track_parent(KernelCounts& counts, int32_t tgid, int32_t& slot);
// The filter forgets tgid (it does so itself when the parent changes or goes); the slot
// stays taken until release_slot.
void untrack_parent(KernelCounts& counts, int32_t tgid);
void release_slot(KernelCounts& counts, int32_t slot);
// The slot's counter: forks since the slot was made, whoever had it.
uint64_t slot_count(const KernelCounts& counts, int32_t slot);
