// The hooks inside the game's texture calls on a real desktop context: keys
// (expected values from an FNV-1a in Python), dumps, replacements, the
// built-in enlargement, the filter override and the published names.
#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "layer_fixture.h"
#include "temp_folder.h"
#include "test_support.h"
#include "textures/enlarge.h"
#include "textures/published_textures.h"
#include "textures/texture_hooks.h"
#include "textures/textures.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using testing::read_file_bytes;
using testing::read_file_text;
using testing::split_lines;
using testing::write_file_text;

// The bytes step by 37 and wrap at 256, so the default seed starts 11, 48, 85, 122. Since 37 is
// odd, no value repeats within 256 bytes. Another seed below 256 changes every byte, which is how
// the tests get images with different keys.
std::vector<uint8_t> pattern(size_t n, unsigned seed = 11) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 37 + seed);
    return bytes;
}

// Sixteen lower-case digits with leading zeros, plus the terminator. Dump and replacement file
// names start with this text, so a shorter form would not match them.
std::string hex(uint64_t key) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(key));
    return text;
}

// The hooks take their settings from one shared texture state, so each test installs its own in
// SetUp and removes it in TearDown. Tests fill in replacements or kinds through with_state, send
// an image through upload, and then ask GL, the dump folder or the printed lines what the hook
// did.
class TextureHooks : public testing::LayerTest {
protected:
    static void SetUpTestSuite() {
        // Because of that single read the variable is set for the whole suite; a later change in
        // one test would have no effect. The tests look for the texlog lines it turns on.
        setenv("QVX_TEXLOG", "", 1);  // read once, at the first hook
        LayerTest::SetUpTestSuite();
    }
    void SetUp() override {
        LayerTest::SetUp();
        dump = fs::path(tmp.path) / "dump";
        load = fs::path(tmp.path) / "load";
        fs::create_directories(dump);
        fs::create_directories(load);
        // Only the dump folder is filled in here. A test that wants a replacement or a listed kind
        // adds it by key before its upload.
        TextureState state;
        state.dump_folder = dump;
        install(std::move(state));
        // The published names and their keys live outside the texture state, so replacing the
        // state does not clear them; a value from an earlier test would otherwise show up in the
        // next.
        game_font_texture().store(0);
        game_icon_texture().store(0);
        set_published_texture_keys({});
    }
    // May run twice in one test: the published-names test calls it by hand to go on without a
    // state, and resetting an empty state changes nothing.
    void TearDown() override {
        std::lock_guard lock(shared_texture_state().mutex);
        shared_texture_state().state.reset();
    }
    void install(TextureState state) {
        std::lock_guard lock(shared_texture_state().mutex);
        shared_texture_state().state = std::move(state);
    }
    // The callback runs with the mutex held, so it must not call install or with_state, which lock
    // it again. A state must be installed, as it is dereferenced unchecked; after TearDown this
    // may not be used.
    template <typename F>
    void with_state(F f) {
        std::lock_guard lock(shared_texture_state().mutex);
        f(*shared_texture_state().state);
    }
    GLuint texture() {
        GLuint name = 0;
        gles().glGenTextures(1, &name);
        return name;
    }
    // What the dispatcher does for glTexImage2D; returns the lines printed.
    std::string upload(GLuint name, uint32_t format, uint32_t type, uint32_t w, uint32_t h,
                       const std::vector<uint8_t>& bytes, int32_t level = 0) {
        // The hook is given no texture name, so this binding is what ties the call to the texture.
        // The image must also be in GL before the hook runs, since dumps are made from what GL
        // holds.
        gles().glBindTexture(GL_TEXTURE_2D, name);
        // The test data has no row padding. An RGB image 3 wide has rows of 9 bytes; with GL's
        // default alignment of 4 the second row would be read from byte 12 and end at 21, past the
        // 18 bytes given.
        gles().glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gles().glTexImage2D(GL_TEXTURE_2D, level, GLint(format), GLsizei(w), GLsizei(h), 0, format, type,
                            bytes.data());
        ::testing::internal::CaptureStdout();
        // The size argument is 0 because the image is not compressed: its byte count follows from
        // format, type, width and height. Output is captured around this call alone, so the
        // returned text holds the hook's lines.
        texture_upload_hook(gles(), GL_TEXTURE_2D, level, format, type, w, h, 0, bytes.data());
        return ::testing::internal::GetCapturedStdout();
    }
    // Reads the size from GL itself, which tells whether the game's image or a larger one is in
    // the texture. It leaves the name bound, as parameter does.
    std::pair<GLint, GLint> size_of(GLuint name) {
        gles().glBindTexture(GL_TEXTURE_2D, name);
        GLint w = 0, h = 0;
        gl2().glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        gl2().glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        return {w, h};
    }
    GLint parameter(GLuint name, GLenum pname) {
        gles().glBindTexture(GL_TEXTURE_2D, name);
        GLint value = 0;
        gl2().glGetTexParameteriv(GL_TEXTURE_2D, pname, &value);
        return value;
    }
    // A directory iterator gives no fixed order, so the names are sorted before they are compared.
    std::vector<std::string> dumps() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dump)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Only writes the file. The hook finds it once the test has entered its path in the state's
    // replacements under the image's key. The pixels must be width * height * 4 bytes, 256 for an
    // 8 by 8 image.
    fs::path write_replacement(const std::string& name, uint32_t w, uint32_t h, std::vector<uint8_t> rgba) {
        const fs::path file = load / name;
        const std::vector<uint8_t> png = write_png(w, h, rgba);
        write_file_text(file, std::string(png.begin(), png.end()));
        return file;
    }

    // Made anew for each test and removed when the fixture object is destroyed, which is after
    // TearDown has dropped the state that points into it.
    testing::TempFolder tmp;
    fs::path dump, load;
};

