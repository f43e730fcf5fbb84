// stdio, the printf family, strerror and the sandbox folders, called by name
// through fs_call on a machine with a bundle folder and a home of the test's
// own; then the offline network names through net_os_function.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "file_calls_fixture.h"
#include "host/guest_call.h"
#include "libc/guest_range.h"
#include "libc/guest_heap.h"
#include "libc/network.h"
#include "libc/stdio_calls.h"
#include "objc/host_objects.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using libc_test::FileCallsTest;
using libc_test::kBuffer;
using libc_test::kFailed;
using libc_test::kPath;
using libc_test::kPath2;
namespace darwin = qvx::darwin;

// Tests name a file twice: on the host as home / "Documents" / "f", and in guest calls as
// "Documents/f", which resolves inside the same home. Guest strings are placed at kPath and
// kPath2, so one call can take two texts, and a later text() at the same address replaces the
// earlier one.
class StdioTest : public FileCallsTest {
protected:
    // Uses both text addresses, so a string placed at kPath or kPath2 before this call is lost.
    uint32_t fopen(std::string_view path, std::string_view mode) {
        return fs("fopen", {text(kPath, path), text(kPath2, mode)});
    }
    // Goes from the guest's stream record to its descriptor and then to the host's entry for it; a
    // descriptor that is no longer open gives null.
    qvx::OpenFile* stream_file(uint32_t stream) { return qvx::fd_entry(machine.fs, qvx::stream_fd(machine, stream)); }
    // Reads the host file directly, so a check sees what has reached the disk and not what the
    // guest calls report.
    std::string file_text(const std::string& name) {
        return qvx::testing::read_file_text((home / "Documents" / name).string());
    }
};

TEST_F(StdioTest, FopenModes) {
    struct Case {
        std::string mode;
        bool writable, append, truncates, creates;
    };
    const Case cases[] = {
        {"r", false, false, false, false},  {"rb", false, false, false, false}, {"r+", true, false, false, false},
        {"rb+", true, false, false, false}, {"w", true, false, true, true},     {"wb", true, false, true, true},
        {"w+", true, false, true, true},    {"a", true, true, false, true},     {"ab", true, true, false, true},
        {"a+", true, true, false, true},
    };
    // Both files are reset in each round because the modes change them: "w" leaves "f" empty and
    // creates "new", which would spoil the "old" and creation checks of a later mode.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        qvx::testing::write_file_text(home / "Documents" / "f", "old");
        fs::remove(home / "Documents" / "new");
        const uint32_t stream = fopen("Documents/f", c.mode);
        ASSERT_NE(stream, 0u);
        // A stream at or above the heap is taken for standard error, so a stream from fopen must
        // lie below that limit.
        ASSERT_LT(stream, qvx::HEAP_LIMIT);
        // The word at offset 12 holds two 16-bit fields: the flags in the low half and the
        // descriptor in the high half. The mask drops the descriptor, which can differ from one
        // open to the next.
        EXPECT_EQ(word(stream + 12) & 0xFFFF, 12u);  // _flags
        const qvx::OpenFile* file = stream_file(stream);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->writable, c.writable);
        EXPECT_EQ(file->append, c.append);
        // Checked before any write, so the emptying must happen in fopen itself.
        EXPECT_EQ(file_text("f"), c.truncates ? "" : "old");
        // Reading works unless the mode is write-only.
        fs("fread", {kBuffer, 1, 3, stream});
        // A mode can read if it has a '+' or starts with 'r'. With "w+" the file is already empty,
        // so the read meets the end of the file, which must not count as an error.
        EXPECT_EQ(fs("ferror", {stream}) == 0, c.mode.find('+') != std::string::npos || c.mode[0] == 'r') << "read";
        fs("fclose", {stream});
        const uint32_t created = fopen("Documents/new", c.mode);
        EXPECT_EQ(created != 0, c.creates);
        if (created != 0) fs("fclose", {created});
    }
    // None of these starts with r, w or a; "br" shows that the order of the letters matters. The
    // file exists, so the errno can only come from the mode, and it is zeroed in each round so
    // that an earlier failure cannot pass the check.
    for (const char* mode : {"x", "", "+", "br"}) {
        SCOPED_TRACE(mode);
        set_word(qvx::errno_word(machine), 0);
        EXPECT_EQ(fopen("Documents/f", mode), 0u);
        EXPECT_EQ(guest_errno(), darwin::kEINVAL);
    }
    // A missing file: errno and one report line, however often it is tried.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(fopen("Documents/none", "r"), 0u);
    EXPECT_EQ(guest_errno(), darwin::kENOENT);
    // The report is counted by path, because the failed opens of "Documents/new" above are missing
    // files too.
    EXPECT_EQ(std::count_if(machine.fs.missing_files.begin(), machine.fs.missing_files.end(),
                            [](const qvx::MissingFile& f) { return f.path == "Documents/none"; }),
              1);
    // Asking to write inside the bundle is refused with a permission error, not reported as a
    // missing file.
    EXPECT_EQ(fopen("Tarn.app/data.bin", "r+"), 0u);
    EXPECT_EQ(guest_errno(), darwin::kEACCES);
}

