// Whole runs: a small game carried through qvx-analyze and built into its
// game library, then qvx-run with a --home= of the test's own. The start-up
// attaches the game's files; --import-save= brings a save in or, failing,
// leaves the home alone and ends the run before the game.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "guest_run.h"
#include "test_support.h"
#include "tree_snapshot.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace qvx::testing;

// Each test runs the built game against a home inside its own temporary folder and judges the run
// by its exit code, its captured output and the files left on disk. files_line() gives the attach
// message to look for: its presence shows that the start-up got as far as attaching the files, its
// absence that the run ended earlier. In the import test the order of the two runs matters,
// because the second must leave unchanged the home that the first one filled.
const std::string kBundle = "/User/Applications/00000000-0000-0000-0000-QVX-PORT0000/Tarn.app";

const GuestBuild& files_game() { return build_guest_game(fixture_path("files_game.ipa")); }

std::string files_line(const fs::path& home) {
    return "files: bundle " + kBundle + " from the .ipa (read-only), home " + home.string() + "\n";
}

TEST(FilesStartUp, TheBundleAndTheHomeAreAttachedBeforeTheGameRuns) {
    TempDir root("files-start");
    // Not created here, so the folders checked at the end can only come from the run.
    const fs::path home = root / "player-home";
    const GuestRun run = run_guest_game(files_game(), {"--no-shortcut", "--home=" + home.string()});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr(files_line(home)));
    for (const char* folder : {"Documents", "Library/Caches", "Library/Preferences", "tmp"})
        EXPECT_TRUE(fs::is_directory(home / folder)) << folder;
}

TEST(FilesStartUp, ImportSaveBringsASaveInOrLeavesTheHomeAlone) {
    TempDir root("files-import");
    const fs::path home = root / "player-home";
    const fs::path saves = root / "other-runtime" / "com.example.game";
    write_file_text(saves / "Documents" / "save6.dat", "imported save");
    // The home already holds a file of the same name with other contents, so the two texts tell
    // afterwards which file ended up where.
    write_file_text(home / "Documents" / "save6.dat", "the port's save");

    const GuestRun run = run_guest_game(
        files_game(), {"--no-shortcut", "--home=" + home.string(), "--import-save=" + saves.string()});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    // The backup folder's full name is not known in advance, so it is cut from the output:
    // whatever follows this prefix on its line is the path. Without such a line backup stays empty
    // and the assertion ends the test before the path is used.
    const std::string kept = "import: kept the port's previous files in ";
    fs::path backup;
    for (const std::string& line : split_lines(run.out))
        if (line.starts_with(kept)) backup = line.substr(kept.size());
    ASSERT_FALSE(backup.empty()) << run.out;
    EXPECT_EQ(backup.parent_path(), home);
    EXPECT_TRUE(backup.filename().string().starts_with("Documents.before-import-")) << backup;
    EXPECT_EQ(read_file_text((backup / "save6.dat").string()), "the port's save");
    EXPECT_THAT(run.out, HasSubstr("import: " + (saves / "Documents").string() + " -> " +
                                   (home / "Documents").string() + ": save6.dat\n"));
    EXPECT_THAT(run.out, HasSubstr(files_line(home)));
    EXPECT_EQ(read_file_text((home / "Documents" / "save6.dat").string()), "imported save");

    // save6.dat says this is a Documents folder, but its parent has none.
    const fs::path stray = root / "stray";
    write_file_text(stray / "save6.dat", "stray save");
    // Taken after the first run, so it covers the imported save and the backup folder; a second
    // backup made by the failing import would show as a difference.
    const auto before = tree_snapshot::take(home);
    const GuestRun failed = run_guest_game(
        files_game(), {"--no-shortcut", "--home=" + home.string(), "--import-save=" + stray.string()});
    EXPECT_EQ(failed.code, 1);
    EXPECT_EQ(failed.err, "import: " + (root / "Documents").string() + ": No such file or directory\n");
    EXPECT_THAT(failed.out, Not(HasSubstr("files:")));
    EXPECT_EQ(tree_snapshot::take(home), before);
}

}  // namespace
