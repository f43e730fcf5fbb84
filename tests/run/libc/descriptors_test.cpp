// The guest's descriptors and its POSIX file functions, called by name
// through fs_call on a machine whose file system has a bundle folder and a
// home of the test's own; the struct stat is read back by a reader of
// Darwin's layout written here, and the files report as a table over its
// rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "file_calls_fixture.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
namespace darwin = qvx::darwin;

using libc_test::kBuffer;
using libc_test::kFailed;
using libc_test::kPath;
using libc_test::kPath2;
const std::string kHome(qvx::GUEST_HOME);
// The bundle folder under its absolute path. Tests also write it as "Tarn.app", relative to the
// home, and both spellings have to reach the same files.
const std::string kApp = kHome + "/Tarn.app";

// Darwin's struct stat as the guest's compiler lays it out, read from guest
// memory field by field.
struct DarwinStat {
    // This struct is filled one field at a time and must not be copied over guest memory: size
    // sits at offset 60 and qspare at 92, neither a multiple of 8, so a host that aligns 64-bit
    // integers to 8 bytes would insert padding the guest does not have.
    int32_t dev;
    uint16_t mode, nlink;
    uint64_t ino;
    uint32_t uid, gid;
    int32_t rdev;
    uint32_t times[8];  // a, m, c and birth: seconds and nanoseconds each
    uint64_t size, blocks;
    uint32_t blksize, flags, gen;
    int32_t lspare;
    uint64_t qspare[2];
};

template <class T>
T field(const uint8_t* mem, uint32_t at) {
    // memcpy because a guest address need not be aligned for T on the host. The bytes are taken in
    // the host's order, which therefore has to be the guest's.
    T v;
    std::memcpy(&v, mem + at, sizeof v);
    return v;
}

DarwinStat read_darwin_stat(const uint8_t* mem, uint32_t a) {
    DarwinStat s{};
    s.dev = field<int32_t>(mem, a + 0);
    s.mode = field<uint16_t>(mem, a + 4);
    s.nlink = field<uint16_t>(mem, a + 6);
    s.ino = field<uint64_t>(mem, a + 8);
    s.uid = field<uint32_t>(mem, a + 16);
    s.gid = field<uint32_t>(mem, a + 20);
    s.rdev = field<int32_t>(mem, a + 24);
    // Eight words from offset 28 up to 60. Even indices are seconds and odd ones nanoseconds, so
    // times[2] holds the seconds of the modification time.
    for (int i = 0; i < 8; ++i) s.times[i] = field<uint32_t>(mem, a + 28 + 4 * i);
    s.size = field<uint64_t>(mem, a + 60);
    s.blocks = field<uint64_t>(mem, a + 68);
    s.blksize = field<uint32_t>(mem, a + 76);
    s.flags = field<uint32_t>(mem, a + 80);
    s.gen = field<uint32_t>(mem, a + 84);
    s.lspare = field<int32_t>(mem, a + 88);
    s.qspare[0] = field<uint64_t>(mem, a + 92);
    // The last field ends at 100 + 8 = 108, the size of the whole record.
    s.qspare[1] = field<uint64_t>(mem, a + 100);
    return s;
}

// Names the suite; the calls, guest memory and folders come from the base class. Inside these
// tests fs(...) is the fixture's call by function name, while fs::file_size and the like use the
// namespace alias: a name before :: is looked up among namespaces and types, so the two do not
// clash.
class DescriptorTest : public libc_test::FileCallsTest {};