TEST_F(StdioTest, ReadsSetTheFlags) {
    // The file has 25 bytes. Four items of 10 ask for 40, so 2 whole items are counted, the 5
    // bytes left over are consumed as well, and the end flag is set.
    qvx::testing::write_file_text(home / "Documents" / "f", "0123456789abcdefghijklmno");
    const uint32_t stream = fopen("Documents/f", "rb");
    EXPECT_EQ(fs("fread", {kBuffer, 10, 4, stream}), 2u);
    EXPECT_EQ(fs("feof", {stream}), 1u);
    EXPECT_EQ(fs("clearerr", {stream}), 0u);
    EXPECT_EQ(fs("feof", {stream}), 0u);
    // A zero item size asks for nothing, so the end flag stays clear even though the position is
    // at the end of the file.
    EXPECT_EQ(fs("fread", {kBuffer, 0, 4, stream}), 0u);
    EXPECT_EQ(fs("feof", {stream}), 0u);
    // size x count past 32 bits reads what there is.
    EXPECT_EQ(fs("fseek", {stream, 20, 0}), 0u);
    // 0x10000 * 0x10000 is 2^32, which wraps to 0 in 32 bits and would then read nothing. The 5
    // bytes from offset 20 must arrive, although they do not make up one whole item and the count
    // is 0.
    EXPECT_EQ(fs("fread", {kBuffer, 0x10000, 0x10000, stream}), 0u);
    EXPECT_EQ(bytes(kBuffer, 5), "klmno");
    EXPECT_EQ(fs("feof", {stream}), 1u);
    // Sets the position back to 0 and also clears the end flag left by the read above.
    EXPECT_EQ(fs("rewind", {stream}), 0u);
    EXPECT_EQ(fs("feof", {stream}), 0u);
    EXPECT_EQ(fs("ftell", {stream}), 0u);
    EXPECT_EQ(fs("fgetc", {stream}), uint32_t('0'));
    EXPECT_EQ(fs("getc", {stream}), uint32_t('1'));
    // The offset is signed although it travels as an unsigned word: -1 from the end (whence 2) of
    // 25 bytes is position 24, the final 'o'.
    EXPECT_EQ(fs("fseek", {stream, uint32_t(-1), 2}), 0u);
    EXPECT_EQ(fs("ftell", {stream}), 24u);
    EXPECT_EQ(fs("fgetc", {stream}), uint32_t('o'));
    EXPECT_EQ(fs("fgetc", {stream}), kFailed);
    EXPECT_EQ(fs("feof", {stream}), 1u);
    // The position is 25 here, so moving by -30 would land at -5. A target before the start fails
    // with EINVAL.
    EXPECT_EQ(fs("fseek", {stream, uint32_t(-30), 1}), kFailed);
    EXPECT_EQ(guest_errno(), darwin::kEINVAL);
    // Whence 7 is none of start (0), current (1) or end (2).
    EXPECT_EQ(fs("fseek", {stream, 0, 7}), kFailed);

    // A write to a read-only stream: the error flag and errno, no items.
    set_word(qvx::errno_word(machine), 0);
    // errno was zeroed first because the failed seeks above had already set it.
    EXPECT_EQ(fs("fwrite", {kBuffer, 1, 4, stream}), 0u);
    EXPECT_EQ(fs("ferror", {stream}), 1u);
    EXPECT_EQ(guest_errno(), darwin::kEBADF);
    EXPECT_EQ(fs("fputc", {'x', stream}), kFailed);
    EXPECT_EQ(fs("fputs", {text(kPath, "x"), stream}), kFailed);
    EXPECT_EQ(fs("fprintf", {stream, text(kPath, "x")}), kFailed);
    EXPECT_EQ(fs("clearerr", {stream}), 0u);
    EXPECT_EQ(fs("ferror", {stream}), 0u);
    EXPECT_EQ(fs("fflush", {stream}), 0u);

    // Fetched while the stream is open, since fclose gives the record back to the heap and the
    // number could not be read from it afterwards.
    const uint32_t fd = qvx::stream_fd(machine, stream);
    EXPECT_EQ(fs("fileno", {stream}), fd);
    EXPECT_EQ(fs("fclose", {stream}), 0u);
    EXPECT_EQ(qvx::fd_entry(machine.fs, fd), nullptr);  // the descriptor went with it
}

