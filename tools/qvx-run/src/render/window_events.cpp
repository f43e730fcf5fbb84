/*
 * Drains SDL's event queue into a list of InputEvents and acts on window matters along the way.
 * State that must last between passes, such as the held full-screen key, mouse capture and the
 * open controllers, lives in WindowState. The full-screen switch and the opening of new
 * controllers wait until the queue is empty, while removed controllers are closed on the spot.
 */
#include "render/window_events.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "host/settings.h"

namespace qvx {

namespace {

constexpr SDL_Keymod kAlt = static_cast<SDL_Keymod>(KMOD_LALT | KMOD_RALT);
constexpr SDL_Keymod kShift = static_cast<SDL_Keymod>(KMOD_LSHIFT | KMOD_RSHIFT);

// Enter or keypad Enter with either Alt held, judged by the modifiers stored in the event itself.
bool is_full_screen_key(const SDL_KeyboardEvent& key) {
    const SDL_Scancode code = key.keysym.scancode;
    return (code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER) && (key.keysym.mod & kAlt) != 0;
}

// The instance id stays with a device while it is connected, whereas the index used for opening
// can shift as devices come and go.
SDL_JoystickID instance_id(SDL_GameController* controller) {
    return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
}

const char* controller_name(SDL_GameController* controller) {
    // SDL gives null for a controller without a name, which must not reach the formatted message.
    const char* name = SDL_GameControllerName(controller);
    return name != nullptr ? name : "unnamed controller";
}

void print_line(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

std::vector<InputEvent> pump_window_events(WindowState& ws) {
    // A snapshot taken before any event is handled. Removals during the loop shrink ws.controllers
    // but not this list, so the chosen place keeps meaning the same device for the whole pass.
    std::vector<SDL_JoystickID> noted;
    for (SDL_GameController* controller : ws.controllers) noted.push_back(instance_id(controller));
    const std::optional<uint32_t> chosen = controller_index();
    // With a chosen controller only the one at that place among those open
    // when the pass began is heard.
    auto heard = [&](SDL_JoystickID which) {
        if (!chosen) return true;
        // With open ids 5 and 7 and a chosen index of 1, only 7 is heard; an index past the end
        // hears no controller.
        return *chosen < noted.size() && noted[*chosen] == which;
    };

    std::vector<InputEvent> events;
    std::vector<int> added;
    bool switch_full_screen = false;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
            case SDL_QUIT:
                ws.quit_requested = true;
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) events.push_back(FocusEvent{true});
                else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) events.push_back(FocusEvent{false});
                break;
            case SDL_KEYDOWN: {
                const SDL_KeyboardEvent& key = event.key;
                if (key.keysym.scancode == SDL_SCANCODE_UNKNOWN) break;
                if (is_full_screen_key(key)) {
                    // Holding the key sends repeated key-downs. The remembered scancode keeps them
                    // from switching again until the key is released.
                    if (!ws.full_screen_key) {
                        ws.full_screen_key = key.keysym.scancode;
                        switch_full_screen = true;
                    }
                    break;
                }
                // Key repeats are dropped, so holding a key gives one press.
                if (key.repeat != 0) break;
                events.push_back(KeyEvent{key.keysym.scancode, true, (key.keysym.mod & kShift) != 0});
                break;
            }
            case SDL_KEYUP: {
                const SDL_KeyboardEvent& key = event.key;
                if (key.keysym.scancode == SDL_SCANCODE_UNKNOWN) break;
                // The press of this key was never reported, so its release is swallowed too.
                // Modifiers aren't checked, so this works even when Alt is let go first.
                if (ws.full_screen_key == key.keysym.scancode) {
                    ws.full_screen_key.reset();
                    break;
                }
                events.push_back(KeyEvent{key.keysym.scancode, false, (key.keysym.mod & kShift) != 0});
                break;
            }
            case SDL_MOUSEMOTION: {
                const SDL_MouseMotionEvent& motion = event.motion;
                // Relative motion is reported in either mode; the position in the window follows
                // only while the mouse isn't captured.
                events.push_back(MotionEvent{static_cast<float>(motion.xrel), static_cast<float>(motion.yrel)});
                if (ws.mouse_captured) break;
                const auto x = static_cast<float>(motion.x), y = static_cast<float>(motion.y);
                // The first field of PointerEvent is 0 for a press, 1 for a move with the left
                // button held and 3 for a release.
                if ((motion.state & SDL_BUTTON_LMASK) != 0) events.push_back(PointerEvent{1, x, y});
                else events.push_back(HoverEvent{x, y});
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                const SDL_MouseButtonEvent& button = event.button;
                const bool down = event.type == SDL_MOUSEBUTTONDOWN;
                if (button.button == SDL_BUTTON_LEFT)
                    events.push_back(
                        PointerEvent{down ? 0 : 3, static_cast<float>(button.x), static_cast<float>(button.y)});
                else if (button.button == SDL_BUTTON_RIGHT)
                    events.push_back(RightButtonEvent{down});
                break;
            }
            case SDL_MOUSEWHEEL:
                // A flipped wheel reports the opposite sign, so it is turned back: -1 flipped
                // becomes 1. Purely horizontal scrolling has y = 0 and gives no event.
                if (event.wheel.y != 0)
                    events.push_back(WheelEvent{event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y
                                                                                               : event.wheel.y});
                break;
            case SDL_CONTROLLERAXISMOTION:
                if (heard(event.caxis.which)) events.push_back(PadAxisEvent{event.caxis.axis, event.caxis.value});
                break;
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP:
                if (heard(event.cbutton.which))
                    events.push_back(PadButtonEvent{event.cbutton.button, event.type == SDL_CONTROLLERBUTTONDOWN});
                break;
            case SDL_CONTROLLERDEVICEADDED:
                // For an added device this is a device index, for a removed one an instance id, so
                // the two cases can't share a lookup.
                added.push_back(event.cdevice.which);
                break;
            case SDL_CONTROLLERDEVICEREMOVED: {
                const SDL_JoystickID which = event.cdevice.which;
                // Only controllers open when the pass began count; the removal of some other
                // device is ignored.
                if (std::find(noted.begin(), noted.end(), which) == noted.end()) break;
                auto open = std::find_if(ws.controllers.begin(), ws.controllers.end(),
                                         [&](SDL_GameController* c) { return instance_id(c) == which; });
                if (open != ws.controllers.end()) {
                    print_line(fmt::format("controller disconnected: {}", controller_name(*open)));
                    // The handle is copied out because erasing invalidates the iterator. The name
                    // was printed before this, while the controller was still open.
                    SDL_GameController* controller = *open;
                    ws.controllers.erase(open);
                    SDL_GameControllerClose(controller);
                }
                events.push_back(ControllerEvent{false});
                break;
            }
            case SDL_DROPFILE:
            case SDL_DROPTEXT:
                // SDL allocates the dropped text and leaves freeing it to the receiver.
                SDL_free(event.drop.file);
                break;
            default:
                break;
        }
    }

    // Runs at most once per pass, after the loop.
    if (switch_full_screen) toggle_full_screen(ws);
    if (ws.controller_subsystem) {
        for (int index : added) {
            SDL_GameController* controller = SDL_GameControllerOpen(index);
            // Opening can fail, for instance when the device has gone again; it then gets no
            // event.
            if (controller == nullptr) continue;
            print_line(fmt::format("controller connected: {}", controller_name(controller)));
            ws.controllers.push_back(controller);
            events.push_back(ControllerEvent{true});
        }
    }
    return events;
}

void set_mouse_capture(WindowState& ws, bool on) {
    // A repeated call returns here, so asking for "off" twice doesn't pull the pointer back to the
    // centre.
    if (on == ws.mouse_captured) return;
    ws.mouse_captured = on;
    SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
    if (!on) {
        int width = 0, height = 0;
        SDL_GetWindowSize(ws.window, &width, &height);
        SDL_WarpMouseInWindow(ws.window, width / 2, height / 2);
    }
}

}  // namespace qvx