TEST_F(DescriptorTest, NewDescriptorsTakeTheLowestFreeNumberFromThree) {
    EXPECT_EQ(open("Documents/a", darwin::kO_WRONLY | darwin::kO_CREAT), 3u);
    EXPECT_EQ(fs("close", {3}), 0u);
    // 3 was just closed and is handed out again. The next two opens find it taken and get 4 and 5,
    // each open of the same file having its own descriptor.
    EXPECT_EQ(open("Documents/a", 0), 3u);
    EXPECT_EQ(open("Documents/a", 0), 4u);
    EXPECT_EQ(open("Documents/a", 0), 5u);
    EXPECT_EQ(fs("close", {4}), 0u);
    // Closing 4 left a gap below the open 5, and the gap is filled before 6 is used.
    EXPECT_EQ(open("Tarn.app/data.bin", 0), 4u);
    EXPECT_EQ(open("Tarn.app/data.bin", 0), 6u);
    // The standard streams stay whatever close is asked.
    for (uint32_t fd : {0u, 1u, 2u}) EXPECT_EQ(fs("close", {fd}), 0u);
    EXPECT_EQ(machine.fs.fds.count(1), 1u);
    EXPECT_EQ(fs("close", {9}), kFailed);
    EXPECT_EQ(guest_errno(), darwin::kEBADF);
    // Six successful opens. Closing takes nothing off the count, and the failed close of 9 adds
    // nothing.
    EXPECT_EQ(machine.fs.opened_count, 6u);
}

TEST_F(DescriptorTest, OpenAnswersByWhatThePathNames) {
    struct Case {
        std::string path;
        uint32_t flags;
        uint32_t error;  // 0: opens
    };
    // In the bundle any flag that could change a file is refused with EACCES, even O_CREAT alone
    // on an existing file or a name that does not exist yet. Folders open for reading and give
    // EISDIR for writing. The random devices match by exact spelling: "/dev/./random" is not
    // simplified and is not found.
    const Case cases[] = {
        {"Tarn.app/data.bin", 0, 0},
        {kApp + "/data.bin", darwin::kO_APPEND, 0},
        {"Tarn.app/data.bin", darwin::kO_RDWR, darwin::kEACCES},
        {"Tarn.app/data.bin", darwin::kO_WRONLY, darwin::kEACCES},
        {"Tarn.app/levels/one.txt", darwin::kO_CREAT, darwin::kEACCES},
        {"Tarn.app/levels/one.txt", darwin::kO_TRUNC, darwin::kEACCES},
        {"Tarn.app/new.txt", darwin::kO_WRONLY | darwin::kO_CREAT, darwin::kEACCES},
        {"Tarn.app/none.txt", 0, darwin::kENOENT},
        {"Tarn.app/levels", 0, 0},
        {"Documents", 0, 0},
        {"Documents", darwin::kO_WRONLY, darwin::kEISDIR},
        {"Documents", darwin::kO_RDWR, darwin::kEISDIR},
        {"/User", 0, 0},
        {"/User/Applications", darwin::kO_WRONLY, darwin::kEISDIR},
        {"Documents/missing", 0, darwin::kENOENT},
        {"Documents/none/new", darwin::kO_WRONLY | darwin::kO_CREAT, darwin::kENOENT},
        {"/etc/passwd", 0, darwin::kENOENT},
        {"/dev/urandom", 0, 0},
        {"/dev/random", 0, 0},
        {"/dev/random", darwin::kO_RDWR, darwin::kENOENT},
        {"/dev/./random", 0, darwin::kENOENT},
        {"/dev//urandom", 0, darwin::kENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " flags " + std::to_string(c.flags));
        const uint32_t fd = open(c.path, c.flags);
        if (c.error == 0) {
            EXPECT_GE(fd, 3u);
            // Closed at once, so the rows stay independent of one another.
            fs("close", {fd});
        } else {
            EXPECT_EQ(fd, kFailed);
            EXPECT_EQ(guest_errno(), c.error);
        }
    }
    // Bundle writes are listed as refused, each path once.
    const std::vector<std::string> report = qvx::files_report_lines(machine.fs, nullptr);
    EXPECT_THAT(report, ::testing::Contains("    Tarn.app/data.bin (Permission denied)"));
    EXPECT_THAT(report, ::testing::Contains("    Documents (Is a directory)"));
    EXPECT_THAT(report, ::testing::Contains("    /dev/./random (No such file or directory)"));
    // Seven rows open. Fifteen fail, but Tarn.app/data.bin, Tarn.app/levels/one.txt and Documents
    // each fail twice and are listed once, which leaves 12. Refusals count as "not found" here,
    // whatever their error.
    EXPECT_EQ(report[0], "files: 7 opened, 12 not found (first ones):");
}

