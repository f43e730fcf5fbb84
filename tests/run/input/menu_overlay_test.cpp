// The menu overlay: the hints a screen offers, the command list laid over
// menus (bar, message-window glyphs, the title prompt and credit line, the
// notices) and what is handed to the window: the list, the focus highlight,
// the menu pointer, list_point and the one cursor hide. The title prompt
// and the bar's keep-clear rectangle go through the layout reader on pane
// trees in guest memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest_panes.h"
#include "overlay_list.h"
#include "host/machine.h"
#include "input/hint_bar.h"
#include "input/input_state.h"
#include "input/layout.h"
#include "input/menu_overlay.h"
#include "input/menu_screens.h"
#include "render/notice.h"
#include "render/window.h"

namespace qvx {
namespace {

using ::testing::ElementsAreArray;
using overlay_test::same_commands;
using HA = HintAction;

// Gives hand-made button snapshots to the overlay code and compares what it produces with lists
// put together from the same drawing helpers. Menu candidates are picked from a snapshot first;
// then the hint actions are worked out, or the whole overlay is built into the machine's window
// state. The title prompt and the bar's keep-clear area depend on frames, so those tests also draw
// pane trees through the layout reader. Reader, notices and input state outlive a single test and
// are reset on both sides of it.
LayoutButton btn(std::string name, float x, float y, float w = 40, float h = 20, std::string root = "Menu",
                 ElementKind kind = ElementKind::Button, bool enabled = true) {
    return LayoutButton{std::move(name), std::move(root), x, y, w, h, enabled, kind};
}
LayoutButton off(LayoutButton b) {
    // Works on its own copy, so a btn() call can be wrapped in place inside a table.
    b.enabled = false;
    return b;
}
const LayoutButton* named(const std::vector<LayoutButton>& snapshot, std::string_view name) {
    // Returns the address of the element inside the snapshot, not a copy, so the vector must
    // outlive the result and must not grow meanwhile. A name that is not there gives null, which
    // the overlay code takes as no focus.
    for (const LayoutButton& b : snapshot)
        if (b.name == name) return &b;
    return nullptr;
}

std::vector<OverlayCommand> joined(std::initializer_list<std::vector<OverlayCommand>> parts) {
    std::vector<OverlayCommand> all;
    // Keeps the order of the parts, which is the order in which the overlay is drawn: what comes
    // later lies on top.
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The credit line as it must be drawn: eight black copies around the light one.
std::vector<OverlayCommand> credit_line() {
    std::vector<OverlayCommand> list;
    // The copies lie 0.6 away from (240, 295.75): four straight along the axes, such as 240 - 0.6
    // = 239.4, and four on the diagonals, where each axis gets 0.6 times 0.707, about 0.42, giving
    // 239.58 and 295.33.
    const float at[8][2] = {{239.4f, 295.75f},  {240.6f, 295.75f},  {240, 295.15f},     {240, 296.35f},
                            {239.58f, 295.33f}, {240.42f, 295.33f}, {239.58f, 296.17f}, {240.42f, 296.17f}};
    for (const auto& p : at) list.push_back(SystemText{"Virede by Tovrin", p[0], p[1], {0, 0, 0, 1}, 8, 0.5f, 0});
    // The light text comes last, or the black copies would cover it.
    list.push_back(SystemText{"Virede by Tovrin", 240, 295.75f, {0.97f, 0.97f, 0.97f, 1}, 8, 0.5f, 0});
    return list;
}

TEST(MenuHints, WhatEachScreenOffers) {
    struct Case {
        const char* what;
        std::vector<LayoutButton> snapshot;
        // Null stands for no focus, and then neither Select nor Next is offered.
        const char* focused;
        // The order counts: hints come in an order of their own, not that of the buttons. The item
        // screen lists Throw, Comb, Equip and Back, but Back is wanted first and Discard last.
        std::vector<HintAction> want;
    };
    // A disabled button gives no hint, and a disabled strip does not hide the mode hint. The
    // exception is the main menu, which is still recognised with BtnCoinShoot disabled and then
    // offers Quit even though BtnBack is there. Focus on BtnNext turns Select into Next.
    const Case cases[] = {
        {"the main menu quits",
         {btn("BtnStart", 0, 0), btn("BtnOption", 0, 40), off(btn("BtnCoinShoot", 0, 80)), btn("BtnBack", 0, 120)},
         "BtnStart",
         {HA::Select, HA::Quit}},
        {"a question over it goes back",
         {btn("BtnStart", 0, 0), btn("BtnOption", 0, 40), btn("BtnCoinShoot", 0, 80), btn("BtnNo", 100, 100),
          btn("BtnYes", 200, 100)},
         "BtnYes",
         {HA::Select, HA::Back}},
        {"a skip button", {btn("BtnSkip", 0, 0, 40, 20, "Movie")}, "BtnSkip", {HA::Select, HA::Skip}},
        {"next on BtnNext; help and OK",
         {btn("BtnNext", 0, 0, 40, 20, "Story"), btn("BtnHelp", 0, 40), btn("BtnOK", 0, 80), off(btn("BtnBack", 0, 0))},
         "BtnNext",
         {HA::Next, HA::Help, HA::Ok}},
        {"the item screen's rows in their order",
         {btn("BtnThrow", 0, 0), btn("BtnComb", 0, 40), off(btn("BtnUse", 0, 80)), btn("BtnEquip", 0, 120),
          btn("BtnBack", 0, 160)},
         "BtnThrow",
         {HA::Select, HA::Back, HA::Equip, HA::Combine, HA::Discard}},
        {"a page strip hides the mode hint",
         {btn("BtnMode", 0, 0), btn("Strip", 0, 40, 200, 20, "Menu", ElementKind::Page), btn("BtnA", 0, 80)},
         "BtnA",
         {HA::Select, HA::Page}},
        {"mode without a strip", {btn("BtnMode", 0, 0), off(btn("Strip", 0, 40, 200, 20, "Menu", ElementKind::Page))},
         nullptr,
         {HA::Mode}},
        {"no candidates, nothing to select", {off(btn("BtnOK", 0, 0))}, nullptr, {}},
        {"an open message window takes the bar's place",
         {btn("BtnNext", 300, 250, 50, 20, "MesWinNor"), btn("BtnSkip", 360, 250, 50, 20, "MesWinNor"),
          btn("BtnHelp", 0, 0), btn("BtnBack", 0, 40)},
         "BtnNext",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Candidates and focus both refer to elements of this one snapshot, so they have to come
        // from the same vector.
        const ButtonRefs candidates = menu_candidates(c.snapshot);
        const LayoutButton* focused = c.focused ? named(c.snapshot, c.focused) : nullptr;
        EXPECT_THAT(menu_hint_actions(c.snapshot, candidates, focused), ElementsAreArray(c.want));
    }
}

class MenuOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine.mem = platform::reserve_guest_memory();
        ASSERT_NE(machine.mem, nullptr);
        // The panes are written into guest memory, so they can be made only once it has been
        // reserved.
        panes.emplace(machine.mem);
        // Drawing a pane takes no machine argument; the published one is what ties the reader to
        // this test's memory.
        publish_machine(&machine);
        reset_layout_reader();
        reset_notices();
        reset_input_state();
        layout_test::set_frame(machine, 1);
        // The scheme panel has faded in long ago and stands still.
        build_notice_overlay(run_clock_seconds(machine) - 100, false);
    }
    void TearDown() override {
        reset_layout_reader();
        reset_notices();
        reset_input_state();
        // The machine is a member and dies with the fixture, so the published pointer must not be
        // left behind.
        publish_machine(nullptr);
    }

    // The layout reader sees the title with its touch prompt in `frame`.
    void show_title(uint64_t frame, uint32_t alpha) {
        // The prompt's rectangle has its middle at (100 + 40, 250 + 10) = (140, 260), which is
        // where the hint text is expected.
        const uint32_t title = panes->lay(
            {.name = "Title",
             .children = {{.name = "2d_title_oxlo"},
                          {.name = "ImgTouch", .x = 100, .y = 250, .w = 80, .h = 20, .alpha = alpha}}});
        layout_test::set_frame(machine, frame);
        // Only what is drawn is seen, so the prompt counts as shown in this frame and has to be
        // drawn again to stay.
        layout_test::enter_pane_draw(title);
    }
    void build(const std::vector<LayoutButton>& snapshot, const LayoutButton* focused, uint64_t frame) {
        build_menu_overlay(machine, state, snapshot, menu_candidates(snapshot), focused, frame);
    }

    Machine machine;
    std::optional<layout_test::GuestPanes> panes;
    InputState state;
};

TEST_F(MenuOverlayTest, TitleScreenList) {
    const std::vector<LayoutButton> title = {btn("BtnStart", 180, 200, 120, 30, "Title"),
                                             btn("BtnOption", 180, 240, 120, 30, "Title"),
                                             off(btn("BtnCoinShoot", 180, 280, 120, 30, "Title"))};
    // Set one second back so that the notice is past its fade-in: the expected list is built a
    // moment after the real one, and a fade in progress could differ between the two.
    post_notice("Control scheme changed.", run_clock_seconds(machine) - 1);  // shown in full
    // Alpha is out of 255 here: 153 / 255 = 0.6, the value the text must carry.
    show_title(10, 153);  // alpha 0.6
    build(title, &title[0], 10);
    const std::vector<OverlayCommand> notices = build_notice_overlay(machine);
    // With no notices the comparison below would pass even if the overlay left them out.
    ASSERT_FALSE(notices.empty());
    const std::vector<OverlayCommand> want =
        joined({hint_bar(false, std::vector{HA::Select, HA::Quit}),
                centred_hint_text("Press any key", 140, 260, 54, 0.6f), credit_line(), notices});
    // Compared with a tolerance because alpha and positions are worked out in floating point.
    EXPECT_TRUE(same_commands(machine.gfx->overlay, want, 1e-3f));

    // The frame after still shows the prompt; the one after that does not.
    build(title, &title[0], 11);
    EXPECT_EQ(machine.gfx->overlay.size(), want.size());
    // The prompt was last drawn in frame 10, so in frame 12 it has lapsed, and the credit line
    // goes with it; the bar and the notices do not depend on it.
    build(title, &title[0], 12);
    EXPECT_TRUE(same_commands(machine.gfx->overlay,
                              joined({hint_bar(false, std::vector{HA::Select, HA::Quit}), build_notice_overlay(machine)}),
                              1e-3f));
}

TEST_F(MenuOverlayTest, MessageWindowGlyphsInBothSchemes) {
    // BtnBack would bring up a hint bar on a plain screen; here it shows that an open message
    // window keeps the bar away.
    const std::vector<LayoutButton> window = {btn("BtnNext", 300, 250, 50, 20, "MesWinNor"),
                                              btn("BtnSkip", 360, 250, 50, 20, "MesWinNor"),
                                              btn("BtnBack", 0, 0)};
    for (bool controller : {false, true}) {
        SCOPED_TRACE(controller ? "controller" : "keyboard");
        state.controller_hints = controller;
        build(window, &window[0], 5);
        // The glyphs are centred under their buttons: 300 + 25 = 325 and 360 + 25 = 385, one unit
        // below the bottom edge at 250 + 20 = 270.
        const std::vector<OverlayCommand> want =
            joined({hint_glyph(controller, "E", {GlyphKind::Letter, "A"}, 325, 271, 13),
                    hint_glyph(controller, "Esc", {GlyphKind::Letter, "B"}, 385, 271, 13), build_notice_overlay(machine)});
        EXPECT_TRUE(same_commands(machine.gfx->overlay, want, 1e-3f));
    }
}

TEST_F(MenuOverlayTest, HighlightListPointAndPointer) {
    // One button of each sort that matters: BtnNext for the message default, a plain button, and a
    // list row, the only one with a list point.
    const std::vector<LayoutButton> screen = {btn("BtnNext", 300, 250, 50, 20, "Story"), btn("BtnA", 10, 20),
                                              btn("Row", 100, 40, 200, 30, "List", ElementKind::Item)};
    struct Case {
        const char* focused;
        bool on_message_default;
        std::optional<HighlightRect> highlight;
        std::optional<CanvasPoint> list_point;
    };
    // The row's list point is its middle, (100 + 100, 40 + 15) = (200, 55). The first two cases
    // differ only in the flag, so it alone hides the highlight.
    const Case cases[] = {
        {"BtnNext", true, std::nullopt, std::nullopt},  // hidden until the first direction
        {"BtnNext", false, HighlightRect{300, 250, 50, 20}, std::nullopt},
        {"BtnA", false, HighlightRect{10, 20, 40, 20}, std::nullopt},
        {"Row", false, HighlightRect{100, 40, 200, 30}, CanvasPoint{200, 55}},
        {nullptr, false, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focused ? c.focused : "none");
        // Both outputs start with values no case expects, so a build that merely left them alone
        // would fail where they should be cleared.
        machine.gfx->highlight = HighlightRect{1, 1, 1, 1};
        state.list_point = CanvasPoint{9, 9};
        state.focus_on_message_default = c.on_message_default;
        build(screen, c.focused ? named(screen, c.focused) : nullptr, 3);
        // An assert, because the lines below read through the highlight and it must not be empty
        // there.
        ASSERT_EQ(machine.gfx->highlight.has_value(), c.highlight.has_value());
        if (c.highlight) {
            EXPECT_EQ(machine.gfx->highlight->x, c.highlight->x);
            EXPECT_EQ(machine.gfx->highlight->y, c.highlight->y);
            EXPECT_EQ(machine.gfx->highlight->w, c.highlight->w);
            EXPECT_EQ(machine.gfx->highlight->h, c.highlight->h);
        }
        EXPECT_EQ(state.list_point, c.list_point);
    }

    // The pointer, or the canvas centre while none was seen.
    ASSERT_TRUE(machine.gfx->pointer);
    // Half of the 480 by 320 canvas.
    EXPECT_EQ(machine.gfx->pointer->x, 240);
    EXPECT_EQ(machine.gfx->pointer->y, 160);
    state.pointer = CanvasPoint{12, 34};
    build(screen, nullptr, 3);
    EXPECT_EQ(machine.gfx->pointer->x, 12);
    EXPECT_EQ(machine.gfx->pointer->y, 34);
    // Drawing the menu pointer alone must not ask for the system cursor to be hidden.
    EXPECT_FALSE(machine.gfx->window_state.hide_cursor_request);

    // Without a window nothing is handed over.
    machine.gfx.reset();
    // The marker has to survive: BtnA is no list row, so a build that went ahead would have
    // cleared the point.
    state.list_point = CanvasPoint{9, 9};
    build(screen, named(screen, "BtnA"), 3);
    EXPECT_EQ(state.list_point, (CanvasPoint{9, 9}));
}

TEST_F(MenuOverlayTest, TheBarKeepsTheGameButtonsClear) {
    using namespace pane_field;
    const uint32_t menu = panes->lay(
        {.name = "Menu", .children = {{.name = "BtnLow", .kind = ElementKind::Button, .x = 10, .y = 290, .w = 40, .h = 20}}});
    // The address of the pane in guest memory, through which its position is reset and read back.
    const uint32_t low = (*panes)["BtnLow"];
    auto lowered_y = [&](const std::vector<LayoutButton>& snapshot, uint64_t frame) {
        build(snapshot, nullptr, frame);
        // The reader writes the moved position into the pane itself, so it is put back to 290
        // before every draw; otherwise the second call would start from the result of the first.
        panes->set(low, kRectY, 290);
        // The area set by a build takes effect on the panes drawn in the following frame, hence
        // frame + 1.
        layout_test::set_frame(machine, frame + 1);
        layout_test::enter_pane_draw(menu);
        return panes->word(low, kRectY);
    };
    // BtnBack gives the bar a hint to show, so BtnLow, which reaches from 290 to 310 near the
    // canvas bottom at 320, has to move up to a smaller y. The snapshot and the drawn tree are
    // separate here: the first decides on the bar, the second is what gets moved.
    EXPECT_LT(lowered_y({btn("BtnA", 0, 0), btn("BtnBack", 0, 40)}, 2), 290);
    // A message window shows no bar: nothing to keep clear.
    EXPECT_EQ(lowered_y({btn("BtnNext", 300, 250, 50, 20, "MesWinNor")}, 4), 290);
}

}  // namespace
}  // namespace qvx
