// The layer player: opens the renderer's window headless and plays a call
// script (gles_script.h) through the OpenGL ES operation table.
//
//   gles-layer-play SCRIPT OUTPUT
//
// Exit code 0 when the script played, 2 for a script fault, 3 when the
// window could not be opened; a stop of the layer ends it with its message.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "gles_script.h"
#include "render/window.h"

namespace {

qvx::GLES* g_gles = nullptr;

// A plain function for each operation, calling it on the current table.
template <auto Operation>
struct Trampoline;

template <class Result, class... Args, Result (qvx::GLES::*Operation)(Args...)>
struct Trampoline<Operation> {
    static Result call(Args... args) { return (g_gles->*Operation)(args...); }
};

gles_table layer_table() {
    gles_table table{};
#define GLES_LAYER_ENTRY(kind, result, name, params, args) table.name = &Trampoline<&qvx::GLES::name>::call;
    GLES_CALLS(GLES_LAYER_ENTRY)
#undef GLES_LAYER_ENTRY
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: gles-layer-play SCRIPT OUTPUT\n", stderr);
        return 2;
    }
    std::ifstream input(argv[1], std::ios::binary);
    if (!input) {
        std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
        return 2;
    }
    std::stringstream script;
    script << input.rdbuf();

    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    qvx::Result<qvx::Gfx> gfx = qvx::open_window(90.0f, qvx::WindowOptions{1, true});
    if (!gfx) {
        std::fprintf(stderr, "gles-layer-play: could not open the window: %s\n", gfx.error().c_str());
        return 3;
    }
    std::unique_ptr<qvx::GLES> gles = qvx::gles_context(*gfx);
    g_gles = gles.get();
    const gles_table table = layer_table();

    FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr) {
        std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
        return 2;
    }
    char error[600] = "";
    const int failed = gles_script_play(&table, "layer", script.str().c_str(), out, error, sizeof error);
    std::fclose(out);
    if (failed) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error);
        return 2;
    }
    return 0;
}
