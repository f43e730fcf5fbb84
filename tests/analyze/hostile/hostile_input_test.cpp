// Inputs that once made qvx-analyze hang, abort or run for minutes: each must
// now end at once with one line "error: {file}: {cause}" and exit code 1.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Runs qvx-analyze as a child process on inputs built in scratch folders and compares its exit
// code and error text with exact expectations. The first test loops over a table whose rows build
// an input and answer both the arguments and the message it must cause. Rows for `recompile` first
// need a successful `functions` run, whose output they then spoil one file at a time. The two
// later tests stand apart: one checks that a linked output folder is left alone, the other that
// absurd section sizes still give a successful run.
const std::string kAnalyze = QVX_ANALYZE_EXE;
const std::string kFixtures = QVX_FIXTURE_DIR;
const std::string kGameIpa = kFixtures + "/recompile_game.ipa";

// 256 MiB, or 268435456 bytes, and the time limit below it go to every run made through analyze.
// Input that is too costly to process then fails the test instead of tying up the machine.
constexpr uint64_t kMemoryLimit = 256ull << 20;
constexpr int kSeconds = 20;

// Taken by value because the program's own path is put in front of the caller's arguments. The
// limits are given in the order memory, then seconds.
qvx::testing::ProcessRun analyze(std::vector<std::string> args) {
    args.insert(args.begin(), kAnalyze);
    return qvx::testing::run_process(args, {}, {}, {kMemoryLimit, kSeconds});
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves only this helper, so the
// calling case still runs on to its own checks.
void write_text(const fs::path& path, const std::string& text) {
    ASSERT_TRUE(qvx::testing::write_file_text(path, text)) << path;
}

// Opening a FIFO for reading blocks until a writer comes, and none ever does here. mkfifo fails if
// the name exists, so a caller replacing a file must remove it first.
void make_fifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; }

// A file of the given size that takes no room on disk.
void make_sparse(const fs::path& path, uint64_t size) {
    // resize_file needs an existing file, so an empty one is written first, which also drops old
    // contents. The growth then reads back as zero bytes.
    write_text(path, "");
    fs::resize_file(path, size);
}

// An extracted game folder whose executable is left for the case to make.
fs::path bundle_folder(const fs::path& dir) {
    // The cases pass dir/game as the argument but expect the error to name the returned path, Tarn
    // inside Tarn.app. No Info.plist is written here.
    fs::create_directories(dir / "game/Payload/Tarn.app");
    return dir / "game/Payload/Tarn.app/Tarn";
}

// The game's maps in dir/out, as `functions` writes them.
fs::path mapped_game(const fs::path& dir) {
    // Each case makes its own maps, since it goes on to damage them. The check is an EXPECT
    // because an ASSERT cannot be used in a function that returns a value.
    const fs::path out = dir / "out";
    const auto run = analyze({"functions", kGameIpa, out.string()});
    EXPECT_EQ(run.code, 0) << run.err;
    return out;
}

// A library folder whose image.json is left for the case to write.
fs::path library_folder(const fs::path& dir) {
    fs::create_directories(dir / "lib");
    return dir / "lib";
}

// Puts all openers before all closers: nested(2, "[", "]") gives "[[]]". The reserve is the exact
// final length, so a million levels are built without regrowing the string.
std::string nested(size_t depth, const std::string& open, const std::string& close) {
    std::string text;
    text.reserve(depth * (open.size() + close.size()));
    for (size_t i = 0; i < depth; ++i) text += open;
    for (size_t i = 0; i < depth; ++i) text += close;
    return text;
}

// The inputs are made by a function, not stored, because the scratch folder's path is known only
// once the test runs, while the table is built before that.
struct Case {
    const char* name;
    // Makes the inputs below dir; answers the arguments and the expected
    // message after "error: ".
    std::function<std::pair<std::vector<std::string>, std::string>(const fs::path& dir)> make;
};

