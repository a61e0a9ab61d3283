#pragma once
// One way to fold values into a hash, for the toolkit's keyed caches.
#include <cstddef>

inline void hash_mix(std::size_t& hash, std::size_t value) {
    hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
}
