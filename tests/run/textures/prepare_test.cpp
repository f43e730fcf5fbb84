// Texture preparation over the fixture archives, with the stand-in upscaler
// of tests/tools in its working and failing ways; and one whole qvx-run
// --prepare-textures with the compiled-in list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "ipa/read_file.h"
#include "textures/prepare_textures.h"
#include "textures/textures.h"
#include "textures/upscaler.h"

namespace {

namespace fs = std::filesystem;
using qvx::testing::ArchiveFixture;
using qvx::testing::folder_names;
using qvx::testing::read_file_text;
using qvx::testing::split_lines;

const std::string kMarkerHead =
    "# Made by qvx-run 0.1.0 --prepare-textures. Delete this file to have setup upscale again.\n";
// This reason appears both in the printed output and in the marker, so the in-process table and
// the whole qvx-run share it.
const std::string kNotFound = "Real-ESRGAN not found (realesrgan/ next to qvx-run)";

// The width and height of a PNG file; 0 x 0 when it is none.
std::pair<uint32_t, uint32_t> png_size(const fs::path& path) {
    // The image is decoded in full, not just its header, so a file cut off halfway also gives 0 x
    // 0. check_left_behind relies on that to find unfinished results.
    auto bytes = qvx::read_whole_file(path);
    if (!bytes) return {0, 0};
    auto image = qvx::read_png(*bytes);
    return image ? std::pair{image->width, image->height} : std::pair<uint32_t, uint32_t>{0, 0};
}

// A build folder for the fixture, the stand-in upscaler in a folder of its
// own, a player's file in textures/dump, and a list naming some fixture keys.
struct Preparation {
    // The paths below are initialised from the members above them, in the order of declaration.
    // The fixture must stay first and build before textures.
    ArchiveFixture fixture;
    fs::path build = fixture.dir / "build";
    fs::path textures = build / "textures";
    fs::path load = textures / "load";
    fs::path upscaler_folder = fixture.dir / "realesrgan";
    fs::path calls_log = fixture.dir / "calls.log";
    fs::path players_file = textures / "dump" / "0123456789abcdef_8x8.png";
    std::string list;

    Preparation() {
        fs::create_directories(players_file.parent_path());
        // The text is deliberately no PNG: the file is only compared byte for byte, to show that
        // the preparation leaves it alone.
        qvx::testing::write_file_text(players_file, "the player's own dump");
        fs::create_directories(upscaler_folder);
        const fs::path program = upscaler_folder / "realesrgan-ncnn-vulkan";
        fs::copy_file(std::string(QVX_SOURCE_DIR) + "/tests/tools/realesrgan-ncnn-vulkan", program);
        // The execute permission is added to whatever the copy has, since the program is started
        // directly.
        fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
        // The rows cover a tab as separator, trailing remarks, a key listed twice, a skipped
        // image, a key that no archive holds and a row with an unknown word. The 5x3 row gives the
        // marker's "left as they are 1", the absent key its "made at run time 1".
        list = "# a test list\n" + key("64x64") + " ui   # interface art\n" + key("32x16") +
               "\tfont\n" + key("5x3") + " skip\n" + key("70x12") + " photo\n" + key("70x12") +
               " sharp  (a later row wins)\n00000000000000aa photo not in the archives\n+bb junk\n";
    }
    std::string key(const std::string& size) const { return fixture.key_of(size); }
    std::string name(const std::string& size) const { return fixture.file_of(size); }

    struct Run {
        qvx::Status status = qvx::ok_status();
        std::string out;
    };
    Run run(const char* mode, bool with_upscaler = true) {
        ::setenv("QVX_FAKE_ESRGAN", mode, 1);
        ::setenv("QVX_FAKE_ESRGAN_LOG", calls_log.c_str(), 1);
        qvx::GuestFs gfs = fixture.guest_fs();
        // Nothing here creates the no-upscaler folder, so the search for the program in it fails.
        const fs::path folder = with_upscaler ? upscaler_folder : fixture.dir / "no-upscaler";
        Run r;
        ::testing::internal::CaptureStdout();
        r.status = qvx::prepare_textures_with_list(gfs, build, folder.string(), list);
        r.out = ::testing::internal::GetCapturedStdout();
        return r;
    }
    std::vector<std::string> calls() const { return split_lines(read_file_text(calls_log.string())); }
    std::string marker() const { return read_file_text((textures / "upscaled-all.txt").string()); }

