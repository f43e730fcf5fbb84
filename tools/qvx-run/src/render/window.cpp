/*
 * Opens the SDL window, settles the render scale, creates the OpenGL context and hands all of it
 * over as one Gfx. open_window drives the order: start_sdl brings up the subsystems and the
 * window, the scale is fixed, set_gl_attributes makes the context, and gles_context makes it
 * current and loads the entry points. WindowState records each acquisition as it succeeds, so an
 * early return releases just what was reached. The render scale is one atomic shared by the whole
 * process, and the first value stored in it stays.
 */
#include "render/window.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "gles/gl2_functions.h"
#include "host/settings.h"
#include "libc/guest_fs.h"
#include "support/stop.h"

namespace qvx {

namespace {

constexpr const char* kWindowTitle = "Grimsworth 4 (native)";
constexpr WindowSize kDefaultWindowSize{960, 640};

// Zero can mark "unset" because set_render_scale stores nothing outside 1 to 8.
std::atomic<uint32_t> g_render_scale{0};  // 0 while unset

void print_line(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Decimal digits only, after an optional sign the caller allows.
template <class T>
std::optional<T> parse_decimal(std::string_view text, bool allow_minus) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || (allow_minus && text[0] == '-'))) {
        negative = text[0] == '-';
        // The sign is cut off here because std::from_chars takes no leading "+"; a minus is put
        // back below.
        text.remove_prefix(1);
    }
    // Covers both an empty text and a lone sign such as "+".
    if (text.empty()) return std::nullopt;
    // This also stops a second sign: in "+-5" the "-" is left over after the "+" and fails here,
    // though from_chars would accept it for a signed type.
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    // Parse with the sign in place so the most negative value still fits.
    std::string digits = negative ? "-" + std::string(text) : std::string(text);
    T value{};
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A value too large for T is refused, not cut down: "4294967296" as uint32_t gives none.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Copies the value, since the pointer from getenv may not survive a later change of the
// environment. A variable that is set but empty comes back as an empty string, not as none.
std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// SDL takes window sizes as int. Larger values saturate, so 3000000000 becomes 2147483647 instead
// of turning negative.
int to_int(uint32_t value) {
    return value > static_cast<uint32_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                          : static_cast<int>(value);
}

// A refused attribute goes to stop_program, unlike a failed context creation, which
// set_gl_attributes returns as an error.
void set_attribute(SDL_GLattr attribute, int value, const char* name) {
    if (SDL_GL_SetAttribute(attribute, value) != 0)
        stop_program(fmt::format("couldn't set attribute {}: {}", name, SDL_GetError()));
}

}  // namespace

// Render scale.

uint32_t render_scale() {
    // Loaded once, so the value tested and the value returned are the same even if another thread
    // stores a scale in between.
    const uint32_t scale = g_render_scale.load();
    return scale == 0 ? 1 : scale;
}

bool render_scale_is_set() { return g_render_scale.load() != 0; }

bool set_render_scale(int64_t scale) {
    uint32_t unset = 0;
    // Clamped while still 64 bits wide: -1 becomes 1, where narrowing first would wrap it to
    // 4294967295 and end at 8.
    const auto clamped = static_cast<uint32_t>(std::clamp<int64_t>(scale, 1, 8));
    // The exchange succeeds just while the stored value is still 0, so of several threads calling
    // at once one wins and the others get false.
    return g_render_scale.compare_exchange_strong(unset, clamped);
}

// Pure pieces.

std::optional<WindowSize> parse_window_size(std::string_view text) {
    // Splitting at the first "x" leaves "800x2" as the height of "1280x800x2", which the digit
    // check then refuses.
    const size_t x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    const auto width = parse_decimal<uint32_t>(text.substr(0, x), false);
    const auto height = parse_decimal<uint32_t>(text.substr(x + 1), false);
    if (!width || !height) return std::nullopt;
    return WindowSize{*width, *height};
}

// A malformed QVX_WINDOW is treated like a missing one: both end at the default size.
WindowSize window_size_from_environment() {
    if (auto text = environment("QVX_WINDOW"))
        if (auto size = parse_window_size(*text)) return *size;
    return kDefaultWindowSize;
}

