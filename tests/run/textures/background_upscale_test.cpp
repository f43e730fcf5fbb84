// Background upscaling with the stand-in upscaler: when it is on, what one
// request leaves in textures/load in each of the upscaler's ways, and that
// the player's textures/dump and textures/load hold no file of its work.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "temp_folder.h"
#include "test_support.h"
#include "textures/background/background_upscale.h"
#include "textures/textures.h"
#include "textures/upscaler.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using testing::read_file_bytes;
using testing::read_file_text;
using testing::split_lines;
using testing::write_file_text;

// The string has to live for the whole run: the case table below keeps kTools.c_str() pointers
// into it. It serves both as the folder given in QVX_REALESRGAN and as the start of the upscaler's
// path.
const std::string kTools = std::string(QVX_SOURCE_DIR) + "/tests/tools";

// Directory iteration has no fixed order, so the names are sorted before they are compared with a
// list. A folder that is missing gives an empty list, the same as a folder with nothing in it.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // Both calls take the error code instead of throwing: a failed open skips the loop, and a
    // failed step ends it with the names read so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The bytes run 1, 14, 27, 40 and so on modulo 256. As 13 is odd, 256 bytes in a row are all
// different, so colour and alpha both vary.
std::vector<uint8_t> pixels(uint32_t w, uint32_t h) {
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 13 + 1);
    return rgba;
}