// Messages are compared whole, so wording matters. A bad input is named by its full path. A map of
// the wrong kind or size is named by its bare file name with a hint to run `functions`, while one
// that fails in parsing gets its full path and no hint.
const Case kCases[] = {
    {"a FIFO as the library",
     [](const fs::path& d) {
         make_fifo(d / "lib.dylib");
         return std::pair{std::vector<std::string>{"functions", (d / "lib.dylib").string(), (d / "out").string()},
                          (d / "lib.dylib").string() + ": not a regular file"};
     }},
    {"a FIFO as the .ipa",
     [](const fs::path& d) {
         make_fifo(d / "game.ipa");
         return std::pair{std::vector<std::string>{"functions", (d / "game.ipa").string(), (d / "out").string()},
                          (d / "game.ipa").string() + ": not a regular file"};
     }},
    {"/dev/zero through a symbolic link",
     [](const fs::path& d) {
         // The device gives zero bytes without end, so reading to the end of the file would never
         // finish. The kind that counts is the link target's, not the link's.
         fs::create_symlink("/dev/zero", d / "lib.dylib");
         return std::pair{std::vector<std::string>{"functions", (d / "lib.dylib").string(), (d / "out").string()},
                          (d / "lib.dylib").string() + ": not a regular file"};
     }},
    {"/dev/urandom as an extracted folder's executable",
     [](const fs::path& d) {
         const fs::path exe = bundle_folder(d);
         fs::create_symlink("/dev/urandom", exe);
         return std::pair{std::vector<std::string>{"functions", (d / "game").string(), (d / "out").string()},
                          exe.string() + ": not a regular file"};
     }},
    {"a folder where the executable should be",
     [](const fs::path& d) {
         const fs::path exe = bundle_folder(d);
         // A folder takes the executable's own path, so the name is found but is no regular file.
         fs::create_directories(exe);
         return std::pair{std::vector<std::string>{"functions", (d / "game").string(), (d / "out").string()},
                          exe.string() + ": not a regular file"};
     }},
    {"a 3 GiB library",
     [](const fs::path& d) {
         // The ull suffix matters: 3 << 30 does not fit in a 32-bit int. At 3221225472 bytes the
         // file is twelve times the 256 MiB bound named in the message.
         make_sparse(d / "lib.dylib", 3ull << 30);
         return std::pair{std::vector<std::string>{"functions", (d / "lib.dylib").string(), (d / "out").string()},
                          (d / "lib.dylib").string() + ": larger than 256 MiB"};
     }},
    {"a 2 GiB executable in an extracted folder",
     [](const fs::path& d) {
         const fs::path exe = bundle_folder(d);
         make_sparse(exe, 2ull << 30);
         return std::pair{std::vector<std::string>{"functions", (d / "game").string(), (d / "out").string()},
                          exe.string() + ": larger than 256 MiB"};
     }},
    {"functions.json a FIFO",
     [](const fs::path& d) {
         const fs::path out = mapped_game(d);
         // The good map has to go first, as neither mkfifo nor create_symlink replaces an existing
         // name.
         fs::remove(out / "functions.json");
         make_fifo(out / "functions.json");
         return std::pair{std::vector<std::string>{"recompile", kGameIpa, out.string()},
                          std::string("functions.json: not a regular file (run `functions` first)")};
     }},
    {"switches.json a link to /dev/zero",
     [](const fs::path& d) {
         const fs::path out = mapped_game(d);
         fs::remove(out / "switches.json");
         fs::create_symlink("/dev/zero", out / "switches.json");
         return std::pair{std::vector<std::string>{"recompile", kGameIpa, out.string()},
                          std::string("switches.json: not a regular file (run `functions` first)")};
     }},
    {"functions.json of 300 MiB",
     [](const fs::path& d) {
         const fs::path out = mapped_game(d);
         // No remove is needed here, since the regular file is emptied and regrown. 300 MiB is
         // 314572800 bytes, above the bound of 268435456.
         make_sparse(out / "functions.json", 300ull << 20);
         return std::pair{std::vector<std::string>{"recompile", kGameIpa, out.string()},
                          std::string("functions.json: larger than 256 MiB (run `functions` first)")};
     }},
    {"functions.json of a million nested arrays",
     [](const fs::path& d) {
         const fs::path out = mapped_game(d);
         // Only 2000000 bytes, far below the size bound, so the depth check is what must answer. A
         // parser that recursed once per level without a limit could exhaust its stack.
         write_text(out / "functions.json", nested(1000000, "[", "]"));
         return std::pair{std::vector<std::string>{"recompile", kGameIpa, out.string()},
                          (out / "functions.json").string() + ": nested deeper than 64 levels"};
     }},
    {"switches.json of nested objects",
     [](const fs::path& d) {
         const fs::path out = mapped_game(d);
         // The same depth bound, reached through objects inside one outer array. The openers alone
         // pass 64 levels long before the first closer.
         write_text(out / "switches.json", "[" + nested(100000, "{\"targets\":", "0}") + "]");
         return std::pair{std::vector<std::string>{"recompile", kGameIpa, out.string()},
                          (out / "switches.json").string() + ": nested deeper than 64 levels"};
     }},
    {"functions.json of 9 million small numbers",
     [](const fs::path& d) {
         const fs::path out = mapped_game(d);
         {
             // The inner block closes the stream, and so flushes it, before the path is handed to
             // the run.
             std::ofstream file(out / "functions.json", std::ios::binary | std::ios::trunc);
             const std::string block = [] {
                 std::string b;
                 // One block holds 65536 elements in 131072 bytes. Written 137 times, with a last
                 // "0]" to close the array, it makes 8978433 numbers in about 18 MB. The file
                 // passes the size and depth bounds, and only the memory needed for the parsed
                 // values is too much.
                 for (int i = 0; i < 1 << 16; ++i) b += "0,";
                 return b;
             }();
             file << '[';
             for (int i = 0; i < 137; ++i) file << block;
             file << "0]";
         }
         return std::pair{std::vector<std::string>{"recompile", kGameIpa, out.string()},
                          (out / "functions.json").string() + ": out of memory while parsing it"};
     }},
    {"a library's image.json naming /dev/zero",
     [](const fs::path& d) {
         const fs::path out = mapped_game(d);
         const fs::path lib = library_folder(d);
         // The image.json itself is well formed, and the path inside it is what leads to the
         // device. The error therefore names /dev/zero and not the library folder.
         write_text(lib / "image.json", R"({"base": null, "path": "/dev/zero"})");
         return std::pair{
             std::vector<std::string>{"recompile", kGameIpa, out.string(), "all", "--lib=" + lib.string()},
             std::string("/dev/zero: not a regular file")};
     }},
    {"a library's image.json a FIFO",
     [](const fs::path& d) {
         const fs::path out = mapped_game(d);
         const fs::path lib = library_folder(d);
         // Unlike a FIFO in place of functions.json, this one is reported as if image.json were
         // absent, and the message names the folder.
         make_fifo(lib / "image.json");
         return std::pair{
             std::vector<std::string>{"recompile", kGameIpa, out.string(), "all", "--lib=" + lib.string()},
             lib.string() + ": no image.json (run `functions` on the library first)"};
     }},
};

