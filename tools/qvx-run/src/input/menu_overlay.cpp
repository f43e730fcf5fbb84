// The menu overlay: hints, message-window glyphs, the title prompt with the
// credit line, the notices, and the hand-over to the window.
#include "input/menu_overlay.h"

#include <SDL2/SDL.h>

#include <algorithm>

#include "host/machine.h"
#include "input/hint_bar.h"
#include "input/layout.h"
#include "render/notice.h"

namespace qvx {
namespace {

// A button that is present but disabled does not count, so it yields no hint.
bool holds_enabled(const std::vector<LayoutButton>& snapshot, std::string_view name) {
    return std::any_of(snapshot.begin(), snapshot.end(),
                       [&](const LayoutButton& b) { return b.enabled && b.name == name; });
}

// Takes more by value so that its commands, and the strings in them, can be moved into the list
// instead of copied.
void append(std::vector<OverlayCommand>& list, std::vector<OverlayCommand> more) {
    list.insert(list.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// The credit line under the title: a black outline of eight offset copies,
// then the light text.
void credit_line(std::vector<OverlayCommand>& list) {
    // The points surround (240, 295.75) at a nearly even distance: four lie 0.6 away along one
    // axis, four 0.42 away on both axes, which is about 0.59 along the diagonal.
    static constexpr OverlayPoint outline[] = {{239.4f, 295.75f},  {240.6f, 295.75f},  {240, 295.15f},
                                               {240, 296.35f},     {239.58f, 295.33f}, {240.42f, 295.33f},
                                               {239.58f, 296.17f}, {240.42f, 296.17f}};
    constexpr std::string_view text = "Virede by Tovrin";
    for (const OverlayPoint& p : outline)
        list.push_back(SystemText{std::string(text), p.x, p.y, {0, 0, 0, 1}, 8, 0.5f, 0});
    list.push_back(SystemText{std::string(text), 240, 295.75f, {0.97f, 0.97f, 0.97f, 1}, 8, 0.5f, 0});
}

}  // namespace

std::vector<HintAction> menu_hint_actions(const std::vector<LayoutButton>& snapshot, const ButtonRefs& candidates,
                                          const LayoutButton* focused) {
    // A message window's buttons carry their own glyphs instead of the bar.
    if (!message_window_buttons(snapshot).empty()) return {};
    std::vector<HintAction> actions;
    // With candidates but no focus the hint is still Select; only a focused BtnNext turns it into
    // Next.
    if (!candidates.empty())
        actions.push_back(focused && focused->name == "BtnNext" ? HintAction::Next : HintAction::Select);
    // The main menu test comes first, so Quit replaces Back there even if the snapshot also holds
    // a button that find_back_button would pick.
    if (is_main_menu(snapshot))
        actions.push_back(HintAction::Quit);
    else if (const LayoutButton* back = find_back_button(snapshot))
        actions.push_back(back->name == "BtnSkip" ? HintAction::Skip : HintAction::Back);
    if (holds_enabled(snapshot, "BtnHelp")) actions.push_back(HintAction::Help);
    if (holds_enabled(snapshot, "BtnOK")) actions.push_back(HintAction::Ok);
    for (const MenuItemRow& row : MENU_ITEM_ROWS)
        if (holds_enabled(snapshot, row.button)) actions.push_back(row.action);
    // Page and Mode exclude each other: an enabled Page element wins and BtnMode is then not even
    // looked up.
    if (std::any_of(snapshot.begin(), snapshot.end(),
                    [](const LayoutButton& b) { return b.enabled && b.kind == ElementKind::Page; }))
        actions.push_back(HintAction::Page);
    else if (holds_enabled(snapshot, "BtnMode"))
        actions.push_back(HintAction::Mode);
    return actions;
}

void build_menu_overlay(Machine& machine, InputState& state, const std::vector<LayoutButton>& snapshot,
                        const ButtonRefs& candidates, const LayoutButton* focused, uint64_t frame) {
    const bool controller = state.controller_hints;
    // The same action list feeds the keep-clear rectangle and the bar itself, so the space
    // reserved matches what is drawn.
    const std::vector<HintAction> actions = menu_hint_actions(snapshot, candidates, focused);
    // The layout reader lifts the game's lower buttons out from under the bar.
    set_keep_clear_rect(hint_bar_rect(controller, actions));
    std::vector<OverlayCommand> list = hint_bar(controller, actions);

    // If this loop finds a button, actions is empty, because menu_hint_actions returns early on
    // the same message_window_buttons result.
    for (const LayoutButton* b : message_window_buttons(snapshot)) {
        const bool is_default = is_message_default(snapshot, *b);
        // The glyph hangs centred under its button, one unit below the lower edge: a button at
        // (100, 200) of size 60 x 20 gives (130, 221).
        append(list, hint_glyph(controller, is_default ? "E" : "Esc", {GlyphKind::Letter, is_default ? "A" : "B"},
                                b->x + b->w * 0.5f, b->y + b->h + 1, 13));
    }

    if (const std::optional<TitlePromptPlace> title = title_prompt(frame)) {
        const OverlayRect& r = title->rect;
        append(list, centred_hint_text("Press any key", r.x + r.w * 0.5f, r.y + r.h * 0.5f, 54, title->opacity));
        credit_line(list);
    }

    append(list, build_notice_overlay(machine));

    // Without a window the finished list is dropped and list_point keeps its old value, but the
    // keep-clear rectangle has been set by then.
    if (!machine.gfx) return;
    Gfx& gfx = *machine.gfx;
    const bool on_item = focused && focused->kind == ElementKind::Item;
    // Rewritten on each step and cleared once the focus is off an Item. update_screen reads the
    // value left by an earlier step to remember the place in a list that has just gone.
    state.list_point = on_item ? std::optional(CanvasPoint{focused->x + focused->w * 0.5f,
                                                           focused->y + focused->h * 0.5f})
                               : std::nullopt;
    // A focus placed on a message default stays without a highlight until move_menu_focus or
    // track_focus clears the flag.
    if (focused && !state.focus_on_message_default)
        gfx.highlight = HighlightRect{focused->x, focused->y, focused->w, focused->h};
    else
        gfx.highlight.reset();
    gfx.overlay = std::move(list);
    gfx.pointer = state.pointer ? OverlayPointer{state.pointer->x, state.pointer->y} : OverlayPointer{240, 160};
    // The request is cleared as it is served, so the cursor is hidden once per request and not on
    // every step.
    if (gfx.window_state.hide_cursor_request) {
        gfx.window_state.hide_cursor_request = false;
        SDL_ShowCursor(0);
    }
}

}  // namespace qvx
