// The PNG writer checked by PIL, the reader against PIL's pixels and its exact
// texts, and the reader's refusal of sizes no texture has.
#include <sys/resource.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "test_support.h"
#include "textures/textures.h"

namespace qvx {
namespace {

using testing::read_file_bytes;

// Checks write_png and read_png against a second implementation, reached by running a Python
// script as a separate process and passing results through a temporary folder. For the writer, the
// tests save images of repeatable noise and the script leaves the pixels it decoded beside them;
// for the reader, the script makes the PNG files and their expected pixels once for the suite. The
// remaining tests work on bytes in memory, often a header cut from write_png's output with a
// chosen tail. The final one also measures how far a decode raises the process's peak memory.
const std::string kCases = std::string(QVX_SOURCE_DIR) + "/tests/run/textures/png_cases.py";

using Folder = testing::TempFolder;

// A short write and a failed close both count as failure, since buffered bytes may reach the disk
// only at the close. fclose stands first in the condition so that the file is closed even when the
// write fell short.
bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// NAME.expect / FILE.pil: width and height (u32 little-endian), RGBA bytes.
PngImage read_expected(const std::string& path) {
    const std::vector<uint8_t> bytes = read_file_bytes(path);
    PngImage image;
    // Too few bytes for the two sizes give the image as constructed, which is why DecodesLikePil
    // asks for a nonzero width before it compares anything.
    if (bytes.size() < 8) return image;
    // The words are copied in the host's byte order, which matches the file on a little-endian
    // machine.
    std::memcpy(&image.width, bytes.data(), 4);
    std::memcpy(&image.height, bytes.data() + 4, 4);
    image.rgba.assign(bytes.begin() + 8, bytes.end());
    return image;
}

std::vector<uint8_t> noise(size_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
    for (uint8_t& b : out) {
        // A linear congruential step modulo 2^32. The top byte is taken because the low bits of
        // such a generator repeat after short periods. Seed 1 becomes 1015568748, so the first
        // byte is 60, and a failing image can be made again from its seed.
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return out;
}

// Reads a PNG integer, high byte first. The bytes are widened before the shift, as a byte of 128
// or more moved up by 24 would not fit a signed int. The caller must know that at + 3 lies inside
// the vector.
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

TEST(WritePng, PilVerifiesAndReadsTheSamePixels) {
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    struct Size { uint32_t width, height; };
    // Apart from the single pixel, the sizes are not square, so swapped sides would show, and 257
    // needs more than one byte of the width field.
    const Size sizes[] = {{1, 1}, {1, 7}, {3, 5}, {257, 3}};
    std::vector<std::vector<uint8_t>> pixels;
    std::string files;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        // A different seed for each image makes results mixed up between files visible.
        pixels.push_back(noise(size_t(sizes[i].width) * sizes[i].height * 4, uint32_t(i + 1)));
        const std::string path = folder.path + "/w" + std::to_string(i) + ".png";
        ASSERT_TRUE(write_bytes(path, write_png(sizes[i].width, sizes[i].height, pixels.back())));
        files += " " + path;
    }
    // One process checks all the files and leaves its pixels at the path of each with .pil added.
    const auto run = testing::run_command(std::string(QVX_PYTHON3) + " " + kCases + " check" + files);
    ASSERT_EQ(run.code, 0) << run.out;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(i);
        const PngImage pil = read_expected(folder.path + "/w" + std::to_string(i) + ".png.pil");
        EXPECT_EQ(pil.width, sizes[i].width);
        EXPECT_EQ(pil.height, sizes[i].height);
        EXPECT_TRUE(pil.rgba == pixels[i]);
    }
}

TEST(WritePng, HoldsOnlyHeaderOneImageChunkAndEnd) {
    const std::vector<uint8_t> file = write_png(1, 1, std::vector<uint8_t>{1, 2, 3, 4});
    // 57 is 8 + 25 + 12 + 12, a file with an empty stream. Stopping here keeps the fixed offsets
    // below inside the file.
    ASSERT_GE(file.size(), 57u);
    // signature 8, IHDR 12 + 13, IDAT 12 + stream, IEND 12
    EXPECT_EQ(be32(file, 8), 13u);
    EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 16), "IHDR");
    // Width and height fill bytes 16 to 23; then come depth 8, colour type 6 for RGBA, and zeros
    // for compression, filter method and no interlace.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 24, file.begin() + 29),
              (std::vector<uint8_t>{8, 6, 0, 0, 0}));
    EXPECT_EQ(std::string(file.begin() + 37, file.begin() + 41), "IDAT");
    const uint32_t stream = be32(file, 33);
    // An extra chunk, or the stream split over two, would add at least 12 bytes and break this
    // sum.
    EXPECT_EQ(file.size(), 57u + stream);
    EXPECT_EQ(std::string(file.end() - 8, file.end() - 4), "IEND");
    EXPECT_EQ(be32(file, file.size() - 12), 0u);

    const auto back = read_png(file);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->rgba, (std::vector<uint8_t>{1, 2, 3, 4}));
}

