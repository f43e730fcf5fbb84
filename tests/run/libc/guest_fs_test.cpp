// The guest file system: the one path rule (with the names some host would
// take for something else), set-up and its failures, the whole-file
// operations, file status, the bundle-file cache and the missing-file list.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "libc/guest_fs.h"
#include "libc/siphash.h"
#include "guest_path_cases.h"
#include "test_support.h"
#include "tree_snapshot.h"

namespace {

namespace fs = std::filesystem;
using qvx::GuestFs;
using qvx::GuestPathTarget;
using qvx::testing::TempDir;

// Calls the guest file system's functions directly, with no guest code running, and compares their
// answers with the real files under a temporary root. Most tests build a Sandbox, attach a bundle
// and its home with attached(), then hand guest paths to the operations. Snapshots of the root
// without the home, taken before and after, reveal a write that escaped, and the empty current
// folder reveals a relative host path. The last three tests cover the hash, the inode numbers and
// the missing-file list, which need no Sandbox.
const fs::path kFilesIpa = fs::path(QVX_FIXTURE_DIR) / "files_game.ipa";
const std::string kHome(qvx::GUEST_HOME);

std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The span borrows the string's storage. In a call such as bytes_of("x") the temporary string
// lives until the whole expression ends, so the callee can read it, but the span must not be kept
// in a variable after that.
std::span<const uint8_t> bytes_of(const std::string& s) {
    return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// A temporary root holding the home, a folder outside it with something to
// lose, and an empty folder that is the current folder while the test runs.
struct Sandbox {
    // Declared first because the paths below are built from it. It is also destroyed last, after
    // the destructor body has moved the process out of cwd, which lies inside this folder.
    TempDir root{"guest-fs"};
    fs::path home = root / "home";
    fs::path outside = root / "outside";
    fs::path cwd = root / "cwd";
    // Captured by its initialiser, before the constructor body changes the current folder.
    fs::path previous_cwd = fs::current_path();

    // The home is not created here, so it exists only once set-up or the test itself has made it.
    Sandbox() {
        qvx::testing::write_file_text(outside / "keep.txt", "keep");
        fs::create_directories(cwd);
        fs::current_path(cwd);
    }
    // The current folder belongs to the whole process; without this the next test would start in a
    // folder that has been deleted.
    ~Sandbox() { fs::current_path(previous_cwd); }

    // A default-made directory_iterator is the end position, so a fresh iterator equal to it has
    // no entry to give.
    bool cwd_is_empty() const { return fs::directory_iterator(cwd) == fs::directory_iterator(); }
    tree_snapshot::Snapshot outside_home() const { return tree_snapshot::take(root.path(), home); }
};

// A failed set-up is recorded with EXPECT because ASSERT returns without a value, which a function
// returning a GuestFs cannot do. The test then goes on with whatever state set-up left.
GuestFs attached(const Sandbox& box, const fs::path& source = kFilesIpa) {
    GuestFs gfs = qvx::guest_fs_new();
    auto status = qvx::setup_guest_fs(gfs, source, box.home);
    EXPECT_TRUE(status.ok()) << status.error();
    return gfs;
}

TEST(GuestFs, StartsWithTheThreeStandardStreams) {
    GuestFs gfs = qvx::guest_fs_new();
    ASSERT_EQ(gfs.fds.size(), 3u);
    for (uint32_t fd = 0; fd < 3; ++fd) {
        SCOPED_TRACE(fd);
        const qvx::OpenFile& f = gfs.fds.at(fd);
        EXPECT_TRUE(std::holds_alternative<qvx::OpenFile::StdStream>(f.kind));
        EXPECT_EQ(f.position, 0u);
        EXPECT_TRUE(f.append);
        // Descriptor 0 is for input alone, while 1 and 2 take writes.
        EXPECT_EQ(f.writable, fd != 0);
        EXPECT_FALSE(f.eof);
        EXPECT_FALSE(f.error);
    }
    EXPECT_TRUE(gfs.bundle_path.empty());
    EXPECT_TRUE(gfs.home.empty());
    EXPECT_FALSE(gfs.bundle);
}

TEST(SetupGuestFs, AttachesTheBundleAndMakesTheSandboxFolders) {
    Sandbox box;
    GuestFs gfs = attached(box);
    // The bundle appears as a folder directly inside the guest home, so a relative path such as
    // Tarn.app/sized.bin reaches it, although the home on the host has no such folder.
    EXPECT_EQ(gfs.bundle_path, kHome + "/Tarn.app");
    EXPECT_EQ(gfs.home, box.home);
    ASSERT_TRUE(gfs.bundle);
    for (const char* folder : {"Documents", "Library/Caches", "Library/Preferences", "tmp"})
        EXPECT_TRUE(fs::is_directory(box.home / folder)) << folder;
    // A second set-up over existing folders is no failure.
    EXPECT_TRUE(qvx::setup_guest_fs(gfs, kFilesIpa, box.home).ok());
    EXPECT_TRUE(box.cwd_is_empty());
}

// Relative paths start at the guest home and ".." stops at the root. For "Documents/../../x" the
// first ".." takes away Documents, the second takes away the last folder of the home, and
// /User/Applications/x remains. No GuestFs is passed, so the result does not depend on what is
// attached.
TEST(NormalizeGuestPath, CollapsesToOneAbsolutePath) {
    const std::pair<std::string, std::string> cases[] = {
        {"", kHome},
        {"a//b/", kHome + "/a/b"},
        {"/", "/"},
        {"//", "/"},
        {"/..", "/"},
        {"/../..", "/"},
        {"/a/./b/../c", "/a/c"},
        {"/User/Applications/", "/User/Applications"},
        {"Documents/../../x", "/User/Applications/x"},
        {"a\\..\\b", kHome + "/a\\..\\b"},  // a backslash is part of a name
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(qvx::normalize_guest_path(in), out) << in;
}

// The path rule as one table (guest_path_cases.h).
TEST(MapGuestPath, OneRuleForEveryPath) {
    using K = GuestPathTarget;
    const std::vector<qvx::testing::GuestPathCase>& cases = qvx::testing::guest_path_cases();

    Sandbox box;
    GuestFs gfs = attached(box);
    // Taken once for the whole table, after set-up has made its folders. A stray write by one of
    // the paths therefore shows up after the loop, without telling which path caused it.
    const auto before = box.outside_home();
    for (const qvx::testing::GuestPathCase& c : cases) {
        SCOPED_TRACE(c.path);
        GuestPathTarget t = qvx::map_guest_path(gfs, c.path);
        EXPECT_EQ(t.kind, c.kind);
        // The meaning of where depends on the kind: for Bundle it is the path inside the bundle,
        // for Host the path relative to the home, empty for the home itself.
        if (c.kind == K::Bundle) {
            EXPECT_EQ(t.bundle_path, c.where);
        }
        if (c.kind == K::Host) {
            // The empty case is handled apart because box.home / "" would add a trailing
            // separator, and such a path does not compare equal to box.home.
            EXPECT_EQ(t.host_path, c.where.empty() ? box.home : box.home / c.where);
        }
        // Whatever the path, the operations touch nothing outside the home.
        (void)qvx::write_guest_file(gfs, c.path, bytes_of("x"));
        (void)qvx::make_guest_folder(gfs, c.path + "/sub");
        (void)qvx::remove_guest_item(gfs, c.path + "/sub");
        // An outside path behaves as if nothing were there: reading and changing both fail, and
        // the status error is "no such file" rather than a refusal of permission.
        if (c.kind == K::Outside) {
            EXPECT_FALSE(qvx::write_guest_file(gfs, c.path, bytes_of("x")));
            EXPECT_FALSE(qvx::make_guest_folder(gfs, c.path));
            EXPECT_FALSE(qvx::remove_guest_item(gfs, c.path));
            EXPECT_FALSE(qvx::read_guest_file(gfs, c.path));
            auto st = qvx::stat_guest_path(gfs, c.path);
            ASSERT_FALSE(st.ok());
            EXPECT_EQ(st.error(), qvx::darwin::kENOENT);
        }
    }
    EXPECT_EQ(box.outside_home(), before);
    EXPECT_TRUE(box.cwd_is_empty());
    // The sandbox folders survived the removals of names that mean them on no host.
    for (const char* folder : {"Documents", "Library/Caches", "Library/Preferences", "tmp"})
        EXPECT_TRUE(fs::is_directory(box.home / folder)) << folder;
}

// After a failed set-up, home paths name no host file: nothing may land in
// the folder qvx-run was started from.
TEST(SetupGuestFs, AFailedSetUpAttachesNoHome) {
    struct Case {
        const char* label;
        bool missing_source;
        bool library_is_a_file;
        bool empty_home;
    };
    for (const Case& c : {Case{"missing source", true, false, false},
                          Case{"a file where Library goes", false, true, false},
                          Case{"an empty home path", false, false, true}}) {
        SCOPED_TRACE(c.label);
        // Made anew for each case, so a home left half made by one failure cannot influence the
        // next.
        Sandbox box;
        // With a plain file named Library in the way, Library/Caches cannot be created. The error
        // is expected to start with the path of that folder, not with the path of the file.
        if (c.library_is_a_file) qvx::testing::write_file_text(box.home / "Library", "in the way");
        const auto before = box.outside_home();
        const fs::path source = c.missing_source ? box.root / "absent.ipa" : kFilesIpa;

        GuestFs gfs = qvx::guest_fs_new();
        auto status = qvx::setup_guest_fs(gfs, source, c.empty_home ? fs::path() : box.home);
        ASSERT_FALSE(status.ok());
        // A missing source fails before anything is attached. The other two cases fail later, at
        // the home, so the bundle stays attached and its files still answer.
        if (c.missing_source) {
            EXPECT_EQ(status.error(), source.string() + ": No such file or directory");
            EXPECT_FALSE(gfs.bundle);
            EXPECT_TRUE(gfs.bundle_path.empty());
        } else {
            EXPECT_TRUE(gfs.bundle);
            EXPECT_EQ(gfs.bundle_path, kHome + "/Tarn.app");
            EXPECT_TRUE(qvx::stat_guest_path(gfs, "Tarn.app/sized.bin").ok());
        }
        if (c.library_is_a_file) {
            EXPECT_TRUE(status.error().starts_with((box.home / "Library" / "Caches").string() + ": "))
                << status.error();
        }
        // The empty home is what must turn home paths away. Joined with a guest name it would give
        // a relative host path: fs::path() / "tmp/y" is just "tmp/y", which the system would look
        // up in the current folder.
        EXPECT_TRUE(gfs.home.empty());

        for (const std::string& path : {std::string("Documents/save6.dat"), kHome, std::string("x"),
                                       std::string("tmp/y"), std::string("Library/Caches/z")}) {
            SCOPED_TRACE(path);
            EXPECT_EQ(qvx::map_guest_path(gfs, path).kind, GuestPathTarget::Outside);
            EXPECT_FALSE(qvx::write_guest_file(gfs, path, bytes_of("save")));
            EXPECT_FALSE(qvx::make_guest_folder(gfs, path));
            EXPECT_FALSE(qvx::remove_guest_item(gfs, path));
            EXPECT_FALSE(qvx::read_guest_file(gfs, path));
            EXPECT_FALSE(qvx::list_guest_folder(gfs, path));
            EXPECT_FALSE(qvx::stat_guest_path(gfs, path).ok());
        }
        EXPECT_TRUE(box.cwd_is_empty());
        EXPECT_EQ(box.outside_home(), before);
    }
}

TEST(WriteGuestFile, ReplacesTheWholeFileOrNothing) {
    Sandbox box;
    GuestFs gfs = attached(box);
    const fs::path save = box.home / "Documents" / "save6.dat";
    ASSERT_TRUE(qvx::write_guest_file(gfs, "Documents/save6.dat", bytes_of("a longer first save")));
    // The second text is shorter on purpose of the check: written over the first without
    // truncation, it would leave "seconder first save".
    ASSERT_TRUE(qvx::write_guest_file(gfs, "Documents/save6.dat", bytes_of("second")));
    EXPECT_EQ(qvx::testing::read_file_text(save.string()), "second");
    ASSERT_TRUE(qvx::write_guest_file(gfs, "Documents/empty", {}));
    EXPECT_EQ(fs::file_size(box.home / "Documents" / "empty"), 0u);

    // A write does not create missing parent folders, whereas make_guest_folder() does. The
    // refusals that follow cover an existing folder, the home itself, the bundle and a folder
    // above the home.
    EXPECT_FALSE(qvx::write_guest_file(gfs, "Documents/no/such/folder.dat", bytes_of("x")));
    EXPECT_FALSE(qvx::write_guest_file(gfs, "Documents", bytes_of("x")));  // a folder
    EXPECT_FALSE(qvx::write_guest_file(gfs, kHome, bytes_of("x")));
    EXPECT_FALSE(qvx::write_guest_file(gfs, "Tarn.app/Info.plist", bytes_of("x")));
    EXPECT_FALSE(qvx::write_guest_file(gfs, "/User", bytes_of("x")));
    EXPECT_TRUE(fs::is_directory(box.home / "Documents"));

    // Sorted before comparing because directory_iterator promises no order. The refused writes are
    // covered too: a leftover of theirs would be a third name.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(box.home / "Documents"))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"empty", "save6.dat"}));  // no temporary left
}

TEST(WriteGuestFile, AWriteCutShortKeepsTheOldSave) {
    Sandbox box;
    GuestFs gfs = attached(box);
    const fs::path save = box.home / "Documents" / "save6.dat";
    ASSERT_TRUE(qvx::write_guest_file(gfs, "Documents/save6.dat", bytes_of("the old save")));

    // A child limited to 4 KiB per file, with the limit's signal ignored, so
    // the write fails part-way as on a full disk.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Lowered in the child alone. The limit applies to the whole process and includes the hard
        // limit, which an ordinary process cannot raise again, so the parent would be unable to
        // write larger files afterwards.
        struct rlimit limit = {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // By default this signal ends the process. When it is ignored, the write returns an error,
        // which write_guest_file() has to notice and report.
        std::signal(SIGXFSZ, SIG_IGN);
        // 1 MiB is 1048576 bytes, so at most the first 4096 of them fit under the limit.
        std::string big(1 << 20, 'n');
        // The exit code is turned round: 0 stands for the failure that is expected here. Leaving
        // through _exit() runs no destructors and no exit handlers, so the child does not delete
        // the temporary folder that the parent is about to inspect.
        bool ok = qvx::write_guest_file(gfs, "Documents/save6.dat", bytes_of(big));
        ::_exit(ok ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the cut write answered true";
    EXPECT_EQ(qvx::testing::read_file_text(save.string()), "the old save");
    // One entry means that the old save is alone and the part that was written left no file
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(save.parent_path()), fs::directory_iterator()), 1);
}

TEST(RemoveGuestItem, RemovesHomeItemsButNeverFollowsLinks) {
    Sandbox box;
    GuestFs gfs = attached(box);
    const fs::path level = box.home / "Documents" / "level";
    qvx::testing::write_file_text(level / "inner" / "a.dat", "a");
    // One link sits inside a folder that is removed whole, the other is removed by its own name.
    // Following either of them would delete keep.txt.
    fs::create_directory_symlink(box.outside, level / "to-outside");
    fs::create_directory_symlink(box.outside, box.home / "Documents" / "link");
    qvx::testing::write_file_text(box.home / "Documents" / "file.dat", "f");
    const auto before = box.outside_home();

    EXPECT_TRUE(qvx::remove_guest_item(gfs, "Documents/level"));
    // symlink_status() looks at the name itself. A plain exists(path) follows links and would also
    // report a link with a missing target as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(level)));
    EXPECT_TRUE(qvx::remove_guest_item(gfs, "Documents/link"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(box.home / "Documents" / "link")));
    EXPECT_TRUE(qvx::remove_guest_item(gfs, "Documents/file.dat"));
    EXPECT_EQ(box.outside_home(), before);
    EXPECT_EQ(qvx::testing::read_file_text((box.outside / "keep.txt").string()), "keep");

    // The home cannot be removed under any of these three spellings, of which the empty path is
    // one. Bundle items and the folders above the home are refused as well, and a missing item
    // answers false instead of counting as already removed.
    for (const std::string& path : {kHome, kHome + "/.", std::string(""), std::string("Documents/missing"),
                                   std::string("Tarn.app/Info.plist"), std::string("Tarn.app"),
                                   std::string("/User"), std::string("/private")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(qvx::remove_guest_item(gfs, path));
    }
    EXPECT_TRUE(fs::is_directory(box.home / "Documents"));
}

TEST(MakeGuestFolder, MakesHomeFoldersOnly) {
    Sandbox box;
    GuestFs gfs = attached(box);
    const auto before = box.outside_home();
    // A folder that already exists counts as success wherever it is, in the home, in the bundle or
    // above the home. Creating a new one works only in the home, and a file of that name makes the
    // call fail.
    const std::pair<std::string, bool> cases[] = {
        {"Documents/a/b/c", true},  // with its parents
        {"Documents", true},        // already there
        {"/User", true},
        {"/", true},
        {"Tarn.app", true},
        {"Tarn.app/a/b", true},
        {"Tarn.app/sized.bin", false},
        {"Tarn.app/new", false},
        {"/private/var/x", false},
    };
    for (const auto& [path, ok] : cases) EXPECT_EQ(qvx::make_guest_folder(gfs, path), ok) << path;
    EXPECT_TRUE(fs::is_directory(box.home / "Documents" / "a" / "b" / "c"));
    // The success for Tarn.app was answered from the bundle and must not have made a folder of
    // that name in the home on the host.
    EXPECT_FALSE(fs::exists(box.home / "Tarn.app"));
    qvx::testing::write_file_text(box.home / "Documents" / "plain", "x");
    EXPECT_FALSE(qvx::make_guest_folder(gfs, "Documents/plain"));
    EXPECT_EQ(box.outside_home(), before);
}

TEST(GuestFiles, ReadListAndStatThroughTheRule) {
    Sandbox box;
    GuestFs gfs = attached(box);
    qvx::testing::write_file_text(box.home / "Documents" / "save6.dat", std::string(1025, 's'));
    // 400 days back, so a status that reported the current time instead of the file's own would
    // not match.
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(box.home / "Documents" / "save6.dat", when);
    // The file clock's epoch is left to the implementation, so the time is first converted to the
    // system clock, which counts from 1970. The cast then drops the fraction of a second, as the
    // status holds whole seconds.
    const uint64_t when_seconds = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::file_clock::to_sys(when).time_since_epoch())
            .count());

    auto bundle_file = qvx::read_guest_file(gfs, "Tarn.app/a/d.png");
    ASSERT_TRUE(bundle_file);
    EXPECT_EQ(text(*bundle_file), "d.png stand-in\n");
    auto home_file = qvx::read_guest_file(gfs, kHome + "/Documents/save6.dat");
    ASSERT_TRUE(home_file);
    EXPECT_EQ(home_file->size(), 1025u);
    // Only a file has contents to give: a folder in the home, a folder in the bundle, a missing
    // name and the root all read as no value.
    EXPECT_FALSE(qvx::read_guest_file(gfs, "Documents"));
    EXPECT_FALSE(qvx::read_guest_file(gfs, "Tarn.app/a"));
    EXPECT_FALSE(qvx::read_guest_file(gfs, "Tarn.app/missing"));
    EXPECT_FALSE(qvx::read_guest_file(gfs, "/"));

    // Only direct entries are listed, folders among them, by bare name. The vectors are compared
    // in order, so the order of the names counts as well.
    EXPECT_EQ(qvx::list_guest_folder(gfs, "Tarn.app/a"), (std::vector<std::string>{"b", "d.png"}));
    EXPECT_FALSE(qvx::list_guest_folder(gfs, "Tarn.app/sized.bin"));
    EXPECT_FALSE(qvx::list_guest_folder(gfs, "Tarn.app/nope"));
    auto home_list = qvx::list_guest_folder(gfs, "Documents");
    ASSERT_TRUE(home_list);
    EXPECT_EQ(*home_list, std::vector<std::string>{"save6.dat"});
    // make_guest_folder() accepts /User as an existing folder, yet it has no listing.
    EXPECT_FALSE(qvx::list_guest_folder(gfs, "/User"));
    EXPECT_FALSE(qvx::list_guest_folder(gfs, "Documents/missing"));

    struct StatCase {
        std::string path;
        bool ok;
        uint64_t size;
        bool is_folder;
        uint64_t modified;
    };
    // Folders report size 0. Bundle items and the folders above the home have a modification time
    // of 0, while the save in the home carries the time set on the host file.
    const StatCase stats[] = {
        {"/", true, 0, true, 0},
        {"/User/Applications", true, 0, true, 0},
        {"Tarn.app/sized.bin", true, 1234, false, 0},
        {"Tarn.app/empty.txt", true, 0, false, 0},
        {"Tarn.app", true, 0, true, 0},
        {"Tarn.app/a/b", true, 0, true, 0},
        {"Tarn.app/nope", false, 0, false, 0},
        {"Documents/save6.dat", true, 1025, false, when_seconds},
        {"Documents/missing", false, 0, false, 0},
        {"/private/var", false, 0, false, 0},
    };
    for (const StatCase& c : stats) {
        SCOPED_TRACE(c.path);
        auto st = qvx::stat_guest_path(gfs, c.path);
        // ASSERT, because the lines below read the value or the error and each exists only for the
        // matching outcome.
        ASSERT_EQ(st.ok(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(st.error(), qvx::darwin::kENOENT);
            continue;
        }
        EXPECT_EQ(st->size, c.size);
        EXPECT_EQ(st->is_folder, c.is_folder);
        EXPECT_EQ(st->modified, c.modified);
    }
    // Kept out of the table because its time comes from the host and is not known in advance; the
    // test can only ask that it is not 0.
    auto folder = qvx::stat_guest_path(gfs, "Documents");
    ASSERT_TRUE(folder.ok());
    EXPECT_TRUE(folder->is_folder);
    EXPECT_EQ(folder->size, 0u);
    EXPECT_GT(folder->modified, 0u);
}

// What the player leaves in the home is no reason to hang or to read without
// end: only regular files are read.
TEST(GuestFiles, AHomeFileThatIsNoRegularFileReadsAsNone) {
    Sandbox box;
    GuestFs gfs = attached(box);
    // Opening a FIFO that has no writer blocks, and /dev/zero never comes to an end. The second is
    // reached through a link, so it is the link's target that has to be a regular file, not just
    // the name in the folder.
    ASSERT_EQ(::mkfifo((box.home / "Documents" / "fifo.dat").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", box.home / "Documents" / "zero.dat");
    EXPECT_FALSE(qvx::read_guest_file(gfs, kHome + "/Documents/fifo.dat"));
    EXPECT_FALSE(qvx::read_guest_file(gfs, kHome + "/Documents/zero.dat"));
}

TEST(CachedBundleFile, KeepsFilesUpToOneByteShortOf16MiB) {
    Sandbox box;
    // The source here is a folder with Payload inside instead of an .ipa, which lets the test
    // create bundle files of an exact size.
    const fs::path app = box.root / "game" / "Payload" / "Tarn.app";
    // The limit itself is still cached: 16777215 bytes is 2^24 - 1. One byte more, in big.bin, is
    // read without being kept.
    qvx::testing::write_file_text(app / "kept.bin", std::string(qvx::kMaxCachedBundleFile, 'k'));
    qvx::testing::write_file_text(app / "big.bin", std::string(qvx::kMaxCachedBundleFile + 1, 'b'));
    GuestFs gfs = attached(box, box.root / "game");

    qvx::SharedBytes kept = qvx::cached_bundle_file(gfs, "kept.bin");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size(), 16777215u);
    // This compares the shared object, not the contents; the two reads of big.bin below have the
    // same contents and still differ.
    EXPECT_EQ(qvx::cached_bundle_file(gfs, "kept.bin"), kept);  // the same shared bytes

    qvx::SharedBytes big = qvx::cached_bundle_file(gfs, "big.bin");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->size(), 16777216u);
    // The first result is still held at this point, so the second read cannot land at the same
    // address and look equal by chance.
    qvx::SharedBytes again = qvx::cached_bundle_file(gfs, "big.bin");
    ASSERT_TRUE(again);
    EXPECT_NE(again, big);  // read afresh
    // The one entry is kept.bin; neither read of big.bin added another.
    EXPECT_EQ(gfs.bundle_cache.size(), 1u);

    EXPECT_FALSE(qvx::cached_bundle_file(gfs, "missing.bin"));
    // With no bundle attached, the lookup answers with no bytes, just as for a missing file.
    GuestFs bare = qvx::guest_fs_new();
    EXPECT_FALSE(qvx::cached_bundle_file(bare, "kept.bin"));
}

TEST(SipHash, PublishedTwoFourVectors) {
    // The reference vectors: key 00..0f, messages 00, 00 01, ... of each length.
    const std::pair<size_t, uint64_t> vectors[] = {
        {0, 0x726fdb47dd0e0e31ull},  {1, 0x74f839c593dc67fdull},  {2, 0x0d6c8009d9a94f5aull},
        {3, 0x85676696d7fb7e2dull},  {4, 0xcf2794e0277187b7ull},  {5, 0x18765564cd99a68dull},
        {6, 0xcbc9466e58fee3ceull},  {7, 0xab0200f58b01d137ull},  {8, 0x93f5f5799a932462ull},
        {15, 0xa129ca6149be45e5ull}, {16, 0x3f2acc7f57c29bdbull}, {63, 0x958a324ceb064572ull},
    };
    // The sixteen key bytes are read as two little-endian words, so bytes 00 to 07 become
    // 0x0706050403020100.
    const uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
    // The hash takes its input in words of 8 bytes. Lengths 0 to 7 try every size of the
    // unfinished last word, 8 and 16 end exactly on a word, and 15 and 63 stop one byte short of
    // one.
    for (const auto& [length, expected] : vectors) {
        std::vector<uint8_t> message(length);
        for (size_t i = 0; i < length; ++i) message[i] = static_cast<uint8_t>(i);
        // The last two arguments are the rounds per message word and the rounds at the end;
        // guest_inode() uses the smaller pair, 1 and 3.
        EXPECT_EQ(qvx::siphash(k0, k1, message, 2, 4), expected) << length;
    }
}

TEST(GuestInode, OneNumberPerNormalisedPath) {
    // SipHash-1-3 with zero keys over the path and a 0xFF byte, bit 0 set, as
    // an independent implementation of that hash gives it.
    const std::pair<std::string, uint64_t> cases[] = {
        {"/", 0xcf1d3eb93fcb5a7bull},
        {"x", 0x6ce51425a79d7671ull},
        {kHome + "/x", 0x6ce51425a79d7671ull},
        {kHome + "/tmp/../Documents//save6.dat", 0xaf29050e04cd5b0full},
        {"Tarn.app/Info.plist", 0xc3807d1e6951ae0dull},
    };
    // The path is normalised before hashing, so "x" and the same name under the full home path
    // share a number, and "tmp/../Documents//save6.dat" counts as Documents/save6.dat. As bit 0 is
    // set, a number is odd and can never be 0.
    for (const auto& [path, number] : cases) EXPECT_EQ(qvx::guest_inode(path), number) << path;
    EXPECT_NE(qvx::guest_inode("Documents"), qvx::guest_inode("Documents/save6.dat"));
}

TEST(NoteMissingFile, FirstFailureOfAPathUpToTwoHundred) {
    GuestFs gfs = qvx::guest_fs_new();
    qvx::note_missing_file(gfs, "Documents/a", qvx::darwin::kENOENT);
    // The same path with another error adds no entry and does not replace the error noted first.
    qvx::note_missing_file(gfs, "Documents/a", qvx::darwin::kEACCES);
    ASSERT_EQ(gfs.missing_files.size(), 1u);
    EXPECT_EQ(gfs.missing_files[0].error, qvx::darwin::kENOENT);
    // Documents/a already holds the first place, so p1 to p199 add 199 more and fill the list to
    // exactly 200.
    for (int i = 1; i < 200; ++i) qvx::note_missing_file(gfs, "p" + std::to_string(i), 2);
    ASSERT_EQ(gfs.missing_files.size(), 200u);
    // A new path that meets a full list is dropped; it does not push out an older one, which is
    // why p199 is still last.
    qvx::note_missing_file(gfs, "the 201st", 2);
    EXPECT_EQ(gfs.missing_files.size(), 200u);
    EXPECT_EQ(gfs.missing_files.back().path, "p199");
}

}  // namespace