TEST_F(DescriptorTest, ExclusiveCreateAndTruncate) {
    qvx::testing::write_file_text(home / "Documents" / "save", "old contents");
    // O_EXCL turns the existing file into an error. Without it the same O_CREAT would simply open
    // the file.
    EXPECT_EQ(open("Documents/save", darwin::kO_WRONLY | darwin::kO_CREAT | darwin::kO_EXCL), kFailed);
    EXPECT_EQ(guest_errno(), darwin::kEEXIST);
    // O_TRUNC empties the file during the open itself, so the first read already meets the end and
    // the host file is empty before any write.
    const uint32_t fd = open("Documents/save", darwin::kO_RDWR | darwin::kO_TRUNC);
    EXPECT_EQ(fs("read", {fd, kBuffer, 100}), 0u);
    EXPECT_EQ(qvx::testing::read_file_text((home / "Documents" / "save").string()), "");
}

TEST_F(DescriptorTest, ReadsOfFoldersStreamsAndTheRandomDevice) {
    const uint32_t folder = open("Documents", 0);
    // Opening a folder succeeds; it is the read that fails. Writing to the same descriptor further
    // down gives EBADF instead, since it was not opened for writing.
    EXPECT_EQ(fs("read", {folder, kBuffer, 4}), kFailed);
    EXPECT_EQ(guest_errno(), darwin::kEISDIR);

    EXPECT_EQ(fs("read", {0, kBuffer, 8}), 0u);  // standard input is empty
    put(kBuffer, "abc");
    EXPECT_EQ(fs("write", {1, kBuffer, 3}), 3u);
    // A write of no bytes still adds an entry, so game_output holds one string per call: "abc" and
    // then "".
    EXPECT_EQ(fs("write", {2, kBuffer, 0}), 0u);
    EXPECT_THAT(machine.fs.game_output, ElementsAre("abc", ""));
    EXPECT_EQ(fs("write", {0, kBuffer, 3}), kFailed);
    EXPECT_EQ(guest_errno(), darwin::kEBADF);
    EXPECT_EQ(fs("write", {folder, kBuffer, 3}), kFailed);
    EXPECT_EQ(guest_errno(), darwin::kEBADF);

    const uint32_t random = open("/dev/urandom", 0);
    // The device behaves like a file of kRandomDeviceSize bytes: a larger request is cut short to
    // that size and the next read finds the end. A guest that loops until it has enough bytes has
    // to open it again.
    EXPECT_EQ(fs("read", {random, kBuffer, 100000}), qvx::kRandomDeviceSize);
    EXPECT_EQ(fs("read", {random, kBuffer, 100000}), 0u);
    const std::string first = bytes(kBuffer, 64);
    const uint32_t again = open("/dev/random", 0);
    EXPECT_EQ(fs("read", {again, kBuffer, 64}), 64u);
    EXPECT_NE(bytes(kBuffer, 64), first);  // every open makes new bytes
    EXPECT_EQ(fs("write", {again, kBuffer, 1}), kFailed);
    EXPECT_EQ(guest_errno(), darwin::kEBADF);
}

TEST_F(DescriptorTest, LseekAnswersInR0AndR1) {
    const uint32_t fd = open("Tarn.app/data.bin", 0);
    struct Case {
        uint64_t offset;
        uint32_t whence;
        uint64_t result;  // kFailed in both words: EINVAL
    };
    const uint64_t kEinval = ~uint64_t{0};
    // The rows run in order on one descriptor of a 1234-byte file, and each starts where the last
    // success left it. The end minus 34 is 1200, plus 10 is 1210, and minus 1211 would be -1, so
    // it fails and 1210 stays. Positions past the end are accepted, also beyond 32 bits.
    const Case cases[] = {
        {0, 2, 1234},
        {uint64_t(-34), 2, 1200},
        {10, 1, 1210},
        {uint64_t(-1211), 1, kEinval},
        {0x100000005ull, 0, 0x100000005ull},
        {3, 1, 0x100000008ull},
        {0, 3, kEinval},
        {uint64_t(-1), 0, kEinval},
        {5, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " whence " + std::to_string(c.whence));
        // The offset takes r1 and r2, whence r3.
        EXPECT_EQ(fs("lseek", {fd, uint32_t(c.offset), uint32_t(c.offset >> 32), c.whence}), uint32_t(c.result));
        // The high word of the new position. A failure answers -1 as a 64-bit value, so both
        // registers are all ones.
        EXPECT_EQ(cpu.r[1], uint32_t(c.result >> 32));
        // The errno word is looked at after failures alone, because a success leaves the previous
        // error in it.
        if (c.result == kEinval) {
            EXPECT_EQ(guest_errno(), darwin::kEINVAL);
        }
    }
    EXPECT_EQ(qvx::fd_entry(machine.fs, fd)->position, 5u);  // failures move nothing
    EXPECT_EQ(fs("lseek", {77, 0, 0, 0}), kFailed);
    EXPECT_EQ(cpu.r[1], kFailed);
    EXPECT_EQ(guest_errno(), darwin::kEBADF);
}

