// Coverage from the flag table, its restart at a frame, and the memory dump
// at a frame read back by a reader of the test's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "host/coverage.h"
#include "host/guest_access.h"
#include "host/guest_call.h"
#include "host/hooks.h"
#include "host/settings.h"
#include "host_fixture.h"
#include "test_support.h"

namespace {

using ::testing::ElementsAre;
using qvx::testing::read_file_bytes;
using qvx::testing::read_file_text;
using qvx::testing::TempDir;

// Addresses are lower-case hex without padding, with a newline between them but none after the
// last.
TEST(Coverage, FileText) {
    EXPECT_EQ(qvx::coverage_text({}), "");
    EXPECT_EQ(qvx::coverage_text({0x1000}), "0x1000");
    EXPECT_EQ(qvx::coverage_text({0x0, 0xabc, 0x3ffffe}), "0x0\n0xabc\n0x3ffffe");
}

class CoverageTest : public host_test::HostTest {
protected:
    // The flag table belongs to the game library and outlives a test, so it is restarted here;
    // otherwise functions run by an earlier test would be counted.
    void SetUp() override {
        HostTest::SetUp();
        flags = qvx::game_library().flags;
        qvx::restart_coverage(flags);
    }
    // Publishes default settings so that one test's coverage file or dump request does not act in
    // the next.
    void TearDown() override {
        qvx::publish_startup_settings({});
        HostTest::TearDown();
    }
    // Runs one frame's checkpoint and returns what it printed; an empty string means that it
    // stayed silent.
    std::string checkpoint(uint64_t frame) {
        testing::internal::CaptureStdout();
        qvx::frame_checkpoint(frame);
        return testing::internal::GetCapturedStdout();
    }
    std::string write_coverage() {
        testing::internal::CaptureStdout();
        qvx::write_coverage();
        return testing::internal::GetCapturedStdout();
    }