// Shares one set of generated files among its tests, because starting Python for each would be
// slow. A test must assert made_ before it opens a file.
class ReadPng : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new Folder;
        const auto run =
            testing::run_command(std::string(QVX_PYTHON3) + " " + kCases + " make " + folder_->path);
        // A failed script is remembered rather than asserted here, so that the tests themselves
        // report it; its output is printed for the cause.
        made_ = run.code == 0;
        if (!made_) std::fprintf(stderr, "%s\n", run.out.c_str());
    }
    static void TearDownTestSuite() { delete folder_; }
    static std::string file(const std::string& name) { return folder_->path + "/" + name; }
    static inline Folder* folder_ = nullptr;
    static inline bool made_ = false;
};

TEST_F(ReadPng, DecodesLikePil) {
    ASSERT_TRUE(made_);
    // PIL's own files; every row filter and filter 7; IDAT split with an empty
    // part, tRNS and text chunks; wrong checksums; a later IHDR; the final
    // checksum missing; the largest side accepted.
    for (const char* name : {"pil_rgb", "pil_rgba", "filters_rgba", "filters_rgb", "filters_first_row",
                             "filter_7", "split_idat", "bad_checksums", "later_ihdr_wins",
                             "last_crc_missing", "side_16384"}) {
        SCOPED_TRACE(name);
        const auto got = read_png(read_file_bytes(file(std::string(name) + ".png")));
        ASSERT_TRUE(got.ok()) << got.error();
        const PngImage want = read_expected(file(std::string(name) + ".expect"));
        ASSERT_GT(want.width, 0u);
        EXPECT_EQ(got->width, want.width);
        EXPECT_EQ(got->height, want.height);
        // Compared as a plain truth value, so that a mismatch does not print whole pixel arrays.
        EXPECT_TRUE(got->rgba == want.rgba);
    }
}

TEST_F(ReadPng, RefusesWithItsTexts) {
    ASSERT_TRUE(made_);
    const struct { const char* name; const char* text; } cases[] = {
        {"pil_grey", "unsupported PNG (depth 8, colour type 0, interlace 0)"},
        {"pil_grey16", "unsupported PNG (depth 16, colour type 0, interlace 0)"},
        {"pil_palette", "unsupported PNG (depth 8, colour type 3, interlace 0)"},
        {"rgba16", "unsupported PNG (depth 16, colour type 6, interlace 0)"},
        {"interlaced", "unsupported PNG (depth 8, colour type 6, interlace 1)"},
        {"cut_short", "cut short"},
        {"row_dropped", "image data cut short"},
        {"no_ihdr", "no IHDR"},
        {"short_ihdr", "IHDR of 9 bytes, not 13"},
        {"huge_claim", "unsupported PNG size 65535x65535 (each side 1 to 16384)"},
        {"zero_width", "unsupported PNG size 0x4 (each side 1 to 16384)"},
        {"side_16385", "unsupported PNG size 1x16385 (each side 1 to 16384)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = read_png(read_file_bytes(file(std::string(c.name) + ".png")));
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), c.text);
    }
    const auto bad = read_png(read_file_bytes(file("bad_stream.png")));
    ASSERT_FALSE(bad.ok());
    // Only the start of this text is fixed; rfind from position 0 succeeds solely when the text
    // begins with it.
    EXPECT_EQ(bad.error().rfind("bad image data (", 0), 0u) << bad.error();
}

// A signature, a 1 x 1 header, then whatever the case appends.
std::vector<uint8_t> header_then(const std::vector<uint8_t>& tail) {
    const std::vector<uint8_t> png = write_png(1, 1, std::vector<uint8_t>(4));
    // 33 bytes are the signature's 8 and the header chunk's 25: length 4, type 4, data 13,
    // checksum 4.
    std::vector<uint8_t> file(png.begin(), png.begin() + 33);
    file.insert(file.end(), tail.begin(), tail.end());
    return file;
}

