#pragma once
// Folding values into a hash, for the toolkit's keyed caches and for naming what a paint
// does.
#include <cstddef>
#include <cstdint>
#include <cstring>

// A name folded with another: cheap enough for every pixel a paint touches, and as unlikely
// as any 64-bit hash to make two different histories meet.
inline uint64_t fold_name(uint64_t name, uint64_t with) {
    uint64_t x = name * 0x9E3779B97F4A7C15ULL + with;
    x ^= x >> 32;
    x *= 0xD6E8FEB86659FD93ULL;
    return x ^ (x >> 32);
}

// A name folded from words, eight bytes at a time: two equal sequences give equal names,
// two different ones differ but for a chance of about 2^-64.
struct NameHash {
    uint64_t value = 0x9E3779B97F4A7C15ULL;
    void add_bytes(const void* data, std::size_t size) {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (; size >= 8; p += 8, size -= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            value = fold_name(value, word);
        }
        uint64_t tail = size;  // the length tells "ab" from "ab\0"
        std::memcpy(&tail, p, size);
        value = fold_name(fold_name(value, tail), size);
    }
    template <typename T>
    void add(const T& v) {
        if constexpr (sizeof v <= 8) {
            uint64_t word = 0;
            std::memcpy(&word, &v, sizeof v);
            value = fold_name(value, word);
        } else {
            add_bytes(&v, sizeof v);
        }
    }
};
