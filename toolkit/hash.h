#pragma once
// Folding values into a hash, for the toolkit's keyed caches and for naming what a pixel
// of a back buffer holds.
#include <cstddef>
#include <cstdint>
#include <cstring>

inline void hash_mix(std::size_t& hash, std::size_t value) {
    hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
}

// A name folded with another: cheap enough for every pixel a paint touches, and as unlikely
// as any 64-bit hash to make two different histories meet.
inline uint64_t fold_name(uint64_t name, uint64_t with) {
    uint64_t x = name * 0x9E3779B97F4A7C15ULL + with;
    x ^= x >> 32;
    x *= 0xD6E8FEB86659FD93ULL;
    return x ^ (x >> 32);
}

// 64-bit FNV-1a over the bytes handed to it: two equal sequences give equal names, and
// two different ones differ but for a chance of 2^-64.
struct Fnv64 {
    uint64_t value = 14695981039346656037ULL;
    void add_bytes(const void* data, std::size_t size) {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) value = (value ^ p[i]) * 1099511628211ULL;
    }
    template <typename T>
    void add(const T& v) {
        unsigned char bytes[sizeof v];
        std::memcpy(bytes, &v, sizeof v);
        add_bytes(bytes, sizeof v);
    }
};