    // What every preparation leaves: the player's dump as it was, no work
    // folder, nothing half made in load.
    void check_left_behind() const {
        EXPECT_EQ(read_file_text(players_file.string()), "the player's own dump");
        // The whole listing is compared, so an extracted image that strayed into the player's
        // folder would fail too.
        EXPECT_EQ(folder_names(textures / "dump"), std::vector<std::string>{players_file.filename().string()});
        EXPECT_FALSE(fs::exists(textures / "extracted"));
        EXPECT_FALSE(fs::exists(textures / "batch"));
        for (const std::string& n : folder_names(load)) {
            // A name with .part. is a result still being written; one left in load would mean it
            // was not renamed or removed.
            EXPECT_TRUE(n.ends_with(".png") && n.find(".part.") == std::string::npos) << n;
            EXPECT_NE(png_size(load / n).first, 0u) << n << " is no whole PNG";
        }
    }
};

std::string fraction_text(double f) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", f);
    return text;
}

// Progress lines: first the reading line, last the closing one; between them
// the upscaling fractions, each as print_progress makes it, never going back.
// The other lines are answered in order.
std::vector<std::string> other_lines(const std::string& out, const std::string& final_progress) {
    // Returns the lines that are not progress, in their order. Mismatches in the progress lines
    // are recorded as failures on the way, so a caller may ignore the result and still have them
    // checked.
    std::vector<std::string> rest, progress;
    for (const std::string& line : split_lines(out))
        (line.starts_with("progress ") ? progress : rest).push_back(line);
    EXPECT_GE(progress.size(), 3u) << out;
    // With fewer than three lines the look at the last but one would be meaningless or out of
    // range.
    if (progress.size() < 3) return rest;
    EXPECT_EQ(progress.front(), "progress 0.000 Reading the game's images");
    EXPECT_EQ(progress.back(), "progress 1.000 Images upscaled");
    EXPECT_EQ(progress[progress.size() - 2], final_progress);
    const std::regex form(R"(progress (\d\.\d{3}) Upscaling the game's images \((\d+) of (\d+)\))");
    // Starts below 0 so that a first line with nothing handled passes.
    long last = -1;
    for (size_t i = 1; i + 1 < progress.size(); ++i) {
        std::smatch m;
        if (!std::regex_match(progress[i], m, form)) {
            ADD_FAILURE() << progress[i];
            continue;
        }
        const long handled = std::stol(m[2]), jobs = std::stol(m[3]);
        EXPECT_GE(handled, last) << progress[i];
        last = handled;
        // Upscaling takes the range from 0.05 to 1: 1 of 8 is 0.95 / 8 + 0.05 = 0.16875, printed
        // as 0.169. The divisor is at least 1, so 0 of 0 gives 0.050 rather than a division by
        // zero.
        EXPECT_EQ(m[1].str(), fraction_text(std::min(double(handled) * 0.95 / double(std::max(jobs, 1L)) + 0.05, 1.0)))
            << progress[i];
    }
    return rest;
}

// Cuts the last four characters without looking at them, so the name must end in an extension of
// that length.
std::string stem(const std::string& png_name) { return png_name.substr(0, png_name.size() - 4); }