TEST(ReadPngBytes, ShortOrForeignFilesAndHugeChunkLengths) {
    const std::vector<uint8_t> png = write_png(1, 1, std::vector<uint8_t>(4));
    // A chunk takes its length plus 12 bytes. In 32 bits, 0xFFFFFFF4 + 12 is 0, a step that stays
    // on the same chunk, and 0xFFFFFFF8 + 12 is 4, a step into the chunk's own type.
    const struct { const char* what; std::vector<uint8_t> bytes; const char* text; } cases[] = {
        {"empty", {}, "not a PNG"},
        {"seven signature bytes", std::vector<uint8_t>(png.begin(), png.begin() + 7), "not a PNG"},
        {"foreign signature", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x00, 0, 0, 0, 0}, "not a PNG"},
        {"signature alone", std::vector<uint8_t>(png.begin(), png.begin() + 8), "no IHDR"},
        // lengths whose sums wrap in 32 bits: the walk must neither loop nor read past the file
        {"length 0xFFFFFFF8", header_then({0xFF, 0xFF, 0xFF, 0xF8, 'I', 'D', 'A', 'T', 0, 0, 0, 0}), "cut short"},
        {"length 0xFFFFFFF4", header_then({0xFF, 0xFF, 0xFF, 0xF4, 't', 'E', 'X', 't', 0, 0, 0, 0}), "cut short"},
        {"length 0xFFFFFFFF", header_then({0xFF, 0xFF, 0xFF, 0xFF, 'I', 'E', 'N', 'D'}), "cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = read_png(c.bytes);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), c.text);
    }
}

// A zlib stream of `blocks` MiB of zeros. Each MiB is flushed with a dictionary
// reset, so every block after the first compresses to the same bytes and is
// simply repeated.
std::vector<uint8_t> zeros_stream(int blocks) {
    const std::vector<uint8_t> zeros(1 << 20);
    z_stream z{};
    deflateInit(&z, 9);
    auto feed = [&](size_t size, int flush) {
        // The buffer holds the worst case plus the flush marker, so one deflate call takes all the
        // input and no loop is needed.
        std::vector<uint8_t> out(deflateBound(&z, uLong(size)) + 64);
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = uInt(size);
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        deflate(&z, flush);
        out.resize(size_t(z.next_out - out.data()));
        return out;
    };
    // The first block is kept apart because it carries the zlib header, which must not be
    // repeated.
    std::vector<uint8_t> stream = feed(zeros.size(), Z_FULL_FLUSH);
    const std::vector<uint8_t> block = feed(zeros.size(), Z_FULL_FLUSH);
    // Counting starts at 2 for the first and the closing block: 1024 blocks are 1 + 1022 copies +
    // 1. The function therefore needs at least two.
    for (int i = 2; i < blocks; ++i) stream.insert(stream.end(), block.begin(), block.end());
    std::vector<uint8_t> end = feed(zeros.size(), Z_FINISH);
    deflateEnd(&z);
    // deflate saw only three MiB, so its closing checksum is wrong for the longer stream. It is
    // computed again over all the blocks and written over the last four bytes, high byte first.
    uLong adler = adler32(0L, nullptr, 0);
    for (int i = 0; i < blocks; ++i) adler = adler32(adler, zeros.data(), uInt(zeros.size()));
    for (int i = 0; i < 4; ++i) end[end.size() - 4 + i] = uint8_t(adler >> (24 - 8 * i));
    stream.insert(stream.end(), end.begin(), end.end());
    return stream;
}

// The peak resident size so far, in KiB on Linux. It never falls, so a difference shows only
// growth beyond the earlier peak.
long max_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A 64 x 64 header over a stream of 1 GiB of zeros: the reader inflates only
// the rows the image needs and ignores the rest.
TEST(ReadPngBytes, InflatesNoMoreThanTheImageNeeds) {
    const std::vector<uint8_t> stream = zeros_stream(1024);
    const uint32_t n = uint32_t(stream.size());
    std::vector<uint8_t> bomb = header_then({uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n),
                                             'I', 'D', 'A', 'T'});
    // The lowest bytes of the big-endian sides. The header's checksum is left as it was for 1 x 1,
    // which the reader accepts, as the bad_checksums case also shows.
    bomb[16 + 3] = 64;  // width and height of the header
    bomb[20 + 3] = 64;
    bomb.insert(bomb.end(), stream.begin(), stream.end());
    // Four zeros close the image chunk as its checksum, the next four are the length of the empty
    // end chunk.
    bomb.insert(bomb.end(), {0, 0, 0, 0, 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0, 0, 0, 0});

    // Taken after the input is built, so that its own memory is not counted.
    const long before = max_rss_kib();
    const auto got = read_png(bomb);
    const long grown = max_rss_kib() - before;
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->width, 64u);
    EXPECT_EQ(got->height, 64u);
    EXPECT_TRUE(got->rgba == std::vector<uint8_t>(64 * 64 * 4, 0));
    // The image needs 64 rows of 257 bytes, about 16 KiB; inflating the whole stream into memory
    // would pass this limit sixteen times over.
    EXPECT_LT(grown, 64 * 1024) << "KiB";
}

}  // namespace
}  // namespace qvx