std::optional<uint32_t> parse_render_scale(std::string_view text) {
    // Only numbers that fit 32 bits reach the clamp: "50" gives 8 and "-3" gives 1, but
    // "99999999999" gives none.
    const auto value = parse_decimal<int32_t>(text, true);
    if (!value) return std::nullopt;
    return static_cast<uint32_t>(std::clamp<int32_t>(*value, 1, 8));
}

uint32_t render_scale_for_display(double width, double height) {
    // On a display wider than 3:2 the height is the limit, otherwise the width is. 1920 x 1080
    // uses 1080 rows, 1080 / 320 = 3.375, scale 4; 1024 x 768 uses 1024 / 1.5 = 682.7 rows, 2.13,
    // scale 3.
    const double effective_height = width / height > 1.5 ? height : width / 1.5;
    const double rows = std::ceil(effective_height / 320.0);
    int64_t scale = 0;  // NaN gives 0
    // Converting a double that the integer type can't hold is undefined, so extreme values are
    // pinned before the cast.
    if (rows >= 2147483647.0) scale = 2147483647;
    else if (rows <= -2147483648.0) scale = -2147483648LL;
    else if (!std::isnan(rows)) scale = static_cast<int64_t>(rows);
    return static_cast<uint32_t>(std::clamp<int64_t>(scale, 1, 8));
}

std::string window_title(const std::string& title, uint32_t player_number) {
    if (player_number >= 2) return fmt::format("{} - PLAYER {}", title, player_number);
    return title;
}

std::optional<RgbImage> decode_rgb_jpeg(const std::vector<uint8_t>& jpeg) {
    Result<RgbImage> image = read_rgb_jpeg(jpeg);
    if (!image) return std::nullopt;
    return std::move(*image);
}

// WindowState.

WindowState::WindowState(WindowState&& other) noexcept { *this = std::move(other); }

// Closes what this object holds first, as its handles would otherwise be overwritten and leak.
// Handles and subsystem flags are exchanged for empty values, so the destructor of the source
// releases nothing; the plain settings are just copied. The move constructor also comes through
// here, with default fields on which close() has nothing to do.
WindowState& WindowState::operator=(WindowState&& other) noexcept {
    if (this == &other) return *this;
    close();
    controllers = std::exchange(other.controllers, {});
    sdl = std::exchange(other.sdl, false);
    window = std::exchange(other.window, nullptr);
    video = std::exchange(other.video, false);
    event_pump = std::exchange(other.event_pump, false);
    controller_subsystem = std::exchange(other.controller_subsystem, false);
    full_screen = other.full_screen;
    saved_frame = other.saved_frame;
    full_screen_key = other.full_screen_key;
    quit_requested = other.quit_requested;
    mouse_captured = other.mouse_captured;
    hide_cursor_request = other.hide_cursor_request;
    return *this;
}

WindowState::~WindowState() { close(); }

