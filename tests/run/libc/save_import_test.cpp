// Save import as a table of source layouts: which folder is taken for the
// game's app folder, the report lines and backup names, the port's own folder
// (also through a link), and failures that must leave the home as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "libc/save_import.h"
#include "test_support.h"
#include "tree_snapshot.h"

namespace {

namespace fs = std::filesystem;
using qvx::testing::TempDir;
using qvx::testing::write_file_text;

// Runs the save import on small folder trees in a temporary folder and checks its messages and
// what it leaves on disk. The table test gives import_saves_at a fixed stamp, so backup names can
// be written out in the cases. A case's build function lays out the source and the home, both are
// snapshotted, and the import must leave the source as it was. On failure the home must match its
// snapshot too; on success the report lines and the listed files are compared. The other tests
// cover import_saves, which prints its report, and copy_folder_tree by itself.
constexpr uint64_t kStamp = 1234;

struct Layout {
    fs::path src;   // root of the source side
    fs::path home;  // the port's home
};

// Searching goes on after the inserted text, so a replacement that contains the searched string is
// not expanded again. The searched string must not be empty: it would be found at any position and
// the loop would not end.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// A case expects success when error is empty and error_is_prefix is false. The flag is for
// messages whose last part, the reason, is left open.
struct Case {
    const char* label;
    std::function<void(const Layout&)> build;
    std::string source;               // "{S}" and "{H}" stand for the two roots
    std::vector<std::string> lines;   // on success
    std::string error = {};           // on failure; the home must then be unchanged
    bool error_is_prefix = false;
    std::vector<std::pair<std::string, std::string>> home_files = {};  // after success: path, contents
    std::vector<std::string> home_absent = {};                         // after success
};

std::string file_text(const fs::path& p) { return qvx::testing::read_file_text(p.string()); }

TEST(ImportSaves, SourceLayouts) {
    const std::string hint =
        ": no save6.dat or save5.dat there or in its Documents folder (expected the game's app "
        "folder, e.g. touchHLE_sandbox/" +
        std::string(qvx::kGameBundleIdentifier) + ")";
    const std::vector<Case> cases = {
        {"an app folder with save5.dat only",
         [](const Layout& l) {
             // save5.dat is enough to recognise an app folder. The port's old.dat goes to the
             // backup instead of being mixed with the new files.
             write_file_text(l.src / "Documents" / "save5.dat", "five");
             write_file_text(l.home / "Documents" / "old.dat", "old");
         },
         "{S}",
         {"import: kept the port's previous files in {H}/Documents.before-import-1234",
          "import: {S}/Documents -> {H}/Documents: save5.dat"},
         "", false,
         {{"Documents/save5.dat", "five"}, {"Documents.before-import-1234/old.dat", "old"}},
         {"Documents/old.dat"}},
        {"a Documents folder holding save6.dat, a subfolder and other files",
         [](const Layout& l) {
             // The source is the Documents folder itself. Names are reported in byte order, so Z
             // (0x5A) comes before b (0x62), and the subfolder is neither listed nor copied.
             write_file_text(l.src / "app" / "Documents" / "save6.dat", "six");
             write_file_text(l.src / "app" / "Documents" / "b.dat", "b");
             write_file_text(l.src / "app" / "Documents" / "Z.dat", "z");
             write_file_text(l.src / "app" / "Documents" / "sub" / "x.dat", "x");
         },
         "{S}/app/Documents/",
         {"import: {S}/app/Documents -> {H}/Documents: Z.dat, b.dat, save6.dat"},
         "", false,
         {{"Documents/save6.dat", "six"}, {"Documents/Z.dat", "z"}},
         {"Documents/sub"}},
        {"preferences too, both folders kept aside",
         [](const Layout& l) {
             // Both folders have port files in the way, so both get a backup under the same stamp.
             // The report gives the two backups first and then the two copies.
             write_file_text(l.src / "Documents" / "save6.dat", "six");
             write_file_text(l.src / "Library" / "Preferences" / "game.plist", "new prefs");
             write_file_text(l.home / "Documents" / "save6.dat", "old six");
             write_file_text(l.home / "Library" / "Preferences" / "game.plist", "old prefs");
         },
         "{S}",
         {"import: kept the port's previous files in {H}/Documents.before-import-1234",
          "import: kept the port's previous files in {H}/Library/Preferences.before-import-1234",
          "import: {S}/Documents -> {H}/Documents: save6.dat",
          "import: {S}/Library/Preferences -> {H}/Library/Preferences: game.plist"},
         "", false,
         {{"Documents/save6.dat", "six"},
          {"Documents.before-import-1234/save6.dat", "old six"},
          {"Library/Preferences/game.plist", "new prefs"},
          {"Library/Preferences.before-import-1234/game.plist", "old prefs"}},
         {}},
        {"an empty Documents of the port is not kept aside",
         [](const Layout& l) {
             write_file_text(l.src / "Documents" / "save6.dat", "six");
             fs::create_directories(l.home / "Documents");
         },
         "{S}", {"import: {S}/Documents -> {H}/Documents: save6.dat"}, "", false,
         {{"Documents/save6.dat", "six"}}, {"Documents.before-import-1234"}},
        {"a home that does not exist yet",
         [](const Layout& l) { write_file_text(l.src / "Documents" / "save6.dat", "six"); }, "{S}",
         {"import: {S}/Documents -> {H}/Documents: save6.dat"}, "", false,
         {{"Documents/save6.dat", "six"}}, {}},
        {"a source reached through a link",
         [](const Layout& l) {
             // The report names the path through the link as it was given, not the folder it
             // resolves to.
             write_file_text(l.src / "real" / "Documents" / "save6.dat", "six");
             fs::create_directory_symlink(l.src / "real", l.src / "link");
         },
         "{S}/link", {"import: {S}/link/Documents -> {H}/Documents: save6.dat"}, "", false,
         {{"Documents/save6.dat", "six"}}, {}},

        {"neither save file anywhere",
         [](const Layout& l) { write_file_text(l.src / "elsewhere" / "notes.txt", "n"); },
         "{S}/elsewhere/", {}, "{S}/elsewhere/" + hint},
        {"a folder of another name holding save6.dat, its parent without Documents",
         [](const Layout& l) {
             // A folder that holds a save file directly counts as the Documents folder whatever
             // its name, and its parent as the app folder. The parent {S} has no Documents here,
             // so the import fails on {S}/Documents and not on {S}/saves.
             write_file_text(l.src / "saves" / "save6.dat", "six");
             write_file_text(l.home / "Documents" / "save6.dat", "the port's save");
         },
         "{S}/saves", {}, "{S}/Documents: No such file or directory"},
        {"the port's own home",
         [](const Layout& l) { write_file_text(l.home / "Documents" / "save6.dat", "mine"); }, "{H}", {},
         "the source is the port's own save folder"},
        {"a link to the port's own home",
         [](const Layout& l) {
             // The paths differ, so the port's own folder can be recognised only by following the
             // link. src has to be created first, since nothing else was written there and the
             // link needs a parent folder.
             write_file_text(l.home / "Documents" / "save6.dat", "mine");
             fs::create_directories(l.src);
             fs::create_directory_symlink(l.home, l.src / "home-link");
         },
         "{S}/home-link", {}, "the source is the port's own save folder"},
        {"the port's own Documents",
         [](const Layout& l) { write_file_text(l.home / "Documents" / "save6.dat", "mine"); },
         "{H}/Documents", {}, "the source is the port's own save folder"},
        {"preferences cannot be made after Documents was moved and copied",
         [](const Layout& l) {
             // The file named Library makes it impossible to create Library/Preferences. By then
             // Documents has been moved aside and filled anew, so the import has to remove its
             // copy and move the backup back.
             write_file_text(l.src / "Documents" / "save6.dat", "six");
             write_file_text(l.src / "Library" / "Preferences" / "game.plist", "prefs");
             write_file_text(l.home / "Documents" / "save6.dat", "the port's save");
             write_file_text(l.home / "Library", "a file in the way");
         },
         "{S}", {}, "{H}/Library/Preferences: ", true},
        {"the same, with no Documents of the port's",
         [](const Layout& l) {
             // There is no backup to restore here: the Documents folder made by the import has to
             // go.
             write_file_text(l.src / "Documents" / "save6.dat", "six");
             write_file_text(l.src / "Library" / "Preferences" / "game.plist", "prefs");
             write_file_text(l.home / "Library", "a file in the way");
         },
         "{S}", {}, "{H}/Library/Preferences: ", true},
        {"the same, with an empty Documents of the port's",
         [](const Layout& l) {
             write_file_text(l.src / "Documents" / "save6.dat", "six");
             write_file_text(l.src / "Library" / "Preferences" / "game.plist", "prefs");
             // An empty Documents gets no backup, so undoing the import cannot rely on one to
             // bring the folder back.
             fs::create_directories(l.home / "Documents");
             write_file_text(l.home / "Library", "a file in the way");
         },
         "{S}", {}, "{H}/Library/Preferences: ", true},
        {"the preferences backup name is taken after Documents was moved",
         [](const Layout& l) {
             write_file_text(l.src / "Documents" / "save6.dat", "six");
             write_file_text(l.src / "Library" / "Preferences" / "game.plist", "prefs");
             write_file_text(l.home / "Documents" / "save6.dat", "the port's save");
             write_file_text(l.home / "Library" / "Preferences" / "game.plist", "the port's prefs");
             // The fixed stamp makes this the very name the preferences backup needs. A folder
             // cannot be renamed onto one that has files in it, and the earlier move of Documents
             // then has to be undone.
             write_file_text(l.home / "Library" / "Preferences.before-import-1234" / "earlier.plist", "e");
         },
         "{S}", {},
         "{H}/Library/Preferences -> {H}/Library/Preferences.before-import-1234: Directory not empty"},
        {"a source Documents that is a file",
         [](const Layout& l) {
             write_file_text(l.src / "other" / "save6.dat", "six");
             write_file_text(l.src / "Documents", "a file");
             write_file_text(l.home / "Documents" / "save6.dat", "the port's save");
         },
         "{S}/other", {}, "{S}/Documents: Not a directory"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh root per case: neither src nor home exists until build makes them.
        TempDir root("save-import");
        const Layout l{root / "src", root / "home"};
        c.build(l);
        auto fill = [&](const std::string& s) {
            return replace_all(replace_all(s, "{S}", l.src.string()), "{H}", l.home.string());
        };
        const auto home_before = tree_snapshot::take(l.home);
        const auto src_before = tree_snapshot::take(l.src);

        auto result = qvx::import_saves_at(fill(c.source), l.home, kStamp);
        // Checked for success and failure alike: the import copies and must not move or change the
        // source.
        EXPECT_EQ(tree_snapshot::take(l.src), src_before) << "the source changed";
        const bool should_fail = !c.error.empty() || c.error_is_prefix;
        if (should_fail) {
            ASSERT_FALSE(result.ok());
            if (c.error_is_prefix)
                EXPECT_TRUE(result.error().starts_with(fill(c.error))) << result.error();
            else
                EXPECT_EQ(result.error(), fill(c.error));
            EXPECT_EQ(tree_snapshot::take(l.home), home_before) << "the home changed";
            continue;
        }
        ASSERT_TRUE(result.ok()) << result.error();
        std::vector<std::string> expected;
        for (const auto& line : c.lines) expected.push_back(fill(line));
        EXPECT_EQ(*result, expected);
        for (const auto& [path, contents] : c.home_files)
            EXPECT_EQ(file_text(l.home / path), contents) << path;
        // symlink_status looks at the name itself, so even a dangling link left there would count
        // as present.
        for (const auto& path : c.home_absent)
            EXPECT_FALSE(fs::exists(fs::symlink_status(l.home / path))) << path;
    }
}

TEST(ImportSaves, PrintsItsLinesWithTodaysStamp) {
    TempDir root("save-import");
    write_file_text(root / "src" / "Documents" / "save6.dat", "six");
    write_file_text(root / "home" / "Documents" / "save6.dat", "old");
    const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    ::testing::internal::CaptureStdout();
    auto status = qvx::import_saves(root / "src", root / "home");
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(status.ok()) << status.error();

    std::string backup;
    // The exact backup name depends on the clock, so it is looked up by its prefix; the new
    // Documents folder beside it does not match.
    for (const auto& e : fs::directory_iterator(root / "home"))
        if (e.path().filename().string().starts_with("Documents.before-import-")) backup = e.path().string();
    ASSERT_FALSE(backup.empty());
    // The stamp follows the last dash: a name ending in -import-1234 gives 1234.
    const long long stamp = std::stoll(backup.substr(backup.rfind('-') + 1));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, before + 60);
    EXPECT_EQ(out, "import: kept the port's previous files in " + backup + "\nimport: " +
                       (root / "src" / "Documents").string() + " -> " +
                       (root / "home" / "Documents").string() + ": save6.dat\n");
}

TEST(CopyFolderTree, CopiesTheFilesDirectlyInside) {
    TempDir root("copy-tree");
    write_file_text(root / "from" / "b.dat", "new b");
    write_file_text(root / "from" / "a.dat", "a");
    write_file_text(root / "from" / "deep" / "x.dat", "x");
    // A link to a file must arrive as a plain file with the contents of its target, so the copy
    // does not depend on the source folder.
    fs::create_symlink(root / "from" / "a.dat", root / "from" / "c-link.dat");
    // b.dat is in both folders and must be overwritten, while keep.dat, which the source lacks,
    // must stay: the copy adds to the destination and does not replace it.
    write_file_text(root / "to" / "b.dat", "old b");
    write_file_text(root / "to" / "keep.dat", "keep");

    auto names = qvx::copy_folder_tree(root / "from", root / "to");
    ASSERT_TRUE(names.ok()) << names.error();
    EXPECT_EQ(*names, (std::vector<std::string>{"a.dat", "b.dat", "c-link.dat"}));
    EXPECT_EQ(file_text(root / "to" / "b.dat"), "new b");
    EXPECT_EQ(file_text(root / "to" / "keep.dat"), "keep");
    EXPECT_EQ(file_text(root / "to" / "c-link.dat"), "a");
    EXPECT_FALSE(fs::is_symlink(root / "to" / "c-link.dat"));
    EXPECT_FALSE(fs::exists(root / "to" / "deep"));

    // The destination and its parents do not exist yet and have to be created. The three names are
    // a.dat, b.dat and c-link.dat; deep is not counted.
    auto made = qvx::copy_folder_tree(root / "from", root / "new" / "with" / "parents");
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_EQ(made->size(), 3u);

    auto missing = qvx::copy_folder_tree(root / "absent", root / "to2");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), (root / "absent").string() + ": No such file or directory");
    // A file cannot have a folder inside it, so creating the destination fails. The error then
    // starts with the destination path, whereas a missing source is reported under the source
    // path.
    write_file_text(root / "blocker", "file");
    auto blocked = qvx::copy_folder_tree(root / "from", root / "blocker" / "sub");
    ASSERT_FALSE(blocked.ok());
    EXPECT_TRUE(blocked.error().starts_with((root / "blocker" / "sub").string() + ": "))
        << blocked.error();
}

}  // namespace