// Puts the lines into one text, so that a failed comparison shows expected and actual output as a
// whole.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST(PrepareTextures, TheUpscalerAndItsFailuresAsATable) {
    struct Case {
        const char* mode;
        bool upscaler;
        int timeout_s;             // 0: the real limit
        const char* counts;        // the marker's second line
        std::string off;           // the off reason, or empty
        size_t calls;              // upscaler runs
        std::vector<std::string> lines;  // printed after the extraction, in order (%T: the trial image's
                                         // source, %S: the second image of the x4plus batch in load)
        bool second_upscaled;      // whether that image got its result
    };
    // The eight jobs are four sharp copies and four images with a model. Without a working
    // upscaler the four copies still count as upscaled, hence 4 and 4; losing one image of a batch
    // gives 7 and 1.
    const std::string counts_all = "upscaled 8, failed 0, already there 0, not in textures.txt 5, left as they are 1, made at run time 1";
    const std::string counts_off = "upscaled 4, failed 4, already there 0, not in textures.txt 5, left as they are 1, made at run time 1";
    const std::string counts_one = "upscaled 7, failed 1, already there 0, not in textures.txt 5, left as they are 1, made at run time 1";
    // A failed trial turns the upscaler off after one call. A failed batch does not: outputs
    // already written are kept, so in batch-hang the anime batch times out yet its image counts as
    // upscaled, and only the second x4plus image is lost.
    const std::vector<Case> cases = {
        {"", true, 0, counts_all.c_str(), "", 3, {}, true},
        {"", false, 0, counts_off.c_str(), kNotFound, 0, {}, false},
        {"fail", true, 0, counts_off.c_str(), "Real-ESRGAN could not run (exit 1: vkCreateInstance failed -9)", 1,
         {"textures: %T: exit 1: vkCreateInstance failed -9"}, false},
        {"nofile", true, 0, counts_off.c_str(), "Real-ESRGAN could not run (exit 0: no output)", 1,
         {"textures: %T: exit 0: no output"}, false},
        {"hang", true, 4, counts_off.c_str(), "Real-ESRGAN could not run (timed out after 4 s)", 1,
         {"textures: %T: timed out after 4 s"}, false},
        {"batch-exit1", true, 0, counts_one.c_str(), "", 3,
         {"textures: Real-ESRGAN (realesrgan-x4plus, 2 images): exit 1", "textures: %S: not upscaled"}, false},
        {"batch-hang", true, 4, counts_one.c_str(), "", 3,
         {"textures: Real-ESRGAN (realesrgan-x4plus-anime, 1 images): timed out after 4 s",
          "textures: Real-ESRGAN (realesrgan-x4plus, 2 images): timed out after 4 s",
          "textures: %S: not upscaled"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("mode '") + c.mode + "'" + (c.upscaler ? "" : " without an upscaler"));
        Preparation prep;
        // The limit belongs to the process, not to a run, so each case sets it, including those
        // that use the real one. The hanging modes get seconds to keep the test short.
        qvx::set_upscale_time_limit(c.timeout_s ? std::chrono::milliseconds(c.timeout_s * 1000)
                                                : std::chrono::milliseconds(10 * 60 * 1000));
        const auto run = prep.run(c.mode, c.upscaler);
        ASSERT_TRUE(run.status.ok()) << run.status.error();

        // The trial is the smallest image with a model: the 32 x 16 font
        // sheet; the x4plus batch holds the 128 x 128 and the 65 x 10 images,
        // upscaled in the order of their names.
        const std::string trial = prep.name("32x16");
        std::vector<std::string> batch = {prep.name("128x128"), prep.name("65x10")};
        // Names begin with a hash, so either image may come first. Sorting tells which is second
        // and so goes without a result in the failing batches.
        std::sort(batch.begin(), batch.end());
        const fs::path extracted = prep.textures / "extracted";

        // The expected output is put together in printing order: extraction, the program found,
        // failures, the off reason, then the marker's text.
        std::vector<std::string> want = split_lines(prep.fixture.expected_text("stdout.txt"));
        want.push_back("textures: saved 10 images from the .ipa");
        if (c.upscaler)
            want.push_back("textures: Real-ESRGAN " + (prep.upscaler_folder / "realesrgan-ncnn-vulkan").string());
        for (std::string line : c.lines) {
            if (auto at = line.find("%T"); at != std::string::npos) line.replace(at, 2, (extracted / trial).string());
            if (auto at = line.find("%S"); at != std::string::npos) line.replace(at, 2, (prep.load / batch[1]).string());
            want.push_back(line);
        }
        if (!c.off.empty()) want.push_back("textures: " + c.off + ": the port's own upscaler is used for the 2D images");
        std::string marker = kMarkerHead + c.counts + "\n";
        if (!c.off.empty()) marker += "real-esrgan: off: " + c.off + "\n";
        // The marker is printed as one message, so only its first line carries the textures:
        // prefix.
        for (const std::string& line : split_lines("textures: " + marker)) want.push_back(line);
        // The closing count is 8 of 8 in the failing cases too, because a failed job also counts
        // as handled.
        EXPECT_EQ(joined(other_lines(run.out, "progress 1.000 Upscaling the game's images (8 of 8)")), joined(want))
            << run.out;
        EXPECT_EQ(prep.marker(), marker);

        // Sharp images are copied whatever the upscaler does; the others get
        // four times their size.
        std::vector<std::pair<std::string, uint32_t>> results = {
            {stem(prep.name("70x12")) + ".sharp.png", 70}, {stem(prep.name("20x9")) + ".sharp.png", 20},
            {stem(prep.name("16x16")) + ".sharp.png", 16}, {stem(prep.name("8x4")) + ".sharp.png", 8}};
        const bool upscaled = c.off.empty();
        if (upscaled) {
            // Widths are four times the source: 32 gives 128, 64 gives 256, 65 gives 260 and 128
            // gives 512. Only the font image takes a suffix.
            results.push_back({stem(trial) + ".font.png", 128});
            results.push_back({prep.name("64x64"), 256});
            results.push_back({batch[0], batch[0] == prep.name("65x10") ? 260u : 512u});
            if (c.second_upscaled) results.push_back({batch[1], batch[1] == prep.name("65x10") ? 260u : 512u});
        }
        std::vector<std::string> names;
        for (const auto& [name, width] : results) {
            names.push_back(name);
            EXPECT_EQ(png_size(prep.load / name).first, width) << name;
        }
        std::sort(names.begin(), names.end());
        // Equal listings also show that failed images left nothing in load.
        EXPECT_EQ(folder_names(prep.load), names);

        const auto calls = prep.calls();
        // Stops on a wrong count, since the calls are then read by index.
        ASSERT_EQ(calls.size(), c.calls);
        const std::string cwd = prep.upscaler_folder.string() + "\t";
        if (c.calls > 0) {
            // The trial is a real job: its output is made under a .part name in the work folder,
            // and with success it becomes the image's result without a second call.
            const fs::path part = extracted / (stem(trial) + ".font.part.png");
            EXPECT_EQ(calls[0], cwd + "-i\t" + (extracted / trial).string() + "\t-o\t" + part.string() +
                                    "\t-n\trealesrgan-x4plus\t-s\t4\t-f\tpng");
        }
        if (c.calls > 2) {
            // Both batches use the same in and out folders, one after the other, with the anime
            // model first.
            const fs::path in = prep.textures / "batch" / "in", out = prep.textures / "batch" / "out";
            const std::string folders = "-i\t" + in.string() + "\t-o\t" + out.string() + "\t-n\t";
            EXPECT_EQ(calls[1], cwd + folders + "realesrgan-x4plus-anime\t-s\t4\t-f\tpng");
            EXPECT_EQ(calls[2], cwd + folders + "realesrgan-x4plus\t-s\t4\t-f\tpng");
        }
        prep.check_left_behind();
    }
    // Gives the real limit back to the tests that follow in this process.
    qvx::set_upscale_time_limit(std::chrono::milliseconds(10 * 60 * 1000));
}

