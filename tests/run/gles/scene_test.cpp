// The recompiled scene (tests/fixtures/gles/scene.c) drawn through the GL
// dispatcher on an offscreen window, against the same C file drawn natively
// by Mesa's OpenGL ES 1.1. SCENE_SCALE is the render scale of this program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <sstream>

#include "gles/gl2_functions.h"
#include "gles_compare.h"
#include "guest_machine.h"
#include "host/guest_access.h"
#include "host/guest_call.h"
#include "render/window.h"
#include "test_support.h"

namespace {

using namespace qvx::testing;
using ::testing::ElementsAre;

constexpr int kWidth = 480, kHeight = 320;
constexpr uint32_t kScale = SCENE_SCALE;

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // bottom row first
    const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

struct Reference {
    Picture picture;
    std::string numbers;  // "status S viewport X Y W H size W H error E"
};

Reference reference_scene() {
    TempDir dir("gles-scene");
    const ProcessRun run = run_process({GLES_SCENE_REFERENCE, (dir / "pixels").string()});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    return {{kWidth, kHeight, read_file_bytes((dir / "pixels").string())}, run.out};
}

bool close(const uint8_t* a, const uint8_t* b) {
    for (int c = 0; c < 4; ++c)
        if (std::abs(a[c] - b[c]) > kPictureTolerance) return false;
    return true;
}

std::string pixel(const uint8_t* p) { return fmt::format("{:02x}{:02x}{:02x}{:02x}", p[0], p[1], p[2], p[3]); }

// A pixel whose neighbours are all the same colour: no edge passes through
// it, so it must come out the same at any render scale.
bool uniform_around(const Picture& p, int x, int y) {
    if (x < 1 || y < 1 || x + 1 >= p.width || y + 1 >= p.height) return false;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (std::memcmp(p.at(x, y), p.at(x + dx, y + dy), 4) != 0) return false;
    return true;
}

class RecompiledScene : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        qvx::set_render_scale(kScale);
    }
};

TEST_F(RecompiledScene, DrawsThroughTheDispatcherAsMesaDrawsIt) {
    const GuestBuild& build = build_guest_game(fixture_path("gl_scene.ipa"));
    ASSERT_TRUE(build.ok) << build.log;
    auto guest = load_guest_machine(build);
    ASSERT_TRUE(guest.ok()) << guest.error();
    qvx::Machine& machine = guest->machine();
    qvx::Result<qvx::Gfx> window = qvx::open_window(90.0f, qvx::WindowOptions{1, true});
    ASSERT_TRUE(window.ok()) << window.error();
    machine.gfx = std::move(*window);

    const uint32_t draw = guest->code_symbol("_draw_scene");
    ASSERT_NE(draw, 0u);
    const qvx::Result<uint32_t> ran = qvx::run_guest(machine, draw, 0, 0, 0, 0);
    ASSERT_TRUE(ran.ok()) << ran.error();

    auto word = [&](const std::string& name, uint32_t index = 0) {
        const uint32_t addr = guest->data_symbol(name);
        EXPECT_NE(addr, 0u) << name;
        return static_cast<int32_t>(qvx::read_guest_u32(machine.mem, addr + 4 * index));
    };
    // The game sees its own 480 x 320 screen at every render scale.
    const std::string numbers =
        fmt::format("status {} viewport {} {} {} {} size {} {} error {}\n", word("_scene_status"),
                    word("_scene_viewport", 0), word("_scene_viewport", 1), word("_scene_viewport", 2),
                    word("_scene_viewport", 3), word("_scene_size", 0), word("_scene_size", 1), word("_scene_error"));
    EXPECT_EQ(numbers, "status 0 viewport 0 0 480 320 size 480 320 error 0\n");
    EXPECT_TRUE(machine.app.run_notes.empty());

    // The scene left its framebuffer bound: read it at its real size.
    Picture layer{kWidth * static_cast<int>(kScale), kHeight * static_cast<int>(kScale), {}};
    layer.rgba.resize(static_cast<size_t>(layer.width) * layer.height * 4);
    std::unique_ptr<qvx::GLES> gles = qvx::gles_context(*machine.gfx);
    gles->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gles->glReadPixels(0, 0, layer.width, layer.height, GL_RGBA, GL_UNSIGNED_BYTE, layer.rgba.data());

    const Reference reference = reference_scene();
    EXPECT_EQ(reference.numbers, numbers);
    ASSERT_EQ(reference.picture.rgba.size(), size_t{kWidth * kHeight * 4});

    int compared = 0, differing = 0;
    std::string first_differences;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* want = reference.picture.at(x, y);
            bool same = false;
            if (kScale == 1) {
                same = close(want, layer.at(x, y));
            } else {
                if (!uniform_around(reference.picture, x, y)) continue;
                same = close(want, layer.at(x * kScale + kScale / 2, y * kScale + kScale / 2));
            }
            ++compared;
            if (same) continue;
            if (++differing <= 8)
                first_differences += fmt::format("  ({}, {}): Mesa {} layer {}\n", x, y, pixel(want),
                                                 pixel(layer.at(x * kScale, y * kScale)));
        }
    }
    EXPECT_EQ(differing, 0) << differing << " of " << compared << " pixels differ beyond " << kPictureTolerance
                            << ":\n"
                            << first_differences;
    // Most of the picture is away from edges, so the scaled comparison sees it too.
    EXPECT_GT(compared, kWidth * kHeight / 2);
}

}  // namespace