TEST_F(DescriptorTest, PositionedReadsTakeTheOffsetFromR3AndTheStackWord) {
    qvx::testing::write_file_text(home / "Documents" / "f", "0123456789");
    const uint32_t fd = open("Documents/f", darwin::kO_RDWR);
    EXPECT_EQ(fs("read", {fd, kBuffer, 2}), 2u);
    // The argument after the braces is the stack word, the high half of the offset. With r3 = 6
    // and the stack word 0 the offset is 6; with 1 it is 2^32 + 6.
    EXPECT_EQ(fs("pread", {fd, kBuffer, 3, 6}, 0), 3u);
    EXPECT_EQ(bytes(kBuffer, 3), "678");
    EXPECT_EQ(fs("pread", {fd, kBuffer, 3, 6}, 1), 0u);  // offset 2^32 + 6: past the end
    EXPECT_EQ(fs("read", {fd, kBuffer, 2}), 2u);
    EXPECT_EQ(bytes(kBuffer, 2), "23");  // positioned reads leave the position

    put(kBuffer, "XY");
    // Puts "XY" at offset 1. The position is still 4 after the two plain reads, so the write that
    // follows replaces the "4" with "X".
    EXPECT_EQ(fs("pwrite", {fd, kBuffer, 2, 1}, 0), 2u);
    EXPECT_EQ(fs("write", {fd, kBuffer, 1}), 1u);
    EXPECT_EQ(qvx::testing::read_file_text((home / "Documents" / "f").string()), "0XY3X56789");
}

TEST_F(DescriptorTest, AppendWritesAtTheEndAndPwriteWhereAsked) {
    qvx::testing::write_file_text(home / "Documents" / "log", "start");
    const uint32_t fd = open("Documents/log", darwin::kO_WRONLY | darwin::kO_APPEND);
    put(kBuffer, "+one+two");
    EXPECT_EQ(fs("write", {fd, kBuffer, 4}), 4u);
    // Something else grows the file: the next append still lands at its end.
    {
        // Grows the file through the host, behind the descriptor's back. An append that trusted
        // its remembered position, 9, would overwrite the "#" instead of following it.
        std::FILE* f = std::fopen((home / "Documents" / "log").c_str(), "ab");
        std::fputs("#", f);
        std::fclose(f);
    }
    EXPECT_EQ(fs("write", {fd, kBuffer + 4, 4}), 4u);
    // 5 bytes of "start", 4 of "+one", 1 of "#" and 4 of "+two" make 14.
    EXPECT_EQ(qvx::fd_entry(machine.fs, fd)->position, 14u);
    put(kBuffer, "S");
    // pwrite keeps to its offset even on a descriptor opened with O_APPEND, and the position stays
    // at 14.
    EXPECT_EQ(fs("pwrite", {fd, kBuffer, 1, 0}, 0), 1u);
    EXPECT_EQ(qvx::fd_entry(machine.fs, fd)->position, 14u);
    EXPECT_EQ(qvx::testing::read_file_text((home / "Documents" / "log").string()), "Start+one#+two");
}