// Keys over exactly the bytes of the table (no row padding), each dumped under
// its key with the game's size.
TEST_F(TextureHooks, KeysCoverTheUploadBytesAndNameTheDumps) {
    struct Case {
        const char* what;
        uint32_t format, type, width, height;
        size_t bytes;
        const char* key;
    };
    // The byte counts are width * height * bytes a pixel: RGB at 3 by 2 gives 18, and 565 at 2 by
    // 2 gives 8. The keys are written out instead of being taken from texture_key, so a change to
    // the hash itself fails here.
    const Case cases[] = {
        {"RGBA", 0x1908, 0x1401, 2, 1, 8, "6b14cfd4f21c4269"},
        {"RGB of width 3, no padding", 0x1907, 0x1401, 3, 2, 18, "67d44da246bcdce7"},
        {"565: two bytes whatever the format", 0x1907, 0x8363, 2, 2, 8, "c709dc76f1265415"},
        {"4444", 0x1908, 0x8033, 1, 3, 6, "4e707280cc0797ab"},
        {"luminance alpha", 0x190A, 0x1401, 2, 2, 8, "5a95fef75ab9f56c"},
        {"alpha", 0x1906, 0x1401, 3, 1, 3, "d0832e9c6ff7c88c"},
        {"luminance", 0x1909, 0x1401, 5, 1, 5, "313712f6fe84e180"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GLuint name = texture();
        const std::string out = upload(name, c.format, c.type, c.width, c.height, pattern(c.bytes));
        EXPECT_NE(out.find(fmt::format("texlog upload tex={} level=0 fmt={:#x} {}x{}\n", name, c.format, c.width,
                                       c.height)),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find(fmt::format("texlog hash tex={} {}\n", name, c.key)), std::string::npos) << out;
        // The name holds the key and the size the game passed, so both have to be right for the
        // file to be found.
        const fs::path file = dump / fmt::format("{}_{}x{}.png", c.key, c.width, c.height);
        auto png = read_png(read_file_bytes(file.string()));
        ASSERT_TRUE(png.ok()) << file;
        EXPECT_EQ(png->width, c.width);
        EXPECT_EQ(png->height, c.height);
    }
    // The dump holds what GL holds, as RGBA: the first pixel of the RGBA case.
    auto png = read_png(read_file_bytes((dump / "6b14cfd4f21c4269_2x1.png").string()));
    ASSERT_TRUE(png.ok());
    // The bytes 11, 48, 85, 122 must come back in this order, so swapped channels or colours
    // multiplied by alpha would show.
    EXPECT_EQ(std::vector<uint8_t>(png->rgba.begin(), png->rgba.begin() + 4),
              std::vector<uint8_t>(pattern(4)));
}

TEST_F(TextureHooks, UploadsWithoutAKeyAreLeftAlone) {
    struct Case {
        const char* what;
        uint32_t target;
        int32_t level;
        uint32_t format, type, width, height, size;
        bool data;
    };
    // Nearly all rows start from a valid 2 by 1 RGBA upload and spoil one thing, so that a failure
    // points at the check concerned.
    const Case cases[] = {
        {"level 1", GL_TEXTURE_2D, 1, 0x1908, 0x1401, 2, 1, 0, true},
        {"another target", 0x8513, 0, 0x1908, 0x1401, 2, 1, 0, true},
        {"no pixels", GL_TEXTURE_2D, 0, 0x1908, 0x1401, 2, 1, 0, false},
        {"byte type of an unknown format", GL_TEXTURE_2D, 0, 0x1902, 0x1401, 2, 1, 0, true},
        {"unknown type", GL_TEXTURE_2D, 0, 0x1908, 0x1406, 2, 1, 0, true},
        {"no pixels at all", GL_TEXTURE_2D, 0, 0x1908, 0x1401, 0, 5, 0, true},
        // Counted in 64 bits: 2^34 bytes are more than guest memory holds, so
        // none of them is read.
        {"larger than guest memory", GL_TEXTURE_2D, 0, 0x1908, 0x1401, 0x10000, 0x10000, 0, true},
        {"compressed of no bytes", GL_TEXTURE_2D, 0, 0x8C00, 0, 8, 8, 0, true},
    };
    // Eight bytes are just enough for the 2 by 1 RGBA rows. The 65536 by 65536 row claims 2^34
    // bytes, which would wrap to 0 in 32 bits; reading even a little of that would run past this
    // vector.
    const std::vector<uint8_t> bytes = pattern(8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gles().glBindTexture(GL_TEXTURE_2D, texture());
        ::testing::internal::CaptureStdout();
        // The hook is called without a GL upload before it, so the bound texture has no image and
        // a dump could not come from real content.
        texture_upload_hook(gles(), c.target, c.level, c.format, c.type, c.width, c.height, c.size,
                            c.data ? bytes.data() : nullptr);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("texlog upload "), std::string::npos);  // printed for every call
        // No hash line means no key was made, and without a key there is nothing to look up or to
        // name a dump by.
        EXPECT_EQ(out.find("texlog hash "), std::string::npos) << out;
    }
    EXPECT_TRUE(dumps().empty());
}

