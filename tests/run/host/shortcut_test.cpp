// The desktop shortcut: the icon's block averaging and file layout, a first
// start's icon, desktop entries and marker (checked by desktop-file-validate,
// and the Exec line by gio starting a program that records its arguments),
// the desktop folder the user configured, failures that leave no marker, and
// a marker that keeps the thread from starting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <array>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "host/shortcut.h"
#include "platform.h"
#include "shortcuts.h"
#include "test_support.h"
#include "textures/textures.h"

namespace {

namespace fs = std::filesystem;
using qvx::testing::read_file_bytes;
using qvx::testing::read_file_text;
using qvx::testing::run_process;
using qvx::testing::TempDir;
using qvx::testing::write_file_text;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The file name that both the desktop folder and the applications menu use for the entry.
const std::string kEntryName = std::string(qvx::kShortcutName) + ".desktop";

// A w x h picture of one colour per half (left, right), as libjpeg-turbo
// writes it; greyscale and CMYK take the first channel(s) of the colours.
std::vector<uint8_t> make_jpeg(int width, int height, int pixel_format, int subsampling,
                               std::array<uint8_t, 4> left = {200, 40, 40, 0},
                               std::array<uint8_t, 4> right = {40, 60, 200, 0}) {
    // 1 for greyscale, 3 for RGB and 4 for CMYK, which is why the colours carry four values.
    const int channels = tjPixelSize[pixel_format];
    // The cast comes first so that the whole product is computed as size_t rather than int.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                pixels[(static_cast<size_t>(y) * width + x) * channels + c] = (x < width / 2 ? left : right)[c];
    // With a null buffer and size 0 the library allocates the output itself, so it has to go back
    // through tjFree. The pitch of 0 passed below means rows without padding.
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int result =
        tjCompress2(handle, pixels.data(), width, 0, height, pixel_format, &jpeg, &size, subsampling, 100, 0);
    std::vector<uint8_t> bytes;
    // If compression fails the result is an empty vector. The bytes are copied here because the
    // library's buffer is freed next.
    if (result == 0) bytes.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return bytes;
}

// The view is built with an explicit length, so zero bytes inside the data do not end it early.
bool write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    return write_file_text(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Points at the four RGBA bytes of one pixel. The picture must be 256 pixels wide, x and y are not
// checked, and the pointer lasts only as long as the vector is left alone.
const uint8_t* pixel(const std::vector<uint8_t>& rgba, uint32_t x, uint32_t y) { return &rgba[(y * 256 + x) * 4]; }

TEST(ShortcutIcon, BlocksOfTheSourceAreAveraged) {
    struct Case {
        uint32_t width, height;
        std::function<std::array<uint8_t, 3>(uint32_t, uint32_t)> source;
        // (output x, output y) and the pixel expected there
        std::vector<std::pair<std::pair<uint32_t, uint32_t>, std::array<uint8_t, 3>>> expected;
    };
    const Case cases[] = {
        // 2 x 2 blocks: red 0, 50, 100, 150 gives 75; green and blue name
        // the block, so any misplaced block shows.
        {512, 512,
         [](uint32_t x, uint32_t y) {
             // Output pixel (200, 17) covers source columns 400 and 401 and rows 34 and 35.
             // Halving gives 200 and 17 for all four, so green and blue pass through the average
             // unchanged.
             return std::array<uint8_t, 3>{static_cast<uint8_t>((x % 2 + 2 * (y % 2)) * 50), static_cast<uint8_t>(x / 2),
                                           static_cast<uint8_t>(y / 2)};
         },
         {{{0, 0}, {75, 0, 0}}, {{1, 0}, {75, 1, 0}}, {{200, 17}, {75, 200, 17}}, {{255, 255}, {75, 255, 255}}}},
        // One source pixel a block, some taken twice: columns 0 to 4 show
        // source column 0, column 5 source 1, column 255 source 56.
        {57, 57,
         [](uint32_t x, uint32_t y) {
             // An output column x starts at source column x * 57 / 256, rounded down: 4 gives 228
             // / 256 = 0, 5 gives 285 / 256 = 1, and row 9 gives 513 / 256 = 2. A block must hold
             // at least one source pixel even where its rounded start and end are equal.
             return std::array<uint8_t, 3>{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 9};
         },
         {{{0, 0}, {0, 0, 9}}, {{4, 4}, {0, 0, 9}}, {{5, 9}, {1, 2, 9}}, {{255, 255}, {56, 56, 9}}}},
        // Wider than 256 and lower: column blocks of one or two source
        // columns, means truncated ((5 + 6) / 2 = 5); one source row a row.
        {300, 20,
         [](uint32_t x, uint32_t y) {
             // Column 5 runs from 1500 / 256 = 5 up to 1800 / 256 = 7, so it averages 5 and 6.
             // Column 255 averages source columns 298 and 299, which the 8-bit cast turns into 42
             // and 43, giving 42. Row 13 starts at 260 / 256 = 1, hence green 10.
             return std::array<uint8_t, 3>{static_cast<uint8_t>(x), static_cast<uint8_t>(y * 10), 255};
         },
         {{{0, 0}, {0, 0, 255}}, {{1, 12}, {1, 0, 255}}, {{5, 13}, {5, 10, 255}}, {{255, 255}, {42, 190, 255}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        // Three bytes a pixel and no padding between rows, as the index below assumes.
        qvx::RgbImage picture{c.width, c.height, std::vector<uint8_t>(size_t{c.width} * c.height * 3)};
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x) {
                const auto rgb = c.source(x, y);
                std::copy(rgb.begin(), rgb.end(), &picture.pixels[(size_t{y} * c.width + x) * 3]);
            }
        const std::vector<uint8_t> icon = qvx::icon_pixels(picture);
        // The output size is the same for every source. It is asserted because pixel() does no
        // range check.
        ASSERT_EQ(icon.size(), 256u * 256u * 4u);
        for (const auto& [at, rgb] : c.expected) {
            const uint8_t* p = pixel(icon, at.first, at.second);
            // The source has no alpha, so each output pixel must come out opaque.
            EXPECT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}),
                      (std::array<uint8_t, 4>{rgb[0], rgb[1], rgb[2], 255}))
                << "at " << at.first << ", " << at.second;
        }
    }
}

TEST(ShortcutIcon, OneImageOf256ByteStoredAsPng) {
    // These bytes are no real PNG: icon_file stores what it is given without decoding it. A length
    // above 255 makes the size field use its second byte.
    const std::vector<uint8_t> png(300, 0xAB);
    const std::vector<uint8_t> ico = qvx::icon_file(png);
    // The size is stored low byte first, 0x2C + 0x01 * 256 = 300, and the last four bytes give the
    // offset 22, where the PNG begins.
    const std::vector<uint8_t> header = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0, 0x2C, 0x01, 0, 0, 22, 0, 0, 0};
    ASSERT_EQ(ico.size(), 22u + 300u);
    EXPECT_EQ(std::vector<uint8_t>(ico.begin(), ico.begin() + 22), header);
    EXPECT_EQ(std::vector<uint8_t>(ico.begin() + 22, ico.end()), png);
}