TEST_F(DescriptorTest, StatWritesDarwinsRecord) {
    qvx::testing::write_file_text(home / "Documents" / "k", std::string(1025, 'k'));
    const uint32_t at = kBuffer + 4;
    // 116 bytes are the 108 of the record with one guard word before it and one after it. A record
    // written too long or too early changes a guard.
    for (uint32_t i = 0; i < 116; ++i) mem[at - 4 + i] = 0xA5;
    EXPECT_EQ(fs("stat", {text(kPath, "Documents/k"), at}), 0u);
    const DarwinStat s = read_darwin_stat(mem, at);
    EXPECT_EQ(s.dev, 1);
    // 0x81A4 is octal 100644, a regular file its owner may write. The 0x41ED expected for folders
    // is octal 040755.
    EXPECT_EQ(s.mode, 0x81A4);
    EXPECT_EQ(s.nlink, 1);
    // The inode comes from the path, and both spellings of it have to give one number, since
    // programs compare inodes to tell whether two paths are the same file.
    EXPECT_EQ(s.ino, qvx::guest_inode("Documents/k"));
    EXPECT_EQ(s.ino, qvx::guest_inode(kHome + "/Documents/./k"));
    EXPECT_EQ(s.uid, 501u);
    EXPECT_EQ(s.gid, 501u);
    EXPECT_EQ(s.rdev, 0);
    struct stat host {};
    ASSERT_EQ(::stat((home / "Documents" / "k").c_str(), &host), 0);
    // All four times are the host's modification time in whole seconds; the nanosecond words are
    // 0.
    for (int i = 0; i < 8; i += 2) {
        EXPECT_EQ(s.times[i], uint32_t(host.st_mtime)) << i;
        EXPECT_EQ(s.times[i + 1], 0u) << i;
    }
    EXPECT_EQ(s.size, 1025u);
    // Blocks are 512 bytes, rounded up: 1025 bytes need 3, as do the 1234 of data.bin below.
    EXPECT_EQ(s.blocks, 3u);
    EXPECT_EQ(s.blksize, 4096u);
    EXPECT_EQ(s.flags, 0u);
    EXPECT_EQ(s.gen, 0u);
    EXPECT_EQ(s.lspare, 0);
    EXPECT_EQ(s.qspare[0], 0u);
    EXPECT_EQ(s.qspare[1], 0u);
    // Exactly 108 bytes: the words around the record keep the pattern.
    EXPECT_EQ(word(at - 4), 0xA5A5A5A5u);
    EXPECT_EQ(word(at + 108), 0xA5A5A5A5u);

    EXPECT_EQ(fs("lstat", {text(kPath, "Tarn.app/levels"), at}), 0u);
    EXPECT_EQ(read_darwin_stat(mem, at).mode, 0x41ED);
    EXPECT_EQ(fs("stat", {text(kPath, "Tarn.app/data.bin"), at}), 0u);
    EXPECT_EQ(read_darwin_stat(mem, at).size, 1234u);
    EXPECT_EQ(read_darwin_stat(mem, at).blocks, 3u);

    EXPECT_EQ(fs("stat", {text(kPath, "Documents/none"), at}), kFailed);
    EXPECT_EQ(guest_errno(), darwin::kENOENT);
    // A failed stat is noted in the same list as a failed open, so it turns up in the files
    // report.
    EXPECT_EQ(machine.fs.missing_files.back().path, "Documents/none");
}

TEST_F(DescriptorTest, FstatByDescriptor) {
    struct Case {
        uint32_t fd;
        uint16_t mode;
        uint64_t size;
    };
    const uint32_t file = open("Tarn.app/data.bin", 0);
    const uint32_t folder = open("Documents", 0);
    // The standard streams pass for empty regular files. A folder reports size 0 and its own mode.
    for (const Case& c : {Case{1, 0x81A4, 0}, Case{0, 0x81A4, 0}, Case{file, 0x81A4, 1234}, Case{folder, 0x41ED, 0}}) {
        SCOPED_TRACE(c.fd);
        EXPECT_EQ(fs("fstat", {c.fd, kBuffer}), 0u);
        const DarwinStat s = read_darwin_stat(mem, kBuffer);
        EXPECT_EQ(s.mode, c.mode);
        EXPECT_EQ(s.size, c.size);
        // fstat numbers the inode from the descriptor, 259 for descriptor 3, and not from the path
        // as stat does. The two calls therefore do not agree on one file's inode.
        EXPECT_EQ(s.ino, c.fd + 256u);
        EXPECT_EQ(s.times[2], 0u);
    }
    EXPECT_EQ(fs("fstat", {40, kBuffer}), kFailed);
    EXPECT_EQ(guest_errno(), darwin::kEBADF);
}

