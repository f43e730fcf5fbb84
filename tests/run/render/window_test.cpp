// The window: its size and render-scale rules, the lines open_window prints,
// full screen on the offscreen display, the title and the icon decoding.
#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "render/window.h"
#include "test_support.h"

namespace qvx {
namespace {

TEST(WindowSize, ParsesWidthXHeight) {
    struct Case {
        const char* text;
        std::optional<WindowSize> size;
    };
    // Each side is decimal digits with at most one plus in front, joined by a lower-case x, and
    // must fit in 32 bits: 4294967295 passes and 4294967296 does not. Leading zeros do not change
    // the base, so 0960 is 960.
    const Case cases[] = {
        {"1280x800", WindowSize{1280, 800}},
        {"+1280x+800", WindowSize{1280, 800}},
        {"0960x0640", WindowSize{960, 640}},
        {"4294967295x1", WindowSize{4294967295u, 1}},
        {"1280X800", std::nullopt},
        {"1280x", std::nullopt},
        {"x800", std::nullopt},
        {"-1280x800", std::nullopt},
        {"1280 x 800", std::nullopt},
        {"1280x800x2", std::nullopt},
        {"4294967296x1", std::nullopt},
        {"", std::nullopt},
        {"x", std::nullopt},
        {"++1x1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_window_size(c.text), c.size);
    }
}

TEST(WindowSize, FallsBackTo960By640) {
    unsetenv("QVX_WINDOW");
    EXPECT_EQ(window_size_from_environment(), (WindowSize{960, 640}));
    // A value that is set but cannot be parsed gives the same default as no value at all.
    setenv("QVX_WINDOW", "1280 x 800", 1);
    EXPECT_EQ(window_size_from_environment(), (WindowSize{960, 640}));
    setenv("QVX_WINDOW", "640x480", 1);
    EXPECT_EQ(window_size_from_environment(), (WindowSize{640, 480}));
    // The environment belongs to the whole process, so the variable must not be left set for later
    // tests.
    unsetenv("QVX_WINDOW");
}

TEST(RenderScale, ParsesAndClampsTheVariable) {
    struct Case {
        const char* text;
        std::optional<uint32_t> scale;
    };
    // A number out of range is clamped to 1 to 8, so 12 gives 8 and -5 gives 1. Text that is not a
    // whole number, or one past the 32-bit signed range, gives no value, which lets the caller
    // fall back to another rule: 2147483647 is clamped, 2147483648 is refused.
    const Case cases[] = {
        {"3", 3u}, {"0", 1u}, {"12", 8u}, {"-5", 1u}, {"+4", 4u}, {"-0", 1u}, {"2147483647", 8u},
        {"2147483648", std::nullopt}, {"word", std::nullopt}, {"", std::nullopt}, {"3x", std::nullopt},
        {" 3", std::nullopt}, {"+-3", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_render_scale(c.text), c.scale);
    }
}

TEST(RenderScale, DisplayRule) {
    struct Case {
        double width, height;
        uint32_t scale;
    };
    // The results fit the smaller of width / 480 and height / 320, rounded up and held to 1 to 8.
    // For 2560 x 1600 these are 5.33 and 5, so the scale is 5; for 1280 x 720 the height gives
    // 2.25, so it is 3. One pixel over 480 x 320 is enough for 2, and a zero side gives 1.
    const Case cases[] = {
        {1920, 1080, 4}, {1280, 720, 3}, {1024, 768, 3}, {800, 600, 2}, {2560, 1600, 5}, {1600, 1200, 4},
        {1440, 960, 3},  // exactly 3:2 counts as not wider
        {480, 320, 1},  {481, 321, 2}, {7680, 4320, 8}, {100000, 100000, 8}, {0, 0, 1}, {1920, 0, 1},
        {0, 1080, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        EXPECT_EQ(render_scale_for_display(c.width, c.height), c.scale);
    }
}

TEST(WindowTitle, NamesThePlayerFromTwoOn) {
    // Player 1 keeps the plain title.
    EXPECT_EQ(window_title("Grimsworth 4 (native)", 1), "Grimsworth 4 (native)");
    EXPECT_EQ(window_title("Grimsworth 4 (native)", 2), "Grimsworth 4 (native) - PLAYER 2");
    EXPECT_EQ(window_title("Grimsworth 4 (native)", 11), "Grimsworth 4 (native) - PLAYER 11");
}

// open_window in a process of its own: the render scale is fixed once per run.
struct ProbeCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    const char* environment;  // prepended to the command
    const char* arguments;
    // The whole expected line; the test also cuts the bare number out of its end.
    const char* scale_line;
    const char* window_line;
};

// Without this, GoogleTest would print the struct as raw bytes, which says nothing about the case.
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class OpenWindow : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(OpenWindow, PrintsTheScaleAndDriverLines) {
    const ProbeCase& c = GetParam();
    // Both variables are removed first so that the caller's shell cannot change the result; the
    // case's own assignments follow and so take effect. The command is one line of shell text,
    // which is why the case with spaces carries its own quotes.
    const std::string command = std::string("env -u QVX_WINDOW -u QVX_RENDER_SCALE SDL_VIDEODRIVER=offscreen "
                                            "LIBGL_ALWAYS_SOFTWARE=1 ") +
                                c.environment + " " + QVX_WINDOW_PROBE + " " + c.arguments;
    const testing::CommandRun run = testing::run_command(command, false);
    ASSERT_EQ(run.code, 0) << run.out;
    const std::vector<std::string> lines = testing::split_lines(run.out);
    // open_window prints the scale and OpenGL lines, and the probe then prints window, scale and
    // rotation. The count is asserted because the checks below index all five.
    ASSERT_EQ(lines.size(), 5u) << run.out;
    EXPECT_EQ(lines[0], c.scale_line);
    // rfind from position 0 can match only at the start, so this is a test of the prefix.
    EXPECT_EQ(lines[1].rfind("OpenGL: OpenGL ", 0), 0u) << lines[1];
    // Needs Mesa's software renderer, which LIBGL_ALWAYS_SOFTWARE in the command asks for.
    EXPECT_NE(lines[1].find(" / Mesa/X.org / llvmpipe"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[1].find('\n'), std::string::npos);
    EXPECT_EQ(lines[2], c.window_line);
    // Skips the 14 characters of the prefix in the expected line, leaving the number, for example
    // 3. The scale that render_scale() returns must agree with the one open_window printed.
    EXPECT_EQ(lines[3], std::string("scale ") + (c.scale_line + std::string("render scale: ").size()));
    EXPECT_EQ(lines[4], "rotation -90");
}

// The offscreen display is 1024 x 768, so the display rule gives 3.
const ProbeCase kProbeCases[] = {
    {"defaults", "", "", "render scale: 3", "window 960x640"},
    {"window_variable", "QVX_WINDOW=1280x800", "", "render scale: 3", "window 1280x800"},
    {"window_upper_case_x", "QVX_WINDOW=1280X800", "", "render scale: 3", "window 960x640"},
    {"window_no_height", "QVX_WINDOW=1280x", "", "render scale: 3", "window 960x640"},
    {"window_no_width", "QVX_WINDOW=x800", "", "render scale: 3", "window 960x640"},
    {"window_negative", "QVX_WINDOW=-1280x800", "", "render scale: 3", "window 960x640"},
    {"window_spaces", "'QVX_WINDOW=1280 x 800'", "", "render scale: 3", "window 960x640"},
    {"option_wins", "QVX_RENDER_SCALE=6", "--scale 3", "render scale: 3", "window 960x640"},
    {"option_clamped", "", "--scale 20", "render scale: 8", "window 960x640"},
    {"variable", "QVX_RENDER_SCALE=6", "", "render scale: 6", "window 960x640"},
    {"variable_zero", "QVX_RENDER_SCALE=0", "", "render scale: 1", "window 960x640"},
    {"variable_twelve", "QVX_RENDER_SCALE=12", "", "render scale: 8", "window 960x640"},
    {"variable_word", "QVX_RENDER_SCALE=word", "", "render scale: 3", "window 960x640"},
};

// Names each run after its case, such as
// Probe/OpenWindow.PrintsTheScaleAndDriverLines/variable_zero, instead of by a number.
INSTANTIATE_TEST_SUITE_P(Probe, OpenWindow, ::testing::ValuesIn(kProbeCases),
                         [](const ::testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

class OffscreenWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before start_sdl, since SDL reads it when its video subsystem starts.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        unsetenv("QVX_WINDOW");
    }
};

// The offscreen driver keeps no border flag, so only the geometry is checked.
TEST_F(OffscreenWindow, StartsBorderlessOneRowTallerThanTheDisplay) {
    // The false flag asks for a start in full screen. The 960 x 640 given here is not the size
    // shown at first but the framed size kept for later.
    Result<WindowState> state = start_sdl("Grimsworth 4 (native)", 960, 640, WindowOptions{1, false});
    ASSERT_TRUE(state.ok()) << state.error();
    SDL_Rect bounds;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
    int x = -1, y = -1, w = 0, h = 0;
    SDL_GetWindowPosition(state->window, &x, &y);
    SDL_GetWindowSize(state->window, &w, &h);
    EXPECT_TRUE(state->full_screen);
    EXPECT_EQ(w, bounds.w);
    // On a display of 1024 x 768 the window is 1024 x 769.
    EXPECT_EQ(h, bounds.h + 1);
    EXPECT_EQ(x, bounds.x);
    EXPECT_EQ(y, bounds.y);
    // The requested size is what leaving full screen will go back to.
    EXPECT_EQ(state->saved_frame.width, 960u);
    EXPECT_EQ(state->saved_frame.height, 640u);

    // Leaving restores the framed window exactly.
    const SavedFrame saved = state->saved_frame;
    // The frame was copied beforehand, so the checks below do not depend on what the switch does
    // to the saved one.
    toggle_full_screen(*state);
    EXPECT_FALSE(state->full_screen);
    SDL_GetWindowPosition(state->window, &x, &y);
    SDL_GetWindowSize(state->window, &w, &h);
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 640);
    EXPECT_EQ(x, saved.x);
    EXPECT_EQ(y, saved.y);

    // And entering again saves the frame it had.
    SDL_SetWindowPosition(state->window, 10, 20);
    // Moves and resizes the framed window, so that entering full screen again must save its
    // present frame and not the one from the start.
    SDL_SetWindowSize(state->window, 500, 300);
    toggle_full_screen(*state);
    EXPECT_TRUE(state->full_screen);
    EXPECT_EQ(state->saved_frame.x, 10);
    EXPECT_EQ(state->saved_frame.y, 20);
    EXPECT_EQ(state->saved_frame.width, 500u);
    EXPECT_EQ(state->saved_frame.height, 300u);
}

TEST_F(OffscreenWindow, FramedWhenAskedAndTitledWithThePlayer) {
    // Player number 2, and true for a framed window.
    Result<WindowState> state = start_sdl("Grimsworth 4 (native)", 640, 480, WindowOptions{2, true});
    ASSERT_TRUE(state.ok()) << state.error();
    EXPECT_FALSE(state->full_screen);
    EXPECT_STREQ(SDL_GetWindowTitle(state->window), "Grimsworth 4 (native) - PLAYER 2");
    int w = 0, h = 0;
    SDL_GetWindowSize(state->window, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // A new window starts with a request to hide the cursor already pending, no quit requested and
    // no controllers open.
    EXPECT_TRUE(state->hide_cursor_request);
    EXPECT_FALSE(state->quit_requested);
    EXPECT_TRUE(state->controllers.empty());
}

TEST_F(OffscreenWindow, GlContextIsDesktopCompatibility) {
    Result<WindowState> state = start_sdl("t", 64, 64, WindowOptions{1, true});
    ASSERT_TRUE(state.ok()) << state.error();
    Result<GlContextHandle> context = set_gl_attributes(state->window, true);
    ASSERT_TRUE(context.ok()) << context.error();
    int major = 0, minor = 0, profile = 0;
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(profile, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    // glBegin belongs to the fixed-function interface that core profiles dropped. The EXT name is
    // looked up because framebuffer objects are an extension at OpenGL 2.1.
    EXPECT_NE(gl_proc_address("glBegin"), nullptr);
    EXPECT_NE(gl_proc_address("glGenFramebuffersEXT"), nullptr);
}

// JPEG files made here with libjpeg-turbo.
std::vector<uint8_t> make_jpeg(int width, int height, int pixel_format, int subsampling) {
    // Bytes per pixel of the format: 3 for RGB, 1 for grey, 4 for CMYK.
    const int channels = tjPixelSize[pixel_format];
    std::vector<uint8_t> pixels(static_cast<size_t>(width * height * channels));
    // The whole picture has one colour, so lossy compression moves it very little and the decoding
    // test can ask for values within 3. Only the channels the format has are written.
    for (size_t i = 0; i < pixels.size(); i += channels) {
        pixels[i] = 200;
        if (channels > 1) pixels[i + 1] = 40;
        if (channels > 2) pixels[i + 2] = 90;
        if (channels > 3) pixels[i + 3] = 10;
    }
    tjhandle handle = tjInitCompress();
    // With a null pointer and size 0, tjCompress2 allocates the output itself, and that buffer has
    // to go back through tjFree.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // The first 0 is the row pitch and means tightly packed rows; 95 is the quality.
    const int result = tjCompress2(handle, pixels.data(), width, 0, height, pixel_format, &jpeg, &size, subsampling,
                                   95, 0);
    std::vector<uint8_t> bytes;
    // Copied out before the buffer is freed. If compression fails the result stays empty, which
    // the decoding test checks for before using it.
    if (result == 0) bytes.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return bytes;
}

TEST(WindowIcon, OnlyRgbJpegsDecode) {
    const std::vector<uint8_t> rgb = make_jpeg(16, 8, TJPF_RGB, TJSAMP_444);
    ASSERT_FALSE(rgb.empty());
    std::optional<RgbImage> image = decode_rgb_jpeg(rgb);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 16u);
    EXPECT_EQ(image->height, 8u);
    // Three bytes a pixel with no row padding, 384 in all.
    ASSERT_EQ(image->pixels.size(), 16u * 8u * 3u);
    EXPECT_NEAR(image->pixels[0], 200, 3);
    EXPECT_NEAR(image->pixels[1], 40, 3);
    EXPECT_NEAR(image->pixels[2], 90, 3);

    const std::vector<uint8_t> grey = make_jpeg(16, 8, TJPF_GRAY, TJSAMP_GRAY);
    // Makes sure there is a real JPEG to refuse; an empty one would be refused for the wrong
    // reason.
    ASSERT_FALSE(grey.empty());
    EXPECT_FALSE(decode_rgb_jpeg(grey).has_value());

    const std::vector<uint8_t> cmyk = make_jpeg(16, 8, TJPF_CMYK, TJSAMP_444);
    ASSERT_FALSE(cmyk.empty());
    EXPECT_FALSE(decode_rgb_jpeg(cmyk).has_value());

    // A file cut to a third must give no image at all, not a partly filled one.
    std::vector<uint8_t> truncated(rgb.begin(), rgb.begin() + rgb.size() / 3);
    EXPECT_FALSE(decode_rgb_jpeg(truncated).has_value());
    EXPECT_FALSE(decode_rgb_jpeg({}).has_value());
    EXPECT_FALSE(decode_rgb_jpeg({'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'}).has_value());
}

// Every kind of artwork, or none, leaves a working window; what SDL shows is
// not readable on the offscreen driver, so only the outcome of the call is.
TEST_F(OffscreenWindow, IconFromTheBundleFolder) {
    // mkdtemp replaces the X characters in place, so this must be a writable array, and the path
    // is built from it only afterwards.
    char folder_template[] = "/tmp/qvx-icon-XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    const std::filesystem::path bundle(folder_template);
    Result<WindowState> state = start_sdl("t", 64, 64, WindowOptions{1, true});
    ASSERT_TRUE(state.ok()) << state.error();
    Gfx gfx;
    // The window state moves into gfx, so state must not be used after this line.
    gfx.window_state = std::move(*state);
    set_window_icon(bundle, gfx);  // no artwork
    // A usable picture, a valid JPEG that decode_rgb_jpeg refuses, and bytes that are no JPEG.
    for (const std::vector<uint8_t>& artwork :
         {make_jpeg(32, 32, TJPF_RGB, TJSAMP_420), make_jpeg(32, 32, TJPF_GRAY, TJSAMP_GRAY),
          std::vector<uint8_t>{1, 2, 3}}) {
        // Opening the file empties it, so each artwork replaces the last. The stream is a
        // temporary that closes at the end of this statement, so the data is on disk before
        // set_window_icon runs.
        std::ofstream(bundle / "iTunesArtwork", std::ios::binary)
            .write(reinterpret_cast<const char*>(artwork.data()), static_cast<std::streamsize>(artwork.size()));
        set_window_icon(bundle, gfx);
    }
    // The window must have survived all four calls.
    EXPECT_NE(gfx.window_state.window, nullptr);
    std::filesystem::remove_all(bundle);
}

}  // namespace
}  // namespace qvx