// HOME and the XDG folders inside a temporary folder while a test runs.
class ShortcutFolders : public ::testing::Test {
protected:
    // Saves the old values before replacing them, because the environment belongs to the whole
    // process and later tests read it too. Only the game and home folders are created; the
    // desktop, menu and config folders do not exist yet.
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const char* value = std::getenv(name);
            // nullopt records that the variable was not set, which is different from being set to
            // an empty string.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        setenv("HOME", (dir_ / "user").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir_ / "share").c_str(), 1);
        fs::create_directories(game());
        fs::create_directories(home());
    }
    // Puts each variable back, and removes those that did not exist before rather than leaving
    // them empty. It also runs after a test body that an ASSERT cut short.
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    fs::path game() const { return dir_ / "Tarn.app"; }
    fs::path home() const { return dir_ / "home"; }
    fs::path desktop_entry() const { return dir_ / "user" / "Desktop" / kEntryName; }
    fs::path menu_entry() const { return dir_ / "share" / "applications" / kEntryName; }
    // Makes the shortcuts on the calling thread and returns all that was printed meanwhile, so a
    // test can check both the text and that it is a single line.
    std::string shortcut_line(const fs::path& build) {
        ::testing::internal::CaptureStdout();
        qvx::make_shortcuts(game(), build, home());
        return ::testing::internal::GetCapturedStdout();
    }

    TempDir dir_{"shortcut"};

private:
    // Each variable's name with its value from before the test.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Returns an empty string for a valid entry. Otherwise it returns the tool's output with the exit
// code appended, so the result is not empty even if the tool printed nothing, and a failing
// comparison shows the reason.
std::string validate(const fs::path& entry) {
    const auto run = run_process({"/usr/bin/desktop-file-validate", entry.string()});
    return run.code == 0 ? std::string() : run.out + run.err + "(exit " + std::to_string(run.code) + ")";
}