TEST_F(DescriptorTest, FolderAndNameFunctions) {
    qvx::testing::write_file_text(home / "Documents" / "f", "f");
    struct Case {
        std::string name, path, path2;
        uint32_t error;  // 0: answers 0
    };
    // The rows share one file tree and depend on their order: sub is created, f is moved into it,
    // so rmdir refuses it until sub/g is unlinked. A row inserted in the middle can change the
    // answers of those after it.
    const Case cases[] = {
        {"mkdir", "Documents/sub", "", 0},
        {"mkdir", "Documents/sub", "", darwin::kEEXIST},
        {"mkdir", "Documents/f", "", darwin::kEEXIST},
        {"mkdir", "Documents/a/b", "", darwin::kENOENT},
        {"mkdir", "Tarn.app/levels", "", darwin::kEEXIST},
        {"mkdir", "Tarn.app/new", "", darwin::kEEXIST},
        {"mkdir", "/User", "", darwin::kEEXIST},
        {"mkdir", "/tmp/x", "", darwin::kEACCES},
        {"unlink", "Documents/sub", "", darwin::kENOENT},  // files only
        {"unlink", "Tarn.app/data.bin", "", darwin::kEACCES},
        {"unlink", "/tmp/x", "", darwin::kENOENT},
        {"rename", "Tarn.app/data.bin", "Documents/copy", darwin::kEACCES},
        {"rename", "Documents/f", "/tmp/f", darwin::kEACCES},
        {"rename", "Documents/none", "Documents/g", darwin::kENOENT},
        {"rename", "Documents/f", "Documents/sub/g", 0},
        {"rmdir", "Documents/sub", "", darwin::kENOENT},  // not empty
        {"unlink", "Documents/sub/g", "", 0},
        {"unlink", "Documents/sub/g", "", darwin::kENOENT},
        {"rmdir", "Documents/sub", "", 0},
        {"rmdir", "Tarn.app/levels", "", darwin::kEACCES},
        {"rmdir", kHome, "", darwin::kENOENT},
        {"access", "Tarn.app/data.bin", "", 0},
        {"access", "Documents", "", 0},
        {"access", "Documents/none", "", darwin::kENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.path + " " + c.path2);
        // Both arguments are passed to every function. For those with one path the second stands
        // where a mode would go, or is ignored.
        const uint32_t result = fs(c.name, {text(kPath, c.path), text(kPath2, c.path2)});
        if (c.error == 0) {
            EXPECT_EQ(result, 0u);
        } else {
            EXPECT_EQ(result, kFailed);
            EXPECT_EQ(guest_errno(), c.error);
        }
    }
    EXPECT_FALSE(fs::exists(home / "Documents" / "copy"));  // nothing copied
    EXPECT_TRUE(fs::is_directory(home / "Documents"));
    EXPECT_TRUE(machine.fs.missing_files.empty());  // only open and stat list paths

    // access: W_OK refuses the bundle, R_OK and X_OK only test existence.
    EXPECT_EQ(fs("access", {text(kPath, "Tarn.app/data.bin"), 2}), kFailed);
    EXPECT_EQ(guest_errno(), darwin::kEACCES);
    EXPECT_EQ(fs("access", {text(kPath, "Tarn.app/data.bin"), 5}), 0u);
    // 7 asks for writing as well, and the home grants it where the bundle did not for 2.
    EXPECT_EQ(fs("access", {text(kPath, "Documents"), 7}), 0u);
}

