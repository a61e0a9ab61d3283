/*
 * Checks the checksum functions and the PNG writer against independent evidence. Slow reference
 * checksums confirm the fast ones, one tiny file is compared byte for byte, and larger files are
 * taken apart by hand down to the stored blocks inside the compressed stream. Then pngcheck and
 * Pillow must accept the files and return the same pixels, so both tools have to be installed. The
 * failure tests check the error text, that no partial file stays behind and that targets which are
 * not regular files are left in place.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "shell/png.h"
#include "tests/shell/child_process.h"

namespace {

namespace fs = std::filesystem;

// Bit-at-a-time CRC-32 and per-byte-modulo Adler-32: slow and obviously right.
uint32_t reference_crc32(const std::vector<uint8_t>& data) {
    // The register starts as all ones and is inverted at the end. With no input the two cancel to
    // 0, which is why crc32_update is seeded with 0.
    uint32_t c = 0xffffffffu;
    for (uint8_t byte : data) {
        c ^= byte;
        // The constant is the CRC-32 polynomial in reflected form, which goes with shifting right
        // and testing the lowest bit.
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

uint32_t reference_adler32(const std::vector<uint8_t>& data) {
    // Starting s1 at 1 gives an empty input the checksum 1. A single 0xff makes both sums 256, so
    // the result is 0x01000100.
    uint32_t s1 = 1, s2 = 0;
    for (uint8_t byte : data) {
        // Reducing after each addition keeps both sums below 65521, so each fits its 16-bit half
        // of the result.
        s1 = (s1 + byte) % 65521;
        s2 = (s2 + s1) % 65521;
    }
    return s2 << 16 | s1;
}

std::vector<uint8_t> pattern_pixels(int width, int height) {
    std::vector<uint8_t> rgb(std::size_t(width) * height * 3);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    uint32_t state = 12345;
    for (uint8_t& byte : rgb) {
        state = state * 1103515245u + 12345u;
        // The byte is taken from bits 16 to 23 because the lowest bits of such a generator repeat
        // after very short periods.
        byte = uint8_t(state >> 16);
    }
    return rgb;
}

// The filtered image data: filter byte 0 before each row.
std::vector<uint8_t> filtered_rows(int width, int height, const std::vector<uint8_t>& rgb) {
    // A row grows from 3 * width to 1 + 3 * width bytes, so a 5x3 image gives 3 * 16 = 48.
    std::vector<uint8_t> data;
    for (int y = 0; y < height; ++y) {
        data.push_back(0);
        auto row = rgb.begin() + std::ptrdiff_t(y) * width * 3;
        data.insert(data.end(), row, row + width * 3);
    }
    return data;
}

std::vector<uint8_t> read_bytes(const fs::path& path) {
    // A file that cannot be opened yields an empty vector, so the failure shows up in the caller's
    // comparison.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t be32(const std::vector<uint8_t>& b, std::size_t at) {
    // The casts come before the shifts because a byte would be promoted to signed int, and 0x80 or
    // more shifted by 24 does not fit it. The caller must ensure four bytes from the given
    // position.
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

class PngFiles : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array.
        char pattern[] = "/tmp/png_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path write(const std::string& name, int width, int height, const std::vector<uint8_t>& rgb) {
        fs::path path = dir / name;
        std::string error;
        // ASSERT_TRUE cannot be used in a function that returns a value, so after a failure the
        // path is still returned and the caller goes on.
        EXPECT_TRUE(write_png(path, width, height, rgb, error)) << error;
        EXPECT_EQ(error, "");
        return path;
    }

    fs::path dir;
};

TEST(Checksums, KnownValuesAndAnySplitMatchReference) {
    const std::vector<uint8_t> check{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crc32_update(0, check.data(), check.size()), 0xcbf43926u);
    const std::string wiki = "Wikipedia";
    EXPECT_EQ(adler32(reinterpret_cast<const uint8_t*>(wiki.data()), wiki.size()), 0x11e60398u);
    // The results for no data are also the seeds for the incremental calls below: 0 for the CRC
    // and 1 for Adler-32.
    EXPECT_EQ(crc32_update(0, nullptr, 0), 0u);
    EXPECT_EQ(adler32(nullptr, 0), 1u);

    // All 0xff is the worst case for the deferred modulo; the odd sizes and split points
    // cross the 16-byte slices and the 5552-byte modulo runs off their boundaries.
    const std::vector<std::vector<uint8_t>> inputs{
        std::vector<uint8_t>(200003, 0xff), pattern_pixels(333, 111), std::vector<uint8_t>(17, 0)};
    for (const std::vector<uint8_t>& data : inputs) {
        EXPECT_EQ(crc32_update(0, data.data(), data.size()), reference_crc32(data));
        EXPECT_EQ(adler32(data.data(), data.size()), reference_adler32(data));
        for (std::size_t split : {std::size_t(1), std::size_t(7), std::size_t(5553), data.size() / 2}) {
            // The 17-byte input is shorter than the 5553 split, so that split becomes 17 and the
            // second part is empty, which must leave the checksum unchanged.
            split = std::min(split, data.size());
            uint32_t crc = crc32_update(0, data.data(), split);
            // The returned value is passed straight back as the next seed, so the function has to
            // undo and redo the final inversion itself.
            crc = crc32_update(crc, data.data() + split, data.size() - split);
            EXPECT_EQ(crc, reference_crc32(data)) << "split " << split;
            uint32_t adler = adler32_update(1, data.data(), split);
            adler = adler32_update(adler, data.data() + split, data.size() - split);
            EXPECT_EQ(adler, reference_adler32(data)) << "split " << split;
        }
    }
}

TEST_F(PngFiles, OnePixelIsThe72ByteFile) {
    // The sizes add up as 8 for the signature, 25 for IHDR, 27 for IDAT and 12 for IEND. The
    // Adler-32 follows from the four data bytes: s1 runs 1, 19, 71, 157 (0x9d) and s2 runs 1, 20,
    // 91, 248 (0xf8).
    const std::vector<uint8_t> expected{
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a,                          // signature
        0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,                          // IHDR, 13 bytes
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00,
        0x90, 0x77, 0x53, 0xde,                                                  // CRC
        0x00, 0x00, 0x00, 0x0f, 0x49, 0x44, 0x41, 0x54,                          // IDAT, 15 bytes
        0x78, 0x01,                                                              // zlib header
        0x01, 0x04, 0x00, 0xfb, 0xff,                                            // last block, LEN 4
        0x00, 0x12, 0x34, 0x56,                                                  // filter 0, pixel
        0x00, 0xf8, 0x00, 0x9d,                                                  // Adler-32
        0xf8, 0xd7, 0x64, 0x8c,                                                  // CRC
        0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,  // IEND
    };
    EXPECT_EQ(read_bytes(write("one.png", 1, 1, {0x12, 0x34, 0x56})), expected);
}

// Walks the whole file: signature, exactly IHDR, IDAT, IEND with valid CRCs, and inside
// IDAT the stored blocks, whose lengths come back in order.
std::vector<std::size_t> stored_block_lengths(const std::vector<uint8_t>& file, int width,
                                              int height, const std::vector<uint8_t>& filtered) {
    const std::vector<uint8_t> signature{0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a};
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), file.begin()));
    std::vector<std::string> types;
    std::vector<uint8_t> idat;
    // A chunk takes at least 12 bytes: length, type and CRC of four bytes each around the data.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        uint32_t length = be32(file, at);
        // The CRC covers the type and the data but not the length field, so the slice starts four
        // bytes into the chunk.
        std::vector<uint8_t> typed(file.begin() + at + 4, file.begin() + at + 8 + length);
        EXPECT_EQ(be32(file, at + 8 + length), reference_crc32(typed));
        types.emplace_back(typed.begin(), typed.begin() + 4);
        if (types.back() == "IDAT") idat.assign(typed.begin() + 4, typed.end());
        if (types.back() == "IHDR") {
            // Two bytes of width and height are compared and the upper two must be 0, so test
            // images have to stay below 65536 in both directions. The tail means 8 bits per
            // channel, RGB, and zero for compression, filter method and interlacing.
            EXPECT_EQ(std::vector<uint8_t>(typed.begin() + 4, typed.end()),
                      (std::vector<uint8_t>{0, 0, uint8_t(width >> 8), uint8_t(width), 0, 0,
                                            uint8_t(height >> 8), uint8_t(height), 8, 2, 0, 0, 0}));
        }
        at += 12 + length;
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

    std::vector<std::size_t> lengths;
    // The zlib header names deflate with a 32 KiB window; read as one number, 0x7801 is 31 * 991,
    // and zlib requires a multiple of 31.
    EXPECT_EQ(idat[0], 0x78);
    EXPECT_EQ(idat[1], 0x01);
    std::vector<uint8_t> inflated;
    std::size_t at = 2;
    for (bool last = false; !last && at + 5 <= idat.size();) {
        // A stored block has type bits 00, so with padding its first byte is just the final flag:
        // 1 for the last block, 0 for the others.
        last = idat[at] == 1;
        EXPECT_TRUE(idat[at] == 0 || idat[at] == 1);
        // Deflate stores these lengths low byte first, unlike the big-endian fields of PNG and the
        // Adler-32 below.
        std::size_t len = idat[at + 1] | idat[at + 2] << 8;
        std::size_t nlen = idat[at + 3] | idat[at + 4] << 8;
        // The second length is the bitwise complement of the first within 16 bits.
        EXPECT_EQ(len ^ 0xffff, nlen);
        inflated.insert(inflated.end(), idat.begin() + at + 5, idat.begin() + at + 5 + len);
        lengths.push_back(len);
        at += 5 + len;
    }
    EXPECT_EQ(inflated, filtered);
    // After the last block just the four checksum bytes may remain, so this catches both trailing
    // data and a final flag set too early.
    EXPECT_EQ(at + 4, idat.size());
    // The checksum is taken over the filtered rows, without the headers of the blocks that carry
    // them.
    EXPECT_EQ(be32(idat, at), reference_adler32(filtered));
    return lengths;
}

TEST_F(PngFiles, StoredBlocksSplitAt65535) {
    struct Case {
        int width, height;
        std::vector<std::size_t> blocks;
    };
    const Case cases[] = {
        {1456, 15, {65535}},         // 15 * (1 + 3 * 1456) = 65535 exactly: one last block
        {1365, 16, {65535, 1}},      // 65536: a full block, then a last block of one byte
        {1456, 30, {65535, 65535}},  // a multiple of 65535 ends with a full last block
        {5, 3, {48}},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> rgb = pattern_pixels(c.width, c.height);
        const std::vector<uint8_t> filtered = filtered_rows(c.width, c.height, rgb);
        // The same name is reused, so each round must replace the previous file completely; the
        // last one is far smaller than the one before it.
        const std::vector<uint8_t> file = read_bytes(write("blocks.png", c.width, c.height, rgb));
        // The fixed 63 bytes are the signature 8, IHDR 25, the IDAT frame 12, the zlib header 2,
        // Adler-32 4 and IEND 12; each stored block adds a 5-byte header.
        EXPECT_EQ(file.size(), filtered.size() + 5 * c.blocks.size() + 63);
        EXPECT_EQ(stored_block_lengths(file, c.width, c.height, filtered), c.blocks)
            << c.width << "x" << c.height;
    }
}

// Runs a command and gives its exit status and standard output.
std::pair<int, std::string> run_command(const std::string& command) {
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[65536];
    // The output is read to its end before pclose, since a child blocked on a full pipe would not
    // exit. The counted append keeps zero bytes, which raw pixels contain.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    int status = pclose(pipe);
    // A command ended by a signal has no exit status and is reported as -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST_F(PngFiles, DecodersReadBackExactlyThePixels) {
    const std::pair<int, int> sizes[] = {{1, 1}, {97, 61}, {1365, 16}, {300, 250}};
    for (const auto& [width, height] : sizes) {
        const std::vector<uint8_t> rgb = pattern_pixels(width, height);
        const fs::path path = write("decode.png", width, height, rgb);

        auto [check_status, check_output] = run_command("pngcheck " + path.string());
        EXPECT_EQ(check_status, 0) << check_output;
        EXPECT_NE(check_output.find("OK: "), std::string::npos) << check_output;

        // The script prints mode, size and the sorted metadata keys on one line and then the raw
        // pixels, so a single run checks both.
        auto [pil_status, pil_output] = run_command(
            "/usr/bin/python3 -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
            "sys.stdout.buffer.write(b\"%s %dx%d %s\\n\" % (im.mode.encode(), *im.size, "
            "sorted(im.info).__repr__().encode()) + im.tobytes())' " + path.string());
        // This must stop the test, because the later substr(header.size()) throws if the output is
        // shorter than the header.
        ASSERT_EQ(pil_status, 0);
        // The empty list requires that Pillow finds no metadata in the file.
        const std::string header = "RGB " + std::to_string(width) + "x" + std::to_string(height) + " []\n";
        EXPECT_EQ(pil_output.substr(0, header.size()), header);
        // A plain boolean is tested because EXPECT_EQ would print both strings on failure, up to
        // 225000 bytes each.
        EXPECT_TRUE(pil_output.substr(header.size()) == std::string(rgb.begin(), rgb.end()))
            << width << "x" << height << ": PIL decoded other pixels";
    }
}

TEST_F(PngFiles, MissingParentDirectoriesAreCreated) {
    const fs::path path = write("a/b/c/shot.png", 2, 2, pattern_pixels(2, 2));
    // Two rows of 1 + 2 * 3 = 7 bytes, one block header of 5 and the fixed 63 make 82 bytes.
    EXPECT_EQ(fs::file_size(path), std::size_t(2 * 7 + 5 + 63));
}

TEST_F(PngFiles, FailuresReportAndLeaveNoFile) {
    struct Case {
        std::string path;
        int width, height;
        std::size_t bytes;
    };
    const std::string missing = (dir / "never.png").string();
    fs::create_directory(dir / "a-directory");
    // FIFOs would wait for a reader to open, or to read: refused at once (or the alarm).
    const std::string unread = (dir / "unread.png").string();
    const std::string unopened = (dir / "unopened.png").string();
    ASSERT_EQ(mkfifo(unread.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(unopened.c_str(), 0600), 0);
    // Opening without blocking succeeds even with no writer. This FIFO then has a reader that
    // never reads, so a large write would fill the pipe and hang; the other one has no reader, so
    // opening it for writing would hang.
    const int reader = open(unread.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const Case cases[] = {
        // Not regular files: refused before a byte is written, whatever the size.
        {"/dev/full", 1, 1, 3},
        {"/dev/full", 400, 300, 360000},
        {unread, 400, 300, 360000},
        {unopened, 1, 1, 3},
        {(dir / "a-directory").string(), 1, 1, 3},
        {missing, 2, 2, 11},             // fewer bytes than pixels
        {missing, 0, 5, 0},
        {missing, 5, -1, 0},
    };
    // SIGALRM ends the whole test process after ten seconds, which turns a hang into a visible
    // failure.
    alarm(10);
    for (const Case& c : cases) {
        std::string error;
        // The 2x2 case needs 12 bytes and gets 11; the last two cases have a width or height that
        // is not positive.
        EXPECT_FALSE(write_png(c.path, c.width, c.height, std::vector<uint8_t>(c.bytes, 7), error));
        // The message is the same for all the causes and names the path as it was passed in.
        EXPECT_EQ(error, "cannot write screenshot " + c.path);
    }
    alarm(0);
    close(reader);
    // Bad sizes must be refused before the file is created, not cleaned up afterwards.
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_TRUE(fs::is_fifo(unread));
    EXPECT_TRUE(fs::is_fifo(unopened));
    // Only regular files are removed, even when running as root.
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_TRUE(fs::is_directory(dir / "a-directory"));
}

TEST_F(PngFiles, PartialFileIsRemovedWhenDiskRunsOut) {
    // A file size limit makes the writes fail part way, as a full disk would.
    const std::string path = (dir / "partial.png").string();
    // Signal handling and file size limits apply to the whole process, so they are changed in a
    // child and cannot disturb later tests.
    ChildResult r = run_in_child({}, [&] {
        // By default SIGXFSZ kills the process; when it is ignored, the write over the limit
        // returns an error that write_png can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        // The file would need 200 * 601 + 2 * 5 + 63 = 120273 bytes, so the 4096-byte limit is
        // reached after the file has been started.
        bool ok = write_png(path, 200, 200, pattern_pixels(200, 200), error);
        // A false result converts to "0", which starts the report expected below.
        return std::to_string(ok) + " " + error;
    });
    EXPECT_EQ(r.report, "0 cannot write screenshot " + path);
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