TEST_F(ShortcutFolders, AFirstStartMakesTheIconTheEntriesAndTheMarker) {
    ASSERT_TRUE(write_bytes(game() / "iTunesArtwork", make_jpeg(512, 512, TJPF_RGB, TJSAMP_444)));
    const fs::path build = dir_ / "build";
    EXPECT_EQ(shortcut_line(build), "shortcut: \"Grimsworth 4 (Halvmark)\" added to the Desktop and the Start menu\n");

    const std::vector<uint8_t> ico = read_file_bytes((home() / "qvx.ico").string());
    ASSERT_GT(ico.size(), 22u);
    // The 14 bytes before the size do not depend on the picture; size and offset are read
    // separately below.
    EXPECT_EQ(std::vector<uint8_t>(ico.begin(), ico.begin() + 14),
              (std::vector<uint8_t>{0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0}));
    // Bytes 14 to 17, lowest first. The top byte is widened to uint32_t because a plain byte
    // becomes an int, where a shift by 24 could reach the sign bit.
    const uint32_t size = ico[14] | ico[15] << 8 | ico[16] << 16 | uint32_t{ico[17]} << 24;
    const uint32_t offset = ico[18] | ico[19] << 8 | ico[20] << 16 | uint32_t{ico[21]} << 24;
    EXPECT_EQ(offset, 22u);
    // The PNG fills the rest of the file, with nothing after it.
    ASSERT_EQ(size, ico.size() - 22);
    const std::vector<uint8_t> png(ico.begin() + 22, ico.end());
    EXPECT_EQ(read_file_bytes((home() / "qvx.png").string()), png) << "the PNG beside the icon";
    auto decoded = qvx::read_png(png);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    ASSERT_EQ(decoded->width, 256u);
    ASSERT_EQ(decoded->height, 256u);
    const uint8_t* left = pixel(decoded->rgba, 60, 100);
    const uint8_t* right = pixel(decoded->rgba, 200, 100);
    // JPEG coding is lossy even at quality 100, so the colours are compared with a small margin.
    EXPECT_NEAR(left[0], 200, 3);
    EXPECT_NEAR(left[2], 40, 3);
    EXPECT_NEAR(right[0], 40, 3);
    EXPECT_NEAR(right[2], 200, 3);
    EXPECT_EQ(left[3], 255);

    const std::string exe = qvx::platform::executable_path();
    // Compares the whole text, so a change to the marker's wording has to be made here as well.
    EXPECT_EQ(read_file_text((home() / "shortcut.txt").string()),
              "Shortcuts \"Grimsworth 4 (Halvmark)\" made for:\n" + exe + " \"" + build.string() + "\" --home=\"" +
                  home().string() + "\"\nDelete this file to make them again.\n");

    for (const fs::path& entry : {desktop_entry(), menu_entry()}) {
        SCOPED_TRACE(entry.string());
        EXPECT_EQ(validate(entry), "");
        const std::string text = read_file_text(entry.string());
        EXPECT_THAT(text, HasSubstr("\nName=Grimsworth 4 (Halvmark)\n"));
        EXPECT_THAT(text, HasSubstr("\nExec=\"" + exe + "\" \"" + build.string() + "\" \"--home=" + home().string() +
                                    "\"\n"));
        // The entries name the PNG and not the .ico file.
        EXPECT_THAT(text, HasSubstr("\nIcon=" + (home() / "qvx.png").string() + "\n"));
        EXPECT_THAT(text, HasSubstr("\nPath=" + fs::current_path().string() + "\n"));
    }
    // The copy on the desktop needs its execute bit, since some desktop environments start an
    // entry there only when it is set.
    EXPECT_NE(fs::status(desktop_entry()).permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(ShortcutFolders, RelativeFoldersAreTakenFromTheCurrentFolder) {
    // An odd size below 256 with halved colour resolution, so this run also covers decoding
    // subsampled artwork and enlarging it.
    ASSERT_TRUE(write_bytes(game() / "iTunesArtwork", make_jpeg(57, 57, TJPF_RGB, TJSAMP_420)));
    ::testing::internal::CaptureStdout();
    qvx::make_shortcuts(game(), "build", fs::relative(home()));
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), StartsWith("shortcut: \"Grimsworth 4 (Halvmark)\" added"));
    // The expected text joins the current folder and the relative path as they are, so any ".." in
    // the middle is kept and not resolved.
    EXPECT_THAT(read_file_text((home() / "shortcut.txt").string()),
                HasSubstr(" \"" + (fs::current_path() / "build").string() + "\" --home=\"" +
                          (fs::current_path() / fs::relative(home())).string() + "\"\n"));
}