    // Borrowed from the game library; fetched again in each SetUp.
    uint8_t* flags = nullptr;
    TempDir dir{"coverage"};
};

TEST_F(CoverageTest, RestartAtTheFrameKeepsOnlyHookBits) {
    qvx::StartupSettings settings;
    settings.coverage_file = dir / "coverage.txt";
    settings.coverage_from_frame = 5;
    qvx::publish_startup_settings(settings);

    // A flag byte stands for two bytes of address: index 0x800 is 0x1000, and the last index is
    // 0x3ffffe. The extra bits 0x04 and 0x80 are there to show that the restart clears everything
    // but the hook bit.
    flags[0x800] = RC_FLAG_RAN | RC_FLAG_HOOK | 0x04;
    flags[0x801] = RC_FLAG_HOOK | 0x80;
    flags[RC_FLAG_BYTES - 1] = RC_FLAG_RAN;
    ASSERT_TRUE(qvx::run_guest(machine, 0x1000, 1, 2, 0, 0).ok());
    // 0x1002, flagged at index 0x801, is absent: a hook bit without the ran bit does not count as
    // having run.
    EXPECT_EQ(qvx::ran_functions(flags), (std::vector<uint32_t>{0x1000, 0x3ffffe}));

    // One frame early, nothing may change; at frame 5 the table is restarted without a message.
    EXPECT_EQ(checkpoint(4), "");
    EXPECT_EQ(flags[0x800], RC_FLAG_RAN | RC_FLAG_HOOK | 0x04);
    EXPECT_EQ(checkpoint(5), "");
    EXPECT_EQ(flags[0x800], RC_FLAG_HOOK);
    EXPECT_EQ(flags[0x801], RC_FLAG_HOOK);
    EXPECT_EQ(flags[RC_FLAG_BYTES - 1], 0);

    // From frame 5 on: what runs now, hooked or not.
    ASSERT_TRUE(qvx::run_guest(machine, 0x1100, 1, 0, 0, 0).ok());
    qvx::set_hook_flag(0x12304);
    ASSERT_TRUE(qvx::run_guest(machine, 0x12304, 1, 0, 0, 0).ok());
    EXPECT_EQ(write_coverage(),
              fmt::format("coverage: 2 game functions ran, written to {}\n", (dir / "coverage.txt").string()));
    // 0x1000 ran before the restart and is therefore missing from the file.
    EXPECT_EQ(read_file_text(dir / "coverage.txt"), "0x1100\n0x12304");
    EXPECT_EQ(flags[0x12304 / 2], RC_FLAG_RAN | RC_FLAG_HOOK);
}

TEST_F(CoverageTest, NothingRanGivesAnEmptyFileAndWriteErrorsArePrinted) {
    qvx::StartupSettings settings;
    // Nothing has been published yet, so the defaults from the last TearDown apply.
    EXPECT_EQ(write_coverage(), "") << "no --coverage=, no file";
    settings.coverage_file = dir / "coverage.txt";
    // Old contents show that the file is replaced even when there is nothing to write into it.
    ASSERT_TRUE(qvx::testing::write_file_text(*settings.coverage_file, "old contents"));
    qvx::publish_startup_settings(settings);
    EXPECT_EQ(write_coverage(),
              fmt::format("coverage: 0 game functions ran, written to {}\n", settings.coverage_file->string()));
    EXPECT_EQ(read_file_text(*settings.coverage_file), "");

    // The parent directory does not exist, so opening the file fails and the system's error text
    // is printed.
    settings.coverage_file = dir / "missing" / "coverage.txt";
    qvx::publish_startup_settings(settings);
    EXPECT_EQ(write_coverage(),
              fmt::format("coverage: {}: No such file or directory\n", settings.coverage_file->string()));
}

// The records of a dump file, read the way any reader would.
struct DumpRegion {
    uint32_t addr = 0;
    std::vector<uint8_t> bytes;
};
// The file is an 8-byte magic, then records of a 32-bit address, a 32-bit length and that many
// bytes. On damage it sets error and returns the records read so far; otherwise error is left
// alone, so callers pass an empty string.
std::vector<DumpRegion> read_dump(const std::vector<uint8_t>& file, std::string& error) {
    std::vector<DumpRegion> regions;
    if (file.size() < 8 || std::memcmp(file.data(), "QVXDMP01", 8) != 0) {
        error = "no magic";
        return regions;
    }
    size_t at = 8;
    // Assembles a little-endian value byte by byte, independent of host order and alignment. The
    // caller must have checked that four bytes are there.
    auto u32 = [&](size_t offset) {
        return uint32_t{file[offset]} | uint32_t{file[offset + 1]} << 8 | uint32_t{file[offset + 2]} << 16 |
               uint32_t{file[offset + 3]} << 24;
    };
    while (at < file.size()) {
        // The loop keeps at below the file size, so the subtraction cannot wrap.
        if (file.size() - at < 8) {
            error = "cut record header";
            break;
        }
        const uint32_t addr = u32(at), length = u32(at + 4);
        // Compares the length with what is left instead of adding it to at, so a huge length is
        // rejected before any copy. A length of zero passes and gives an empty region.
        if (file.size() - at - 8 < length) {
            error = "cut record";
            break;
        }
        regions.push_back({addr, std::vector<uint8_t>(file.begin() + at + 8, file.begin() + at + 8 + length)});
        at += 8 + length;
    }
    return regions;
}

TEST_F(CoverageTest, DumpAtItsFrameHoldsTheImageRangeAndTheUsedHeap) {
    qvx::StartupSettings settings;
    settings.dump_request = qvx::DumpRequest{7, dir / "memory.dmp"};
    qvx::publish_startup_settings(settings);
    // The old file of 6 MB is longer than the dump of 5 MB, so the size check below fails if the
    // old tail survives.
    ASSERT_TRUE(qvx::testing::write_file_text(dir / "memory.dmp", std::string(6 << 20, 'x')));
    uint8_t* mem = machine.mem;
    // The used heap runs from 0x40000000 up to the bump pointer, here 0x100000 bytes or 1 MB.
    machine.heap.bump = 0x40100000;
    qvx::write_guest_u32(mem, 0x1000, 0xCAFEF00D);
    // The last byte inside the first region; the next write lands just outside it. The heap's end
    // is marked in the same way below.
    qvx::write_guest_u8(mem, 0x3FFFFF, 0x7E);
    qvx::write_guest_u8(mem, 0x400000, 0x55);  // past region 1
    qvx::write_guest_u32(mem, 0x40000000, 0x12345678);
    qvx::write_guest_u8(mem, 0x400FFFFF, 0x9A);
    qvx::write_guest_u8(mem, 0x40100000, 0x66);  // past the bump pointer

    EXPECT_EQ(checkpoint(6), "");
    EXPECT_EQ(checkpoint(7), fmt::format("dump: 5 MB written to {}\n", (dir / "memory.dmp").string()));
    const std::vector<uint8_t> file = read_file_bytes(dir / "memory.dmp");
    // The magic, then an 8-byte header before each region's bytes: 4 MB of image range and 1 MB of
    // heap.
    EXPECT_EQ(file.size(), 8u + 8 + 0x400000 + 8 + 0x100000);
    std::string error;
    const std::vector<DumpRegion> regions = read_dump(file, error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0].addr, 0u);
    ASSERT_EQ(regions[0].bytes.size(), 0x400000u);
    EXPECT_EQ(std::memcmp(regions[0].bytes.data(), mem, 0x400000), 0);
    // The lowest byte of 0xCAFEF00D, because guest words are stored little-endian.
    EXPECT_EQ(regions[0].bytes[0x1000], 0x0D);
    EXPECT_EQ(regions[0].bytes[0x3FFFFF], 0x7E);
    EXPECT_EQ(regions[1].addr, 0x40000000u);
    ASSERT_EQ(regions[1].bytes.size(), 0x100000u);
    EXPECT_EQ(std::memcmp(regions[1].bytes.data(), mem + 0x40000000, 0x100000), 0);
    EXPECT_EQ(regions[1].bytes[0xFFFFF], 0x9A);
}

// With nothing allocated, the heap still gets its record, with length zero, so a reader finds two
// regions in either case.
TEST_F(CoverageTest, DumpOfAnEmptyHeapAndOneThatCannotBeWritten) {
    qvx::StartupSettings settings;
    settings.dump_request = qvx::DumpRequest{0, dir / "empty.dmp"};
    qvx::publish_startup_settings(settings);
    EXPECT_EQ(checkpoint(0), fmt::format("dump: 4 MB written to {}\n", (dir / "empty.dmp").string()));
    std::string error;
    const std::vector<DumpRegion> regions = read_dump(read_file_bytes(dir / "empty.dmp"), error);
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[1].addr, 0x40000000u);
    EXPECT_TRUE(regions[1].bytes.empty());

    // A newly published request for the same frame is carried out again, this time into a
    // directory that does not exist.
    settings.dump_request = qvx::DumpRequest{0, dir / "missing" / "x.dmp"};
    qvx::publish_startup_settings(settings);
    EXPECT_EQ(checkpoint(0), fmt::format("dump: {}: No such file or directory\n", (dir / "missing" / "x.dmp").string()));
}

}  // namespace
