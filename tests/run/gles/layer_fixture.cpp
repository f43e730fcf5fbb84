/*
 * Turns a stop into a returned string by throwing from the handler, and points every test at one
 * shared window, opened by the first suite to run.
 */
#include "layer_fixture.h"

#include <cstdlib>

#include "gles/gles_stop.h"

namespace qvx::testing {

namespace {

struct Stopped {
    std::string message;
};

// Copies the text, since the view may not outlive the unwinding.
void throw_stop(std::string_view message) { throw Stopped{std::string(message)}; }

}  // namespace

std::string stop_message(const std::function<void()>& call) {
    set_gles_stop_handler(&throw_stop);
    try {
        call();
    } catch (const Stopped& stopped) {
        return stopped.message;
    }
    return "";
}

Gfx* LayerTest::gfx_ = nullptr;

void LayerTest::SetUpTestSuite() {
    // Runs once per suite, so later suites reuse the window.
    if (gfx_ != nullptr) return;
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    Result<Gfx> opened = open_window(90.0f, WindowOptions{1, true});
    ASSERT_TRUE(opened.ok()) << opened.error();
    gfx_ = new Gfx(std::move(*opened));  // lives to the end of the program, like the run's window
}

void LayerTest::SetUp() {
    ASSERT_NE(gfx_, nullptr);
    gles_ = gles_context(*gfx_);
    // Discards errors left by an earlier test.
    driver_error();
}

GLenum LayerTest::driver_error() {
    GLenum first = GL_NO_ERROR;
    // Each glGetError call clears one flag, and several may be set.
    for (GLenum error = gl2().glGetError(); error != GL_NO_ERROR; error = gl2().glGetError())
        if (first == GL_NO_ERROR) first = error;
    return first;
}

}  // namespace qvx::testing
