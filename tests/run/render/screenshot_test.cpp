// Screenshot files: the BMP header and padded rows, read back by PIL as an
// outside reader, and the two errors of writing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "render/screenshot.h"
#include "render/window.h"
#include "test_support.h"

namespace qvx {
namespace {

using testing::TempDir;

// Puts four little-endian bytes together, so 36 00 00 00 in hex gives 54. The top byte is widened
// to unsigned before its shift, because a byte promotes to int and a value of 128 or more shifted
// by 24 would not fit. There is no bounds check: at + 3 must lie inside b.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A frame whose pixel (x, y from the bottom) is blue x, green y, red 7.
CapturedFrame pattern(uint32_t width, uint32_t height) {
    CapturedFrame frame{width, height, {}};
    // Rows go in from the bottom up with no padding, so pixel (x, y) starts at byte (y * width +
    // x) * 3. Coordinates are cut to eight bits, so x = 256 is stored as 0 again.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            frame.pixels.insert(frame.pixels.end(),
                                {static_cast<uint8_t>(x), static_cast<uint8_t>(y), uint8_t{7}});
    return frame;
}

TEST(ScreenshotFile, HeaderAndPaddedRows) {
    struct Case {
        uint32_t width, height;
        uint32_t row, file_size;
    };
    // file_size is 54 header bytes plus row * height, where row is width * 3 rounded up to a
    // multiple of 4: for 3 x 2, 9 becomes 12 and 54 + 24 = 78.
    const Case cases[] = {
        {1280, 720, 3840, 2764854},  // no padding
        {1366, 768, 4100, 3148854},  // 4098 bytes padded to 4100
        {3, 2, 12, 78},
        {1, 1, 4, 58},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} x {}", c.width, c.height));
        const CapturedFrame frame = pattern(c.width, c.height);
        const std::vector<uint8_t> file = bmp_file(frame);
        // Stops the test on a wrong size, since the reads below index the vector unchecked.
        ASSERT_EQ(file.size(), c.file_size);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(u32(file, 2), c.file_size);
        EXPECT_EQ(u32(file, 6), 0u);
        EXPECT_EQ(u32(file, 10), 54u);
        EXPECT_EQ(u32(file, 14), 40u);
        EXPECT_EQ(u32(file, 18), c.width);
        EXPECT_EQ(u32(file, 22), c.height);
        // Planes and bits per pixel are 16-bit fields, so each is put together from two bytes; u32
        // would run into its neighbour.
        EXPECT_EQ(file[26] | file[27] << 8, 1);
        EXPECT_EQ(file[28] | file[29] << 8, 24);
        EXPECT_EQ(u32(file, 30), 0u);
        // The image size in the header counts the padding as well.
        EXPECT_EQ(u32(file, 34), c.row * c.height);
        EXPECT_EQ(u32(file, 38), 2835u);
        EXPECT_EQ(u32(file, 42), 2835u);
        EXPECT_EQ(u32(file, 46), 0u);
        EXPECT_EQ(u32(file, 50), 0u);
        // Each row as captured, then zeros to the padded length.
        for (uint32_t y : {0u, c.height - 1}) {
            // Only the first and last rows are compared; for the 1 x 1 case both are row 0.
            const size_t start = 54 + size_t{y} * c.row;
            EXPECT_TRUE(std::equal(file.begin() + start, file.begin() + start + c.width * 3,
                                   frame.pixels.begin() + size_t{y} * c.width * 3));
            // At width 1366 this checks bytes 4098 and 4099 of the row; at 1280 it has nothing to
            // check.
            for (size_t i = c.width * 3; i < c.row; ++i) EXPECT_EQ(file[start + i], 0) << i;
        }
    }
}

TEST(ScreenshotFile, OutsideReaderSeesBottomLeftFirstBlueFirst) {
    TempDir dir("screenshot");
    Gfx gfx;
    gfx.captured_frame = pattern(5, 3);
    const auto path = dir / "shot.bmp";
    ASSERT_TRUE(write_screenshot_bmp(gfx, path).ok());
    // A successful write uses up the capture.
    EXPECT_FALSE(gfx.captured_frame.has_value());
    // PIL gives rows from the top: the last captured row first.
    const testing::ProcessRun run = testing::run_process(
        {QVX_PYTHON3, "-c",
         "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nprint(im.format, im.mode, im.size)\n"
         "print(im.getpixel((0, 2)), im.getpixel((4, 2)), im.getpixel((0, 0)), im.getpixel((3, 1)))",
         path.string()});
    ASSERT_EQ(run.code, 0) << run.err;
    // PIL's y = 2 is the frame's y = 0, so (4, 2) reads red 7, green 0, blue 4. Five pixels take
    // 15 bytes of a 16-byte row, so a reader that mistook the padding would shift the upper rows.
    EXPECT_EQ(run.out, "BMP RGB (5, 3)\n(7, 0, 0) (7, 0, 4) (7, 2, 0) (7, 1, 3)\n");
}

TEST(ScreenshotFile, OneCaptureMakesOneFile) {
    TempDir dir("screenshot");
    Gfx gfx;
    gfx.captured_frame = pattern(2, 2);
    ASSERT_TRUE(write_screenshot_bmp(gfx, dir / "a.bmp").ok());
    const Status second = write_screenshot_bmp(gfx, dir / "b.bmp");
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "no frame was captured for this screenshot");
    // The second call has to fail before it creates its file.
    EXPECT_FALSE(std::filesystem::exists(dir / "b.bmp"));
}

TEST(ScreenshotFile, FileErrorsNameThePathAndUseTheCapture) {
    TempDir dir("screenshot");
    Gfx gfx;
    gfx.captured_frame = pattern(2, 2);
    const auto path = dir / "missing" / "shot.bmp";
    const Status written = write_screenshot_bmp(gfx, path);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), path.string() + ": No such file or directory");
    // A failed write uses up the capture too, which is why a new one is set below.
    EXPECT_FALSE(gfx.captured_frame.has_value());

    // An existing file is replaced, not appended to.
    testing::write_file_text(dir / "old.bmp", std::string(100000, 'x'));
    gfx.captured_frame = pattern(2, 2);
    ASSERT_TRUE(write_screenshot_bmp(gfx, dir / "old.bmp").ok());
    // Two pixels take 6 bytes, padded to 8, and two rows make 16. Any leftover of the 100000 old
    // bytes would show in the size.
    EXPECT_EQ(std::filesystem::file_size(dir / "old.bmp"), 54u + 16u);
}

}  // namespace
}  // namespace qvx
