// Opens the window the way the EAGL layer does and says what came up:
//   window_probe [--scale N]
// --scale N publishes N as the start-up --scale= setting.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/settings.h"
#include "render/window.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--scale") == 0) {
        qvx::StartupSettings settings;
        settings.render_scale = std::atoi(argv[2]);
        qvx::publish_startup_settings(settings);
    }
    qvx::Result<qvx::Gfx> gfx = qvx::open_window(-90.0f, qvx::WindowOptions{1, true});
    if (!gfx) {
        std::printf("error: %s\n", gfx.error().c_str());
        return 1;
    }
    int width = 0, height = 0;
    SDL_GetWindowSize(gfx->window_state.window, &width, &height);
    std::printf("window %dx%d\nscale %u\nrotation %g\n", width, height, qvx::render_scale(),
                static_cast<double>(gfx->rotation));
    return 0;
}