// Results in load are never redone: a second preparation has no jobs, runs
// no upscaler and counts every image as already there.
TEST(PrepareTextures, ASecondRunFindsEveryResult) {
    Preparation prep;
    ASSERT_TRUE(prep.run("").status.ok());
    const auto before = folder_names(prep.load);
    const auto run = prep.run("");
    ASSERT_TRUE(run.status.ok()) << run.status.error();
    // Called for its progress checks alone; with no jobs the fraction stays at 0.050 until the
    // closing line.
    other_lines(run.out, "progress 0.050 Upscaling the game's images (0 of 0)");
    EXPECT_EQ(prep.marker(), kMarkerHead + "upscaled 0, failed 0, already there 8, not in textures.txt 5, "
                                           "left as they are 1, made at run time 1\n");
    // All three calls are from the first run: one trial and two batches.
    EXPECT_EQ(prep.calls().size(), 3u);
    EXPECT_EQ(folder_names(prep.load), before);
    prep.check_left_behind();
}

TEST(PrepareTextures, ModelsBySizeAndByTheList) {
    // An image is sharp when both sides are at most 64, so 65x10 is not. A name without a readable
    // size gets the model. 4294967296 is 2^32, which would wrap to 0 in 32 bits and pass as small.
    // Signs, text after the size and a dash before it are accepted.
    const struct {
        const char* name;
        bool sharp;
    } sizes[] = {
        {"0123456789abcdef_32x64.png", true},       {"0123456789abcdef_65x10.png", false},
        {"0123456789abcdef", false},                {"0123456789abcdef_", false},
        {"0123456789abcdef_64x64_pvrtc.png", true}, {"0123456789abcdef_x64.png", false},
        {"0123456789abcdef_+8x+8.png", true},       {"0123456789abcdef_4294967296x1.png", false},
        {"0123456789abcdef-8x8.font.png", true},    {"0123456789abcdef_8y8.png", false},
    };
    for (const auto& c : sizes) {
        const auto model = qvx::model_by_size(c.name);
        // An absent model stands for sharp.
        EXPECT_EQ(!model, c.sharp) << c.name;
        if (model) {
            EXPECT_EQ(*model, "realesrgan-x4plus") << c.name;
        }
    }

    // Keys are hexadecimal, with blanks or a plus sign allowed before them. The six entries are a,
    // b, c, d, e and 11; the skip row, the unknown word and the unreadable key add none.
    const auto models = qvx::read_model_list("a ui\nb photo # c font\n  c model\nd font\ne sharp\nf skip\n"
                                             "10 bogus\nzz ui\n+11\tui\na font\n");
    ASSERT_EQ(models.size(), 6u);
    EXPECT_EQ(models.at(0xa).model, "realesrgan-x4plus");  // the later row
    EXPECT_EQ(models.at(0xa).suffix, ".font");
    EXPECT_EQ(models.at(0xb).model, "realesrgan-x4plus");
    EXPECT_EQ(models.at(0xc).model, "realesrgan-x4plus");
    // A sharp row is an entry without a model, while a skip row is no entry at all and appears
    // only in the skip list.
    EXPECT_EQ(models.at(0xe).model, std::nullopt);
    EXPECT_EQ(models.at(0x11).model, "realesrgan-x4plus-anime");
    EXPECT_EQ(qvx::read_skip_list("f skip\n1 skip # x\n# 2 skip\n"), (std::set<uint64_t>{0xf, 0x1}));

    // Without a model the name gains .sharp, with one it gains the suffix, if there is one. A .png
    // ending is replaced rather than doubled, and a name without an extension receives one.
    const struct {
        const char* name;
        std::optional<std::string> model;
        const char* suffix;
        const char* want;
    } names[] = {
        {"k_8x8.png", std::nullopt, "", "k_8x8.sharp.png"},
        {"k_8x8.png", "m", "", "k_8x8.png"},
        {"k_8x8.png", "m", ".font", "k_8x8.font.png"},
        {"k_8x8", std::nullopt, "", "k_8x8.sharp.png"},
    };
    for (const auto& c : names) EXPECT_EQ(qvx::upscaled_name(c.name, c.model, c.suffix), c.want);
}