TEST_F(ShortcutFolders, FailuresSayWhyAndLeaveNoMarker) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        // A start that ends in ")" pins the whole message. One that ends in ": " leaves the rest
        // open, because there the reason is not fixed by this test.
        std::string message_start;  // inside the parentheses
        // True where the failure comes after the icon was written, so that a leftover icon is
        // expected.
        bool icon_written;
    };
    const Case cases[] = {
        {"no artwork", [] {}, "iTunesArtwork: ", false},
        {"greyscale artwork",
         [&] { write_bytes(game() / "iTunesArtwork", make_jpeg(64, 64, TJPF_GRAY, TJSAMP_GRAY)); },
         "iTunesArtwork: not an RGB picture)", false},
        {"CMYK artwork", [&] { write_bytes(game() / "iTunesArtwork", make_jpeg(64, 64, TJPF_CMYK, TJSAMP_444)); },
         "iTunesArtwork: not an RGB picture)", false},
        {"empty artwork", [&] { write_bytes(game() / "iTunesArtwork", {}); }, "iTunesArtwork: no picture)", false},
        {"not a JPEG", [&] { write_file_text(game() / "iTunesArtwork", "PNG or something"); }, "iTunesArtwork: ",
         false},
        {"a truncated JPEG",
         [&] {
             // Half a file still begins like a JPEG. It must count as a failure and not give an
             // icon made from part of the picture.
             std::vector<uint8_t> jpeg = make_jpeg(64, 64, TJPF_RGB, TJSAMP_444);
             jpeg.resize(jpeg.size() / 2);
             write_bytes(game() / "iTunesArtwork", jpeg);
         },
         "iTunesArtwork: ", false},
        {"a header claiming 5000 x 5000 pixels",
         [&] {
             std::vector<uint8_t> jpeg = make_jpeg(64, 64, TJPF_RGB, TJSAMP_444);
             // The bound keeps i + 8, the last byte written, inside the file.
             for (size_t i = 0; i + 9 < jpeg.size(); ++i) {
                 if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // the frame header: height, then width
                     // 5000 is 19 * 256 + 136, stored high byte first for the height and then the
                     // width. The picture data is still 64 x 64, so the message shows that the
                     // size is refused from the header.
                     jpeg[i + 5] = jpeg[i + 7] = 5000 >> 8;
                     jpeg[i + 6] = jpeg[i + 8] = 5000 & 0xFF;
                     break;
                 }
             }
             write_bytes(game() / "iTunesArtwork", jpeg);
         },
         "iTunesArtwork: picture too large)", false},
        {"a file where the desktop folder goes",
         [&] {
             // The artwork is good here, so the icon is written first and only the step to the
             // desktop folder fails, with that folder's path in the message.
             write_bytes(game() / "iTunesArtwork", make_jpeg(64, 64, TJPF_RGB, TJSAMP_444));
             write_file_text(dir_ / "user" / "Desktop", "a file");
         },
         (dir_ / "user" / "Desktop").string() + ": ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, so the previous artwork and icon go first; otherwise "no
        // artwork" or the icon check could see another case's files.
        fs::remove_all(game() / "iTunesArtwork");
        fs::remove_all(home() / "qvx.ico");
        c.arrange();
        const std::string line = shortcut_line(dir_ / "build");
        EXPECT_THAT(line, StartsWith("shortcut: not made (" + c.message_start));
        EXPECT_THAT(line, ::testing::EndsWith(")\n"));
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
        EXPECT_EQ(fs::exists(home() / "qvx.ico"), c.icon_written);
        // Without the marker the next start tries again, so no failure may leave one behind.
        EXPECT_FALSE(fs::exists(home() / "shortcut.txt"));
    }
}

TEST_F(ShortcutFolders, TheDesktopFolderTheUserConfigured) {
    const std::vector<uint8_t> png = {1, 2, 3};
    // Goes straight to the platform's function, which takes the PNG's bytes as they are, so no
    // artwork is needed and three arbitrary bytes will do.
    const qvx::platform::ShortcutSpec spec{"Game", "/bin/true", {}, "/", home() / "qvx.ico", png};
    const fs::path user = dir_ / "user";
    // A value counts when it is quoted, closed, and either begins with $HOME/ or is absolute;
    // spaces around the name and an escaped quote are allowed. The rows with a comment, a relative
    // path, an unclosed quote or a longer variable name all fall back to Desktop under HOME.
    const struct {
        std::string dirs;
        fs::path desktop;
    } cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", user / "Schreibtisch"},
        {"  XDG_DESKTOP_DIR = \"" + (dir_ / "elsewhere").string() + "\"\n", dir_ / "elsewhere"},
        {"XDG_DESKTOP_DIR=\"$HOME/My\\\"Desk\"\n", user / "My\"Desk"},
        {"# XDG_DESKTOP_DIR=\"$HOME/Commented\"\n", user / "Desktop"},
        {"XDG_DESKTOP_DIR=\"Relative\"\n", user / "Desktop"},
        {"XDG_DESKTOP_DIR=\"$HOME/Unclosed\n", user / "Desktop"},
        {"XDG_DESKTOP_DIR_2=\"$HOME/Other\"\n", user / "Desktop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dirs);
        // Removes the folders made for the previous row, so that an entry found below comes from
        // this one.
        fs::remove_all(user);
        ASSERT_TRUE(write_file_text(dir_ / "config" / "user-dirs.dirs", c.dirs));
        std::string error;
        ASSERT_TRUE(qvx::platform::make_shortcuts(spec, error)) << error;
        EXPECT_TRUE(fs::exists(c.desktop / "Game.desktop"));
        EXPECT_EQ(read_file_bytes((home() / "qvx.png").string()), png);
    }
}

