// The window the render tests of one program share: offscreen, of the size
// given, opened once.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "render/window.h"

namespace qvx::testing {

// Opens the window into gfx unless it is open already; a failure fails the test.
inline void open_offscreen_window(Gfx*& gfx, const char* size) {
    if (gfx != nullptr) return;
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("QVX_WINDOW", size, 1);
    Result<Gfx> opened = open_window(90.0f, WindowOptions{1, true});
    unsetenv("QVX_WINDOW");
    ASSERT_TRUE(opened.ok()) << opened.error();
    gfx = new Gfx(std::move(*opened));
}

}  // namespace qvx::testing
