#pragma once
// The capabilities of the calling thread, through the kernel's own calls (no libcap):
// --who takes what its source needs at start and gives up the rest for the run.
#include <cstdint>
#include <string>

// The bit of capability number cap (CAP_NET_ADMIN and the like) in a set.
constexpr uint64_t capability_bit(int cap) { return uint64_t{1} << cap; }

// Whether cap is in the effective set.
bool capability_effective(int cap);
// Keeps of the permitted capabilities only those in keep, none of them effective, and no
// inheritable or ambient ones; false, with the reason, when the kernel refuses.
bool keep_only_permitted(uint64_t keep, std::string& error);
// Makes a permitted cap effective for a moment: true when this turned it on, and then
// lower_capability takes it back. Only system calls: safe in a signal handler.
bool raise_capability(int cap);
void lower_capability(int cap);