// An upload GL refuses leaves the older image in the texture: nothing is read
// back into a buffer of the refused size, and nothing is dumped for its key.
TEST_F(TextureHooks, ARefusedUploadIsNotReadBack) {
    GLint max = 0;
    gl2().glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    // The older image is larger than a buffer of the refused size.
    const GLuint name = texture();
    // This image takes 1048576 bytes. With a limit of 16384, for example, the refused one takes
    // 16385 * 4 = 65540, so reading the old image back into a buffer of that size would write far
    // past its end.
    upload(name, 0x1908, 0x1401, 512, 512, pattern(512 * 512 * 4));
    // One pixel over the limit makes GL refuse the image and keep the 512 by 512 one.
    const uint32_t wide = uint32_t(max) + 1;
    const std::vector<uint8_t> row = pattern(size_t(wide) * 4);
    with_state([&](TextureState& s) {
        // Listing the refused image gives the hook a reason to enlarge it too, so the size check
        // below also shows that this did not happen.
        s.kinds[texture_key(0x1908, wide, 1, row)] = TextureKind::ui;
    });
    const std::string out = upload(name, 0x1908, 0x1401, wide, 1, row);
    driver_error();
    // The key is still made and printed: it needs only the bytes passed in, not GL's acceptance.
    EXPECT_NE(out.find("texlog hash "), std::string::npos);
    EXPECT_EQ(size_of(name), std::make_pair(GLint(512), GLint(512)));
    // The one dump is that of the first, accepted image.
    EXPECT_EQ(dumps().size(), 1u);
}

