// The recompiled scene of tests/fixtures/gles uploading its textures through
// the dispatcher with a dump folder and a replacement: the dumps carry the
// keys Python computes from the scene's source, PIL reads their pixels, and
// the replacement shows in the drawn picture.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <mutex>

#include "gles/gl2_functions.h"
#include "guest_machine.h"
#include "host/guest_call.h"
#include "render/window.h"
#include "test_support.h"
#include "libc/guest_range.h"
#include "textures/texture_hooks.h"
#include "textures/textures.h"

namespace {

using namespace qvx::testing;
namespace fs = std::filesystem;

// FNV-1a over format, width, height and the bytes of a C array of scene.c.
const char* kKeys = R"(
import re, struct, sys
text = open(sys.argv[1]).read()
def array(name):
    body = re.search(name + r"\[\] = \{([^}]*)\}", text).group(1)
    return bytes(int(v, 0) for v in body.replace("\n", " ").split(",") if v.strip())
def key(fmt, w, h, data):
    h64 = 0xcbf29ce484222325
    for b in struct.pack("<III", fmt, w, h) + data:
        h64 = ((h64 ^ b) * 0x100000001b3) % 2**64
    return "%016x" % h64
print(key(0x1907, 4, 4, array("checker")), key(0x8B90, 2, 2, array("paletted")))
)";

TEST(TextureScene, DumpsCarryTheKeysAndTheReplacementIsDrawn) {
    const GuestBuild& build = build_guest_game(fixture_path("gl_scene.ipa"));
    ASSERT_TRUE(build.ok) << build.log;
    TempDir dir("texture-scene");
    const ProcessRun keys = run_process({"/usr/bin/python3", "-c", kKeys,
                                         std::string(QVX_SOURCE_DIR) + "/tests/fixtures/gles/scene.c"});
    ASSERT_EQ(keys.code, 0) << keys.err;
    const std::string checker = keys.out.substr(0, 16), paletted = keys.out.substr(17, 16);

    // A green 8 x 8 replacement of the checker.
    fs::create_directories(dir / "textures" / "load");
    std::vector<uint8_t> green(8 * 8 * 4);
    for (size_t i = 0; i < green.size(); i += 4) green[i + 1] = 255, green[i + 3] = 255;
    const std::vector<uint8_t> png = qvx::write_png(8, 8, green);
    write_file_text(dir / "textures" / "load" / (checker + "_4x4.png"), std::string(png.begin(), png.end()));
    qvx::TextureStart start = qvx::load_texture_state(dir.path(), true, true, true);
    {
        std::lock_guard lock(qvx::shared_texture_state().mutex);
        qvx::shared_texture_state().state = std::move(start.state);
    }

    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    qvx::set_render_scale(1);
    auto guest = load_guest_machine(build);
    ASSERT_TRUE(guest.ok()) << guest.error();
    qvx::Machine& machine = guest->machine();
    qvx::Result<qvx::Gfx> window = qvx::open_window(90.0f, qvx::WindowOptions{1, true});
    ASSERT_TRUE(window.ok()) << window.error();
    machine.gfx = std::move(*window);
    const qvx::Result<uint32_t> ran = qvx::run_guest(machine, guest->code_symbol("_draw_scene"), 0, 0, 0, 0);
    ASSERT_TRUE(ran.ok()) << ran.error();

    const fs::path dump = dir / "textures" / "dump";
    const ProcessRun pixels = run_process(
        {"/usr/bin/python3", "-c",
         "import sys; from PIL import Image\n"
         "for f in sys.argv[1:]: print(Image.open(f).convert('RGBA').getpixel((0, 0)))",
         (dump / (checker + "_4x4.png")).string(), (dump / (paletted + "_2x2.png")).string()});
    ASSERT_EQ(pixels.code, 0) << pixels.err;
    // Checker white; the paletted image's first index 1 is palette entry 1, red.
    EXPECT_EQ(pixels.out, "(255, 255, 255, 255)\n(255, 0, 0, 255)\n");

    // The checker's quad (16, 16, 128 x 96 from the top) drawn green, tinted
    // by its colour (1, 0.9, 0.8), where the original had white or grey.
    std::vector<uint8_t> picture(480 * 320 * 4);
    std::unique_ptr<qvx::GLES> gles = qvx::gles_context(*machine.gfx);
    gles->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gles->glReadPixels(0, 0, 480, 320, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
    const uint8_t* p = &picture[(size_t(319 - 54) * 480 + 54) * 4];
    EXPECT_LT(p[0], 40);
    EXPECT_GT(p[1], 200);
    EXPECT_LT(p[2], 40);

    // Pixels that run past the last guest address go on at address 0, as the
    // guest's own addresses do; nothing past the 4 GiB block is read.
    const std::vector<uint8_t> wrapped = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    qvx::write_guest_range(machine.mem, 0xFFFFFFF8u, wrapped.data(), wrapped.size());
    GLuint name = 0;
    gles->glGenTextures(1, &name);
    gles->glBindTexture(GL_TEXTURE_2D, name);
    gles->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, wrapped.data());
    qvx::texture_upload_hook(*gles, GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, 2, 2, 0, machine.mem + 0xFFFFFFF8u);
    const uint64_t key = qvx::texture_key(GL_RGBA, 2, 2, wrapped);
    EXPECT_TRUE(fs::exists(dump / fmt::format("{:016x}_2x2.png", key)));

    std::lock_guard lock(qvx::shared_texture_state().mutex);
    qvx::shared_texture_state().state.reset();
}

}  // namespace
