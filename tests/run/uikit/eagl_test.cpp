// EAGLContext on a machine made in the test: the orientation read from
// Info.plist variants, refused APIs, renderbuffer sizing through a recording
// GL table, and presents on a real offscreen window while a movie owns it or
// an in-between frame is drawn.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>

#include "recording_gles.h"
#include "render/window.h"
#include "test_support.h"
#include "uikit/device_answers.h"
#include "uikit/eagl.h"
#include "uikit/views.h"
#include "uikit_fixture.h"

namespace {

using namespace qvx::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Messages carry their arguments as 32-bit words, so a float travels as its bit pattern: 1.0f is
// sent as 0x3F800000, not as the integer 1.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

class EaglTest : public uikit_test::UikitTest {
protected:
    // Returns the guest address that initWithFrame: answers, for a view placed at the origin. A
    // class other than UIView must have been registered first, as the GameView test does with
    // put_game_class.
    uint32_t view_with_frame(float w, float h, const std::string& cls = "UIView") {
        return send(object(class_named(cls)), "initWithFrame:", {bits(0), bits(0), bits(w), bits(h)});
    }
};

// A bundle folder holding Payload/Tarn.app/Info.plist written by Python's
// own writer, in the format given, with the orientation value given as a
// Python expression (None: no key).
std::filesystem::path bundle_with(const std::filesystem::path& root, const std::string& name, const std::string& fmt,
                                  const std::string& value) {
    const std::filesystem::path app = root / name / "Payload" / "Tarn.app";
    std::filesystem::create_directories(app);
    // The value is pasted into the script as source, so a string needs its own Python quotes, as
    // in "'landscape left'", and None leaves the key out. fmt completes the constant's name: "XML"
    // gives plistlib.FMT_XML.
    const std::string script = "import plistlib,sys; d={'CFBundleExecutable':'Tarn'}; v=" + value +
                               "\nif v is not None: d['UIInterfaceOrientation']=v\n"
                               "open(sys.argv[1],'wb').write(plistlib.dumps(d, fmt=plistlib.FMT_" + fmt + "))";
    const ProcessRun run = run_process({QVX_PYTHON3, "-c", script, (app / "Info.plist").string()});
    EXPECT_EQ(run.code, 0) << run.err;
    // The folder above Payload, which is what interface_orientation and game_package_path take;
    // the reader has to find the app folder itself.
    return root / name;
}

TEST_F(EaglTest, OrientationFromInfoPlist) {
    const TempDir dir("orientation");
    // Only the four exact names choose an orientation; anything else falls back to 3, including
    // the number 4 and an array holding a valid name. As LandscapeRight is 3 too, its row alone
    // cannot tell a match from the fallback.
    const struct {
        std::string value;
        uint32_t orientation;
    } cases[] = {
        {"'UIInterfaceOrientationPortrait'", 1},
        {"'UIInterfaceOrientationPortraitUpsideDown'", 2},
        {"'UIInterfaceOrientationLandscapeRight'", 3},
        {"'UIInterfaceOrientationLandscapeLeft'", 4},
        {"'landscape left'", 3},
        {"''", 3},
        {"4", 3},
        {"['UIInterfaceOrientationLandscapeLeft']", 3},
        {"None", 3},
    };
    int n = 0;
    for (const auto& c : cases) {
        for (const std::string fmt : {"XML", "BINARY"}) {
            SCOPED_TRACE(c.value + " as " + fmt);
            // The counter gives each of the 18 combinations its own folder, so no plist is left
            // over from the case before.
            const auto bundle = bundle_with(dir.path(), std::to_string(n++), fmt, c.value);
            EXPECT_EQ(qvx::interface_orientation(bundle), c.orientation);
        }
    }
    EXPECT_EQ(qvx::interface_orientation(dir.path() / "missing"), 3u);
    // The signature of a binary plist followed by three bytes, too short to hold the trailer the
    // format ends with: unreadable data gives the fallback too.
    const uint8_t junk[] = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2, 3};
    EXPECT_EQ(qvx::interface_orientation_of_plist(junk), 3u);