TEST_F(TextureHooks, TheSameImageIsDumpedOnceAndReplacedEachTime) {
    const std::vector<uint8_t> image = pattern(16);
    const uint64_t key = texture_key(0x1908, 2, 2, image);
    // The replacement is 8 by 8 although its name says 2x2: the size in the name is that of the
    // game's image.
    const fs::path file = write_replacement(hex(key) + "_2x2.png", 8, 8, pattern(256, 3));
    with_state([&](TextureState& s) { s.replacements[key] = file; });
    const GLuint a = texture(), b = texture();
    upload(a, 0x1908, 0x1401, 2, 2, image);
    upload(b, 0x1908, 0x1401, 2, 2, image);
    // The second upload adds no file, and the dump keeps the game's 2 by 2 size although the
    // texture now holds 8 by 8.
    EXPECT_EQ(dumps(), std::vector<std::string>{hex(key) + "_2x2.png"});
    for (GLuint name : {a, b}) {
        EXPECT_EQ(size_of(name), std::make_pair(GLint(8), GLint(8)));
        EXPECT_EQ(parameter(name, GL_TEXTURE_MIN_FILTER), GLint(GL_LINEAR_MIPMAP_LINEAR));
        EXPECT_EQ(parameter(name, GL_TEXTURE_MAG_FILTER), GLint(GL_LINEAR));
        // The minifying filter above reads smaller levels, so GL has to generate them; without
        // them the texture would be incomplete.
        EXPECT_EQ(parameter(name, GL_GENERATE_MIPMAP), GL_TRUE);
    }
    // The set is kept by texture name, not by key, so one image uploaded into two textures gives
    // two entries.
    with_state([&](TextureState& s) { EXPECT_EQ(s.replaced_names, (std::set<uint32_t>{a, b})); });
}

TEST_F(TextureHooks, ReplacementNamesPickTheirTreatment) {
    struct Case {
        const char* name;
        GLint side;      // uploaded side
        int alpha;       // of the first pixel as GL holds it; -1: not checked
    };
    // Alpha 0x40 is a quarter: the font step takes it to 0.
    const Case cases[] = {
        {"_32x32.png", 32, 0x40},
        {"_32x32.sharp.png", 128, -1},
        {"_32x32.FONT.PNG", 32, 0},
        {"_32x32.font.png", 32, 0},
    };
    int seed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new seed gives each case a key of its own, so a replacement entered by an earlier case
        // cannot be picked up.
        const std::vector<uint8_t> image = pattern(16, ++seed);
        const uint64_t key = texture_key(0x1908, 2, 2, image);
        std::vector<uint8_t> flat(32 * 32 * 4);
        // All pixels are alike, so the first one stands for the whole image when its alpha is
        // checked.
        for (size_t i = 0; i < flat.size(); i += 4) flat[i] = 200, flat[i + 1] = 100, flat[i + 2] = 50, flat[i + 3] = 0x40;
        const fs::path file = write_replacement(hex(key) + c.name, 32, 32, flat);
        with_state([&](TextureState& s) { s.replacements[key] = file; });
        const GLuint name = texture();
        upload(name, 0x1908, 0x1401, 2, 2, image);
        EXPECT_EQ(size_of(name), std::make_pair(c.side, c.side));
        // Sized from the expected side, which must be right before GL writes the image into it.
        std::vector<uint8_t> held(size_t(c.side) * c.side * 4);
        gl2().glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl2().glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, held.data());
        if (c.alpha >= 0) {
            EXPECT_EQ(held[3], c.alpha);
        }
    }
}

