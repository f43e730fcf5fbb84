/*
 * Reads the trees of panes the game draws, one root per hook call, and lists their buttons while
 * changing some panes in guest memory before they are drawn. The first hook call of a new frame
 * turns the list in progress into the snapshot that layout_buttons copies out. Within a call, the
 * context icon, the title prompt and the message window buttons are adjusted first and the listing
 * walk comes last, so that listed rectangles include those moves. What was hidden is remembered by
 * address and name, so the replay entries can hide it again without listing or moving anything.
 */
#include "input/layout.h"

#include <array>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "host/guest_access.h"
#include "host/hooks.h"
#include "host/machine.h"
#include "input/panes.h"

namespace qvx {
namespace {

using namespace pane_field;

// The records of the reader, each behind its own lock. Nesting order: the
// layout state first; inside it, one at a time, the action window, the hidden
// panes, the icon save (with the event button rectangle inside it), the title
// prompt and the keep-clear rectangle.

struct LayoutState {
    // Filled root by root during the running frame and incomplete until the next frame begins, so
    // it is not handed to readers.
    std::vector<LayoutButton> current;
    std::vector<LayoutButton> snapshot;
    std::vector<std::string> current_roots;
    std::vector<std::string> previous_roots;
    std::unordered_set<uint32_t> visited;  // panes handled in this frame
    // An empty optional is cached too: a class that is no element is looked up once and then
    // remembered as such until the reader is reset.
    std::unordered_map<uint32_t, std::optional<ElementKind>> kind_cache;  // class pointer -> kind
    uint64_t last_frame = 0;
};
std::mutex layout_mutex;
std::optional<LayoutState> layout_state;

// The last root named "MesWinAct" (0: none).
std::mutex action_window_mutex;
uint32_t action_window = 0;

// Panes hidden as touch art, with their names at the time.
std::mutex hidden_mutex;
std::unordered_map<uint32_t, std::string> hidden_panes;

// The icon's words before it was first moved under the action window.
constexpr std::array<uint32_t, 14> kIconWords = {kX,     kY,      kRectX,  kRectY,  kRectW,  kRectH,   kAlpha,
                                                 kX2,    kY2,     kRect2X, kRect2Y, kRect2W, kRect2H, kIconMark};
// `words` runs parallel to kIconWords: words[i] holds the value read at offset kIconWords[i], and
// the restore relies on the same order.
struct EventIconSave {
    std::array<int32_t, 14> words{};
    uint32_t icon = 0;
    uint32_t event_button = 0;
    int32_t event_button_alpha = 0;
};
std::mutex icon_mutex;
std::optional<EventIconSave> icon_save;
std::mutex event_rect_mutex;
std::optional<OverlayRect> event_rect;

std::mutex keep_clear_mutex;
std::optional<OverlayRect> keep_clear;

// `rect` is the prompt's place before it was shrunk; `frame` is renewed on each recording and lets
// title_prompt reject a prompt that is no longer drawn.
struct TitlePromptRecord {
    OverlayRect rect;
    uint64_t frame = 0;
    uint32_t pane = 0;
    uint32_t alpha = 0;  // 0..255
};
std::mutex title_mutex;
std::optional<TitlePromptRecord> title_record;

constexpr int32_t kEventIconSize = 40;
constexpr int32_t kLiftFromY = 160;  // buttons above this line are never lifted
constexpr float kPlaceY = 232;

// f32 to i32: saturating, NaN 0.
int32_t saturating_i32(float v) {
    if (std::isnan(v)) return 0;
    // The limit is written as 2^31 because a float can hold that exactly but not 2^31 - 1.
    // Converting an out-of-range float to an integer is undefined in C++, hence the checks before
    // the cast.
    if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

std::optional<ElementKind> kind_of(LayoutState& state, const uint8_t* mem, uint32_t pane) {
    const uint32_t class_pointer = read_guest_u32(mem, pane + kClass);
    // try_emplace inserts only when the class is new, so `added` tells whether the kind still has
    // to be worked out.
    auto [it, added] = state.kind_cache.try_emplace(class_pointer);
    if (added) it->second = class_element_kind(mem, class_pointer);
    return it->second;
}

// Keeps the name beside the address because guest memory can be reused: rehide_recorded_pane acts
// only while both still match. A new name at a known address replaces the old one.
void hide_child(uint8_t* mem, uint32_t child, std::string name) {
    hide_pane(mem, child);
    std::lock_guard lock(hidden_mutex);
    hidden_panes.insert_or_assign(child, std::move(name));
}

bool is_touch_control(std::string_view name) {
    return name == "Pad" || name == "ActBtn_Gun" || name == "ActBtn_Knif" || name == "ActBtn_Post" ||
           name == "ActBtn_Scope" || name == "cmp_btn_F_status";
}

bool is_back_button(std::string_view name) { return name == "BtnBack" || name == "BtnDate"; }

// Hides children only, never the control itself, so the control can still be listed as a button.
// Touch controls keep their "TouchArea..." children; the event button loses just "Effect", since
// its "Img" is the icon event_icon_step places.
void hide_touch_art(uint8_t* mem, uint32_t pane, std::string_view name) {
    if (is_touch_control(name)) {
        for (uint32_t child : pane_children(mem, pane)) {
            std::string child_name = pane_name(mem, child);
            if (!child_name.starts_with("TouchArea")) hide_child(mem, child, std::move(child_name));
        }
    } else if (name == "ActBtn_Event") {
        for (uint32_t child : pane_children(mem, pane)) {
            std::string child_name = pane_name(mem, child);
            if (child_name == "Effect") hide_child(mem, child, std::move(child_name));
        }
    }
}

// Unlike hide_child this records nothing, so rehide_recorded_pane does not know these panes;
// replay_in repeats the hiding from the back button's name instead.
void hide_children(uint8_t* mem, uint32_t pane) {
    for (uint32_t child : pane_children(mem, pane)) hide_pane(mem, child);
}

// The context-action icon under the action message window while that window
// shows and the game's event flag is set; put back as it was otherwise.
void event_icon_step(uint8_t* mem, uint32_t event_button, uint32_t icon) {
    uint32_t window = 0;
    {
        std::lock_guard lock(action_window_mutex);
        // The window's layout may be gone and its memory reused.
        if (action_window != 0 && pane_name(mem, action_window) != "MesWinAct") action_window = 0;
        window = action_window;
    }
    const bool active = window != 0 && pane_visible(mem, window) && pane_word(mem, window, kAlpha) != 0 &&
                        saved_patch_byte() != 0xFF && pane_visible(mem, event_button) && pane_visible(mem, icon);
    std::lock_guard lock(icon_mutex);
    // Saved words belong to one icon pane. When another icon turns up they are dropped, not
    // written to the old address or to the new icon.
    if (icon_save && icon_save->icon != icon) icon_save.reset();
    std::optional<OverlayRect> rect;
    if (active) {
        // Saved only on the first active step. On later ones the icon already carries the moved
        // values, and saving those would lose the place to return to.
        if (!icon_save) {
            EventIconSave save;
            for (size_t i = 0; i < kIconWords.size(); ++i) save.words[i] = pane_word(mem, icon, kIconWords[i]);
            save.icon = icon;
            save.event_button = event_button;
            save.event_button_alpha = pane_word(mem, event_button, kAlpha);
            icon_save = save;
        }
        const uint32_t x = read_guest_u32(mem, window + kRectX), y = read_guest_u32(mem, window + kRectY);
        const uint32_t w = read_guest_u32(mem, window + kRectW), h = read_guest_u32(mem, window + kRectH);
        // Puts the icon's top edge on the window's bottom edge, near its middle. A window at x
        // 100, y 200, 280 wide and 60 high gives cx = 100 + 140 - 35 = 205 and by = 260, so the
        // icon spans x 205 to 245.
        const uint32_t cx = x + (w >> 1) - 35, by = y + h;
        for (uint32_t offset : {kX, kRectX, kX2, kRect2X}) set_pane_word(mem, icon, offset, int32_t(cx));
        for (uint32_t offset : {kY, kRectY, kY2, kRect2Y}) set_pane_word(mem, icon, offset, int32_t(by));
        for (uint32_t offset : {kRectW, kRectH, kRect2W, kRect2H}) set_pane_word(mem, icon, offset, kEventIconSize);
        set_pane_word(mem, icon, kIconMark, -1);
        set_pane_word(mem, icon, kAlpha, 255);
        set_pane_word(mem, event_button, kAlpha, 255);
        rect = OverlayRect{float(cx), float(by), float(kEventIconSize), float(kEventIconSize)};
    } else if (icon_save) {
        // Runs once when the window goes away: the save is cleared afterwards, so further inactive
        // steps leave the icon to the game.
        for (size_t i = 0; i < kIconWords.size(); ++i) set_pane_word(mem, icon_save->icon, kIconWords[i], icon_save->words[i]);
        set_pane_word(mem, icon_save->event_button, kAlpha, icon_save->event_button_alpha);
        icon_save.reset();
    }
    std::lock_guard rect_lock(event_rect_mutex);
    // Also stores the empty value when inactive, so event_button_rect stops reporting a place once
    // the icon is put back.
    event_rect = rect;
}

// The title's touch prompt shrinks to nothing; its first place is kept.
void title_prompt_step(uint8_t* mem, uint64_t frame, uint32_t prompt) {
    std::lock_guard lock(title_mutex);
    // The size words are zeroed just below, so the prompt's place has to be taken the first time
    // this pane is seen and carried over from record to record after that.
    const OverlayRect rect = title_record && title_record->pane == prompt ? title_record->rect : pane_rect(mem, prompt);
    for (uint32_t offset : {kRectW, kRectH, kRect2W, kRect2H}) set_pane_word(mem, prompt, offset, 0);
    // Read as unsigned, so a negative word becomes a large number and clamps to 255. A prompt that
    // is not visible is recorded with 0.
    const uint32_t alpha = pane_visible(mem, prompt) ? std::min(read_guest_u32(mem, prompt + kAlpha), 255u) : 0;
    title_record = TitlePromptRecord{rect, frame, prompt, alpha};
}

// Message window placement: the window's buttons go to fixed centres on the
// row y 232.
void walk_layout_in(LayoutState& state, uint8_t* mem, PaneWalk& walk, uint32_t pane, uint32_t depth,
                    std::string_view root) {
    if (depth > kMaxPaneDepth || pane == 0 || !walk.enter(pane)) return;
    const std::optional<ElementKind> kind = kind_of(state, mem, pane);
    if (kind != ElementKind::Button && kind != ElementKind::Action) {
        for (uint32_t child : pane_children(mem, pane)) walk_layout_in(state, mem, walk, child, depth + 1, root);
        return;
    }
    const std::string name = pane_name(mem, pane);
    float target = 0;
    // In "MesWinItm", "ActBtn_Get" goes left and any other button right. In the other window only
    // "BtnNext" and "BtnSkip" are placed, and the rest stay where they are.
    if (root == "MesWinItm") {
        target = name == "ActBtn_Get" ? 285 : 349;
    } else if (name == "BtnNext") {
        target = 285;
    } else if (name == "BtnSkip") {
        target = 349;
    } else {
        return;
    }
    const int32_t x = pane_word(mem, pane, kRectX), y = pane_word(mem, pane, kRectY);
    const int32_t w = pane_word(mem, pane, kRectW), h = pane_word(mem, pane, kRectH);
    // An empty rectangle has no usable centre; its touch points are left alone as well.
    if (w <= 0 || h <= 0) return;
    // The move carries the button's centre to the target. A "BtnNext" at x 400, y 280, 60 by 30,
    // has its centre at 430, 295, so dx = 285 - 430 = -145 and dy = 232 - 295 = -63, which puts
    // its corner at 255, 217.
    const int32_t dx = saturating_i32(std::round(target - (float(x) + 0.5f * float(w))));
    const int32_t dy = saturating_i32(std::round(kPlaceY - (float(y) + 0.5f * float(h))));
    // Read before move_pane runs, because the placement below compares these points with the old
    // corner x, y.
    const int32_t ax = pane_word(mem, pane, kTouchAX), ay = pane_word(mem, pane, kTouchAY);
    const int32_t bx = pane_word(mem, pane, kTouchBX), by = pane_word(mem, pane, kTouchBY);
    if (dx != 0 || dy != 0) {
        if (std::getenv("QVX_PLACELOG"))
            fmt::print("place {} {:#x}: rect {} touch [{}, {}, {}, {}] move {},{}\n", name, pane,
                       float_list_text({float(x), float(y), float(w), float(h)}), ax, ay, bx, by, dx, dy);
        move_pane(mem, walk.frame(), pane, dx, dy);
    }
    // Words wrap as the game's do.
    const auto add = [](int32_t a, int64_t b) { return int32_t(uint32_t(a) + uint32_t(b)); };
    const int32_t nx = add(x, dx), ny = add(y, dy);
    // The difference is taken in 64 bits, since two distant 32-bit words could overflow an int.
    const auto near = [](int32_t point, int32_t corner) { return std::abs(int64_t(point) - corner) <= 16; };
    const auto place_touch = [&](uint32_t fx, uint32_t fy, int32_t px, int32_t py, int32_t fallback) {
        const bool keep = near(px, x) && near(py, y);
        set_pane_word(mem, pane, fx, keep ? add(nx, int64_t(px) - x) : add(nx, fallback));
        set_pane_word(mem, pane, fy, keep ? add(ny, int64_t(py) - y) : add(ny, fallback));
    };
    // A touch point within 16 units of the old corner on both axes keeps its offset from it;
    // otherwise it is set to the new corner plus the fallback. With the corner moving from 400,
    // 280 to 255, 217, a point at 405, 285 goes to 260, 222.
    place_touch(kTouchAX, kTouchAY, ax, ay, 5);
    place_touch(kTouchBX, kTouchBY, bx, by, -8);
}

// Lives for one listing walk. `root` only views the hook's local name, and `keep_clear` is a copy,
// so the whole tree is measured against the same rectangle.
struct Collection {
    LayoutState& state;
    uint8_t* mem;
    PaneWalk& walk;
    uint64_t frame;
    std::string_view root;
    std::optional<OverlayRect> keep_clear;
};

// Buttons of the lower half overlapping the keep-clear rectangle move up to
// end 2 units above it.
void keep_clear_of(const Collection& c, uint32_t pane) {
    if (!c.keep_clear) return;
    const OverlayRect& k = *c.keep_clear;
    const int32_t x = pane_word(c.mem, pane, kRectX), y = pane_word(c.mem, pane, kRectY);
    const int32_t w = pane_word(c.mem, pane, kRectW), h = pane_word(c.mem, pane, kRectH);
    const float fx = float(x), fy = float(y), fw = float(w), fh = float(h);
    // Edges that merely touch do not count as overlap. Because the button's bottom must lie below
    // k.y, the computed move is always upward.
    if (fx < k.x + k.w && fx + fw > k.x && fy < k.y + k.h && y >= kLiftFromY && w > 0 && h > 0 && fy + fh > k.y) {
        // Rounds down so a fractional bar edge never leaves less than the 2-unit gap. With k.y at
        // 296.5 and a button bottom at 310, the move is floor(-15.5) = -16 and the bottom ends at
        // 294.
        const int32_t dy = saturating_i32(std::floor(k.y - 2 - (fy + fh)));
        add_to_pane_word(c.mem, pane, kTouchAY, dy);
        add_to_pane_word(c.mem, pane, kTouchBY, dy);
        shift_pane_y(c.mem, c.frame, pane, dy);
    }
}

// Lists the pane before its children, so each tree comes out in pre-order. A hidden pane cuts off
// its whole subtree, and a disabled one makes the elements below it disabled too.
void push_layout_button(Collection& c, uint32_t pane, uint32_t depth, bool parent_enabled) {
    if (depth > kMaxPaneDepth || pane == 0 || !c.walk.enter(pane)) return;
    if (!pane_visible(c.mem, pane)) return;
    const bool enabled = parent_enabled && pane_enabled(c.mem, pane);
    std::string name = pane_name(c.mem, pane);
    hide_touch_art(c.mem, pane, name);
    if (const std::optional<ElementKind> kind = kind_of(c.state, c.mem, pane)) {
        // Back buttons lose their artwork but are still listed, and they are not lifted clear of
        // the hint bar.
        if (is_back_button(name)) {
            hide_children(c.mem, pane);
        } else if (*kind == ElementKind::Button || *kind == ElementKind::Action) {
            keep_clear_of(c, pane);
        }
        // Measured after the lift, so the listed rectangle is where the button really ends up.
        const OverlayRect r = pane_rect(c.mem, pane);
        c.state.current.push_back({std::move(name), std::string(c.root), r.x, r.y, r.w, r.h, enabled, *kind});
        // Items and pages can contain further elements, so the walk goes on below them; the other
        // kinds end it.
        if (*kind != ElementKind::Item && *kind != ElementKind::Page) return;
    }
    for (uint32_t child : pane_children(c.mem, pane)) push_layout_button(c, child, depth + 1, enabled);
}

// Repeats the hiding of push_layout_button by name alone: it looks up no kinds, lists nothing and
// moves nothing, so the snapshot and the button places stay as the ordinary pass left them.
void replay_in(uint8_t* mem, PaneWalk& walk, uint32_t pane, uint32_t depth) {
    if (depth > kMaxPaneDepth || pane == 0 || !walk.enter(pane) || !pane_visible(mem, pane)) return;
    const std::string name = pane_name(mem, pane);
    hide_touch_art(mem, pane, name);
    if (is_back_button(name)) {
        hide_children(mem, pane);
        return;
    }
    for (uint32_t child : pane_children(mem, pane)) replay_in(mem, walk, child, depth + 1);
}

// ["MesWinNor", "Menu"]
std::string quoted_list(const std::vector<std::string>& names) {
    std::string out = "[";
    for (const std::string& name : names) {
        if (out.size() > 1) out += ", ";
        out += '"';
        for (unsigned char ch : name) {
            if (ch == '"' || ch == '\\') {
                out += '\\';
                out += char(ch);
            } else if (ch == '\n') {
                out += "\\n";
            } else if (ch == '\r') {
                out += "\\r";
            } else if (ch == '\t') {
                out += "\\t";
            } else if (ch < 0x20 || ch == 0x7F) {
                out += fmt::format("\\u{{{:x}}}", ch);
            } else {
                out += char(ch);
            }
        }
        out += '"';
    }
    return out + "]";
}

// Called just after the lists are turned over: the number printed is the frame now starting, while
// the roots and buttons are those of the frame before it.
void print_frame_lines(const LayoutState& state, uint64_t frame) {
    fmt::print("lyt f{}: roots {}, {} buttons\n", frame, quoted_list(state.previous_roots), state.snapshot.size());
    for (const LayoutButton& b : state.snapshot)
        fmt::print("  {:<16} {:<16} {} enabled={} {}\n", b.name, b.root, element_kind_name(b.kind), b.enabled,
                   float_list_text({b.x, b.y, b.w, b.h}));
}

}  // namespace

std::string_view element_kind_name(ElementKind kind) {
    switch (kind) {
    case ElementKind::Button: return "Button";
    case ElementKind::Action: return "Action";
    case ElementKind::Slider: return "Slider";
    case ElementKind::Toggle: return "Toggle";
    case ElementKind::Item: return "Item";
    case ElementKind::Page: return "Page";
    }
    // Reached only by a value outside the enumeration, for instance one cast from a number.
    return "?";
}

// Rows are compared by exact y: a button at y 100 comes before one at y 100.5 even if it lies
// further right.
bool button_reading_order(const LayoutButton& a, const LayoutButton& b) {
    return a.y < b.y || (a.y == b.y && a.x < b.x);
}

void layout_draw_hook(Machine& machine, uint32_t pane) {
    uint8_t* mem = machine.mem;
    const uint64_t frame = current_frame(machine);
    std::lock_guard lock(layout_mutex);
    LayoutState& state = layout_state ? *layout_state : layout_state.emplace();
    // Turns the lists over once per frame, on its first drawn pane. Without a later hook call the
    // snapshot stays as it is.
    if (frame != state.last_frame) {
        state.snapshot = std::move(state.current);
        state.current.clear();
        state.previous_roots = std::move(state.current_roots);
        state.current_roots.clear();
        state.visited.clear();
        state.last_frame = frame;
        if (lyt_log_level() >= 1 && frame % 30 == 0) print_frame_lines(state, frame);
    }
    // A pane hidden earlier under the same name is hidden again and not read as a root. This takes
    // the hidden panes' lock inside the layout lock, as the nesting order allows.
    if (rehide_recorded_pane(machine, pane)) return;
    // A pane already reached through its parent in this frame would otherwise be listed a second
    // time as a root of its own.
    if (state.visited.contains(pane) || !pane_visible(mem, pane)) return;
    const std::string name = pane_name(mem, pane);
    if (name == "MesWinAct") {
        std::lock_guard window_lock(action_window_mutex);
        action_window = pane;
    }
    if (const uint32_t event_button = find_pane(mem, frame, pane, "ActBtn_Event"))
        if (const uint32_t icon = find_pane(mem, frame, event_button, "Img")) event_icon_step(mem, event_button, icon);
    if (find_pane(mem, frame, pane, "2d_title_oxlo"))
        if (const uint32_t prompt = find_pane(mem, frame, pane, "ImgTouch")) title_prompt_step(mem, frame, prompt);
    if (lyt_log_level() >= 2 && frame % 30 == 0) {
        fmt::print("lyt f{} root {:#x} {}\n", frame, pane, name);
        for (const std::string& line : dump_pane_tree(mem, frame, pane)) fmt::print("{}\n", line);
    }
    if (name == "MesWinItm" || name == "MesWinNor") {
        // This walk is not given the visited set, so the panes it passes remain open to the
        // listing walk below. It has to come first, or the list would hold the places from before
        // the move.
        PaneWalk walk(frame, pane);
        walk_layout_in(state, mem, walk, pane, 0, name);
    }
    state.current_roots.push_back(name);
    const size_t before = state.current.size();
    {
        PaneWalk walk(frame, pane, &state.visited);
        Collection collection{state, mem, walk, frame, name, std::nullopt};
        {
            std::lock_guard keep_lock(keep_clear_mutex);
            collection.keep_clear = keep_clear;
        }
        push_layout_button(collection, pane, 0, true);
    }
    if (lyt_log_level() >= 3)
        fmt::print("lyt f{} walk {:#x} {}: +{} buttons, {} now\n", frame, pane, name, state.current.size() - before,
                   state.current.size());
}

// A different name means the address now belongs to another pane, which must stay visible; false
// then tells the caller to treat it normally.
bool rehide_recorded_pane(Machine& machine, uint32_t pane) {
    std::lock_guard lock(hidden_mutex);
    const auto it = hidden_panes.find(pane);
    if (it == hidden_panes.end() || pane_name(machine.mem, pane) != it->second) return false;
    hide_pane(machine.mem, pane);
    return true;
}

void walk_layout_replay(Machine& machine, uint32_t pane, uint32_t depth) {
    PaneWalk walk(current_frame(machine), pane);
    replay_in(machine.mem, walk, pane, depth);
}

std::vector<LayoutButton> layout_buttons() {
    std::lock_guard lock(layout_mutex);
    return layout_state ? layout_state->snapshot : std::vector<LayoutButton>{};
}

// Takes the list by value so the match can be moved out of it without copying its strings.
std::optional<LayoutButton> find_enabled_button(std::vector<LayoutButton> buttons, std::string_view name) {
    for (LayoutButton& button : buttons)
        if (button.enabled && button.name == name) return std::move(button);
    return std::nullopt;
}

std::optional<OverlayRect> event_button_rect() {
    std::lock_guard lock(event_rect_mutex);
    return event_rect;
}

void set_keep_clear_rect(std::optional<OverlayRect> rect) {
    std::lock_guard lock(keep_clear_mutex);
    keep_clear = rect;
}

// A record from frame 100 is returned for frames 100 and 101 and refused for 102. The comparison
// before the subtraction keeps the unsigned difference from wrapping when the record is newer than
// `frame`.
std::optional<TitlePromptPlace> title_prompt(uint64_t frame) {
    std::lock_guard lock(title_mutex);
    // Fresh when recorded in this frame or the one before.
    if (!title_record || (title_record->frame < frame && frame - title_record->frame > 1)) return std::nullopt;
    return TitlePromptPlace{title_record->rect, float(title_record->alpha) / 255.0f};
}

// Takes and releases the locks one after another, never two at once, so it cannot conflict with
// the nesting order. set_keep_clear_rect locks for itself and must not be called with that lock
// held.
void reset_layout_reader() {
    {
        std::lock_guard lock(layout_mutex);
        layout_state.reset();
    }
    {
        std::lock_guard lock(action_window_mutex);
        action_window = 0;
    }
    {
        std::lock_guard lock(hidden_mutex);
        hidden_panes.clear();
    }
    {
        std::lock_guard lock(icon_mutex);
        icon_save.reset();
    }
    {
        std::lock_guard lock(event_rect_mutex);
        event_rect.reset();
    }
    set_keep_clear_rect(std::nullopt);
    {
        std::lock_guard lock(title_mutex);
        title_record.reset();
    }
    forget_lyt_log_level();
}

}  // namespace qvx