TEST_F(StdioTest, FgetsKeepsLines) {
    qvx::testing::write_file_text(home / "Documents" / "f", "ab\ncd");
    const uint32_t stream = fopen("Documents/f", "r");
    // The filler shows exactly which bytes each call writes.
    put(kBuffer, "########");
    // Sizes 0 and 1 leave no room for a character beside the terminator, so the answer is null and
    // nothing is consumed: the later call still gets "ab" from the start.
    EXPECT_EQ(fs("fgets", {kBuffer, 0, stream}), 0u);
    EXPECT_EQ(fs("fgets", {kBuffer, 1, stream}), 0u);
    EXPECT_EQ(bytes(kBuffer, 8), "########");  // untouched
    EXPECT_EQ(fs("fgets", {kBuffer, 10, stream}), kBuffer);
    // The line keeps its newline, the terminator follows at index 3, and the '#' at index 4 shows
    // that nothing past it was written.
    EXPECT_EQ(bytes(kBuffer, 5), std::string("ab\n\0#", 5));
    EXPECT_EQ(fs("feof", {stream}), 0u);
    // Size 2 means one character and the terminator, so the line "cd" is split and its rest waits
    // for the next call.
    EXPECT_EQ(fs("fgets", {kBuffer, 2, stream}), kBuffer);
    EXPECT_EQ(bytes(kBuffer, 2), std::string("c\0", 2));
    EXPECT_EQ(fs("fgets", {kBuffer, 10, stream}), kBuffer);
    // Meeting the end after reading something still returns the buffer. The third byte is the
    // newline left over from the first line.
    EXPECT_EQ(bytes(kBuffer, 3), std::string("d\0\n", 3));
    EXPECT_EQ(fs("feof", {stream}), 1u);
    // At the end with nothing read, the answer is null, which is what stops a caller's read loop.
    EXPECT_EQ(fs("fgets", {kBuffer + 100, 10, stream}), 0u);
    EXPECT_EQ(fs("feof", {stream}), 1u);
}