TEST_F(TextureHooks, ABrokenReplacementLeavesTheGameImage) {
    const std::vector<uint8_t> image = pattern(16);
    const uint64_t key = texture_key(0x1908, 2, 2, image);
    const fs::path broken = load / (hex(key) + ".png");
    // Starts with the PNG signature but has no chunks after it, so it fails while being decoded;
    // the missing file fails earlier, while being read.
    write_file_text(broken, "\x89PNG\r\n\x1a\n not really");
    const fs::path missing = load / "gone.png";
    for (const fs::path& file : {broken, missing}) {
        SCOPED_TRACE(file.string());
        with_state([&](TextureState& s) { s.replacements[key] = file; });
        const GLuint name = texture();
        const std::string out = upload(name, 0x1908, 0x1401, 2, 2, image);
        EXPECT_NE(out.find("textures: " + file.string() + ": "), std::string::npos) << out;
        // The game's own image stays in the texture, and the name stays out of the replaced set,
        // so the game's filters would keep applying to it.
        EXPECT_EQ(size_of(name), std::make_pair(GLint(2), GLint(2)));
        with_state([&](TextureState& s) { EXPECT_FALSE(s.replaced_names.contains(name)); });
    }
}

TEST_F(TextureHooks, ListedImagesAreEnlargedByTheirKind) {
    const std::vector<uint8_t> image = pattern(4 * 4 * 4);
    std::vector<uint8_t> opaque = image;
    // Every fourth byte is the alpha; at 255 the image has no transparency that could affect the
    // comparison.
    for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
    for (TextureKind kind : {TextureKind::ui, TextureKind::photo, TextureKind::font, TextureKind::sharp}) {
        SCOPED_TRACE(int(kind));
        // The key is the same in each round and only its kind changes, so a different result comes
        // from the kind alone.
        with_state([&](TextureState& s) { s.kinds[texture_key(0x1908, 4, 4, opaque)] = kind; });
        const GLuint name = texture();
        upload(name, 0x1908, 0x1401, 4, 4, opaque);
        EXPECT_EQ(size_of(name), std::make_pair(GLint(16), GLint(16)));
        std::vector<uint8_t> held(16 * 16 * 4);
        gl2().glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl2().glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, held.data());
        // The expected pixels come from the same enlarging functions. This checks that the hook
        // picks the right one for the kind and hands its result to GL unchanged, not how good the
        // result looks.
        const std::vector<uint8_t> want =
            kind == TextureKind::sharp ? enlarge_sharp(4, 4, opaque) : enlarge_edge_aware(kind, 4, 4, opaque);
        EXPECT_EQ(held, want);
    }
}

