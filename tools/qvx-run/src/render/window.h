// The one window of the run, its desktop OpenGL context and the rendering
// state kept with it. No window exists until the game makes its first
// OpenGL ES context; from then on the machine state holds a Gfx to the end.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gles/gles.h"
#include "gles/gles1_on_gl2.h"
#include "render/captured_frame.h"
#include "render/overlay_command.h"
#include "support/result.h"
#include "textures/jpeg.h"

namespace qvx {

// The render-resolution factor, 1 to 8, set at most once (by --scale= at
// start-up or by open_window) and read as 1 before. Any thread may read it.
uint32_t render_scale();
bool render_scale_is_set();
// Clamps to 1..8 and stores the value unless one is stored already; answers
// whether this call stored it.
bool set_render_scale(int64_t scale);

struct SavedFrame {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Everything SDL. Move-only; closing releases controllers, the window and
// the subsystems in a safe order.
struct WindowState {
    std::vector<SDL_GameController*> controllers;  // opened so far, in opening order
    bool sdl = false;                              // SDL_Init was made for this window
    SDL_Window* window = nullptr;
    bool video = false;       // the video subsystem
    bool event_pump = false;  // the events subsystem
    bool controller_subsystem = false;  // absent when SDL_INIT_GAMECONTROLLER failed
    bool full_screen = false;           // borderless over its display
    SavedFrame saved_frame;             // the framed window before the switch to full screen
    std::optional<SDL_Scancode> full_screen_key;  // the key that switched, until released
    bool quit_requested = false;  // a close request or the menu's quit: the run loop ends
    bool mouse_captured = false;  // relative mouse mode is on
    bool hide_cursor_request = true;  // the system cursor is still to be hidden

    WindowState() = default;
    WindowState(WindowState&& other) noexcept;
    WindowState& operator=(WindowState&& other) noexcept;
    WindowState(const WindowState&) = delete;
    WindowState& operator=(const WindowState&) = delete;
    ~WindowState();
    void close();
};

struct OverlayPointer {
    float x = 0, y = 0;
};

struct HighlightRect {
    float x = 0, y = 0, w = 0, h = 0;
};

// The window and rendering state. Fields are destroyed bottom-up, so the GL
// context ends before the window and SDL close.
struct Gfx {
    WindowState window_state;
    GLES1OnGL2State gl_state;                 // ends with the GL context and entry_points_loaded
    std::vector<OverlayCommand> overlay;      // the current frame's overlay draw list
    std::optional<CapturedFrame> captured_frame;  // the last frame captured for a screenshot
    std::map<uint32_t, uint32_t> gl_strings;  // GLenum -> guest address of glGetString copies
    uint64_t frames_presented = 0;            // game and movie frames put on screen
    uint64_t in_between_presented = 0;        // in-between frames put on screen
    std::optional<OverlayPointer> pointer;    // the menu pointer on the 480 x 320 canvas
    std::optional<HighlightRect> highlight;   // the focus highlight on the canvas
    uint32_t compose_framebuffer = 0;
    uint32_t compose_texture = 0;
    uint32_t movie_texture = 0;
    float rotation = 90;                      // display rotation in degrees: 90 or -90
    bool movie_active = false;                // a movie owns the window
    bool presenting_in_between = false;       // the frame being presented is an in-between frame
    bool capture_requested = false;           // capture the next presented frame
};

// What the start-up options say about the window.
struct WindowOptions {
    uint32_t player_number = 1;  // "- PLAYER n" in the title from 2 on
    bool framed = false;         // --windowed or a --frames= limit: no full screen at start
};
WindowOptions window_options_from_start_up();

// Opens the window, fixes the render scale, makes the GL context and prints
// the "render scale: " and "OpenGL: " lines.
Result<Gfx> open_window(float rotation);
Result<Gfx> open_window(float rotation, const WindowOptions& options);

Result<WindowState> start_sdl(const std::string& title, uint32_t width, uint32_t height);
Result<WindowState> start_sdl(const std::string& title, uint32_t width, uint32_t height,
                              const WindowOptions& options);

// desktop: OpenGL 2.1 compatibility; otherwise OpenGL ES 1.1 (not used).
Result<GlContextHandle> set_gl_attributes(SDL_Window* window, bool desktop);

void toggle_full_screen(WindowState& window_state);

// Makes the window's context current when it is not, loads the OpenGL entry
// points on the first call, and returns the operation table over the layer's
// state. Call it each time work on OpenGL starts; boxes are cheap.
std::unique_ptr<GLES> gles_context(Gfx& gfx);

void* gl_proc_address(const char* name);

// The window icon from the bundle's "iTunesArtwork" (an RGB JPEG); any
// failure leaves the default icon, silently.
void set_window_icon(const std::filesystem::path& bundle, Gfx& gfx);

// Pieces of the above, as pure functions.

struct WindowSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const WindowSize&) const = default;
};
// "1280x800": split at the first "x", both sides unsigned decimal (a leading
// "+" allowed). None when either side fails.
std::optional<WindowSize> parse_window_size(std::string_view text);
// QVX_WINDOW, or 960 x 640.
WindowSize window_size_from_environment();

// A signed decimal (optional "+" or "-") clamped to 1..8; none when no number.
std::optional<uint32_t> parse_render_scale(std::string_view text);
// The scale for a display of w x h: the height the 3:2 picture fills, in
// units of 320 rows, rounded up and clamped to 1..8.
uint32_t render_scale_for_display(double width, double height);

std::string window_title(const std::string& title, uint32_t player_number);

// Only images of three components decode; greyscale and CMYK do not.
std::optional<RgbImage> decode_rgb_jpeg(const std::vector<uint8_t>& jpeg);

}  // namespace qvx