// The whole run, as the setup program starts it: the game library loaded,
// the guest file system set up, the preparation with the compiled-in list,
// the run ended.
TEST(PrepareTextures, QvxRunPreparesTheTexturesOfTheBuildFolder) {
    Preparation prep;
    fs::create_directories(prep.build / "recomp");
    fs::copy_file(HOST_GAME_LIBRARY, prep.build / "rc_game.dll");
    fs::copy_file(prep.fixture.ipa, prep.build / "game.ipa");
    ASSERT_TRUE(qvx::testing::write_file_text(prep.build / "recomp" / "images.json", R"([{"path": "game.ipa"}])"));
    // The counts are taken from the compiled-in list itself, so that adding rows to it does not
    // break the test. No row names a fixture image: all nine are unlisted, and the rows with a
    // model all count as made at run time.
    const auto models = qvx::read_model_list(qvx::kTextureList);
    const auto skips = qvx::read_skip_list(qvx::kTextureList);
    const std::string counts = ", already there 0, not in textures.txt 9, left as they are " +
                               std::to_string(skips.size()) + ", made at run time " + std::to_string(models.size());
    for (bool upscaler : {true, false}) {
        SCOPED_TRACE(upscaler ? "with the stand-in" : "without an upscaler");
        // Results found in load are not made again, so the second pass must begin with none.
        fs::remove_all(prep.load);
        std::vector<std::string> argv = {QVX_RUN_EXE, prep.build.string(), "--prepare-textures", "--no-shortcut"};
        if (upscaler) argv.push_back("--realesrgan=" + prep.upscaler_folder.string());
        const auto run = qvx::testing::run_process(
            argv, {}, {{"QVX_FAKE_ESRGAN", ""}, {"QVX_FAKE_ESRGAN_LOG", prep.calls_log.string()}});
        EXPECT_EQ(run.code, 0) << run.out << run.err;
        // Unlisted, the images of at most 64 x 64 are sharp, the others
        // upscaled with realesrgan-x4plus.
        std::vector<std::string> want;
        for (const std::string& name : prep.fixture.files()) {
            const bool sharp = !qvx::model_by_size(name);
            // Sharp copies need no upscaler. Without one, the larger images have no file in load
            // at all, which gives the marker's 6 and 3.
            if (sharp) want.push_back(stem(name) + ".sharp.png");
            else if (upscaler) want.push_back(name);
        }
        std::sort(want.begin(), want.end());
        EXPECT_EQ(folder_names(prep.load), want);
        const std::string marker =
            upscaler ? kMarkerHead + "upscaled 9, failed 0" + counts + "\n"
                     : kMarkerHead + "upscaled 6, failed 3" + counts + "\nreal-esrgan: off: " + kNotFound + "\n";
        EXPECT_EQ(prep.marker(), marker);
        // The marker's text and the closing progress line are searched for together, so nothing
        // may be printed between them.
        EXPECT_NE(run.out.find("textures: " + marker + "progress 1.000 Images upscaled\n"), std::string::npos)
            << run.out;
        // The trial, then one batch of the two others.
        EXPECT_EQ(prep.calls().size(), upscaler ? 2u : 0u);
        prep.check_left_behind();
        // Removed so that the pass without an upscaler counts from an empty log.
        fs::remove(prep.calls_log);
    }
}

}  // namespace