TEST_F(StdioTest, StandardStreamsCollectOneEntryPerCall) {
    const uint32_t out = qvx::make_guest_file_record(machine, 1);
    const uint32_t err = qvx::make_guest_file_record(machine, 2);
    EXPECT_EQ(fs("printf", {text(kPath, "%d apples\n"), 3}), 9u);
    // Only the low byte is written and returned: 321 is 0x141, so 0x41 or 'A' comes out.
    EXPECT_EQ(fs("fputc", {321, out}), 65u);
    EXPECT_EQ(fs("putchar", {0x142}), 0x42u);
    // puts adds its own newline, and a newline inside the text does not split the entry.
    EXPECT_EQ(fs("puts", {text(kPath, "two\nlines")}), 0u);
    EXPECT_EQ(fs("fputs", {text(kPath, "e"), err}), 0u);
    EXPECT_EQ(fs("putc", {'s', qvx::DATA_SYMBOL_BASE}), uint32_t('s'));  // at or above the heap: standard error
    // A null stream is accepted, and its text is collected like the rest.
    EXPECT_EQ(fs("fprintf", {0, text(kPath, "<%s>"), text(kPath2, "zero")}), 6u);
    set_word(out + 12, 0xFFFF0000u);                                      // _file -1: standard error too
    EXPECT_EQ(fs("fprintf", {out, text(kPath, "%u"), 7}), 1u);
    // The result counts items, not bytes: 3 items of 2 bytes each.
    EXPECT_EQ(fs("fwrite", {text(kPath, "abcdef"), 2, 3, err}), 3u);
    // 0xC3 opens a two-byte sequence but '(' cannot continue it, so only the 0xC3 becomes U+FFFD
    // and the '(' is kept.
    EXPECT_EQ(fs("fputs", {text(kPath, "\xC3("), err}), 0u);  // invalid UTF-8 is replaced
    // Output and error share one list in the order of the calls, with one entry per call and not
    // per line.
    EXPECT_THAT(machine.fs.game_output,
                ElementsAre("3 apples\n", "A", "B", "two\nlines\n", "e", "s", "<zero>", "7", "abcdef", "\xEF\xBF\xBD("));
    // Standard input reads nothing.
    const uint32_t in = qvx::make_guest_file_record(machine, 0);
    EXPECT_EQ(fs("fgetc", {in}), kFailed);
    EXPECT_EQ(fs("feof", {in}), 1u);
}

TEST_F(StdioTest, FormatsIntoBuffers) {
    const std::string ten = "0123456789";
    put(kBuffer, std::string(16, '#'));
    // The result is the full length, 10, even when the text is cut. Size 4 leaves room for "012"
    // and the terminator, and the next byte stays '#'.
    EXPECT_EQ(fs("snprintf", {kBuffer, 4, text(kPath, "%s"), text(kPath2, ten)}), 10u);
    EXPECT_EQ(bytes(kBuffer, 5), std::string("012\0#", 5));
    put(kBuffer, std::string(16, '#'));
    // With size 0 or a null buffer nothing is written, not even a terminator, but the length still
    // comes back so that a caller can measure first.
    EXPECT_EQ(fs("snprintf", {kBuffer, 0, text(kPath, "%s"), text(kPath2, ten)}), 10u);
    EXPECT_EQ(fs("snprintf", {0, 8, text(kPath, "%s"), text(kPath2, ten)}), 10u);
    EXPECT_EQ(bytes(kBuffer, 1), "#");
    EXPECT_EQ(fs("sprintf", {kBuffer, text(kPath, "%s"), text(kPath2, ten)}), 10u);
    EXPECT_EQ(bytes(kBuffer, 12), ten + std::string("\0#", 2));
    EXPECT_EQ(fs("sprintf", {0, text(kPath, "%s"), text(kPath2, ten)}), 10u);
    // UTF-8 bytes count.
    EXPECT_EQ(fs("sprintf", {kBuffer, text(kPath, "%c"), 0xE9}), 2u);

    // The va_list forms read the list's words from slot 4 on; the caller's
    // stack pointer stays.
    const uint32_t list = 0x00300000;
    // The words are read in order without padding: 5 for %d, then 0xFFFFFFFF and 1 joined as
    // 0x1FFFFFFFF for %llx at offset 4, which is not a multiple of 8, then the string address at
    // offset 12.
    set_word(list, 5);
    set_word(list + 4, 0xFFFFFFFFu);  // a 64-bit pair right after: low word
    set_word(list + 8, 1);
    set_word(list + 12, text(kPath2, "end"));
    const uint32_t format = text(kPath, "%d %llx %s");
    const uint32_t sp = cpu.r[13];
    EXPECT_EQ(fs("vsprintf", {kBuffer, format, list}), 15u);
    EXPECT_EQ(bytes(kBuffer, 16), std::string("5 1ffffffff end\0", 16));
    // The same list is passed again in each call, so formatting must not change its words.
    EXPECT_EQ(fs("vsnprintf", {kBuffer, 3, format, list}), 15u);
    EXPECT_EQ(bytes(kBuffer, 3), std::string("5 \0", 3));
    EXPECT_EQ(fs("vprintf", {format, list}), 15u);
    const uint32_t err = qvx::make_guest_file_record(machine, 2);
    EXPECT_EQ(fs("vfprintf", {err, format, list}), 15u);
    EXPECT_EQ(cpu.r[13], sp);
    EXPECT_THAT(machine.fs.game_output, ElementsAre("5 1ffffffff end", "5 1ffffffff end"));
    // The register forms: fprintf's arguments from slot 2, snprintf's from 3
    // and the stack word.
    EXPECT_EQ(fs("snprintf", {kBuffer, 64, text(kPath, "%d|%d"), 6}, 7), 3u);
    EXPECT_EQ(bytes(kBuffer, 4), std::string("6|7\0", 4));
}

