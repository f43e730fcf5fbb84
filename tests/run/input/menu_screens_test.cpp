// Menu navigation's model of the screen and the focus, on button snapshots
// written here: which buttons can hold the focus, the screen signature, the
// shared predicates, the hit test, where the focus lands on a new screen,
// how it follows buttons, the pointer and directions, and the list drags.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "input/input_state.h"
#include "input/layout.h"
#include "input/menu_screens.h"

namespace qvx {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr auto Item = ElementKind::Item;
constexpr auto Page = ElementKind::Page;
constexpr auto Button = ElementKind::Button;

LayoutButton btn(std::string name, float x, float y, float w = 40, float h = 20, std::string root = "Menu",
                 ElementKind kind = Button, bool enabled = true) {
    return LayoutButton{std::move(name), std::move(root), x, y, w, h, enabled, kind};
}
LayoutButton off(LayoutButton b) {
    b.enabled = false;
    return b;
}
LayoutButton item(std::string name, float x, float y, float w = 100, float h = 30, std::string root = "List") {
    return btn(std::move(name), x, y, w, h, std::move(root), Item);
}

std::vector<std::string> names(const ButtonRefs& refs) {
    std::vector<std::string> out;
    for (const LayoutButton* b : refs) out.push_back(b->name + "@" + b->root);
    return out;
}
std::string name_of(const LayoutButton* b) { return b ? b->name : "none"; }
CanvasPoint centre(const LayoutButton& b) { return {b.x + b.w / 2, b.y + b.h / 2}; }

class MenuScreensTest : public ::testing::Test {
protected:
    void SetUp() override { reset_input_state(); }
    void TearDown() override { reset_input_state(); }
    std::vector<std::string> log_lines() { return input_log_copy().lines; }

    // The steps of a menu step that place the focus; answers the focused button.
    const LayoutButton* show(const std::vector<LayoutButton>& snapshot) {
        candidates = menu_candidates(snapshot);
        update_screen(state, snapshot, candidates);
        return track_focus(state, candidates);
    }
    const LayoutButton* press(int h, int v, double now, uint64_t frame = 10) {
        const LayoutButton* focused = state.focus_point ? hit_test_buttons(candidates, *state.focus_point) : nullptr;
        move_menu_focus(state, candidates, focused, h, v, now, frame);
        return state.focus_point ? hit_test_buttons(candidates, *state.focus_point) : nullptr;
    }