TEST(HostileInput, EachEndsAtOnceWithOneLineNamingTheFile) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case keeps one case's files from another's. It must stay in
        // scope until the run has ended.
        qvx::testing::TempDir scratch("hostile");
        const auto [args, message] = c.make(scratch.path());
        const auto run = analyze(args);
        // Time-out, signal and exit code are checked apart, so a failure tells a hang from a crash
        // from a wrong answer. The exact match on the error text also rules out further lines.
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.err, "error: " + message + "\n");
    }
}

// recomp linked to a folder of someone's own sources: nothing of it may go.
TEST(HostileInput, ARecompThatIsALinkIsRefused) {
    qvx::testing::TempDir scratch("hostile");
    const fs::path out = mapped_game(scratch.path());
    // Nothing makes the sources folder beforehand, so this write has to create it, and it must
    // come before the link to it.
    write_text(scratch / "sources" / "mine.c", "int mine;\n");
    fs::create_directory_symlink(scratch / "sources", out / "recomp");
    const auto run = analyze({"recompile", kGameIpa, out.string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "error: " + (out / "recomp").string() + ": is a symbolic link, not a folder\n");
    // The message alone would not show that the link's target was left untouched, so the file
    // behind it is looked for too.
    EXPECT_TRUE(fs::exists(scratch / "sources" / "mine.c"));
}

// Every section but the code claims about 4 GiB; the walks over their words
// (Objective-C lists, code pointers in data, the initialiser list) must stop
// where the file's bytes do.
TEST(HostileInput, SectionSizesOfFourGiBAreWalkedOnlyOverTheirFileBytes) {
    for (const char* fixture : {"data_objc", "run_first"}) {
        SCOPED_TRACE(fixture);
        qvx::testing::TempDir scratch("hostile");
        std::vector<uint8_t> bytes = qvx::testing::read_file_bytes(kFixtures + "/" + fixture);
        // A 32-bit Mach-O header is 28 bytes long, with the number of load commands at offset 16
        // and the first command right after the header.
        ASSERT_GT(bytes.size(), 28u);
        // Reads a little-endian word. Each byte is widened to uint32_t before the shift, since a
        // plain uint8_t would become a signed int and a high byte shifted by 24 could reach its
        // sign bit.
        auto u32 = [&](size_t at) {
            return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                   uint32_t(bytes[at + 3]) << 24;
        };
        int patched = 0;
        // Each command holds its own length at offset 4, and the step to the next one sits in the
        // loop header so that the continue below also takes it.
        for (size_t i = 0, at = 28, n = u32(16); i < n; ++i, at += u32(at + 4)) {
            if (u32(at) != 1) continue;  // LC_SEGMENT
            // The segment command is 56 bytes long with its section count at 48, followed by
            // section records of 68 bytes each.
            for (size_t j = 0, s = at + 56; j < u32(at + 48); ++j, s += 68) {
                const std::string sect(reinterpret_cast<const char*>(&bytes[s]), 6);
                if (sect == "__text") continue;
                // Offset 36 in a section record is its size. The bytes written are F0 FF FF FF, a
                // size 16 bytes short of 4 GiB.
                for (int k = 0; k < 4; ++k) bytes[s + 36 + k] = uint8_t(0xFFFFFFF0u >> (8 * k));
                ++patched;
            }
        }
        // Guards against a walk that found too little to change, which would let the test pass
        // without trying anything.
        ASSERT_GT(patched, 3);
        const fs::path image = scratch / "huge_sections.dylib";
        // The unnamed stream is destroyed at the end of this statement, so the image is complete
        // on disk before the run below.
        std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
        const auto run = analyze({"functions", image.string(), (scratch / "out").string()});
        EXPECT_FALSE(run.timed_out);
        // Oversized sections are not an error here: the run must succeed and still write its map.
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_TRUE(fs::exists(scratch / "out" / "functions.json"));
    }
}

}  // namespace
