#pragma once
// A self-contained PNG writer: truecolour RGB, one IDAT of stored deflate blocks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Both continue a running value (start: crc 0, adler 1), so data may come in pieces.
uint32_t crc32_update(uint32_t crc, const uint8_t* data, std::size_t size);
uint32_t adler32_update(uint32_t adler, const uint8_t* data, std::size_t size);
uint32_t adler32(const uint8_t* data, std::size_t size);

// One chunk: length, type, data, CRC-32 of type and data. False when a write failed.
bool write_chunk(std::FILE* file, const char type[4], const std::vector<uint8_t>& data);

// rgb: width * height * 3 bytes, rows top to bottom. path must name a regular file (or
// none yet). On false, error holds the message and no file is left behind.
bool write_png(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
               std::string& error);
