// Menu navigation's model of the screen and of the focus.
#include "input/menu_screens.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace qvx {
namespace {

// The focus is stored as such a centre rather than as a pointer to a button, because the pointers
// are only good for one snapshot.
CanvasPoint centre(const LayoutButton& b) { return {b.x + b.w * 0.5f, b.y + b.h * 0.5f}; }

// A NaN fails every comparison, so it is never inside.
bool contains(const LayoutButton& b, CanvasPoint p) {
    // The left and top edges belong to the button, the right and bottom ones do not: x = 10 with w
    // = 20 covers 10 up to just below 30, so two buttons that touch never both contain a point.
    return b.x <= p.x && p.x < b.x + b.w && b.y <= p.y && p.y < b.y + b.h;
}

// A total order also ranks NaN: a positive NaN sorts after infinity, so such a distance or score
// loses to any real number instead of making the comparison meaningless.
bool total_less(float a, float b) { return std::strong_order(a, b) < 0; }

// Must give the same keys as screen_signature, since update_screen looks these up in the split
// signature.
std::string_view key_of(const LayoutButton& b) { return b.kind == ElementKind::Item ? "#list" : b.name; }

bool any_item(const ButtonRefs& candidates) {
    return std::any_of(candidates.begin(), candidates.end(),
                       [](const LayoutButton* b) { return b->kind == ElementKind::Item; });
}

// Passes over disabled buttons of that name and goes on to a later enabled one.
const LayoutButton* first_enabled(const std::vector<LayoutButton>& snapshot, std::string_view name) {
    for (const LayoutButton& b : snapshot)
        if (b.enabled && b.name == name) return &b;
    return nullptr;
}

// Counts disabled buttons too, unlike first_enabled.
bool holds_named(const std::vector<LayoutButton>& snapshot, std::string_view name) {
    return std::any_of(snapshot.begin(), snapshot.end(), [&](const LayoutButton& b) { return b.name == name; });
}

// The tallest Item of the root, the later one on equal heights: the list a
// drag scrolls.
const LayoutButton* list_of_root(const ButtonRefs& candidates, std::string_view root) {
    const LayoutButton* list = nullptr;
    for (const LayoutButton* c : candidates)
        if (c->kind == ElementKind::Item && c->root == root && (!list || !(c->h < list->h))) list = c;
    return list;
}

// Both scroll functions open a gesture with phase 0, move it with phase 1 and end it with phase 3.
// The steps must be queued in that order, with frames that never go back.
void queue_step(InputState& state, uint64_t frame, uint32_t phase, float x, float y) {
    state.gesture_queue.push_back(GestureStep{frame, phase, x, y});
}

void scroll_at_edge(InputState& state, const ButtonRefs& candidates, const LayoutButton& focused, int v,
                    uint64_t frame) {
    input_log_line(fmt::format("menu: scroll {} ({} at the edge), frame {}", v > 0 ? "down" : "up", focused.name,
                               frame));
    const LayoutButton* list = list_of_root(candidates, focused.root);
    // While another gesture is queued this scroll is dropped, not postponed as in wheel_scroll;
    // the log line above has been written all the same.
    if (!list || !state.gesture_queue.empty()) return;
    const CanvasPoint c = centre(*list);
    // The drag runs against the direction by one full list height. With v = 1 and h = 100, d is
    // -100, and the ten moves below go up by 10 each.
    const float d = float(-v) * list->h;
    queue_step(state, frame, 0, c.x, c.y);
    for (int k = 1; k <= 10; ++k) queue_step(state, frame + k, 1, c.x, c.y + float(k) * d / 10.0f);
    // The point rests at its end position from frame + 10 until the release at frame + 16.
    queue_step(state, frame + 14, 1, c.x, c.y + d);
    queue_step(state, frame + 16, 3, c.x, c.y + d);
}

void place_focus(InputState& state, const LayoutButton* target) {
    if (target) {
        state.focus_point = centre(*target);
        // An Item is held by its position alone. Only other buttons get a name, which track_focus
        // uses to follow them when they move.
        state.focused_name = target->kind == ElementKind::Item ? std::nullopt : std::optional(target->name);
    } else {
        state.focus_point.reset();
        state.focused_name.reset();
    }
}

}  // namespace

ButtonRefs menu_candidates(const std::vector<LayoutButton>& snapshot) {
    ButtonRefs kept;
    bool next = false;
    for (const LayoutButton& b : snapshot) {
        // Written as a negated test so that a NaN width or height is rejected as well.
        if (!b.enabled || !(b.w >= 8 && b.h >= 8) || b.kind == ElementKind::Page) continue;
        if (b.name == "BtnBack" || b.name == "BtnMode" || b.name == "BtnDate" || b.name == "BtnHelp") continue;
        next = next || b.name == "BtnNext";
        kept.push_back(&b);
    }
    // Beside a BtnNext a BtnSkip only counts inside the message window.
    if (next)
        std::erase_if(kept, [](const LayoutButton* b) { return b->name == "BtnSkip" && b->root != "MesWinNor"; });
    return kept;
}