// New game content in a replaced texture gets the game's filtering back
// first; the filter override holds only for replaced names.
TEST_F(TextureHooks, FiltersFollowTheReplacedNames) {
    const std::vector<uint8_t> image = pattern(16);
    const uint64_t key = texture_key(0x1908, 2, 2, image);
    with_state([&](TextureState& s) { s.replacements[key] = write_replacement(hex(key) + ".png", 4, 4, pattern(64)); });
    const GLuint replaced = texture(), plain = texture();
    upload(replaced, 0x1908, 0x1401, 2, 2, image);
    upload(plain, 0x1908, 0x1401, 2, 2, pattern(16, 99));

    struct Case {
        GLuint name;
        uint32_t pname;
        float value, want;
    };
    // 9987 is GL_LINEAR_MIPMAP_LINEAR and 9729 is GL_LINEAR. Only the two filters of the replaced
    // texture are overridden: its wrap mode and the plain texture's filter come back as passed.
    const Case cases[] = {
        {replaced, GL_TEXTURE_MIN_FILTER, float(GL_NEAREST), 9987.0f},
        {replaced, GL_TEXTURE_MAG_FILTER, float(GL_NEAREST), 9729.0f},
        {replaced, GL_TEXTURE_WRAP_S, float(GL_REPEAT), float(GL_REPEAT)},
        {plain, GL_TEXTURE_MIN_FILTER, float(GL_NEAREST), float(GL_NEAREST)},
    };
    for (const Case& c : cases) {
        // The parameter hook gets no name either; the bound texture decides whether the override
        // applies.
        gles().glBindTexture(GL_TEXTURE_2D, c.name);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(texture_param_hook(c.pname, c.value), c.want);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(fmt::format("texlog param tex={} pname={:#x} value={}", c.name, c.pname, c.value)),
                  std::string::npos);
    }
    ::testing::internal::CaptureStdout();
    // The plain texture of the last case is still bound. The value has to be printed as a whole
    // number, with no decimals.
    texture_param_hook(GL_TEXTURE_MIN_FILTER, 9729.0f);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find(" value=9729\n"), std::string::npos);

    // This image has no replacement, so the texture leaves the replaced set and mipmap generation
    // is switched off again.
    upload(replaced, 0x1908, 0x1401, 2, 2, pattern(16, 5));
    EXPECT_EQ(parameter(replaced, GL_GENERATE_MIPMAP), GL_FALSE);
    EXPECT_EQ(parameter(replaced, GL_TEXTURE_MIN_FILTER), GLint(GL_LINEAR));
    gles().glBindTexture(GL_TEXTURE_2D, replaced);
    EXPECT_EQ(texture_param_hook(GL_TEXTURE_MIN_FILTER, float(GL_NEAREST)), float(GL_NEAREST));
    upload(replaced, 0x1908, 0x1401, 2, 2, image);  // replaced again: back in the set
    EXPECT_EQ(texture_param_hook(GL_TEXTURE_MIN_FILTER, float(GL_NEAREST)), 9987.0f);
    const uint32_t gone[] = {replaced};
    // GL may hand out a deleted name again, and a new texture under it must not inherit the
    // override.
    texture_delete_hook(gone);
    with_state([&](TextureState& s) { EXPECT_FALSE(s.replaced_names.contains(replaced)); });
}

TEST_F(TextureHooks, PublishedNamesAreSetAndClearedOnlyForTheirOwnName) {
    const std::vector<uint8_t> font = pattern(16, 1), icon = pattern(16, 2);
    // The font key comes first and the icon key second; both are set before the uploads, where
    // they are compared with each image's key.
    set_published_texture_keys({texture_key(0x1908, 2, 2, font), texture_key(0x1908, 2, 2, icon)});
    const GLuint f = texture(), i = texture(), other = texture();
    upload(f, 0x1908, 0x1401, 2, 2, font);
    upload(i, 0x1908, 0x1401, 2, 2, icon);
    EXPECT_EQ(game_font_texture().load(), f);
    EXPECT_EQ(game_icon_texture().load(), i);

    upload(other, 0x1908, 0x1401, 2, 2, pattern(16, 3));  // other names clear nothing
    const uint32_t others[] = {other};
    texture_delete_hook(others);
    EXPECT_EQ(game_font_texture().load(), f);
    EXPECT_EQ(game_icon_texture().load(), i);

    const uint32_t both[] = {f, i};
    // Both names are deleted together, yet only the font's published name goes back to 0.
    texture_delete_hook(both);
    EXPECT_EQ(game_font_texture().load(), 0u);
    EXPECT_EQ(game_icon_texture().load(), i);  // only a new upload into it clears it
    // The new image does not have the icon's key, so the name no longer stands for the icon.
    upload(i, 0x1908, 0x1401, 2, 2, pattern(16, 4));
    EXPECT_EQ(game_icon_texture().load(), 0u);

    // Without a texture state the names are still cleared on deletion.
    game_font_texture().store(f);
    // Drops the state early; from here on with_state must not be used.
    TearDown();
    texture_delete_hook(both);
    EXPECT_EQ(game_font_texture().load(), 0u);
}

