#include "shell/png.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "shell/csv_log.h"

// File layout (big-endian integers): signature; IHDR; one IDAT holding the zlib stream
// 78 01, stored deflate blocks, Adler-32 of the filtered rows; IEND. A 1x1 image is the
// smallest example: 8 + 25 + (12 + 2 + 5 + 4 + 4) + 12 = 72 bytes.

namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
constexpr std::size_t STORED_BLOCK_MAX = 65535;  // LEN is 16 bits
constexpr std::size_t STORED_HEADER = 5;         // BFINAL/BTYPE byte, LEN, NLEN
constexpr uint32_t ADLER_BASE = 65521;
// The longest run of bytes after which s2 still fits 32 bits before the modulo.
constexpr std::size_t ADLER_NMAX = 5552;

// Slicing-by-16: table k maps a byte to its CRC contribution k bytes further on, so 16
// input bytes cost 16 independent lookups instead of a 16-step dependency chain.
using CrcTables = std::array<std::array<uint32_t, 256>, 16>;

constexpr CrcTables make_crc_tables() {
    CrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (std::size_t k = 1; k < t.size(); ++k) {
        for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xff];
    }
    return t;
}

constexpr CrcTables CRC_TABLES = make_crc_tables();

// Assembled from bytes so the result is the same on any host; compilers emit one load.
inline uint32_t load_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void put_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Copies the filtered image data into a zlib stream, cutting it into stored blocks and
// keeping the Adler-32 of everything that went in.
struct StoredBlockWriter {
    uint8_t* out;
    std::size_t remaining;       // filtered bytes still to come, this one included
    std::size_t block_left = 0;  // room left in the open block
    uint32_t adler = 1;

    void put(const uint8_t* data, std::size_t size) {
        adler = adler32_update(adler, data, size);
        while (size > 0) {
            if (block_left == 0) open_block();
            std::size_t n = std::min(size, block_left);
            std::memcpy(out, data, n);
            out += n;
            data += n;
            size -= n;
            block_left -= n;
        }
    }

    void open_block() {
        std::size_t len = std::min(remaining, STORED_BLOCK_MAX);
        remaining -= len;
        out[0] = remaining == 0 ? 1 : 0;  // BFINAL on the last block, BTYPE 00
        out[1] = uint8_t(len);
        out[2] = uint8_t(len >> 8);
        out[3] = uint8_t(~len);
        out[4] = uint8_t(~len >> 8);
        out += STORED_HEADER;
        block_left = len;
    }
};

std::vector<uint8_t> zlib_stored_stream(std::size_t width, std::size_t height,
                                        const uint8_t* rgb) {
    const std::size_t row_bytes = width * 3;
    const std::size_t filtered = height * (1 + row_bytes);
    const std::size_t blocks = (filtered + STORED_BLOCK_MAX - 1) / STORED_BLOCK_MAX;
    std::vector<uint8_t> stream(2 + filtered + STORED_HEADER * blocks + 4);
    stream[0] = 0x78;  // deflate, 32 KiB window
    stream[1] = 0x01;  // no dictionary; 0x7801 is a multiple of 31

    StoredBlockWriter writer{stream.data() + 2, filtered};
    static constexpr uint8_t FILTER_NONE = 0;
    for (std::size_t y = 0; y < height; ++y) {
        writer.put(&FILTER_NONE, 1);
        writer.put(rgb + y * row_bytes, row_bytes);
    }
    put_be32(writer.out, writer.adler);
    return stream;
}

std::vector<uint8_t> ihdr_data(uint32_t width, uint32_t height) {
    std::vector<uint8_t> data(13);
    put_be32(&data[0], width);
    put_be32(&data[4], height);
    data[8] = 8;  // bit depth
    data[9] = 2;  // colour type: truecolour RGB
    // compression, filter and interlace methods stay 0
    return data;
}

bool write_all(std::FILE* file, const void* data, std::size_t size) {
    return size == 0 || std::fwrite(data, 1, size, file) == size;
}