TEST_F(DescriptorTest, TruncateLocksAndTheFunctionsThatOnlyAnswer) {
    qvx::testing::write_file_text(home / "Documents" / "f", "0123456789");
    const uint32_t fd = open("Documents/f", darwin::kO_RDWR);
    // The length takes r1 and r2, low word first, directly after the descriptor.
    EXPECT_EQ(fs("ftruncate", {fd, 4, 0}), 0u);
    EXPECT_EQ(fs::file_size(home / "Documents" / "f"), 4u);
    EXPECT_EQ(fs("ftruncate", {fd, 0, 1}), 0u);  // r1:r2 is 2^32
    EXPECT_EQ(fs::file_size(home / "Documents" / "f"), uint64_t{1} << 32);
    const uint32_t bundle = open("Tarn.app/data.bin", 0);
    EXPECT_EQ(fs("ftruncate", {bundle, 4, 0}), kFailed);
    EXPECT_EQ(guest_errno(), darwin::kEINVAL);
    // Standard output is a known descriptor that cannot be truncated, hence EINVAL. The unknown
    // descriptor 30 gives EBADF.
    EXPECT_EQ(fs("ftruncate", {1, 0, 0}), kFailed);
    EXPECT_EQ(guest_errno(), darwin::kEINVAL);
    EXPECT_EQ(fs("ftruncate", {30, 0, 0}), kFailed);
    EXPECT_EQ(guest_errno(), darwin::kEBADF);

    // Two 16-bit fields share this word: l_type in the low half, l_whence in the high half. The 3
    // in the high half shows whether the call writes more than l_type.
    set_word(kBuffer + 20, 0x00030003);  // l_type F_WRLCK, l_whence 3
    EXPECT_EQ(fs("fcntl", {fd, 7, kBuffer}), 0u);
    EXPECT_EQ(word(kBuffer + 20), 0x00030002u);  // F_UNLCK, only l_type written
    set_word(kBuffer + 20, 3);
    // Command 8 answers success and leaves the record as it was, while command 7 above rewrote the
    // type.
    EXPECT_EQ(fs("fcntl", {fd, 8, kBuffer}), 0u);
    EXPECT_EQ(word(kBuffer + 20), 3u);

    for (const char* name : {"fsync", "flock", "fchmod", "utimes"}) EXPECT_EQ(fs(name, {fd, 2}), 0u) << name;
    for (const char* name : {"fsctl", "statfs"}) {
        // Cleared for each name, so that the error left by the first call cannot satisfy the check
        // for the second.
        set_word(qvx::errno_word(machine), 0);
        EXPECT_EQ(fs(name, {fd}), kFailed) << name;
        EXPECT_EQ(guest_errno(), darwin::kENOTSUP) << name;
    }
}

TEST_F(DescriptorTest, GetcwdAndTheErrnoWord) {
    const uint32_t errno_addr = fs("__error");
    EXPECT_NE(errno_addr, 0u);
    EXPECT_EQ(word(errno_addr), 0u);
    // The home is 55 characters long, so it needs 56 bytes with its terminator. A size of 55 is
    // one short and gives a null result with EINVAL. A null buffer also answers 0, as no memory is
    // allocated for the caller.
    EXPECT_EQ(fs("getcwd", {kBuffer, 55}), 0u);
    EXPECT_EQ(word(errno_addr), darwin::kEINVAL);
    EXPECT_EQ(fs("getcwd", {0, 100}), 0u);
    put(kBuffer, std::string(60, '#'));
    EXPECT_EQ(fs("getcwd", {kBuffer, 56}), kBuffer);
    // The 57th byte still holds the "#" of the filling, so exactly the path and its terminator
    // were written.
    EXPECT_EQ(bytes(kBuffer, 57), kHome + std::string(1, '\0') + "#");
    EXPECT_EQ(fs("__error"), errno_addr);
    // A success leaves the word as the last failure set it.
    EXPECT_EQ(word(errno_addr), darwin::kEINVAL);
}

TEST_F(DescriptorTest, TheNameFilter) {
    cpu.r[0] = 1234;
    // False means the name is not one of the file functions. Names match exactly, and r0 must stay
    // as it was so that the call can be offered elsewhere.
    EXPECT_FALSE(qvx::fs_call(machine, cpu, "openat"));
    EXPECT_FALSE(qvx::fs_call(machine, cpu, "_open"));
    EXPECT_EQ(cpu.r[0], 1234u);
    EXPECT_TRUE(qvx::fs_call(machine, cpu, "fsync"));
}