// Undoes start_sdl from the inside out: controllers before their subsystem, the window before
// video, SDL_Quit last. Each flag stands for one successful init and is cleared as it is used, so
// calling this again, as the destructor does after an explicit close, has no effect.
void WindowState::close() {
    for (SDL_GameController* controller : controllers) SDL_GameControllerClose(controller);
    controllers.clear();
    if (window != nullptr) SDL_DestroyWindow(std::exchange(window, nullptr));
    if (std::exchange(controller_subsystem, false)) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    if (std::exchange(event_pump, false)) SDL_QuitSubSystem(SDL_INIT_EVENTS);
    if (std::exchange(video, false)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (std::exchange(sdl, false)) SDL_Quit();
}

void GlContextDeleter::operator()(void* context) const { SDL_GL_DeleteContext(context); }

// Opening.

WindowOptions window_options_from_start_up() {
    return WindowOptions{player_number(), windowed_mode()};
}

Result<WindowState> start_sdl(const std::string& title, uint32_t width, uint32_t height) {
    return start_sdl(title, width, height, window_options_from_start_up());
}

// Each flag is set right after its init succeeds. On an early return the local state is destroyed,
// and its close() undoes exactly the steps recorded so far.
Result<WindowState> start_sdl(const std::string& title, uint32_t width, uint32_t height,
                              const WindowOptions& options) {
    // Controllers keep reporting while the window has no focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    WindowState state;
    // Starts no subsystem by itself; each one is started separately below so that it has its own
    // flag.
    if (SDL_Init(0) != 0) return make_error(SDL_GetError());
    state.sdl = true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return make_error(SDL_GetError());
    state.video = true;

    const std::string full_title = window_title(title, options.player_number);
    // The environment outranks the size passed in; a value that doesn't parse leaves the caller's
    // size in place.
    if (auto text = environment("QVX_WINDOW")) {
        if (auto size = parse_window_size(*text)) {
            width = size->width;
            height = size->height;
        }
    }
    state.window = SDL_CreateWindow(full_title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    to_int(width), to_int(height),
                                    SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (state.window == nullptr) return make_error(SDL_GetError());

    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return make_error(SDL_GetError());
    state.event_pump = true;
    // Without it no controller is ever opened; the game still runs.
    state.controller_subsystem = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;

    // Comes after the window exists, because the switch records the framed position and size that
    // a later switch back restores.
    if (!options.framed) toggle_full_screen(state);
    return state;
}

// The version and profile are requested before SDL_GL_CreateContext, which reads them when it
// builds the context.
Result<GlContextHandle> set_gl_attributes(SDL_Window* window, bool desktop) {
    if (desktop) {
        set_attribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2, "SDL_GL_CONTEXT_MAJOR_VERSION");
        set_attribute(SDL_GL_CONTEXT_MINOR_VERSION, 1, "SDL_GL_CONTEXT_MINOR_VERSION");
        set_attribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY,
                      "SDL_GL_CONTEXT_PROFILE_MASK");
    } else {
        set_attribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1, "SDL_GL_CONTEXT_MAJOR_VERSION");
        set_attribute(SDL_GL_CONTEXT_MINOR_VERSION, 1, "SDL_GL_CONTEXT_MINOR_VERSION");
        set_attribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES, "SDL_GL_CONTEXT_PROFILE_MASK");
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) return make_error(SDL_GetError());
    return GlContextHandle(context);
}

void toggle_full_screen(WindowState& state) {
    // Cleared up front, so the way back and the failed way in both leave the flag false; it is set
    // again only once the display bounds are known.
    const bool was_full_screen = std::exchange(state.full_screen, false);
    SDL_Window* window = state.window;
    if (was_full_screen) {
        SDL_SetWindowBordered(window, SDL_TRUE);
        SDL_SetWindowSize(window, to_int(state.saved_frame.width), to_int(state.saved_frame.height));
        SDL_SetWindowPosition(window, state.saved_frame.x, state.saved_frame.y);
        return;
    }
    int display = SDL_GetWindowDisplayIndex(window);
    if (display < 0) display = 0;
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(display, &bounds) != 0) {
        print_line("window: no display bounds, full screen switch skipped");
        return;
    }
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &width, &height);
    // Must be recorded before the border and size change below, or the switch back would restore
    // the full-screen geometry.
    state.saved_frame = SavedFrame{x, y, static_cast<uint32_t>(std::max(width, 0)),
                                   static_cast<uint32_t>(std::max(height, 0))};
    state.full_screen = true;
    // On a 1920 x 1080 display the window ends up borderless at 1920 x 1081.
    SDL_SetWindowBordered(window, SDL_FALSE);
    // One row taller than the display, so it is never taken for a
    // full-screen mode switch.
    SDL_SetWindowSize(window, bounds.w, bounds.h + 1);
    // The origin of the display's bounds keeps the window on the display it was on, which may not
    // start at 0, 0.
    SDL_SetWindowPosition(window, bounds.x, bounds.y);
}

Result<Gfx> open_window(float rotation) { return open_window(rotation, window_options_from_start_up()); }