TEST(InitUpscaler, OnlyAFinishedPreparationWithAWorkingUpscalerTurnsItOn) {
    struct Case {
        const char* what;
        const char* marker;  // null: no file
        const char* folder;  // QVX_REALESRGAN
        bool on;
    };
    // Each case that stays off lacks one thing only: the marker file, a marker without a line that
    // reports the upscaler off, or an existing upscaler folder. The last case has all three.
    const Case cases[] = {
        {"no marker", nullptr, kTools.c_str(), false},
        {"upscaler off", "textures: 3 images\nreal-esrgan: off: exit 1: vkCreateInstance failed\n", kTools.c_str(),
         false},
        {"no upscaler", "done\n", "/nonexistent", false},
        {"on", "done\n", kTools.c_str(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempFolder build;
        fs::create_directories(fs::path(build.path) / "textures");
        if (c.marker) write_file_text(fs::path(build.path) / "textures" / "upscaled-all.txt", c.marker);
        // The 1 lets each case replace the folder set by the case before; it must be in place
        // before init_upscaler runs.
        setenv("QVX_REALESRGAN", c.folder, 1);
        init_upscaler(build.path);
        EXPECT_EQ(background_upscaling_on(), c.on);
    }
}

// One row gives the upscaler's behaviour and what must come of it. A null result also drops the
// word "upscaled" from the expected message.
struct RequestCase {
    const char* what;
    const char* mode;  // QVX_FAKE_ESRGAN
    TextureKind kind;
    const char* line;  // after "textures: <file name>"
    const char* result;  // the file left in load, or null
};

class BackgroundRequest : public ::testing::TestWithParam<RequestCase> {};

// The request is run directly on the test's own thread, without the queue, so its message and
// files can be checked as soon as the call returns.
TEST_P(BackgroundRequest, LeavesItsResultOnlyAndThePlayersFilesAsTheyWere) {
    const RequestCase& c = GetParam();
    testing::TempFolder build;
    const fs::path textures = fs::path(build.path) / "textures";
    const std::string file = "00112233aabbccdd_8x4.png";
    // A player's dump of the same image, and a replacement file of another key.
    fs::create_directories(textures / "dump");
    fs::create_directories(textures / "load");
    // Neither text is a real PNG, so any rewriting of the player's files shows up in the
    // comparisons after the request.
    write_file_text(textures / "dump" / file, "the player's own dump");
    write_file_text(textures / "load" / "ffffffffffffffff.png", "the player's replacement");
    setenv("QVX_FAKE_ESRGAN", c.mode, 1);
    // The log lies beside textures, not in it, and its absence later means that the upscaler was
    // not started.
    const fs::path log = fs::path(build.path) / "upscaler.log";
    setenv("QVX_FAKE_ESRGAN_LOG", log.c_str(), 1);
    // Only the hanging upscaler waits out its limit; the others get room on a busy machine.
    const bool hangs = std::string_view(c.line).find("timed out") != std::string_view::npos;
    // The choice goes by the expected message and not by the mode, because the sharp case also
    // sets "hang" yet must finish by copying. The 1500 ms limit is what the message reports as 1.5
    // s.
    set_upscale_time_limit(hangs ? std::chrono::milliseconds(1500) : std::chrono::milliseconds(60000));

    UpscaleRequest request;
    request.textures = textures;
    request.upscaler = kTools + "/realesrgan-ncnn-vulkan";
    request.file_name = file;
    request.png = write_png(8, 4, pixels(8, 4));
    // The kind's numeric value is the index, so the entries must stay in the order of TextureKind.
    // The one without a model has to be sharp's, since the command check below dereferences the
    // model for the other kinds.
    const std::optional<std::string> models[] = {"realesrgan-x4plus-anime", "realesrgan-x4plus",
                                                 "realesrgan-x4plus", std::nullopt};
    request.model = models[int(c.kind)];
    request.suffix = c.kind == TextureKind::font ? ".font" : "";
    // A success reads "textures: upscaled 00112233aabbccdd_8x4.png for the next start". The
    // message names the requested file even when the result gets a suffix such as .font.
    EXPECT_EQ(run_upscale_request(request), std::string("textures: ") + (c.result ? "upscaled " : "") + file + c.line);

    EXPECT_EQ(read_file_text((textures / "dump" / file).string()), "the player's own dump");
    std::vector<std::string> want = {"ffffffffffffffff.png"};
    // The result starts with 0 and the player's file with f, so inserting it in front keeps the
    // list in the sorted order of names_in.
    if (c.result) want.insert(want.begin(), c.result);
    EXPECT_EQ(names_in(textures / "load"), want);
    // This holds whether the work folder was removed or only emptied.
    EXPECT_TRUE(names_in(textures / kUpscaleWorkFolder).empty());
    if (c.result) {
        auto png = read_png(read_file_bytes((textures / "load" / c.result).string()));
        ASSERT_TRUE(png.ok()) << png.error();
        const uint32_t times = c.kind == TextureKind::sharp ? 1 : 4;  // a sharp copy is enlarged when loaded
        // The 8x4 picture must come out as 32x16, or still as 8x4 for sharp.
        EXPECT_EQ(png->width, 8 * times);
        EXPECT_EQ(png->height, 4 * times);
    }
    const std::string ran = fs::exists(log) ? read_file_text(log.string()) : "";
    if (c.kind == TextureKind::sharp) {
        EXPECT_EQ(ran, "");  // copied, never run
    } else {
        // The log holds the working folder, a tab and then the arguments. Including the tab in the
        // search rules out a run from some deeper folder.
        EXPECT_NE(ran.find(kTools + "\t-i\t"), std::string::npos) << ran;  // in the upscaler's folder
        EXPECT_NE(ran.find("\t-n\t" + *request.model + "\t-s\t4\t-f\tpng"), std::string::npos) << ran;
    }
    // The time limit outlives the request, so the short one must not stay behind for later tests
    // in the same process.
    set_upscale_time_limit(std::chrono::minutes(10));
    unsetenv("QVX_FAKE_ESRGAN");
    unsetenv("QVX_FAKE_ESRGAN_LOG");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, BackgroundRequest,
    ::testing::Values(
        RequestCase{"ui keeps its name", "", TextureKind::ui, " for the next start", "00112233aabbccdd_8x4.png"},
        RequestCase{"photo", "", TextureKind::photo, " for the next start", "00112233aabbccdd_8x4.png"},
        RequestCase{"font", "", TextureKind::font, " for the next start", "00112233aabbccdd_8x4.font.png"},
        RequestCase{"sharp is copied", "hang", TextureKind::sharp, " for the next start",
                    "00112233aabbccdd_8x4.sharp.png"},
        RequestCase{"exit 0 without a file", "nofile", TextureKind::ui, ": exit 0: no output", nullptr},
        RequestCase{"percentage last", "percent", TextureKind::photo,
                    ": exit 1: find_blob_index_by_name weight failed", nullptr},
        RequestCase{"failure", "fail", TextureKind::font, ": exit 1: vkCreateInstance failed -9", nullptr},
        RequestCase{"hang", "hang", TextureKind::ui, ": timed out after 1.5 s", nullptr},
        RequestCase{"signal", "signal", TextureKind::ui, ": signal 9: killed by itself", nullptr}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores here, and the names must differ:
        // "exit 0 without a file" becomes "exit_0_without_a_file".
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// Through the queue: a key once per run, on a thread of its own.
TEST(QueueRuntimeUpscale, AKeyIsQueuedOnceAndUpscaledInTheBackground) {
    testing::TempFolder build;
    const fs::path textures = fs::path(build.path) / "textures";
    fs::create_directories(textures);
    // The same marker as in the "on" case above; it must exist before init_upscaler looks for it.
    write_file_text(textures / "upscaled-all.txt", "done\n");
    setenv("QVX_REALESRGAN", kTools.c_str(), 1);
    const fs::path log = fs::path(build.path) / "upscaler.log";
    setenv("QVX_FAKE_ESRGAN_LOG", log.c_str(), 1);
    init_upscaler(build.path);
    // Without upscaling on, no file would come and the wait below would run to its end.
    ASSERT_TRUE(background_upscaling_on());

    const std::vector<uint8_t> rgba = pixels(64, 32);
    queue_runtime_upscale(0xabcdef0123456789ull, TextureKind::font, 64, 32, rgba);
    queue_runtime_upscale(0xabcdef0123456789ull, TextureKind::font, 64, 32, rgba);
    // Nothing has waited for the background thread yet, so the key must be listed whether its work
    // is still pending or already done.
    EXPECT_EQ(queued_upscale_keys(), std::set<uint64_t>{0xabcdef0123456789ull});
    // The name is made of the key in 16 hex digits, the source size and the suffix of the kind.
    const fs::path result = textures / "load" / "abcdef0123456789_64x32.font.png";
    // Polls every 50 ms and gives up after 200 tries, about 10 seconds. The file is read as soon
    // as it is seen, so it must appear in the folder complete.
    for (int i = 0; i < 200 && !fs::exists(result); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(result));
    auto png = read_png(read_file_bytes(result.string()));
    ASSERT_TRUE(png.ok());
    EXPECT_EQ(png->width, 256u);
    // A wrongly queued second run would start after the first; this pause gives it time to write
    // its own line to the log before the lines are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(split_lines(read_file_text(log.string())).size(), 1u);
    EXPECT_FALSE(fs::exists(textures / "dump"));
    unsetenv("QVX_FAKE_ESRGAN_LOG");
}

}  // namespace
}  // namespace qvx