// The keys follow snapshot order, with "#list" put last wherever the Items stand: BtnOK, two Items
// and BtnUse give "BtnOK,BtnUse,#list". Positions are left out, so buttons that merely move do not
// make a new screen.
std::string screen_signature(const ButtonRefs& candidates) {
    std::vector<std::string_view> keys;
    for (const LayoutButton* b : candidates)
        if (b->kind != ElementKind::Item) keys.push_back(b->name);
    // Every entry of a list shares one key, so a scrolling list is one screen.
    if (any_item(candidates)) keys.push_back("#list");
    return fmt::format("{}", fmt::join(keys, ","));
}

bool is_confirm_button(std::string_view name) {
    static constexpr std::string_view names[] = {"BtnOK",     "BtnYes",     "BtnNext",    "BtnStart",
                                                 "BtnSelect", "ActBtn_Get", "BtnContinue"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

bool is_message_default(const std::vector<LayoutButton>& snapshot, const LayoutButton& button) {
    if (!button.enabled) return false;
    // BtnNext counts under any root; the rules below apply to MesWinItm alone.
    if (button.name == "BtnNext") return true;
    if (button.root != "MesWinItm") return false;
    if (button.name == "ActBtn_Get") return true;
    // A lone enabled button of the window is its default. With two or more, none is, unless one is
    // ActBtn_Get, which was accepted above.
    return std::count_if(snapshot.begin(), snapshot.end(),
                         [](const LayoutButton& b) { return b.enabled && b.root == "MesWinItm"; }) == 1;
}

const LayoutButton* find_back_button(const std::vector<LayoutButton>& snapshot) {
    // The order of the names beats the order of the snapshot: an enabled BtnNo is chosen over a
    // BtnSkip that stands before it.
    for (std::string_view name : {"BtnBack", "BtnNo", "BtnSkip"})
        if (const LayoutButton* b = first_enabled(snapshot, name)) return b;
    // Otherwise the first enabled button of the item window that does not take the item. A lone
    // button there can thus be both the default and the back button.
    for (const LayoutButton& b : snapshot)
        if (b.enabled && b.root == "MesWinItm" && b.name != "ActBtn_Get") return &b;
    return nullptr;
}

bool is_main_menu(const std::vector<LayoutButton>& snapshot) {
    // The menu's own buttons count even when disabled, while BtnNo rules the main menu out only
    // when it is enabled.
    return (holds_named(snapshot, "BtnStart") || holds_named(snapshot, "BtnContinue")) &&
           holds_named(snapshot, "BtnOption") && holds_named(snapshot, "BtnCoinShoot") &&
           !first_enabled(snapshot, "BtnNo");
}

ButtonRefs message_window_buttons(const std::vector<LayoutButton>& snapshot) {
    ButtonRefs buttons;
    for (const LayoutButton& b : snapshot) {
        if (!b.enabled) continue;
        // MesWinItm contributes all its enabled buttons, MesWinNor only these two names.
        if (b.root == "MesWinItm" || (b.root == "MesWinNor" && (b.name == "BtnNext" || b.name == "BtnSkip")))
            buttons.push_back(&b);
    }
    return buttons;
}

const LayoutButton* hit_test_buttons(const ButtonRefs& buttons, CanvasPoint p) {
    for (const LayoutButton* b : buttons)
        if (contains(*b, p)) return b;
    // From here on the result may lie far from p, so callers that need a real hit must check the
    // distance or use contains.
    if (buttons.size() == 1) return buttons.front();
    const LayoutButton* nearest = nullptr;
    float best = 0;
    for (const LayoutButton* b : buttons) {
        const CanvasPoint c = centre(*b);
        const float dx = c.x - p.x, dy = c.y - p.y;
        const float d = dx * dx + dy * dy;
        // Squared distances rank like distances, so no root is taken. The strict comparison keeps
        // the earlier button on a tie.
        if (!nearest || total_less(d, best)) nearest = b, best = d;
    }
    return nearest;
}

void update_screen(InputState& state, const std::vector<LayoutButton>& snapshot, const ButtonRefs& candidates) {
    std::string signature = screen_signature(candidates);
    // All that follows runs once per change of the signature; in between, track_focus and
    // move_menu_focus own the focus.
    if (signature == state.screen_signature) return;

    std::vector<std::string_view> previous;
    if (!state.screen_signature.empty()) {
        std::string_view rest = state.screen_signature;
        // Splits the old signature at its commas: "BtnOK,#list" gives "BtnOK" and "#list". The
        // pieces are views into state.screen_signature, which must therefore stay unchanged until
        // the comparison below is done.
        for (size_t cut; (cut = rest.find(',')) != std::string_view::npos; rest.remove_prefix(cut + 1))
            previous.push_back(rest.substr(0, cut));
        previous.push_back(rest);
    }
    ButtonRefs appeared;
    for (const LayoutButton* c : candidates)
        if (std::find(previous.begin(), previous.end(), key_of(*c)) == previous.end()) appeared.push_back(c);
    // Sorted so that front() is the first new button in reading order, whatever its place in the
    // snapshot.
    std::stable_sort(appeared.begin(), appeared.end(),
                     [](const LayoutButton* a, const LayoutButton* b) { return button_reading_order(*a, *b); });

    // Buttons that came onto an otherwise unchanged screen (a pop-up) take the focus.
    const LayoutButton* appeared_choice = nullptr;
    // If all candidates are new, or there was no screen before, this is a different screen and not
    // a pop-up. When BtnYes and BtnNo join two old buttons, two of four are new and BtnYes gets
    // the focus as a confirm button.
    if (!appeared.empty() && appeared.size() < candidates.size() && !state.screen_signature.empty()) {
        auto confirm = std::find_if(appeared.begin(), appeared.end(),
                                    [](const LayoutButton* b) { return is_confirm_button(b->name); });
        appeared_choice = confirm != appeared.end() ? *confirm : appeared.front();
    }
    // Moved in only now, because this ends the life of the views in previous.
    state.screen_signature = std::move(signature);

    const LayoutButton* same_place = nullptr;
    if (state.focus_point) {
        const LayoutButton* b = hit_test_buttons(candidates, *state.focus_point);
        if (b) {
            const CanvasPoint c = centre(*b);
            const float dx = c.x - state.focus_point->x, dy = c.y - state.focus_point->y;
            // hit_test_buttons may return a distant nearest button, so the old place only counts
            // if the centre is less than 2 units away: a shift of (1, 1) gives 2 and passes, (2,
            // 0) gives 4 and fails.
            if (dx * dx + dy * dy < 4.0f) same_place = b;
        }
    }

    // The fallback is the first Item, else the first confirm button, else the first candidate; it
    // is null only without candidates.
    const LayoutButton* default_choice = nullptr;
    for (const LayoutButton* c : candidates)
        if (c->kind == ElementKind::Item) {
            default_choice = c;
            break;
        }
    if (!default_choice)
        for (const LayoutButton* c : candidates)
            if (is_confirm_button(c->name)) {
                default_choice = c;
                break;
            }
    if (!default_choice && !candidates.empty()) default_choice = candidates.front();

    // The place in a list is kept while a sub-screen without one is shown.
    const LayoutButton* list_choice = nullptr;
    if (any_item(candidates)) {
        // The list is back: the remembered point is used if it leads to an Item and is forgotten
        // either way, so it serves one return.
        if (state.list_return_point) {
            const LayoutButton* b = hit_test_buttons(candidates, *state.list_return_point);
            if (b && b->kind == ElementKind::Item) list_choice = b;
        }
        state.list_return_point.reset();
    } else if (state.list_point) {
        // list_point still holds the place from the last step with the list. Further sub-screens
        // find it empty once build_menu_overlay has cleared it, and so leave the remembered point
        // alone.
        state.list_return_point = state.list_point;
    }

    const LayoutButton* message_choice = nullptr;
    for (const LayoutButton* c : candidates)
        if (is_message_default(snapshot, *c)) {
            message_choice = c;
            break;
        }

    // From strongest to weakest claim. With no candidates the target is null and place_focus
    // clears the focus.
    const LayoutButton* target = message_choice  ? message_choice
                                 : appeared_choice ? appeared_choice
                                 : list_choice     ? list_choice
                                 : same_place      ? same_place
                                                   : default_choice;
    place_focus(state, target);
    state.focus_on_message_default = target && is_message_default(snapshot, *target);
}

const LayoutButton* track_focus(InputState& state, const ButtonRefs& candidates) {
    // Moves the stored point along with its named button before the hit test, so a button that
    // slides keeps the focus.
    if (state.focused_name)
        for (const LayoutButton* c : candidates)
            if (c->name == *state.focused_name) {
                state.focus_point = centre(*c);
                break;
            }
    // The movement is used up even if it hits no candidate, so a resting pointer does not take the
    // focus back from the direction keys.
    const std::optional<CanvasPoint> moved = std::exchange(state.pointer_moved, std::nullopt);
    if (moved)
        for (const LayoutButton* c : candidates)
            if (contains(*c, *moved)) {
                state.focus_point = centre(*c);
                // A name left in place would pull the focus back to the old button on the next
                // step.
                state.focused_name.reset();
                state.focus_on_message_default = false;
                break;
            }
    return state.focus_point ? hit_test_buttons(candidates, *state.focus_point) : nullptr;
}

void move_menu_focus(InputState& state, const ButtonRefs& candidates, const LayoutButton* focused, int h, int v,
                     double now, uint64_t frame) {
    if (h == 0 && v == 0) {
        // Letting go makes the next press a new one, which acts at once even in the same
        // direction.
        state.repeat_direction[0] = state.repeat_direction[1] = 0;
        return;
    }
    const bool repeat = state.repeat_direction[0] == h && state.repeat_direction[1] == v;
    if (repeat && now < state.next_repeat_time) return;
    // A direction held from time 0 acts at 0, then at 0.4, 0.55, 0.7 and so on, given steps at
    // those times. A changed direction does not wait.
    state.next_repeat_time = now + (repeat ? 0.15 : 0.4);
    state.repeat_direction[0] = h;
    state.repeat_direction[1] = v;

    // Without this, track_focus would return the point to the named button on the next step.
    state.focused_name.reset();
    // The focus was placed on a message window's default unseen: the first
    // direction only shows it.
    const bool held = std::exchange(state.focus_on_message_default, false);

    const LayoutButton* found = nullptr;
    if (!held) {
        CanvasPoint reference;
        if (focused) {
            reference = centre(*focused);
        } else if (state.focus_point) {
            reference = *state.focus_point;
        } else {
            // No focus yet: the first direction only places it on the first candidate.
            if (!candidates.empty()) state.focus_point = centre(*candidates.front());
            return;
        }
        float best = 0;
        for (const LayoutButton* c : candidates) {
            const CanvasPoint cc = centre(*c);
            const float dx = cc.x - reference.x, dy = cc.y - reference.y;
            const float along = dx * float(h) + dy * float(v);
            // Only candidates more than one unit ahead count, which also leaves out the focused
            // button itself and NaN positions.
            if (!(along > 1.0f)) continue;
            // Sideways offset costs double. Moving right, a candidate at (50, 0) from the
            // reference scores 50 and one at (30, 20) scores 30 + 40 = 70, so the farther but
            // straight one wins.
            const float score = along + 2.0f * std::fabs(dx * float(v) - dy * float(h));
            if (!found || total_less(score, best)) found = c, best = score;
        }
    }
    if (found) {
        state.focus_point = centre(*found);
        return;
    }
    if (!focused) return;
    // Nothing lies further up or down, so the list is scrolled under the focus, which keeps its
    // point.
    if (focused->kind == ElementKind::Item && h == 0 && v != 0)
        scroll_at_edge(state, candidates, *focused, v, frame);
    else if (!held)
        state.focus_point = centre(*focused);
}

void wheel_scroll(InputState& state, const ButtonRefs& candidates, uint64_t frame) {
    if (state.wheel_steps == 0) return;
    const LayoutButton* target = nullptr;
    // The list under the pointer comes first, then that of a focused Item, then the first Item on
    // the screen.
    if (state.pointer)
        for (const LayoutButton* c : candidates)
            if (c->kind == ElementKind::Item && contains(*c, *state.pointer)) {
                target = c;
                break;
            }
    if (!target && state.focus_point) {
        const LayoutButton* hit = hit_test_buttons(candidates, *state.focus_point);
        if (hit && hit->kind == ElementKind::Item) target = hit;
    }
    if (!target)
        for (const LayoutButton* c : candidates)
            if (c->kind == ElementKind::Item) {
                target = c;
                break;
            }
    if (!target) {
        // Without a list the steps are discarded, or they would scroll the next list to appear.
        state.wheel_steps = 0;
        return;
    }
    // A tap or drag still in flight: the steps wait for it.
    if (!state.gesture_queue.empty()) return;

    const int32_t n = std::exchange(state.wheel_steps, 0);
    // Cannot be null, since target itself is an Item of this root.
    const LayoutButton* list = list_of_root(candidates, target->root);
    input_log_line(fmt::format("menu: wheel scroll {} ({}), frame {}", n > 0 ? "up" : "down", list->root, frame));
    // Each wheel step drags 0.6 of the list height, downwards for a positive count: n = 2 with h =
    // 100 gives 120, n = -1 gives -60.
    const float d = float(std::abs(n)) * 0.6f * (n > 0 ? list->h : -list->h);
    const CanvasPoint c = centre(*list);
    queue_step(state, frame, 0, c.x, c.y);
    queue_step(state, frame + 1, 1, c.x, c.y + d / 3.0f);
    queue_step(state, frame + 2, 1, c.x, c.y + 2.0f * d / 3.0f);
    queue_step(state, frame + 3, 1, c.x, c.y + d);
    // Shares its frame with the last move, so it must be queued after it.
    queue_step(state, frame + 3, 3, c.x, c.y + d);
}

}  // namespace qvx