Result<Gfx> open_window(float rotation, const WindowOptions& options) {
    const WindowSize size = window_size_from_environment();
    Result<WindowState> window_state = start_sdl(kWindowTitle, size.width, size.height, options);
    if (!window_state) return std::move(window_state).take_error();

    // The sources are tried in order: start-up option, QVX_RENDER_SCALE, then the desktop size.
    // Text that doesn't parse leaves the scale empty and falls through to the display. A scale
    // stored earlier skips all of them.
    if (!render_scale_is_set()) {
        std::optional<uint32_t> scale;
        if (auto option = render_scale_option()) scale = static_cast<uint32_t>(std::clamp<int32_t>(*option, 1, 8));
        if (!scale)
            if (auto text = environment("QVX_RENDER_SCALE")) scale = parse_render_scale(*text);
        if (!scale) {
            int display = SDL_GetWindowDisplayIndex(window_state->window);
            if (display < 0) display = 0;
            SDL_DisplayMode mode;
            // Used when the desktop mode can't be read: 640 rows / 320 gives scale 2.
            double width = 960, height = 640;
            if (SDL_GetDesktopDisplayMode(display, &mode) == 0) {
                width = mode.w;
                height = mode.h;
            }
            scale = render_scale_for_display(width, height);
        }
        set_render_scale(*scale);
    }
    // Prints the stored value, not the local one, since another caller may have stored a scale
    // first.
    print_line(fmt::format("render scale: {}", render_scale()));

    Result<GlContextHandle> context = set_gl_attributes(window_state->window, true);
    if (!context) return std::move(context).take_error();

    Gfx gfx;
    gfx.window_state = std::move(*window_state);
    gfx.gl_state.context = std::move(*context);
    gfx.rotation = rotation;

    // This first call also makes the context current and loads the entry points, so a missing one
    // shows up here.
    std::string description = gles_context(gfx)->description();
    std::string one_line;
    for (size_t i = 0; i < description.size(); ++i) {
        const char c = description[i];
        if (c == '\r' || c == '\n') {
            // A "\r\n" pair counts as one break: "A\r\nB" becomes "A, B".
            if (c == '\r' && i + 1 < description.size() && description[i + 1] == '\n') ++i;
            one_line += ", ";
        } else {
            one_line += c;
        }
    }
    print_line(fmt::format("OpenGL: {}", one_line));
    return gfx;
}

void* gl_proc_address(const char* name) { return SDL_GL_GetProcAddress(name); }

std::unique_ptr<GLES> gles_context(Gfx& gfx) {
    GLES1OnGL2State& state = gfx.gl_state;
    // The second test matters on the first call: SDL_GL_CreateContext leaves the new context
    // current, so the first test alone would skip loading the entry points.
    if (SDL_GL_GetCurrentContext() != state.context.get() || !state.entry_points_loaded) {
        if (SDL_GL_MakeCurrent(gfx.window_state.window, state.context.get()) != 0)
            stop_program(fmt::format("couldn't make the OpenGL context current: {}", SDL_GetError()));
        // Loaded after the context is current, because on some platforms the addresses SDL returns
        // depend on the current context.
        const char* missing = load_gl2_functions(&gl_proc_address);
        if (*missing != '\0') stop_program(fmt::format("OpenGL entry point missing: {}", missing));
        state.entry_points_loaded = true;
    }
    return std::make_unique<GLES1OnGL2>(state);
}

void set_window_icon(const std::filesystem::path& bundle, Gfx& gfx) {
    Result<std::vector<uint8_t>> artwork = read_archive_root_file(bundle, "iTunesArtwork");
    if (!artwork) return;
    std::optional<RgbImage> image = decode_rgb_jpeg(*artwork);
    if (!image) return;
    // The surface borrows the pixels of image without copying them, so image has to outlive it.
    // Rows are packed, hence a pitch of width * 3.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        image->pixels.data(), static_cast<int>(image->width), static_cast<int>(image->height), 24,
        static_cast<int>(image->width * 3), SDL_PIXELFORMAT_RGB24);
    if (surface == nullptr) return;
    SDL_SetWindowIcon(gfx.window_state.window, surface);
    // The surface can go at once because SDL keeps its own copy of the icon.
    SDL_FreeSurface(surface);
}

}  // namespace qvx