    // Read anew on each question: the controller's answer follows the file.
    machine.game_package_path = bundle_with(dir.path(), "changing", "XML", "'UIInterfaceOrientationPortrait'");
    const uint32_t controller = send(object(class_named("UIViewController")), "init");
    EXPECT_EQ(send(controller, "interfaceOrientation"), 1u);
    // Overwrites the same file under the same package path, now in the other format. The answer
    // going from 1 to 4 shows that neither the value nor the format is remembered.
    bundle_with(dir.path(), "changing", "BINARY", "'UIInterfaceOrientationLandscapeLeft'");
    EXPECT_EQ(send(controller, "interfaceOrientation"), 4u);
}

TEST_F(EaglTest, OnlyOpenGlEs1IsAccepted) {
    const uint32_t context = object(class_named("EAGLContext"));
    // A refused API answers nil, and neither refusal opens a window. Both initialisers leave the
    // same wording in run_notes, with only the number differing.
    EXPECT_EQ(send(context, "initWithAPI:", {2}), 0u);
    EXPECT_EQ(send(context, "initWithAPI:sharegroup:", {3, 0}), 0u);
    EXPECT_FALSE(machine.gfx.has_value());
    EXPECT_THAT(machine.app.run_notes, ElementsAre("EAGLContext initWithAPI:2 refused (only OpenGL ES 1)",
                                                   "EAGLContext initWithAPI:3 refused (only OpenGL ES 1)"));
    // The object still answers 1, not the 2 or 3 it was asked for, and it can be made current
    // below although no init accepted it.
    EXPECT_EQ(send(context, "API"), 1u);

    const uint32_t eagl = class_named("EAGLContext");
    EXPECT_EQ(send(eagl, "currentContext"), 0u);
    EXPECT_EQ(send(eagl, "setCurrentContext:", {context}), 1u);
    EXPECT_EQ(send(eagl, "currentContext"), context);
}

TEST_F(EaglTest, RenderbufferSizedFromTheViewTimesTheScale) {
    const uint32_t game_view = put_game_class(0x2200, "GameView", class_named("UIView"));
    const uint32_t v = view_with_frame(319.5f, 479.5f, "GameView");
    const uint32_t layer = send(v, "layer");
    RecordingGles gl;
    qvx::eagl_renderbuffer_storage(machine, 0x8D41, layer, &gl, 2);
    // Each side is rounded to whole points before it is scaled: 319.5 becomes 320 and then 640,
    // 479.5 becomes 480 and then 960. Scaling first would give 639 and 959.
    EXPECT_THAT(gl.calls, ElementsAre(GlCall{"glRenderbufferStorageOES", {U(0x8D41), U(0x8058), I(640), I(960)}}));
    EXPECT_EQ(qvx::object_class(machine, v), game_view);

    // Halves away from zero, also below it; a drawable that is no layer of a view.
    send(v, "setFrame:", {bits(0), bits(0), bits(-2.5f), bits(0.49f)});
    gl.calls.clear();
    qvx::eagl_renderbuffer_storage(machine, 0x8D41, layer, &gl, 3);
    qvx::eagl_renderbuffer_storage(machine, 0x8D41, string("not a layer"), &gl, 3);
    // -2.5 rounds to -3 and times 3 gives -9, so a negative size is passed on unclamped; 0.49
    // rounds to 0. The string object belongs to no view, which gives 0 x 0 instead of an error.
    EXPECT_THAT(gl.calls, ElementsAre(GlCall{"glRenderbufferStorageOES", {U(0x8D41), U(0x8058), I(-9), I(0)}},
                                      GlCall{"glRenderbufferStorageOES", {U(0x8D41), U(0x8058), I(0), I(0)}}));

    // Without a window the message makes no GL call and still notes the size.
    const uint32_t context = object(class_named("EAGLContext"));
    send(v, "setFrame:", {bits(0), bits(0), bits(320), bits(480)});
    EXPECT_EQ(send(context, "renderbufferStorage:fromDrawable:", {0x8D41, layer}), 1u);
    // One note for each of the four calls in this test, since only gl.calls was cleared. Notes
    // give the size in points, before the scale: the first says 320 x 480 where GL was asked for
    // 640 x 960.
    EXPECT_THAT(machine.app.run_notes,
                ElementsAre("renderbuffer 320 x 480 for the layer of GameView",
                            "renderbuffer -3 x 0 for the layer of GameView", "renderbuffer 0 x 0 for the layer of nil",
                            "renderbuffer 320 x 480 for the layer of GameView"));
}