TEST_F(DescriptorTest, TheLatestGameOutputStays) {
    for (int i = 1; i <= 2500; ++i) {
        const std::string line = "line " + std::to_string(i) + "\n";
        put(kBuffer, line);
        // Odd lines go to descriptor 2 and even ones to 1. Both end up in one list in the order of
        // the calls.
        ASSERT_EQ(fs("write", {1 + uint32_t(i % 2), kBuffer, uint32_t(line.size())}), line.size());
    }
    EXPECT_EQ(machine.fs.game_output.size(), qvx::kMaxGameOutput);
    const std::vector<std::string> report = qvx::files_report_lines(machine.fs, "3");
    EXPECT_THAT(report, ElementsAre("files: 0 opened, 0 not found (first ones):",
                                    "game output (stdout/stderr), last lines:", "    line 2498", "    line 2499",
                                    "    line 2500"));
}

TEST(FilesReport, CountsMissingPathsAndTheLastLines) {
    qvx::GuestFs gfs = qvx::guest_fs_new();
    gfs.opened_count = 12;
    // Thirty distinct paths and "odd" make 31 counted, of which the first 25 are listed: with the
    // heading that is 26 lines. The number passed is the guest's errno, 13 for m1 and 2 for the
    // others.
    for (int i = 0; i < 30; ++i) qvx::note_missing_file(gfs, "Documents/m" + std::to_string(i), i == 1 ? 13 : 2);
    qvx::note_missing_file(gfs, "odd", 100);
    std::vector<std::string> lines = qvx::files_report_lines(gfs, nullptr);
    ASSERT_EQ(lines.size(), 26u);  // nothing written: no output part
    EXPECT_EQ(lines[0], "files: 12 opened, 31 not found (first ones):");
    EXPECT_EQ(lines[1], "    Documents/m0 (No such file or directory)");
    EXPECT_EQ(lines[2], "    Documents/m1 (Permission denied)");
    EXPECT_EQ(lines[25], "    Documents/m24 (No such file or directory)");

    qvx::GuestFs few = qvx::guest_fs_new();
    qvx::note_missing_file(few, "odd", 100);
    qvx::note_missing_file(few, "zero", 0);
    // An error number without a text of its own still gets a line, and 0 has its own wording.
    EXPECT_THAT(qvx::files_report_lines(few, nullptr),
                ElementsAre("files: 0 opened, 2 not found (first ones):", "    odd (Unknown error)",
                            "    zero (Undefined error: 0)"));

    struct Case {
        std::vector<std::string> writes;
        // The setting as text, with a null pointer for unset.
        const char* count;
        std::vector<std::string> shown;
    };
    // Twelve lines over two writes, the last without a newline; it still counts as a line.
    const std::vector<std::string> twelve = {"1\n2\n3\n4\n5\n6\n", "7\n8\n9\n10\n11\n12"};
    // The writes are joined before they are split into lines, so "abc" and "def" become one line.
    // "\r\n" ends a line, but a lone "\r" stays in it. The count takes digits with an optional
    // plus. Anything else, including 2^64, which overflows, falls back to 10 lines, while 2^64 - 1
    // is accepted and shows all twelve.
    const Case cases[] = {
        {{"abc", "def\nghi\n"}, nullptr, {"abcdef", "ghi"}},
        {{"a\r\nb\r"}, nullptr, {"a", "b\r"}},
        {{"\n\n"}, nullptr, {"", ""}},
        {{""}, nullptr, {}},
        {twelve, nullptr, {"3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},
        {twelve, "0", {}},
        {twelve, "+3", {"10", "11", "12"}},
        {twelve, "3", {"10", "11", "12"}},
        {twelve, "-3", {"3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},
        {twelve, "3x", {"3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},
        {twelve, "+", {"3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},
        {twelve, "", {"3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},
        {twelve, " 3", {"3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},
        {twelve, "18446744073709551616", {"3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},
        {twelve, "18446744073709551615",
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count == nullptr ? "unset" : c.count);
        qvx::GuestFs out = qvx::guest_fs_new();
        for (const std::string& w : c.writes) out.game_output.push_back(w);
        // The output heading is expected in every row, even with no lines to show, because each
        // row has at least one write. The reports above had none and so no heading.
        std::vector<std::string> expected = {"files: 0 opened, 0 not found (first ones):",
                                             "game output (stdout/stderr), last lines:"};
        for (const std::string& s : c.shown) expected.push_back("    " + s);
        EXPECT_EQ(qvx::files_report_lines(out, c.count), expected);
    }
}

}  // namespace