// Opened without waiting, so that a FIFO nobody reads is refused rather than waited on
// (with the display locked, that froze the window); only a regular file will do.
std::FILE* open_regular_file(const std::string& path) {
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = fdopen(fd, "wb");
    if (!file) ::close(fd);
    return file;
}

}  // namespace

uint32_t crc32_update(uint32_t crc, const uint8_t* data, std::size_t size) {
    const CrcTables& t = CRC_TABLES;
    uint32_t c = ~crc;
    for (; size >= 16; size -= 16, data += 16) {
        uint32_t a = load_le32(data) ^ c;
        uint32_t b = load_le32(data + 4);
        uint32_t d = load_le32(data + 8);
        uint32_t e = load_le32(data + 12);
        c = t[15][a & 0xff] ^ t[14][(a >> 8) & 0xff] ^ t[13][(a >> 16) & 0xff] ^ t[12][a >> 24] ^
            t[11][b & 0xff] ^ t[10][(b >> 8) & 0xff] ^ t[9][(b >> 16) & 0xff] ^ t[8][b >> 24] ^
            t[7][d & 0xff] ^ t[6][(d >> 8) & 0xff] ^ t[5][(d >> 16) & 0xff] ^ t[4][d >> 24] ^
            t[3][e & 0xff] ^ t[2][(e >> 8) & 0xff] ^ t[1][(e >> 16) & 0xff] ^ t[0][e >> 24];
    }
    for (; size > 0; --size) c = t[0][(c ^ *data++) & 0xff] ^ (c >> 8);
    return ~c;
}

uint32_t adler32_update(uint32_t adler, const uint8_t* data, std::size_t size) {
    uint32_t s1 = adler & 0xffff;
    uint32_t s2 = adler >> 16;
    while (size > 0) {
        // The modulo is taken once per run instead of once per byte.
        std::size_t n = std::min(size, ADLER_NMAX);
        size -= n;
        for (; n >= 4; n -= 4, data += 4) {
            s1 += data[0];
            s2 += s1;
            s1 += data[1];
            s2 += s1;
            s1 += data[2];
            s2 += s1;
            s1 += data[3];
            s2 += s1;
        }
        for (; n > 0; --n) {
            s1 += *data++;
            s2 += s1;
        }
        s1 %= ADLER_BASE;
        s2 %= ADLER_BASE;
    }
    return s2 << 16 | s1;
}

uint32_t adler32(const uint8_t* data, std::size_t size) { return adler32_update(1, data, size); }

bool write_chunk(std::FILE* file, const char type[4], const std::vector<uint8_t>& data) {
    uint8_t head[8];
    put_be32(head, static_cast<uint32_t>(data.size()));
    std::memcpy(head + 4, type, 4);
    uint32_t crc = crc32_update(0, head + 4, 4);
    crc = crc32_update(crc, data.data(), data.size());
    uint8_t tail[4];
    put_be32(tail, crc);
    return write_all(file, head, sizeof head) && write_all(file, data.data(), data.size()) &&
           write_all(file, tail, sizeof tail);
}

bool write_png(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
               std::string& error) {
    const std::string failure = "cannot write screenshot " + path;
    // A size that does not match the pixels would read past them; PNG has no empty image.
    if (width < 1 || height < 1 ||
        rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
        error = failure;
        return false;
    }
    // In memory before the file is opened: a failed allocation leaves no file behind.
    const std::vector<uint8_t> header = ihdr_data(uint32_t(width), uint32_t(height));
    const std::vector<uint8_t> stream = zlib_stored_stream(width, height, rgb.data());
    make_parent_dirs(path);
    std::FILE* file = open_regular_file(path);
    if (!file) {
        error = failure;
        return false;
    }

    bool ok = write_all(file, PNG_SIGNATURE, sizeof PNG_SIGNATURE) &&
              write_chunk(file, "IHDR", header);
    ok = ok && write_chunk(file, "IDAT", stream);
    ok = ok && write_chunk(file, "IEND", {});
    // Buffered bytes meet a full disk only here.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        std::remove(path.c_str());
        error = failure;
        return false;
    }
    return true;
}
