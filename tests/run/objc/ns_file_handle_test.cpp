// NSFileHandle through real sends: open flags from the selector, missing
// files recorded every time up to the bound, reads bounded by the size,
// empty data rather than nil on an open handle, 64-bit positions, and a
// close that keeps the standard streams.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation_fixture.h"
#include "libc/descriptors.h"
#include "objc/host_objects.h"

namespace {

namespace fs = std::filesystem;
using Handle = objc_test::FoundationTest;
using qvx::testing::read_file_text;

// Three handles share one file, each with its own position. The writer changes the start to "ab"
// without cutting the rest; the updater puts "Z" at offset 5, which leaves it at 6, so it then
// reads "67".
TEST_F(Handle, OpensWithTheFlagsItsNameSays) {
    ASSERT_TRUE(qvx::testing::write_file_text(home / "Documents" / "a.sav", "0123456789"));
    auto open = [&](const char* selector, const std::string& path) {
        return send(cls("NSFileHandle"), selector, {qvx::make_ns_string(machine, path)});
    };
    const uint32_t reader = open("fileHandleForReadingAtPath:", "Documents/a.sav");
    ASSERT_NE(reader, 0u);
    EXPECT_EQ(word(reader), cls("NSFileHandle"));
    send(reader, "writeData:", {data_of("XX")});  // refused: read only
    const uint32_t writer = open("fileHandleForWritingAtPath:", "Documents/a.sav");
    ASSERT_NE(writer, 0u);
    send(writer, "writeData:", {data_of("ab")});
    const uint32_t updater = open("fileHandleForUpdatingAtPath:", "Documents/a.sav");
    // The 64-bit offset takes two arguments, the low word first and the high word second.
    send(updater, "seekToFileOffset:", {5, 0});
    send(updater, "writeData:", {data_of("Z")});
    EXPECT_EQ(data_text(send(updater, "readDataOfLength:", {2})), "67");
    EXPECT_EQ(read_file_text((home / "Documents" / "a.sav").string()), "ab234Z6789");
    // The reader still starts at offset 0: neither its refused write nor the other handles moved
    // it, and it sees their changes.
    EXPECT_EQ(data_text(send(reader, "readDataToEndOfFile")), "ab234Z6789");

    // The bundle reads; it never opens for writing, and nothing is made.
    const uint32_t level = open("fileHandleForReadingAtPath:", objc_test::kGuestBundle + "/hello.txt");
    EXPECT_EQ(data_text(send(level, "availableData")), "hello from the bundle\n");
    EXPECT_EQ(open("fileHandleForUpdatingAtPath:", objc_test::kGuestBundle + "/hello.txt"), 0u);
    EXPECT_EQ(open("fileHandleForWritingAtPath:", "Documents/new.sav"), 0u);
    EXPECT_FALSE(fs::exists(home / "Documents" / "new.sav"));
    // Two entries: the bundle file refused for updating and the new save that does not exist. The
    // successful opens add none.
    ASSERT_EQ(machine.fs.missing_files.size(), 2u);
    EXPECT_EQ(machine.fs.missing_files[1].path, "Documents/new.sav");
    EXPECT_EQ(machine.fs.missing_files[1].error, qvx::darwin::kENOENT);
}

// All 205 tries use the same path, so the list reaches its bound only if repeats are not merged.
// Beyond the bound, an open still returns nil but adds no entry.
TEST_F(Handle, MissesAreRecordedEveryTimeUpToTheBound) {
    const uint32_t path = qvx::make_ns_string(machine, "Documents/none.sav");
    for (int i = 0; i < 205; ++i) EXPECT_EQ(send(cls("NSFileHandle"), "fileHandleForReadingAtPath:", {path}), 0u);
    EXPECT_EQ(machine.fs.missing_files.size(), qvx::kMaxMissingFiles);
    EXPECT_EQ(machine.fs.missing_files.back().path, "Documents/none.sav");
}

// Offsets come back in two registers, the low word in r0, which send returns, and the high word in
// r1, so each position check reads both.
TEST_F(Handle, ReadsStopAtTheSizeAndPositionsAreSixtyFourBits) {
    ASSERT_TRUE(qvx::testing::write_file_text(home / "Documents" / "b.sav", std::string(110, 'q')));
    const uint32_t h = send(cls("NSFileHandle"), "fileHandleForReadingAtPath:",
                            {qvx::make_ns_string(machine, "Documents/b.sav")});
    ASSERT_NE(h, 0u);
    send(h, "seekToFileOffset:", {100, 0});
    const uint32_t ten = send(h, "readDataOfLength:", {100});
    // From offset 100 of a 110-byte file only 10 bytes remain, though 100 were asked for.
    EXPECT_EQ(send(ten, "length"), 10u);
    EXPECT_EQ(send(h, "offsetInFile"), 110u);
    EXPECT_EQ(cpu.r[1], 0u);
    const uint32_t none = send(h, "readDataOfLength:", {100});
    ASSERT_NE(none, 0u);  // empty, not nil
    EXPECT_EQ(send(none, "length"), 0u);
    EXPECT_EQ(block_length(send(none, "bytes")), 1u);

    // Past the end is a position; a negative one is refused.
    send(h, "seekToFileOffset:", {0x00000010, 0x00000002});
    EXPECT_EQ(send(h, "offsetInFile"), 0x10u);
    EXPECT_EQ(cpu.r[1], 2u);
    EXPECT_EQ(send(send(h, "readDataToEndOfFile"), "length"), 0u);
    // The top bit of the high word makes this offset negative, so the position stays where the
    // last seek left it.
    send(h, "seekToFileOffset:", {0, 0x80000000});
    EXPECT_EQ(send(h, "offsetInFile"), 0x10u);
    EXPECT_EQ(cpu.r[1], 2u);
    EXPECT_EQ(send(h, "seekToEndOfFile"), 110u);
    EXPECT_EQ(cpu.r[1], 0u);
    EXPECT_EQ(send(h, "synchronizeFile"), 0u);
    EXPECT_EQ(send(h, "truncateFileAtOffset:", {3, 0}), 0u);
    // The request to cut the file to 3 bytes went through a handle opened for reading, and the
    // file keeps all 110.
    EXPECT_EQ(fs::file_size(home / "Documents" / "b.sav"), 110u);
}

TEST_F(Handle, CloseDropsTheDescriptorButNeverTheStandardStreams) {
    const uint32_t h = send(cls("NSFileHandle"), "fileHandleForReadingAtPath:",
                            {qvx::make_ns_string(machine, objc_test::kGuestBundle + "/hello.txt")});
    const int32_t fd = qvx::host_object_as<qvx::HostFileHandle>(machine, h)->fd;
    // Descriptors 0 to 2 are the standard streams, so an opened file must get 3 or more.
    ASSERT_GE(fd, 3);
    send(h, "closeFile");
    EXPECT_EQ(machine.fs.fds.count(static_cast<uint32_t>(fd)), 0u);
    EXPECT_EQ(qvx::host_object_as<qvx::HostFileHandle>(machine, h)->fd, -1);
    // A closed handle answers reads with nil, whereas an open one at the end of its file gives
    // empty data.
    EXPECT_EQ(send(h, "readDataToEndOfFile"), 0u);
    EXPECT_EQ(send(h, "readDataOfLength:", {5}), 0u);
    // A non-zero value is put in r1 first, so the check shows that the high word is really written
    // as 0 and not just left alone.
    cpu.r[1] = 7;
    EXPECT_EQ(send(h, "offsetInFile"), 0u);
    EXPECT_EQ(cpu.r[1], 0u);
    EXPECT_EQ(send(h, "seekToEndOfFile"), 0u);
    send(h, "closeFile");  // again: nothing

    // A handle on standard error, as the game could make one.
    const uint32_t err = qvx::allocate_object(machine, cls("NSFileHandle"));
    qvx::store_host_object(machine, err, qvx::HostFileHandle{2});
    EXPECT_EQ(send(send(err, "availableData"), "length"), 0u);
    send(err, "closeFile");
    EXPECT_EQ(machine.fs.fds.count(2), 1u);
    // The handle counts as closed although descriptor 2 stays in the table for everything else
    // that uses it.
    EXPECT_EQ(qvx::host_object_as<qvx::HostFileHandle>(machine, err)->fd, -1);

    // A descriptor the C library closed: no size, so empty data and offset 0.
    const uint32_t h2 = send(cls("NSFileHandle"), "fileHandleForReadingAtPath:",
                             {qvx::make_ns_string(machine, objc_test::kGuestBundle + "/hello.txt")});
    // Only the table entry goes; the handle keeps its number and does not know it is closed. It
    // therefore gives empty data, not the nil of a handle closed by closeFile.
    machine.fs.fds.erase(static_cast<uint32_t>(qvx::host_object_as<qvx::HostFileHandle>(machine, h2)->fd));
    EXPECT_EQ(send(send(h2, "readDataToEndOfFile"), "length"), 0u);
    EXPECT_EQ(send(h2, "offsetInFile"), 0u);
}

}  // namespace