TEST_F(EaglTest, PresentWithoutAWindowStillCountsFrameZero) {
    // A limit of 0 is already met at a count of zero frames, so a single present must set quit
    // even though there is no window to count in.
    machine.app.frame_limit = 0;
    const uint32_t context = object(class_named("EAGLContext"));
    EXPECT_EQ(send(context, "presentRenderbuffer:", {0x8D41}), 1u);
    EXPECT_TRUE(machine.app.quit);
}

// One window for the process: the first accepted context opens it with the
// rotation of the bundle's orientation, later ones share it.
TEST_F(EaglTest, FirstContextOpensTheWindowAndMoviesKeepPresentsOff) {
    const TempDir dir("window");
    machine.game_package_path = bundle_with(dir.path(), "left", "BINARY", "'UIInterfaceOrientationLandscapeLeft'");
    // The environment has to be set before the first initWithAPI:, as that message opens the
    // window. The offscreen driver lets SDL do so without a display.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("QVX_WINDOW", "96x64", 1);
    setenv("QVX_RENDER_SCALE", "1", 1);
    const uint32_t first = object(class_named("EAGLContext"));
    ASSERT_EQ(send(first, "initWithAPI:", {1}), first) << ::testing::PrintToString(machine.app.run_notes);
    ASSERT_TRUE(machine.gfx.has_value());
    // Orientation 4, read from the bundle written above, turns the window by -90 degrees; the
    // package path therefore has to be set before the first context too.
    EXPECT_EQ(machine.gfx->rotation, -90.0f);
    qvx::Gfx* window = &*machine.gfx;
    const uint32_t second = object(class_named("EAGLContext"));
    EXPECT_EQ(send(second, "initWithAPI:", {1}), second);
    EXPECT_EQ(&*machine.gfx, window);
    EXPECT_THAT(machine.app.run_notes, IsEmpty());

    // The game's colour renderbuffer, sized from its view.
    const uint32_t v = view_with_frame(32, 48);
    {
        // The renderbuffer stays bound in the GL context after this block, and the storage message
        // that follows needs that, because GL sizes whichever renderbuffer is bound. The function
        // table itself is gone long before the window is reset.
        const std::unique_ptr<qvx::GLES> gl = qvx::gles_context(*machine.gfx);
        qvx::GLuint framebuffer = 0, renderbuffer = 0;
        gl->glGenFramebuffersOES(1, &framebuffer);
        gl->glBindFramebufferOES(0x8D40, framebuffer);
        gl->glGenRenderbuffersOES(1, &renderbuffer);
        gl->glBindRenderbufferOES(0x8D41, renderbuffer);
    }
    send(first, "renderbufferStorage:fromDrawable:", {0x8D41, send(v, "layer")});

    // Of the five presents below only the last two count towards this limit: the one during the
    // movie counts nowhere, and the two in-between frames have a counter of their own, so quit
    // stays false although they number two.
    machine.app.frame_limit = 2;
    machine.gfx->movie_active = true;
    send(first, "presentRenderbuffer:", {0x8D41});
    EXPECT_EQ(machine.gfx->frames_presented, 0u);
    machine.gfx->movie_active = false;
    machine.gfx->presenting_in_between = true;
    send(first, "presentRenderbuffer:", {0x8D41});
    send(first, "presentRenderbuffer:", {0x8D41});
    EXPECT_EQ(machine.gfx->in_between_presented, 2u);
    EXPECT_EQ(machine.gfx->frames_presented, 0u);
    EXPECT_FALSE(machine.app.quit);
    machine.gfx->presenting_in_between = false;
    // The first frame that counts, 1 of 2; the next one reaches the limit and sets quit.
    send(first, "presentRenderbuffer:", {0x8D41});
    EXPECT_FALSE(machine.app.quit);
    send(first, "presentRenderbuffer:", {0x8D41});
    EXPECT_EQ(machine.gfx->frames_presented, 2u);
    EXPECT_TRUE(machine.app.quit);
    // Destroys the window here, while the rest of the machine still exists.
    machine.gfx.reset();
}

}  // namespace
