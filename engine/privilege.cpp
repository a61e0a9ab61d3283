/*
 * Reads and rewrites the calling thread's capability sets with raw capget and capset calls. Each
 * change reads the current sets first and writes them back whole, so bits that are not meant to
 * change survive. keep_only_permitted shrinks the permitted set, and raise_capability can later
 * turn on only what it kept.
 */
#include "engine/privilege.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Version 3 sets: 64 capabilities, in two words each.
struct CapabilitySets {
    // Pid 0 means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
};

bool get_sets(CapabilitySets& sets) {
    return syscall(SYS_capget, &sets.header, sets.data) == 0;
}

bool set_sets(CapabilitySets& sets) {
    return syscall(SYS_capset, &sets.header, sets.data) == 0;
}

uint64_t permitted_of(const CapabilitySets& sets) {
    return sets.data[0].permitted | (uint64_t{sets.data[1].permitted} << 32);
}

// Changes cap's effective bit; false when it is not permitted, already so, or refused.
bool set_effective(int cap, bool on) {
    CapabilitySets sets;
    if (!get_sets(sets) || (permitted_of(sets) & capability_bit(cap)) == 0) return false;
    // Word and bit of a capability: number 39 is bit 7 of word 1.
    uint32_t& word = sets.data[cap / 32].effective;
    const uint32_t bit = uint32_t{1} << (cap % 32);
    // Reporting false when nothing changes keeps a caller from lowering a capability that was
    // already effective before its raise.
    if (((word & bit) != 0) == on) return false;
    word = on ? word | bit : word & ~bit;
    return set_sets(sets);
}

}  // namespace

bool capability_effective(int cap) {
    CapabilitySets sets;
    return get_sets(sets) && (sets.data[cap / 32].effective & (uint32_t{1} << (cap % 32))) != 0;
}

bool keep_only_permitted(uint64_t keep, std::string& error) {
    CapabilitySets sets;
    // Ambient ones would come back on an exec; a kernel without them says EINVAL.
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) {
        error = std::string("cannot clear the ambient capabilities: ") + std::strerror(errno);
        return false;
    }
    if (!get_sets(sets)) {
        error = std::string("cannot read the capabilities: ") + std::strerror(errno);
        return false;
    }
    // The kernel refuses to add to the permitted set, so keep is first narrowed to what is already
    // there.
    const uint64_t kept = permitted_of(sets) & keep;
    for (int word = 0; word < _LINUX_CAPABILITY_U32S_3; ++word) {
        sets.data[word].effective = 0;
        sets.data[word].inheritable = 0;
        // Word 0 takes the low 32 bits and word 1 the high ones, the reverse of permitted_of.
        sets.data[word].permitted = static_cast<uint32_t>(kept >> (32 * word));
    }
    if (set_sets(sets)) return true;
    error = std::string("cannot give up capabilities: ") + std::strerror(errno);
    return false;
}

bool raise_capability(int cap) { return set_effective(cap, true); }

void lower_capability(int cap) { set_effective(cap, false); }