// The Exec line as a launcher reads it: gio starts a program whose own
// path has a space and a quote, with arguments that need every escape.
TEST_F(ShortcutFolders, EveryArgumentReachesTheProgramAsItIs) {
    const fs::path program = dir_ / "bin dir \"q\"" / "record args";
    const fs::path record = dir_ / "args.txt";
    // The script writes each argument in brackets to a .tmp file and renames it when done. The
    // record therefore appears only when complete, and the wait below cannot read half of it.
    ASSERT_TRUE(write_file_text(program, "#!/bin/sh\nfor a; do printf '[%s]\\n' \"$a\"; done > \"" + record.string() +
                                             ".tmp\"\nmv \"" + record.string() + ".tmp\" \"" + record.string() +
                                             "\"\n"));
    fs::permissions(program, fs::perms::owner_all);
    // Several layers of escaping meet here: quotes, dollar, backtick and backslash are special
    // inside a quoted Exec argument, a percent sign starts a field code and has to be doubled, and
    // a newline would end the entry's line.
    const std::vector<std::string> args = {"plain", "two words", "q\"uote", "d$ollar `tick`", "100%", "%f",
                                           "back\\slash", "new\nline", "--home=/h o/me"};
    const std::vector<uint8_t> png = {1};
    const qvx::platform::ShortcutSpec spec{"Recorder", program, args, dir_.path(), home() / "qvx.ico", png};
    std::string error;
    ASSERT_TRUE(qvx::platform::make_shortcuts(spec, error)) << error;
    const fs::path entry = dir_ / "share" / "applications" / "Recorder.desktop";
    EXPECT_EQ(validate(entry), "");

    const auto run = run_process({"/usr/bin/gio", "launch", entry.string()});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    // The launch can return before the script has finished, so this waits for the record, at most
    // 500 * 10 ms = 5 seconds.
    for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string want;
    // The argument with a newline spans two lines of the record; its brackets show that it arrived
    // as one.
    for (const std::string& a : args) want += "[" + a + "]\n";
    EXPECT_EQ(read_file_text(record.string()), want);
}

TEST_F(ShortcutFolders, AMarkerOfAnyKindStartsNoThread) {
    ASSERT_TRUE(write_bytes(game() / "iTunesArtwork", make_jpeg(64, 64, TJPF_RGB, TJSAMP_444)));
    const fs::path marker = home() / "shortcut.txt";
    // An empty file, a folder, and a link to nothing. For the link a plain exists() says false
    // because it follows the link, so the check has to look at the link itself.
    const std::vector<std::function<void()>> markers = {
        [&] { write_file_text(marker, ""); },
        [&] { fs::create_directory(marker); },
        [&] { fs::create_symlink(dir_ / "nowhere", marker); },
    };
    for (size_t i = 0; i < markers.size(); ++i) {
        SCOPED_TRACE(i);
        // Removes the folder or the link itself, which lets the next kind of marker be created at
        // the same path.
        fs::remove_all(marker);
        markers[i]();
        qvx::start_shortcut_thread(game(), dir_ / "build", home());
    }
    // Gives a thread that started in spite of a marker time to write its icon. One wait serves all
    // three, since any of them would leave the same file.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(home() / "qvx.ico"));

    // Without one the thread makes them.
    fs::remove_all(marker);
    qvx::start_shortcut_thread(game(), dir_ / "build", home());
    // Waits up to 5 seconds for the marker. It comes after the entries, so once it exists the
    // desktop entry can be checked without another wait.
    for (int i = 0; i < 500 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_TRUE(fs::exists(desktop_entry()));
}

}  // namespace