    InputState state;
    ButtonRefs candidates;
};

TEST(MenuCandidates, WhatCanHoldTheFocus) {
    struct Case {
        const char* what;
        std::vector<LayoutButton> snapshot;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"disabled, small and NaN sizes fail",
         {btn("A", 0, 0), off(btn("B", 0, 0)), btn("C", 0, 0, 7.9f, 20), btn("D", 0, 0, 8, 8), btn("E", 0, 0, NaN, 20),
          btn("F", 0, 0, 20, NaN)},
         {"A@Menu", "D@Menu"}},
        {"back, mode, date, help and pages are reached by their own actions",
         {btn("BtnBack", 0, 0), btn("BtnMode", 0, 0), btn("BtnDate", 0, 0), btn("BtnHelp", 0, 0),
          btn("Strip", 0, 0, 100, 20, "Menu", Page), btn("BtnOK", 0, 0), item("Row", 0, 40)},
         {"BtnOK@Menu", "Row@List"}},
        {"BtnSkip stays without a BtnNext", {btn("BtnSkip", 0, 0, 40, 20, "Movie")}, {"BtnSkip@Movie"}},
        {"beside a BtnNext only the message window's BtnSkip stays",
         {btn("BtnSkip", 0, 0, 40, 20, "Movie"), btn("BtnNext", 0, 0, 40, 20, "MesWinNor"),
          btn("BtnSkip", 0, 0, 40, 20, "MesWinNor")},
         {"BtnNext@MesWinNor", "BtnSkip@MesWinNor"}},
        {"a disabled BtnNext does not count",
         {btn("BtnSkip", 0, 0, 40, 20, "Movie"), off(btn("BtnNext", 0, 0))},
         {"BtnSkip@Movie"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THAT(names(menu_candidates(c.snapshot)), ElementsAreArray(c.want));
    }
}

TEST(MenuCandidates, SignatureCountsAListOnce) {
    const std::vector<LayoutButton> top = {item("Row1", 0, 40), btn("BtnOK", 0, 0), item("Row2", 0, 70),
                                           btn("BtnNo", 0, 0)};
    EXPECT_EQ(screen_signature(menu_candidates(top)), "BtnOK,BtnNo,#list");
    // Scrolled: other entries at other places, still the same screen.
    const std::vector<LayoutButton> scrolled = {item("Row5", 0, 10), item("Row6", 0, 40), item("Row7", 0, 70),
                                                btn("BtnOK", 0, 0), btn("BtnNo", 0, 0)};
    EXPECT_EQ(screen_signature(menu_candidates(scrolled)), "BtnOK,BtnNo,#list");
    EXPECT_EQ(screen_signature(menu_candidates({item("Row1", 0, 0)})), "#list");
    EXPECT_EQ(screen_signature({}), "");
}

TEST(MenuPredicates, ConfirmNames) {
    for (const char* name : {"BtnOK", "BtnYes", "BtnNext", "BtnStart", "BtnSelect", "ActBtn_Get", "BtnContinue"})
        EXPECT_TRUE(is_confirm_button(name)) << name;
    for (const char* name : {"BtnOk", "btnOK", "BtnNo", "BtnOK ", "", "ActBtn_get"})
        EXPECT_FALSE(is_confirm_button(name)) << name;
}

TEST(MenuPredicates, MessageDefaultBackAndMainMenu) {
    struct Case {
        const char* what;
        std::vector<LayoutButton> snapshot;
        std::vector<std::string> defaults;  // the buttons is_message_default holds for
        std::string back;
        bool main_menu;
        std::vector<std::string> window;  // message_window_buttons
    };
    const Case cases[] = {
        {"a lone item-window button is the default",
         {btn("ActBtn_Use", 0, 0, 40, 20, "MesWinItm")},
         {"ActBtn_Use"},
         "ActBtn_Use",
         false,
         {"ActBtn_Use@MesWinItm"}},
        {"ActBtn_Get beside another; the other is back",
         {btn("ActBtn_Get", 0, 0, 40, 20, "MesWinItm"), btn("ActBtn_No", 0, 30, 40, 20, "MesWinItm"),
          off(btn("ActBtn_X", 0, 60, 40, 20, "MesWinItm"))},
         {"ActBtn_Get"},
         "ActBtn_No",
         false,
         {"ActBtn_Get@MesWinItm", "ActBtn_No@MesWinItm"}},
        {"two item-window buttons without ActBtn_Get: no default",
         {btn("ActBtn_A", 0, 0, 40, 20, "MesWinItm"), btn("ActBtn_B", 0, 30, 40, 20, "MesWinItm")},
         {},
         "ActBtn_A",
         false,
         {"ActBtn_A@MesWinItm", "ActBtn_B@MesWinItm"}},
        {"the message window's next and skip",
         {btn("BtnSkip", 0, 0, 40, 20, "MesWinNor"), btn("BtnNext", 0, 30, 40, 20, "MesWinNor"),
          btn("BtnOK", 0, 60, 40, 20, "MesWinNor")},
         {"BtnNext"},
         "BtnSkip",
         false,
         {"BtnSkip@MesWinNor", "BtnNext@MesWinNor"}},
        {"BtnNext under any root is a default; a disabled one is not",
         {btn("BtnNext", 0, 0, 40, 20, "Story"), off(btn("BtnNext", 0, 30, 40, 20, "MesWinNor"))},
         {"BtnNext"},
         "none",
         false,
         {}},
        {"each back rule scans the whole snapshot first",
         {btn("BtnSkip", 0, 0), btn("ActBtn_No", 0, 0, 40, 20, "MesWinItm"), off(btn("BtnBack", 0, 0)),
          btn("BtnNo", 0, 0)},
         {"ActBtn_No"},
         "BtnNo",
         false,
         {"ActBtn_No@MesWinItm"}},
        {"back before no", {btn("BtnNo", 0, 0), btn("BtnBack", 0, 0)}, {}, "BtnBack", false, {}},
        {"the main menu, its buttons enabled or not",
         {off(btn("BtnContinue", 0, 0)), btn("BtnOption", 0, 0), off(btn("BtnCoinShoot", 0, 0)),
          off(btn("BtnNo", 0, 0))},
         {},
         "none",
         true,
         {}},
        {"a question over the main menu",
         {btn("BtnStart", 0, 0), btn("BtnOption", 0, 0), btn("BtnCoinShoot", 0, 0), btn("BtnNo", 0, 0),
          btn("BtnYes", 0, 0)},
         {},
         "BtnNo",
         false,
         {}},
        {"no coin-shoot button: not the main menu",
         {btn("BtnStart", 0, 0), btn("BtnOption", 0, 0)},
         {},
         "none",
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> defaults;
        for (const LayoutButton& b : c.snapshot)
            if (is_message_default(c.snapshot, b)) defaults.push_back(b.name);
        EXPECT_THAT(defaults, ElementsAreArray(c.defaults));
        EXPECT_EQ(name_of(find_back_button(c.snapshot)), c.back);
        EXPECT_EQ(is_main_menu(c.snapshot), c.main_menu);
        EXPECT_THAT(names(message_window_buttons(c.snapshot)), ElementsAreArray(c.window));
    }
}

TEST(MenuHitTest, InsideLoneNearestAndTies) {
    const std::vector<LayoutButton> two = {btn("A", 0, 0, 40, 20), btn("B", 100, 0, 40, 20)};
    const std::vector<LayoutButton> with_nan = {btn("N", 0, 0, NaN, 20), btn("A", 200, 0, 40, 20)};
    const std::vector<LayoutButton> lone = {btn("Only", 0, 0, 10, 10)};
    struct Case {
        const std::vector<LayoutButton>* snapshot;
        CanvasPoint p;
        const char* want;
    };
    const Case cases[] = {
        {&two, {0, 0}, "A"},           // top-left corner inside
        {&two, {40, 10}, "A"},         // right edge outside: nearer A's centre (20) than B's (120)
        {&two, {100, 19.9f}, "B"},
        {&two, {70, 10}, "A"},         // equal distances: the earlier
        {&two, {71, 500}, "B"},
        {&two, {NaN, 10}, "A"},        // nothing is nearer than anything: the first
        {&with_nan, {5, 5}, "A"},      // a NaN centre never beats a real one
        {&lone, {1000, -1000}, "Only"},
        {&lone, {NaN, NaN}, "Only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("({}, {})", c.p.x, c.p.y));
        ButtonRefs refs;
        for (const LayoutButton& b : *c.snapshot) refs.push_back(&b);
        EXPECT_EQ(name_of(hit_test_buttons(refs, c.p)), c.want);
    }
    EXPECT_EQ(hit_test_buttons({}, {0, 0}), nullptr);
}

TEST_F(MenuScreensTest, NewScreenChoices) {
    // The first screen: the first confirm button.
    const std::vector<LayoutButton> menu = {btn("BtnA", 100, 50), btn("BtnStart", 100, 100), btn("BtnB", 100, 150)};
    EXPECT_EQ(name_of(show(menu)), "BtnStart");
    EXPECT_EQ(state.screen_signature, "BtnA,BtnStart,BtnB");
    EXPECT_EQ(state.focused_name, "BtnStart");
    EXPECT_FALSE(state.focus_on_message_default);

    // A pop-up over it: the confirm button of the new ones, though BtnNo is above.
    const std::vector<LayoutButton> question = {btn("BtnA", 100, 50), btn("BtnStart", 100, 100),
                                                btn("BtnB", 100, 150), btn("BtnYes", 200, 120),
                                                btn("BtnNo", 200, 80)};
    EXPECT_EQ(name_of(show(question)), "BtnYes");

    // New buttons without a confirm one: the first in reading order.
    const std::vector<LayoutButton> extra = {btn("BtnA", 100, 50), btn("BtnStart", 100, 100), btn("BtnB", 100, 150),
                                             btn("BtnZ", 300, 60), btn("BtnW", 200, 60)};
    show(menu);
    EXPECT_EQ(name_of(show(extra)), "BtnW");

    // An all-new screen has no appeared choice: the focus keeps its place
    // when a button sits there, else takes the default.
    state.focus_point = centre(extra[4]);
    const std::vector<LayoutButton> same_place = {btn("BtnC", 200, 60), btn("BtnOK", 300, 200)};
    EXPECT_EQ(name_of(show(same_place)), "BtnC");
    const std::vector<LayoutButton> moved = {btn("BtnD", 202, 60), btn("BtnYes", 300, 200)};
    EXPECT_EQ(name_of(show(moved)), "BtnYes");  // moved by 2: not the same place

    // An unchanged signature places nothing.
    state.focus_point = CanvasPoint{1, 1};
    state.focused_name.reset();
    show(moved);
    EXPECT_EQ(state.focus_point, (CanvasPoint{1, 1}));

    // After a mode switch (empty signature) nothing counts as appeared.
    state.screen_signature.clear();
    state.focus_point = centre(moved[0]);
    state.focused_name.reset();
    EXPECT_EQ(name_of(show({btn("BtnD", 202, 60), btn("BtnYes", 300, 200), btn("BtnNew", 0, 0)})), "BtnD");

    // No candidates: no focus.
    show({off(btn("BtnOK", 0, 0))});
    EXPECT_EQ(state.focus_point, std::nullopt);
    EXPECT_EQ(state.focused_name, std::nullopt);
}

TEST_F(MenuScreensTest, MessageDefaultWinsAndHidesUntilTheFirstDirection) {
    show({btn("BtnA", 100, 50), btn("BtnStart", 100, 100)});
    // A lone item-window button that is not ActBtn_Get, below the appeared BtnYes.
    const std::vector<LayoutButton> window = {btn("BtnA", 100, 50), btn("BtnStart", 100, 100),
                                              btn("BtnYes", 200, 10), btn("ActBtn_Use", 200, 250, 40, 20, "MesWinItm")};
    EXPECT_EQ(name_of(show(window)), "ActBtn_Use");
    EXPECT_TRUE(state.focus_on_message_default);
    const CanvasPoint at = *state.focus_point;
    // The first direction only shows the focus where it is.
    EXPECT_EQ(name_of(press(0, -1, 1.0)), "ActBtn_Use");
    EXPECT_EQ(state.focus_point, at);
    EXPECT_FALSE(state.focus_on_message_default);
    EXPECT_EQ(state.focused_name, std::nullopt);
    EXPECT_EQ(name_of(press(0, 0, 1.1)), "ActBtn_Use");
    EXPECT_EQ(name_of(press(0, -1, 1.2)), "BtnYes");
}

TEST_F(MenuScreensTest, AListPlaceIsKeptAcrossASubScreen) {
    const std::vector<LayoutButton> list = {btn("BtnBack", 0, 0), item("Row1", 100, 40), item("Row2", 100, 70),
                                            item("Row3", 100, 100)};
    EXPECT_EQ(name_of(show(list)), "Row1");  // the first Item is the default
    EXPECT_EQ(state.focused_name, std::nullopt);
    // The overlay stores the focused Item's centre.
    state.focus_point = centre(list[3]);
    state.list_point = centre(list[3]);
    const std::vector<LayoutButton> sub = {btn("BtnYes", 100, 100), btn("BtnNo", 100, 150)};
    EXPECT_EQ(name_of(show(sub)), "BtnYes");
    EXPECT_EQ(state.list_return_point, centre(list[3]));
    state.list_point.reset();
    EXPECT_EQ(name_of(show(list)), "Row3");
    EXPECT_EQ(state.list_return_point, std::nullopt);

    // A saved place nearest a button that is no Item is dropped.
    const std::vector<LayoutButton> with_ok = {btn("BtnOK", 0, 0), item("Row1", 100, 40), item("Row2", 100, 70),
                                               item("Row3", 100, 100)};
    state.list_return_point = CanvasPoint{5, 5};
    state.focus_point.reset();
    EXPECT_EQ(name_of(show(with_ok)), "Row1");
    EXPECT_EQ(state.list_return_point, std::nullopt);
}

TEST_F(MenuScreensTest, FocusFollowsItsButtonAndThePointer) {
    std::vector<LayoutButton> menu = {btn("BtnA", 100, 50), btn("BtnOK", 100, 100)};
    EXPECT_EQ(name_of(show(menu)), "BtnOK");
    menu[1].y = 130;  // slides down
    show(menu);
    EXPECT_EQ(state.focus_point, centre(menu[1]));

    state.pointer_moved = CanvasPoint{300, 300};  // outside every candidate
    EXPECT_EQ(name_of(show(menu)), "BtnOK");
    EXPECT_EQ(state.pointer_moved, std::nullopt);
    EXPECT_EQ(state.focused_name, "BtnOK");

    state.focus_on_message_default = true;
    state.pointer_moved = CanvasPoint{100, 50};
    EXPECT_EQ(name_of(show(menu)), "BtnA");
    EXPECT_EQ(state.focus_point, centre(menu[0]));
    EXPECT_EQ(state.focused_name, std::nullopt);
    EXPECT_FALSE(state.focus_on_message_default);
    EXPECT_EQ(state.pointer_moved, std::nullopt);
}

TEST_F(MenuScreensTest, DirectionSearch) {
    //        U
    //  L  C  R1  R2
    //     D     Far(down-right)
    const std::vector<LayoutButton> grid = {
        btn("C", 100, 100),  btn("R1", 200, 100), btn("R2", 300, 100), btn("L", 0, 100),
        btn("U", 100, 0),    btn("D", 100, 200),  btn("Far", 400, 200), btn("Near", 100.5f, 100.5f, 40, 20),
    };
    struct Case {
        const char* from;
        int h, v;
        const char* want;
    };
    const Case cases[] = {
        {"C", 1, 0, "R1"},  {"C", -1, 0, "L"}, {"C", 0, -1, "U"}, {"C", 0, 1, "D"},  // Near is within 1: never
        {"R1", 1, 0, "R2"},
        {"R2", 1, 0, "Far"},  // 100 along and 100 across scores 300
        {"D", 1, -1, "R1"},   // diagonal up-right
        {"D", 1, 0, "R1"},    // R1 and Far both score 300: the earlier
        {"U", -1, 0, "L"},
        {"Far", 1, 0, "Far"},  // nothing further: stays
        {"L", -1, 0, "L"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} by ({}, {})", c.from, c.h, c.v));
        candidates = menu_candidates(grid);
        for (const LayoutButton& b : grid)
            if (b.name == c.from) state.focus_point = centre(b);
        state.repeat_direction[0] = state.repeat_direction[1] = 0;
        EXPECT_EQ(name_of(press(c.h, c.v, 0)), c.want);
    }

    // Without a focus the first candidate takes it; off-centre focus goes back on its button.
    state = InputState{};
    EXPECT_EQ(name_of(press(1, 0, 0)), "C");
    EXPECT_EQ(state.focus_point, centre(grid[0]));
    state.focus_point = CanvasPoint{5, 111};
    state.repeat_direction[0] = 0;
    EXPECT_EQ(name_of(press(-1, 0, 0)), "L");
    EXPECT_EQ(state.focus_point, centre(grid[3]));
}

TEST_F(MenuScreensTest, HeldDirectionRepeats) {
    std::vector<LayoutButton> row;
    for (int i = 0; i < 12; ++i) row.push_back(btn(fmt::format("B{}", i), 40.0f * i, 100, 30, 20));
    candidates = menu_candidates(row);
    EXPECT_EQ(name_of(press(1, 0, 0)), "B0");  // no focus yet: the first candidate takes it
    struct Step {
        int h;
        double now;
        const char* want;
    };
    const Step steps[] = {
        {1, 0.399, "B0"}, {1, 0.401, "B1"},  // 0.4 s after the first move
        {1, 0.550, "B1"}, {1, 0.552, "B2"},  // then every 0.15 s
        {1, 0.703, "B3"},
        {0, 0.71, "B3"},                     // released
        {1, 0.72, "B4"},                     // pressed again: at once
        {1, 0.80, "B4"},  {-1, 0.81, "B3"},  // a change of direction moves at once
        {-1, 1.20, "B3"}, {-1, 1.211, "B2"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(fmt::format("h {} at {}", s.h, s.now));
        EXPECT_EQ(name_of(press(s.h, 0, s.now)), s.want);
    }
}

TEST_F(MenuScreensTest, ScrollAtTheLastItem) {
    // The list frame is the tallest Item of the root; on equal heights the later.
    // Nothing lies below Row2.
    const std::vector<LayoutButton> alone = {item("Frame1", 100, 40, 200, 120), item("Row1", 100, 40),
                                             item("Row2", 100, 300), item("Frame2", 110, 40, 200, 120),
                                             item("Other", 350, 40, 100, 300, "Side")};
    candidates = menu_candidates(alone);
    state.focus_point = centre(alone[2]);
    const LayoutButton* focused = hit_test_buttons(candidates, *state.focus_point);
    ASSERT_EQ(name_of(focused), "Row2");
    move_menu_focus(state, candidates, focused, 0, 1, 0, 50);
    EXPECT_EQ(state.focus_point, centre(alone[2]));
    EXPECT_THAT(log_lines(), ElementsAre("menu: scroll down (Row2 at the edge), frame 50"));
    // Frame2's centre (210, 100), dragged up by its height 120.
    std::vector<GestureStep> want = {{50, 0, 210, 100}};
    for (int k = 1; k <= 10; ++k) want.push_back({50u + k, 1, 210, 100 - 12.0f * k});
    want.push_back({64, 1, 210, -20});
    want.push_back({66, 3, 210, -20});
    ASSERT_EQ(state.gesture_queue.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(state.gesture_queue[i].frame, want[i].frame) << i;
        EXPECT_EQ(state.gesture_queue[i].phase, want[i].phase) << i;
        EXPECT_FLOAT_EQ(state.gesture_queue[i].x, want[i].x) << i;
        EXPECT_NEAR(state.gesture_queue[i].y, want[i].y, 1e-4) << i;
    }

    // The repeat while the drag is in flight logs again but queues nothing.
    move_menu_focus(state, candidates, focused, 0, 1, 0.4, 51);
    EXPECT_EQ(log_lines().size(), 2u);
    EXPECT_EQ(log_lines().back(), "menu: scroll down (Row2 at the edge), frame 51");
    EXPECT_EQ(state.gesture_queue.size(), want.size());

    // Up from the top entry drags down by the list's height once the queue is empty.
    const std::vector<LayoutButton> top = {item("Top", 100, 40), item("Box", 90, 30, 220, 200)};
    const ButtonRefs top_candidates = menu_candidates(top);
    state.gesture_queue.clear();
    state.focus_point = centre(top[0]);
    move_menu_focus(state, top_candidates, top_candidates[0], 0, -1, 1.0, 60);
    EXPECT_EQ(log_lines().back(), "menu: scroll up (Top at the edge), frame 60");
    EXPECT_EQ(state.focus_point, centre(top[0]));
    ASSERT_EQ(state.gesture_queue.size(), 13u);
    EXPECT_EQ(state.gesture_queue.front().y, 130);
    EXPECT_FLOAT_EQ(state.gesture_queue.back().y, 330);

    // Left or right at an Item never scrolls: another button or back on the centre.
    state.gesture_queue.clear();
    const size_t lines = log_lines().size();
    state.focus_point = CanvasPoint{centre(alone[2]).x, centre(alone[2]).y + 3};
    move_menu_focus(state, candidates, hit_test_buttons(candidates, *state.focus_point), -1, 0, 2.0, 70);
    EXPECT_EQ(state.focus_point, centre(alone[2]));
    EXPECT_THAT(state.gesture_queue, IsEmpty());
    EXPECT_EQ(log_lines().size(), lines);
}

TEST_F(MenuScreensTest, ScrollAtTheEdgeEvenWhenTheDefaultFlagIsEaten) {
    const std::vector<LayoutButton> list = {item("Row1", 100, 40)};
    candidates = menu_candidates(list);
    state.focus_point = centre(list[0]);
    state.focus_on_message_default = true;
    move_menu_focus(state, candidates, candidates[0], 0, 1, 0, 5);
    EXPECT_FALSE(state.focus_on_message_default);
    EXPECT_EQ(state.gesture_queue.size(), 13u);
}

TEST_F(MenuScreensTest, WheelWaitsForTheQueueAndDragsTheList) {
    const std::vector<LayoutButton> screen = {btn("BtnOK", 0, 0), item("Row1", 100, 40), item("Row2", 100, 70),
                                              item("Frame", 100, 40, 200, 100), item("Side", 350, 40, 100, 50, "Side")};
    candidates = menu_candidates(screen);

    // A tap still in flight: the steps wait.
    state.wheel_steps = 2;
    state.gesture_queue = {{9, 3, 240, 200}};
    wheel_scroll(state, candidates, 8);
    EXPECT_EQ(state.wheel_steps, 2);
    EXPECT_EQ(state.gesture_queue.size(), 1u);
    EXPECT_THAT(log_lines(), IsEmpty());

    state.gesture_queue.clear();
    wheel_scroll(state, candidates, 10);
    EXPECT_EQ(state.wheel_steps, 0);
    EXPECT_THAT(log_lines(), ElementsAre("menu: wheel scroll up (List), frame 10"));
    // 2 steps up: the finger goes down 1.2 list heights (120) from (200, 90).
    const std::vector<GestureStep> up = {
        {10, 0, 200, 90}, {11, 1, 200, 130}, {12, 1, 200, 170}, {13, 1, 200, 210}, {13, 3, 200, 210}};
    ASSERT_EQ(state.gesture_queue.size(), up.size());
    for (size_t i = 0; i < up.size(); ++i) {
        EXPECT_EQ(state.gesture_queue[i].frame, up[i].frame) << i;
        EXPECT_EQ(state.gesture_queue[i].phase, up[i].phase) << i;
        EXPECT_NEAR(state.gesture_queue[i].y, up[i].y, 1e-3) << i;
    }

    // The pointer over another list picks it; down drags up.
    state.gesture_queue.clear();
    state.pointer = CanvasPoint{360, 50};
    state.wheel_steps = -1;
    wheel_scroll(state, candidates, 20);
    EXPECT_EQ(log_lines().back(), "menu: wheel scroll down (Side), frame 20");
    ASSERT_EQ(state.gesture_queue.size(), 5u);
    EXPECT_NEAR(state.gesture_queue.back().y, 65 - 30, 1e-3);

    // The focused Item's list when the pointer is off every Item.
    state.gesture_queue.clear();
    state.pointer = CanvasPoint{0, 300};
    state.focus_point = CanvasPoint{400, 60};
    state.wheel_steps = 1;
    wheel_scroll(state, candidates, 30);
    EXPECT_EQ(log_lines().back(), "menu: wheel scroll up (Side), frame 30");

    // No Items: the steps are dropped.
    state.gesture_queue = {{99, 0, 1, 1}};
    ButtonRefs none = menu_candidates({btn("BtnOK", 0, 0)});
    state.wheel_steps = 3;
    wheel_scroll(state, none, 40);
    EXPECT_EQ(state.wheel_steps, 0);
    EXPECT_EQ(state.gesture_queue.size(), 1u);
}

}  // namespace
}  // namespace qvx