// A listed image is enlarged at once and upscaled in the background into
// textures/load; the player's dump of it stays as it was.
TEST_F(TextureHooks, AListedImageIsUpscaledInTheBackground) {
    // A separate tree under the same temporary folder; the fixture's own dump and load folders lie
    // beside it, not in it.
    const fs::path textures = fs::path(tmp.path) / "textures";
    fs::create_directories(textures / "dump");
    write_file_text(textures / "upscaled-all.txt", "done\n");
    setenv("QVX_REALESRGAN", (std::string(QVX_SOURCE_DIR) + "/tests/tools").c_str(), 1);
    init_upscaler(tmp.path);
    const std::vector<uint8_t> image = pattern(4 * 4 * 4);
    const uint64_t key = texture_key(0x1908, 4, 4, image);
    const std::string file = hex(key) + "_4x4.png";
    // Plain text, not an image, so any dump written over it would be noticed.
    write_file_text(textures / "dump" / file, "the player's dump");
    with_state([&](TextureState& s) {
        // With the hook's own dumping off, only the upscaler could touch the file in
        // textures/dump.
        s.dump_folder.reset();
        s.kinds[key] = TextureKind::ui;
    });
    const GLuint name = texture();
    upload(name, 0x1908, 0x1401, 4, 4, image);
    // The built-in enlargement, 4 to 16, is there when the upload returns, without waiting for the
    // background result.
    EXPECT_EQ(size_of(name), std::make_pair(GLint(16), GLint(16)));
    const fs::path result = textures / "load" / file;
    // Waits up to 200 * 50 ms, ten seconds, and stops as soon as the file exists. It is read
    // straight away, so it must be complete by the time it has its final name. If it never
    // appears, the check of png below fails.
    for (int i = 0; i < 200 && !fs::exists(result); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto png = read_png(read_file_bytes(result.string()));
    ASSERT_TRUE(png.ok()) << png.error();
    EXPECT_EQ(png->width, 16u);
    EXPECT_EQ(read_file_text((textures / "dump" / file).string()), "the player's dump");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the thread removes its source last
    // The result must be the only entry, so a working file left beside it would be counted.
    EXPECT_EQ(std::distance(fs::directory_iterator(textures / "load"), fs::directory_iterator()), 1);
}

// PVRTC: keyed by its compressed bytes, dumped as GL decoded it, "_pvrtc".
TEST_F(TextureHooks, CompressedUploadsAreKeyedByTheirBytes) {
    // 8 * 8 pixels at 4 bits are 256 bits, or 32 bytes, the size passed to both calls below.
    const std::vector<uint8_t> blocks = pattern(32);  // 8 x 8 at 4 bits a pixel
    const GLuint name = texture();
    gles().glBindTexture(GL_TEXTURE_2D, name);
    // The upload has to come first, because the dump is read back from GL after decoding.
    gles().glCompressedTexImage2D(GL_TEXTURE_2D, 0, 0x8C02, 8, 8, 0, 32, blocks.data());
    ::testing::internal::CaptureStdout();
    // Called directly because upload passes a size of 0; a compressed image has type 0 and its
    // byte count comes from the size argument.
    texture_upload_hook(gles(), GL_TEXTURE_2D, 0, 0x8C02, 0, 8, 8, 32, blocks.data());
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string key = hex(texture_key(0x8C02, 8, 8, blocks));
    EXPECT_NE(out.find("texlog hash tex=" + std::to_string(name) + " " + key), std::string::npos) << out;
    EXPECT_EQ(dumps(), std::vector<std::string>{key + "_8x8_pvrtc.png"});
}

}  // namespace
}  // namespace qvx