TEST_F(StdioTest, StrerrorHasOneBuffer) {
    // The address is kept because later calls must return the same one with new text in it. A
    // caller therefore has to use or copy a message before asking for the next.
    const uint32_t first = fs("strerror", {2});
    EXPECT_EQ(qvx::guest_cstr(machine, first), "No such file or directory");
    struct Case {
        uint32_t error;
        std::string text;
    };
    // Numbers without a text of their own share "Unknown error", whether they fall in a gap, like
    // 3, or past the listed ones, like 46. Zero has its own wording.
    for (const Case& c : {Case{0, "Undefined error: 0"}, Case{3, "Unknown error"}, Case{100, "Unknown error"},
                          Case{13, "Permission denied"}, Case{45, "Operation not supported"},
                          Case{46, "Unknown error"}, Case{0xFFFFFFFFu, "Unknown error"}}) {
        EXPECT_EQ(fs("strerror", {c.error}), first);
        EXPECT_EQ(qvx::guest_cstr(machine, first), c.text) << c.error;
    }
}

TEST_F(StdioTest, SandboxFolders) {
    const std::string home_text(qvx::GUEST_HOME);
    // Checks that the result is an array object before reading it, so a null result fails the test
    // and is not mistaken for an empty list.
    const auto strings = [&](uint32_t array) {
        std::vector<std::string> texts;
        const qvx::HostArray* items = qvx::host_object_as<qvx::HostArray>(machine, array);
        EXPECT_NE(items, nullptr);
        if (items != nullptr)
            for (uint32_t item : items->items) texts.push_back(qvx::nsstring_to_string(machine, item).value_or("?"));
        return texts;
    };
    EXPECT_EQ(qvx::nsstring_to_string(machine, fs("NSHomeDirectory")), home_text);
    EXPECT_EQ(qvx::nsstring_to_string(machine, fs("NSTemporaryDirectory")), home_text + "/tmp/");
    EXPECT_NE(fs("NSHomeDirectory"), fs("NSHomeDirectory"));  // new objects each call
    struct Case {
        uint32_t directory, expand;
        std::vector<std::string> paths;
    };
    // The expand flag chooses between the full home path and "~". It is tested by its low byte, so
    // 0x100 counts as off. A directory number that is not supported, such as 99 or 1, gives an
    // empty array and not null.
    const Case cases[] = {
        {9, 1, {home_text + "/Documents"}},
        {9, 0, {"~/Documents"}},
        {9, 0x100, {"~/Documents"}},  // the low byte only
        {5, 1, {home_text + "/Library"}},
        {13, 1, {home_text + "/Library/Caches"}},
        {14, 0, {"~/Library/Application Support"}},
        {99, 1, {}},
        {1, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        const uint32_t array = fs("NSSearchPathForDirectoriesInDomains", {c.directory, 1, c.expand});
        EXPECT_EQ(strings(array), c.paths);
    }
    EXPECT_NE(fs("NSSearchPathForDirectoriesInDomains", {9, 1, 1}), fs("NSSearchPathForDirectoriesInDomains", {9, 1, 1}));
}

// The standard streams' records stay with the game's stream symbols: closing
// one frees nothing the heap could hand out again, and writing through it
// afterwards still reaches its descriptor.
TEST_F(StdioTest, ClosingAStandardStreamKeepsItsRecord) {
    qvx::testing::write_file_text(home / "Documents" / "save", "the save");
    const uint32_t stdout_record = qvx::make_guest_file_record(machine, 1);
    const uint32_t save = fopen("Documents/save", "r+");
    EXPECT_EQ(fs("fclose", {stdout_record}), 0u);
    EXPECT_NE(qvx::fd_entry(machine.fs, 1), nullptr);
    // Had fclose freed the record, an allocation of the same size could return it, and the fill
    // would overwrite its flags and descriptor number.
    for (int i = 0; i < 8; ++i) {
        const uint32_t block = qvx::heap_alloc(machine, qvx::kGuestFileRecordSize);
        EXPECT_NE(block, stdout_record);
        qvx::write_guest_range(mem, block, std::string(88, '\x03').data(), 88);  // the game's bytes
    }
    EXPECT_EQ(fs("fprintf", {stdout_record, text(kPath, "still %d"), 1}), 7u);
    EXPECT_THAT(machine.fs.game_output, ElementsAre("still 1"));
    // The file was opened for update, so output sent to the wrong descriptor could have changed
    // it.
    EXPECT_EQ(file_text("save"), "the save");

    // A stream of the game's own gives its record back.
    EXPECT_EQ(fs("fclose", {save}), 0u);
    // The next allocation of the same size returns the freed block, which proves that the record
    // went back to the heap.
    EXPECT_EQ(qvx::heap_alloc(machine, qvx::kGuestFileRecordSize), save);
    // A null stream and one at or above the heap have no record on the heap to free, and closing
    // them still answers 0.
    EXPECT_EQ(fs("fclose", {0}), 0u);
    EXPECT_EQ(fs("fclose", {qvx::DATA_SYMBOL_BASE}), 0u);
}

// A child limited to 4 KiB per file, with the limit's signal ignored: the
// print that cannot be written answers -1, as on a full disk.
TEST_F(StdioTest, AFailedPrintAnswersMinusOne) {
    // Opened before the fork so that the child inherits the descriptor and only the writes run
    // under the limit.
    const uint32_t stream = fopen("Documents/big", "w");
    ASSERT_NE(stream, 0u);
    const std::string chunk(3000, 'p');
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The limit and the ignored signal stay in the child and do not affect later tests. The child
    // must leave through _exit, or it would carry on as a second copy of the test program.
    if (child == 0) {
        struct rlimit limit = {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // By default this signal ends the process; when it is ignored, the write past the limit
        // returns an error that the print calls can pass on.
        std::signal(SIGXFSZ, SIG_IGN);
        // A failed expectation in the child would not reach the parent, so each check sets its own
        // bit of the exit status. A status of 6, for example, means that the second and third
        // checks failed.
        int code = 0;
        if (fs("fprintf", {stream, text(kPath, "%s"), text(kPath2, chunk)}) != 3000) code |= 1;
        // After the first 3000 bytes only 1096 fit below 4096, so the second print cannot be
        // written whole and must answer -1, not a short count.
        if (fs("fprintf", {stream, text(kPath, "%s"), text(kPath2, chunk)}) != kFailed) code |= 2;
        const uint32_t list = 0x00300000;
        // kPath2 still holds the 3000-byte chunk from the print above, so the list's single word
        // points to it; fputs and fwrite below reuse it too.
        set_word(list, kPath2);
        if (fs("vfprintf", {stream, text(kPath, "%s"), list}) != kFailed) code |= 4;
        if (fs("fputs", {kPath2, stream}) != kFailed) code |= 8;
        if (fs("fwrite", {kPath2, 1, 3000, stream}) != 0 || fs("ferror", {stream}) != 1) code |= 16;
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Separates a normal exit from death by a signal, where the exit status would mean nothing.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

class NetworkTest : public FileCallsTest {
protected:
    // Sets all four argument registers on each call, so arguments left out are 0 and not
    // leftovers. The name must be one that net_os_function handles; the result is read from r0.
    uint32_t net(std::string_view name, std::array<uint32_t, 4> args = {}) {
        for (int i = 0; i < 4; ++i) cpu.r[i] = args[i];
        EXPECT_TRUE(qvx::net_os_function(machine, cpu, name)) << name;
        return cpu.r[0];
    }
};

TEST_F(NetworkTest, SelectClearsTheGivenSetsOnly) {
    struct Case {
        uint32_t n, cleared;
    };
    const uint32_t sets[3] = {0x00300000, 0x00301000, 0x00302000};
    // The cleared length is n bits rounded up to whole bytes and capped at 128: 9 bits need 2
    // bytes, and 5000 would need 625 but stops at 128. For 0xFFFFFFFF, adding 7 before dividing
    // would wrap to 6 and clear nothing, so that case guards the rounding.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{8, 1}, Case{9, 2}, Case{1024, 128}, Case{5000, 128},
                          Case{0xFFFFFFFFu, 128}}) {
        SCOPED_TRACE(c.n);
        // The fill starts one byte before the set and ends after its 128 bytes, so a write outside
        // on either side shows up.
        for (uint32_t set : sets) put(set - 1, std::string(140, '\x5A'));
        EXPECT_EQ(net("select", {c.n, sets[0], 0, sets[2]}), 0u);
        for (uint32_t set : {sets[0], sets[2]}) {
            EXPECT_EQ(bytes(set - 1, 1), "\x5A");
            EXPECT_EQ(bytes(set, c.cleared), std::string(c.cleared, '\0'));
            EXPECT_EQ(bytes(set + c.cleared, 1), "\x5A");
        }
        EXPECT_EQ(bytes(sets[1], 139), std::string(139, '\x5A'));  // r2 was 0
    }
}

TEST_F(NetworkTest, SocketsFailAndAddressesParseStrictly) {
    // socket fails with errno 13, the number that strerror words as "Permission denied".
    EXPECT_EQ(net("socket", {2, 1, 0}), kFailed);
    EXPECT_EQ(guest_errno(), 13u);
    EXPECT_EQ(net("connect", {3, kBuffer, 16}), kFailed);
    EXPECT_EQ(guest_errno(), 61u);

    struct Case {
        std::string text;
        std::string bytes;  // empty: not parsed
    };
    const Case cases[] = {
        {"127.0.0.1", std::string("\x7F\0\0\x01", 4)},
        {"0.0.0.0", std::string(4, '\0')},
        {"255.255.255.255", "\xFF\xFF\xFF\xFF"},
        {"192.168.10.200", "\xC0\xA8\x0A\xC8"},
        {"01.2.3.4", ""},
        {"1.2.3", ""},
        {"1.2.3.4.5", ""},
        {"256.1.1.1", ""},
        {"1.2.3.4 ", ""},
        {" 1.2.3.4", ""},
        {"1.2.3.", ""},
        {"1..2.3", ""},
        {"+1.2.3.4", ""},
        {"1234.1.1.1", ""},
        {"0x7f.0.0.1", ""},
        {"", ""},
        {"localhost", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The pattern is put back before each of the two calls, so the second cannot pass on the
        // first one's result, and a rejected text must leave it untouched.
        put(kBuffer, "\x11\x22\x33\x44");
        const uint32_t parsed = c.bytes.empty() ? 0 : 1;
        EXPECT_EQ(net("inet_aton", {text(kPath, c.text), kBuffer}), parsed);
        EXPECT_EQ(bytes(kBuffer, 4), parsed ? c.bytes : "\x11\x22\x33\x44");
        put(kBuffer, "\x11\x22\x33\x44");
        EXPECT_EQ(net("inet_pton", {2, text(kPath, c.text), kBuffer}), parsed);
        EXPECT_EQ(bytes(kBuffer, 4), parsed ? c.bytes : "\x11\x22\x33\x44");
    }
    // With a null destination the text is still checked and the answer is 1, but nothing is
    // stored.
    EXPECT_EQ(net("inet_aton", {text(kPath, "1.2.3.4"), 0}), 1u);
    set_word(qvx::errno_word(machine), 0);
    put(kBuffer, "\x11\x22\x33\x44");
    // Family 30 answers -1, unlike the 0 for a malformed address, even though the text is a good
    // IPv4 address. The buffer and errno stay as they were.
    EXPECT_EQ(net("inet_pton", {30, text(kPath, "1.2.3.4"), kBuffer}), kFailed);
    EXPECT_EQ(bytes(kBuffer, 4), "\x11\x22\x33\x44");
    EXPECT_EQ(guest_errno(), 0u);
}

TEST_F(NetworkTest, CoreFoundationArraysAndReachability) {
    const uint32_t array = net("CFArrayCreateMutable", {0, 0, 0});
    // The array is an ordinary NSMutableArray object, so the CFArray calls and the Objective-C
    // side work on the same thing.
    EXPECT_EQ(qvx::class_name(machine, qvx::object_class(machine, array)), "NSMutableArray");
    EXPECT_EQ(net("CFArrayGetCount", {array}), 0u);
    // 7 and 9 are plain numbers, not object addresses, and must come back just as they were given.
    EXPECT_EQ(net("CFArrayAppendValue", {array, 7}), 0u);
    EXPECT_EQ(net("CFArrayAppendValue", {array, 9}), 0u);
    EXPECT_EQ(net("CFArrayGetValueAtIndex", {array, 1}), 9u);
    // With two values, index 2 is one past the end and answers 0.
    EXPECT_EQ(net("CFArrayGetValueAtIndex", {array, 2}), 0u);
    EXPECT_EQ(net("CFArrayGetCount", {array}), 2u);
    EXPECT_EQ(net("CFArrayRemoveAllValues", {array}), 0u);
    EXPECT_EQ(net("CFArrayGetCount", {array}), 0u);
    EXPECT_NE(net("CFArrayCreateMutable"), array);

    const uint32_t ns_array = qvx::make_ns_array(machine, {11, 12, 13});
    EXPECT_EQ(net("CFArrayGetCount", {ns_array}), 3u);
    EXPECT_EQ(net("CFArrayGetValueAtIndex", {ns_array, 2}), 13u);
    const uint32_t string = qvx::make_ns_string(machine, "not an array");
    // A string object, null and an address that holds no array must all be turned down with 0, and
    // the string must keep its text afterwards.
    for (uint32_t not_array : {string, 0u, kBuffer}) {
        EXPECT_EQ(net("CFArrayAppendValue", {not_array, 5}), 0u);
        EXPECT_EQ(net("CFArrayGetCount", {not_array}), 0u);
        EXPECT_EQ(net("CFArrayGetValueAtIndex", {not_array, 0}), 0u);
        EXPECT_EQ(net("CFArrayRemoveAllValues", {not_array}), 0u);
    }
    EXPECT_EQ(qvx::nsstring_to_string(machine, string), "not an array");

    // The same name asked for twice still gives separate blocks, so a caller can hold them
    // independently.
    const uint32_t a = net("SCNetworkReachabilityCreateWithName", {0, text(kPath, "example.com")});
    const uint32_t b = net("SCNetworkReachabilityCreateWithAddress", {0, kBuffer});
    const uint32_t c = net("SCNetworkReachabilityCreateWithName", {0, text(kPath, "example.com")});
    EXPECT_NE(a, 0u);
    EXPECT_TRUE(a != b && b != c && a != c);
    for (uint32_t block : {a, b, c}) EXPECT_EQ(bytes(block, 16), std::string(16, '\0'));
    // Filled with ones first, so the zero read back proves that the call wrote the word. The
    // result is 0 as well, so both the answer and the flags say there is no network.
    set_word(kBuffer, 0xFFFFFFFFu);
    EXPECT_EQ(net("SCNetworkReachabilityGetFlags", {a, kBuffer}), 0u);
    EXPECT_EQ(word(kBuffer), 0u);
    EXPECT_EQ(net("SCNetworkReachabilityGetFlags", {a, 0}), 0u);
    for (const char* name : {"SCNetworkReachabilitySetCallback", "SCNetworkReachabilityScheduleWithRunLoop",
                             "SCNetworkReachabilityUnscheduleFromRunLoop"})
        EXPECT_EQ(net(name, {a, 1, 2, 3}), 0u) << name;

    // Called directly because net() expects the name to be known. An unknown name must return
    // false and leave r0 alone, which the value 77 shows.
    cpu.r[0] = 77;
    EXPECT_FALSE(qvx::net_os_function(machine, cpu, "bind"));
    EXPECT_EQ(cpu.r[0], 77u);
}

}  // namespace
