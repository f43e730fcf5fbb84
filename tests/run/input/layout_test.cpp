// The layout reader on pane trees laid into guest memory: the button list of
// the last frame, the pane moves and hides it makes, its readers and logs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <fmt/format.h>

#include "guest_panes.h"
#include "test_support.h"
#include "host/hooks.h"
#include "input/layout.h"
#include "input/panes.h"

namespace layout_test {
namespace {

using namespace qvx::pane_field;
using ::testing::ElementsAre;
using qvx::ElementKind;
using qvx::LayoutButton;

// Short names for the kinds, so that the pane trees below stay readable.
constexpr auto Button = ElementKind::Button;
constexpr auto Action = ElementKind::Action;
constexpr auto Slider = ElementKind::Slider;
constexpr auto Item = ElementKind::Item;
constexpr auto Page = ElementKind::Page;

// Gives each test its own guest memory, a published machine and a reader without history. The
// reader keeps its state outside the machine, so it is reset before and after a test; otherwise
// panes and buttons of one test would show up in the next.
class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine.mem = qvx::platform::reserve_guest_memory();
        ASSERT_NE(machine.mem, nullptr);
        panes.emplace(machine.mem);
        qvx::publish_machine(&machine);
        // The log variables are cleared before the reset because the reader takes them up there. A
        // test that wants logs sets them and then resets the reader again.
        unsetenv("QVX_LYT");
        unsetenv("QVX_PLACELOG");
        qvx::reset_layout_reader();
        set_event_flag(0xFF);
    }
    void TearDown() override {
        unsetenv("QVX_LYT");
        unsetenv("QVX_PLACELOG");
        qvx::reset_layout_reader();
        set_event_flag(0xFF);
        // The extra-pass switch also lies outside the machine. It is turned off here in case a
        // test stopped between setting and clearing it.
        qvx::set_extra_pass(false);
        qvx::publish_machine(nullptr);
    }
    // The game's byte that the event icon waits for (0xFF: none saved).
    void set_event_flag(uint8_t value) { set_saved_patch_byte(machine, 0x30000000, value); }

    // Plays one frame of the game: the frame number is set first, then the pane-draw routine is
    // entered once for each root in the given order, which is where the reader does its work.
    void draw(uint64_t frame, std::initializer_list<uint32_t> roots) {
        set_frame(machine, frame);
        for (uint32_t root : roots) enter_pane_draw(root);
    }
    // Ends the frame: the next frame's first call publishes its buttons.
    std::vector<LayoutButton> published(uint64_t next_frame) {
        set_frame(machine, next_frame);
        // Pane 0 holds nothing to read. The call is there because the first pane-draw of a new
        // frame publishes what the frame before collected.
        enter_pane_draw(0);
        return qvx::layout_buttons();
    }

    GuestPanes& p() { return *panes; }

    qvx::Machine machine;
    std::optional<GuestPanes> panes;
};

// Turns each button into a short text such as "BtnA@Menu", with " off" at the end if it is
// disabled, so that one comparison covers name, root, state and order.
std::vector<std::string> names(const std::vector<LayoutButton>& buttons) {
    std::vector<std::string> out;
    for (const LayoutButton& b : buttons) out.push_back(b.name + "@" + b.root + (b.enabled ? "" : " off"));
    return out;
}

std::string captured(const std::function<void()>& action) {
    // Text still in the buffer would otherwise end up in the capture. The second flush, after the
    // action, does the reverse and brings the action's last output into it.
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    action();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

TEST_F(LayoutTest, ButtonsOfAFrameArePublishedAtTheNextFrame) {
    const uint32_t menu = p().lay({.name = "Menu", .children = {{.name = "BtnA", .kind = Button, .w = 10, .h = 10}}});
    // Frame 0, no window: no new-frame step, nothing published yet.
    enter_pane_draw(menu);
    EXPECT_TRUE(qvx::layout_buttons().empty());
    // The first call of frame 1 publishes what frame 0 collected, and then the same call reads the
    // menu again for frame 1.
    draw(1, {menu});
    EXPECT_THAT(names(qvx::layout_buttons()), ElementsAre("BtnA@Menu"));
    // Read again in frame 1 (the visited set is per frame), published once.
    EXPECT_THAT(names(published(2)), ElementsAre("BtnA@Menu"));
    // Frame 2 drew no menu, so its list is empty. The buttons of an older frame are not carried
    // on.
    EXPECT_TRUE(published(3).empty());
}

TEST_F(LayoutTest, RootsInDrawOrderAndASharedPaneListedOnce) {
    const uint32_t a = p().lay({.name = "MenuA", .children = {{.name = "BtnA", .kind = Button}}});
    const uint32_t shared = p().lay({.name = "BtnShared", .kind = Button});
    const uint32_t b = p().lay({.name = "MenuB", .children = {{.name = "BtnB", .kind = Button}}});
    // The shared pane now hangs under both menus, so the order in which the roots are drawn
    // decides which of them it is listed under.
    p().set_children(a, {p()["BtnA"], shared});
    p().set_children(b, {shared, p()["BtnB"]});
    // The game draws the nested panes too: they are visited already.
    draw(1, {b, a, shared, p()["BtnA"]});
    // MenuB is drawn first and takes the shared button. When MenuA is read the button is already
    // visited, and drawing the nested panes as roots adds nothing either.
    EXPECT_THAT(names(published(2)), ElementsAre("BtnShared@MenuB", "BtnB@MenuB", "BtnA@MenuA"));
}

TEST_F(LayoutTest, InvisibleRootIsNeitherReadNorMarked) {
    const uint32_t menu = p().lay({.name = "Menu",
                                   .visible = false,
                                   .children = {{.name = "Pad", .children = {{.name = "Stick"}}},
                                                {.name = "BtnA", .kind = Button}}});
    draw(1, {menu});
    // Reading the menu would have hidden Stick, a child of Pad. It is still visible, so the reader
    // did not go into the invisible root.
    EXPECT_TRUE(p().visible(p()["Stick"]));
    p().set_visible(menu, true);
    // This is the same frame as before. The root is read now because the first call did not put it
    // into the frame's visited set.
    draw(1, {menu});
    EXPECT_FALSE(p().visible(p()["Stick"]));
    EXPECT_THAT(names(published(2)), ElementsAre("BtnA@Menu"));
}

TEST_F(LayoutTest, KindsDecideWhatIsListedAndWhatIsEntered) {
    const uint32_t menu = p().lay(
        {.name = "Menu",
         .children = {
             {.name = "Group", .children = {{.name = "BtnA", .kind = Button, .children = {{.name = "BtnInner", .kind = Button}}}}},
             {.name = "List", .enabled = false,
              .children = {{.name = "Entry", .kind = Item, .children = {{.name = "BtnIn", .kind = Action}}}}},
             {.name = "Pages", .kind = Page, .children = {{.name = "Volume", .kind = Slider, .children = {{.name = "Knob", .kind = Button}}}}},
             {.name = "Hidden", .kind = Button, .visible = false},
         }});
    draw(1, {menu});
    const auto buttons = published(2);
    // Panes without a kind are entered but not listed. Items and pages are both listed and
    // entered, buttons and sliders are listed with their children left out, so BtnInner and Knob
    // are missing. A disabled ancestor disables what is below it: List turns Entry and BtnIn off.
    // Hidden is invisible and drops out.
    EXPECT_THAT(names(buttons), ElementsAre("BtnA@Menu", "Entry@Menu off", "BtnIn@Menu off", "Pages@Menu", "Volume@Menu"));
    std::vector<ElementKind> kinds;
    for (const LayoutButton& b : buttons) kinds.push_back(b.kind);
    EXPECT_THAT(kinds, ElementsAre(Button, Item, Action, Page, Slider));
    // Entry is in the list but disabled, so the search passes over it. Names have to match in
    // full: "Volum" does not find "Volume".
    EXPECT_FALSE(qvx::find_enabled_button(buttons, "Entry"));
    EXPECT_EQ(qvx::find_enabled_button(buttons, "Volume")->kind, Slider);
    EXPECT_FALSE(qvx::find_enabled_button(buttons, "Volum"));
}

TEST_F(LayoutTest, ClassTableIsReadOnceForTheRun) {
    const uint32_t changing = p().class_table(0x35680);
    const uint32_t menu = p().lay({.name = "Menu", .children = {{.name = "BtnA"}, {.name = "BtnB"}}});
    // The first word of a pane points to its class table. Both panes start without a kind, and
    // this gives BtnA a class whose kind is Button.
    qvx::write_guest_u32(machine.mem, p()["BtnA"], changing);
    draw(1, {menu});
    // The table changes; the kind found first stays. A class never seen is read.
    qvx::write_guest_u32(machine.mem, changing + 44, 0x12340);
    const uint32_t fresh = p().class_table(0x394C1);
    // BtnB moves to a class the reader has not met yet, whose kind is Action. One frame thus shows
    // both a remembered class and a new one.
    qvx::write_guest_u32(machine.mem, p()["BtnB"], fresh);
    draw(2, {menu});
    const auto buttons = published(3);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0].kind, Button);
    EXPECT_EQ(buttons[1].kind, Action);
    // Class pointers outside the game's image have no kind.
    EXPECT_FALSE(qvx::class_element_kind(machine.mem, 0));
    EXPECT_FALSE(qvx::class_element_kind(machine.mem, 0x400000));
}

// One row of the table: the button's rectangle and its two touch points before the draw, then the
// corner and the touch points expected after it.
struct Placement {
    const char* root;
    const char* name;
    ElementKind kind;
    int32_t x, y, w, h;
    int32_t ax, ay, bx, by;
    int32_t want_x, want_y;
    int32_t want_ax, want_ay, want_bx, want_by;
};

TEST_F(LayoutTest, MessageWindowButtonsGoToTheirPlaces) {
    // BtnUse and BtnSkip are centred on (349, 232), ActBtn_Get and BtnNext on (285, 232): 349 - 40
    // / 2 = 329. A touch point near the corner keeps its offset, so A of the first row goes from
    // (305, 222) to (334, 224). An offset of 16 still counts as near and -17 does not; then A is
    // put at the corner plus 5 and B at the corner minus 8.
    const Placement cases[] = {
        {"MesWinItm", "BtnUse", Button, 300, 220, 40, 20, 305, 222, 100, 100, 329, 222, 334, 224, 321, 214},
        {"MesWinItm", "ActBtn_Get", Action, 0, 0, 30, 30, 0, 16, -17, 0, 270, 217, 270, 233, 262, 209},
        {"MesWinNor", "BtnNext", Button, 10, 10, 50, 20, 26, 26, 10, 10, 260, 222, 276, 238, 260, 222},
        // Halves round away from zero: -66.5 and -78.5.
        {"MesWinNor", "BtnSkip", Button, 400, 300, 31, 21, 0, 0, 0, 0, 333, 221, 338, 226, 325, 213},
        {"MesWinNor", "BtnOK", Button, 100, 100, 40, 20, 1, 2, 3, 4, 100, 100, 1, 2, 3, 4},
        {"MesWinNor", "BtnNext", Button, 10, 10, 0, 20, 1, 2, 3, 4, 10, 10, 1, 2, 3, 4},
        // In place already: not moved, touch points still set.
        {"MesWinNor", "BtnNext", Button, 265, 222, 40, 20, 0, 0, 0, 0, 265, 222, 270, 227, 257, 214},
    };
    // Each case takes two frames, one to draw and one to publish, so the counter goes up by two
    // and no case meets the visited panes of another.
    uint64_t frame = 1;
    for (const Placement& c : cases) {
        SCOPED_TRACE(fmt::format("{} {} at ({}, {})", c.root, c.name, c.x, c.y));
        const uint32_t root = p().lay(
            {.name = c.root,
             .children = {{.name = "Frame",
                           .children = {{.name = c.name, .kind = c.kind, .x = c.x, .y = c.y, .w = c.w, .h = c.h,
                                         .children = {{.name = "Label", .x = c.x + 3, .y = c.y + 4}}}}}}});
        const uint32_t button = p()[c.name], label = p()["Label"];
        p().set(button, kTouchAX, c.ax);
        p().set(button, kTouchAY, c.ay);
        p().set(button, kTouchBX, c.bx);
        p().set(button, kTouchBY, c.by);
        draw(frame, {root});
        // The label starts at its own offset from the button, so the checks below show that the
        // children move by the same distance and are not placed by themselves.
        const int32_t dx = c.want_x - c.x, dy = c.want_y - c.y;
        // A pane holds its position four times. The copies have to agree after a move, or parts of
        // the game that read different ones would see the button in two places.
        for (uint32_t offset : {kX, kRectX, kX2, kRect2X}) EXPECT_EQ(p().word(button, offset), c.want_x);
        for (uint32_t offset : {kY, kRectY, kY2, kRect2Y}) EXPECT_EQ(p().word(button, offset), c.want_y);
        EXPECT_EQ(p().word(label, kX), c.x + 3 + dx);
        EXPECT_EQ(p().word(label, kRect2Y), c.y + 4 + dy);
        EXPECT_EQ(p().word(button, kTouchAX), c.want_ax);
        EXPECT_EQ(p().word(button, kTouchAY), c.want_ay);
        EXPECT_EQ(p().word(button, kTouchBX), c.want_bx);
        EXPECT_EQ(p().word(button, kTouchBY), c.want_by);
        // The list holds the rectangle after the move.
        const auto buttons = published(frame + 1);
        ASSERT_EQ(buttons.size(), 1u);
        EXPECT_EQ(buttons[0].x, float(c.want_x));
        EXPECT_EQ(buttons[0].y, float(c.want_y));
        frame += 2;
    }
}

TEST_F(LayoutTest, KeepClearLiftsButtonsOfTheLowerHalf) {
    struct Case {
        ElementKind kind;
        const char* name;
        int32_t y, h;
        int32_t want_y;
    };
    // A button is lifted if it starts at y 160 or below and reaches into the bar at 280; its lower
    // edge then goes to 278. The third row ends at 290 and moves to 278 - 40 = 238. Sliders,
    // BtnBack and buttons without height stay where they are.
    const Case cases[] = {
        {Button, "BtnA", 159, 150, 159},  // above the line: never lifted
        {Button, "BtnA", 160, 130, 148},  // ends at 278 = 280 - 2
        {Action, "BtnA", 250, 40, 238},
        {Button, "BtnA", 200, 60, 200},   // ends above the bar
        {Slider, "BtnA", 250, 40, 250},
        {Button, "BtnBack", 290, 20, 290},
        {Button, "BtnA", 290, 0, 290},
    };
    qvx::set_keep_clear_rect(qvx::OverlayRect{0, 280, 480, 40});
    uint64_t frame = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} y {} h {}", c.name, c.y, c.h));
        const uint32_t root = p().lay({.name = "Menu",
                                       .children = {{.name = c.name, .kind = c.kind, .x = 10, .y = c.y, .w = 40,
                                                     .h = c.h, .children = {{.name = "Arrow", .y = c.y}}}}});
        const uint32_t button = p()[c.name];
        // These values are far from the button. Unlike the placing in message windows, a lift just
        // adds its distance: a button going from 250 to 238 turns 1000 into 988.
        p().set(button, kTouchAY, 1000);
        p().set(button, kTouchBY, 2000);
        draw(frame, {root});
        EXPECT_EQ(p().word(button, kRectY), c.want_y);
        EXPECT_EQ(p().word(button, kY2), c.want_y);
        EXPECT_EQ(p().word(p()["Arrow"], kY), c.want_y);
        EXPECT_EQ(p().word(button, kTouchAY), 1000 + c.want_y - c.y);
        EXPECT_EQ(p().word(button, kTouchBY), 2000 + c.want_y - c.y);
        // The arrow under BtnBack is hidden as touch art; under the other names it stays visible
        // and moves with its button.
        EXPECT_EQ(p().visible(p()["Arrow"]), std::string(c.name) != "BtnBack");
        frame += 1;
    }
    // With the bar taken away, a button that would have been lifted stays at 290.
    qvx::set_keep_clear_rect(std::nullopt);
    const uint32_t root = p().lay({.name = "Menu", .children = {{.name = "BtnA", .kind = Button, .y = 290, .w = 40, .h = 20}}});
    draw(frame, {root});
    EXPECT_EQ(p().word(p()["BtnA"], kRectY), 290);
}

TEST_F(LayoutTest, EventIconGoesUnderTheActionWindowAndComesBack) {
    const uint32_t window = p().lay({.name = "MesWinAct", .x = 100, .y = 200, .w = 200, .h = 60});
    const uint32_t hud = p().lay({.name = "Hud",
                                  .children = {{.name = "ActBtn_Event", .kind = Button, .x = 400, .y = 10, .w = 60, .h = 60,
                                                .alpha = 7,
                                                .children = {{.name = "Effect"},
                                                             {.name = "Img", .x = 410, .y = 20, .w = 32, .h = 30, .alpha = 9}}}}});
    const uint32_t event = p()["ActBtn_Event"], icon = p()["Img"];
    p().set(icon, kIconMark, 5);
    std::vector<int32_t> before;
    // The whole pane is copied word by word, so the comparison at the end also catches a field
    // that the reader changed and did not put back.
    for (uint32_t offset = 0; offset < kPaneSize; offset += 4) before.push_back(p().word(icon, offset));

    // The game's event flag is unset: nothing moves.
    draw(1, {window, hud});
    EXPECT_EQ(p().word(icon, kRectX), 410);
    EXPECT_FALSE(qvx::event_button_rect());
    // Effect is hidden when the button is read, whether or not the event flag is set.
    EXPECT_FALSE(p().visible(p()["Effect"]));

    set_event_flag(1);
    draw(2, {window, hud});
    // The icon is centred under the window with its own left edge 35 units left of the middle, and
    // its top is the window's lower edge, 200 + 60 = 260. Its size becomes 40 by 40 in place of 32
    // by 30.
    for (uint32_t offset : {kX, kRectX, kX2, kRect2X}) EXPECT_EQ(p().word(icon, offset), 165);  // 100 + 100 - 35
    for (uint32_t offset : {kY, kRectY, kY2, kRect2Y}) EXPECT_EQ(p().word(icon, offset), 260);
    for (uint32_t offset : {kRectW, kRectH, kRect2W, kRect2H}) EXPECT_EQ(p().word(icon, offset), 40);
    EXPECT_EQ(p().word(icon, kIconMark), -1);
    EXPECT_EQ(p().word(icon, kAlpha), 255);
    EXPECT_EQ(p().word(event, kAlpha), 255);
    ASSERT_TRUE(qvx::event_button_rect());
    EXPECT_EQ(qvx::event_button_rect()->x, 165);
    EXPECT_EQ(qvx::event_button_rect()->y, 260);
    EXPECT_EQ(qvx::event_button_rect()->w, 40);

    // The game resets the icon while the window stays: placed again, the first save kept.
    p().set(icon, kRectX, 410);
    draw(3, {window, hud});
    EXPECT_EQ(p().word(icon, kRectX), 165);

    // An invisible icon ends the placing, even though the window and the flag have not changed,
    // and the saved fields are written back.
    p().set_visible(icon, false);
    draw(4, {window, hud});
    std::vector<int32_t> after;
    for (uint32_t offset = 0; offset < kPaneSize; offset += 4) after.push_back(p().word(icon, offset));
    // The visible flag was changed by the test itself, so it is left out of the comparison. The
    // other words must be those from before the first move; a save taken again in frame 3 would
    // have kept moved values instead.
    before[kVisible / 4] = after[kVisible / 4];
    EXPECT_EQ(after, before);
    EXPECT_EQ(p().word(event, kAlpha), 7);
    EXPECT_FALSE(qvx::event_button_rect());
}

TEST_F(LayoutTest, ActionWindowWhoseMemoryIsReusedMovesNothing) {
    const uint32_t window = p().lay({.name = "MesWinAct", .x = 100, .y = 200, .w = 200, .h = 60});
    const uint32_t hud = p().lay({.name = "Hud",
                                  .children = {{.name = "ActBtn_Event", .kind = Button,
                                                .children = {{.name = "Img", .x = 410, .y = 20, .w = 32, .h = 30}}}}});
    set_event_flag(1);
    // The window is drawn alone, so the reader remembers its address from frame 1 and meets the
    // icon one frame later.
    draw(1, {window});
    // The new name stands for another pane at the same address. The name is checked again before
    // the window's place is used, so the icon does not go under a pane that has nothing to do with
    // it.
    p().rename(window, "Inventory");
    draw(2, {hud});
    EXPECT_EQ(p().word(p()["Img"], kRectX), 410);
    EXPECT_FALSE(qvx::event_button_rect());
    // Forgotten for good: the old name back is not enough.
    p().rename(window, "MesWinAct");
    draw(3, {hud});
    EXPECT_EQ(p().word(p()["Img"], kRectX), 410);
}

TEST_F(LayoutTest, TitlePromptIsHiddenAndItsFirstPlaceKept) {
    const uint32_t title = p().lay(
        {.name = "Title",
         .children = {{.name = "2d_title_oxlo"}, {.name = "ImgTouch", .x = 100, .y = 250, .w = 80, .h = 20, .alpha = 300}}});
    const uint32_t prompt = p()["ImgTouch"];
    EXPECT_FALSE(qvx::title_prompt(0));
    draw(10, {title});
    // The prompt is hidden by taking its size away, while its position and its visible flag stay.
    // The flag can then still tell whether the game itself wants the prompt shown.
    for (uint32_t offset : {kRectW, kRectH, kRect2W, kRect2H}) EXPECT_EQ(p().word(prompt, offset), 0);
    EXPECT_EQ(p().word(prompt, kRectX), 100);
    // The prompt was seen in frame 10 and is good up to the frame after it; from 12 on it is gone.
    // Frame 0 shows that an earlier number is accepted too. The alpha of 300 lies above 255 and
    // gives an opacity of 1.
    for (uint64_t frame : {0, 10, 11}) {
        const auto place = qvx::title_prompt(frame);
        ASSERT_TRUE(place) << frame;
        EXPECT_EQ(place->rect.x, 100);
        EXPECT_EQ(place->rect.y, 250);
        EXPECT_EQ(place->rect.w, 80);
        EXPECT_EQ(place->rect.h, 20);
        EXPECT_EQ(place->opacity, 1.0f);
    }
    EXPECT_FALSE(qvx::title_prompt(12));

    // The alpha is read again at each draw: 51 / 255 = 0.2. The rectangle is not, since the pane's
    // size is zero by now, and the width of 80 comes from the first time.
    qvx::write_guest_u32(machine.mem, prompt + kAlpha, 51);
    draw(11, {title});
    ASSERT_TRUE(qvx::title_prompt(12));
    EXPECT_EQ(qvx::title_prompt(12)->rect.w, 80);
    EXPECT_FLOAT_EQ(qvx::title_prompt(12)->opacity, 0.2f);
    p().set_visible(prompt, false);
    draw(12, {title});
    // An invisible prompt still has a place, with opacity 0, so the result is not empty.
    EXPECT_EQ(qvx::title_prompt(12)->opacity, 0.0f);

    // Without the title's logo it is left alone.
    const uint32_t other = p().lay({.name = "Other", .children = {{.name = "ImgTouch", .w = 8, .h = 8}}});
    draw(13, {other});
    EXPECT_EQ(p().word(p()["ImgTouch"], kRectW), 8);
}

TEST_F(LayoutTest, ReadingOrderIsRowsThenColumns) {
    auto at = [](const char* name, float x, float y) {
        LayoutButton button;
        button.name = name;
        button.x = x;
        button.y = y;
        return button;
    };
    // Rows go by y and then by x. b and d are equal and keep their order under the stable sort.
    // The x of e is not a number; it does not go ahead of c, which came before it in the same row.
    std::vector<LayoutButton> buttons = {at("a", 10, 50), at("b", 5, 50), at("c", 0, 20), at("d", 5, 50),
                                         at("e", NAN, 20)};
    std::stable_sort(buttons.begin(), buttons.end(), qvx::button_reading_order);
    std::vector<std::string> order;
    for (const LayoutButton& b : buttons) order.push_back(b.name);
    EXPECT_THAT(order, ElementsAre("c", "e", "b", "d", "a"));
}

TEST_F(LayoutTest, TouchArtIsHiddenAndHiddenAgain) {
    // The groups follow different rules. Children of Pad and of ActBtn_Scope are hidden unless
    // their name begins with TouchArea, under ActBtn_Event the name has to be exactly Effect, and
    // panes under Other are left alone.
    const uint32_t hud = p().lay(
        {.name = "Hud",
         .children = {{.name = "Pad",
                       .children = {{.name = "TouchArea_L"}, {.name = "TouchArea"}, {.name = "Touch"}, {.name = ""},
                                    {.name = "Stick", .visible = false}}},
                      {.name = "ActBtn_Scope", .kind = Button, .children = {{.name = "Ring"}, {.name = "TouchAreaX"}}},
                      {.name = "ActBtn_Event", .kind = Button, .children = {{.name = "Effect"}, {.name = "Effects"}}},
                      {.name = "Other", .children = {{.name = "Glow"}}}}});
    draw(1, {hud});
    const auto visible = [&](const char* name) { return p().visible(p()[name]); };
    EXPECT_TRUE(visible("TouchArea_L"));
    EXPECT_TRUE(visible("TouchArea"));
    EXPECT_FALSE(visible("Touch"));
    EXPECT_FALSE(visible("Stick"));
    EXPECT_FALSE(visible("Ring"));
    EXPECT_TRUE(visible("TouchAreaX"));
    EXPECT_FALSE(visible("Effect"));
    EXPECT_TRUE(visible("Effects"));
    EXPECT_TRUE(visible("Glow"));

    // The game shows a hidden pane again and draws it: hidden again, nothing else done.
    const uint32_t touch = p()["Touch"];
    p().set_visible(touch, true);
    // True means that the pane is on record as hidden and still has the name it was recorded with.
    // Its visible flag is cleared again on the spot, without a walk.
    EXPECT_TRUE(qvx::rehide_recorded_pane(machine, touch));
    EXPECT_FALSE(p().visible(touch));
    p().set_visible(touch, true);
    draw(1, {touch});
    EXPECT_FALSE(p().visible(touch));
    // Its memory now holds another pane: left alone.
    p().rename(touch, "Banner");
    p().set_visible(touch, true);
    EXPECT_FALSE(qvx::rehide_recorded_pane(machine, touch));
    EXPECT_TRUE(p().visible(touch));
    // Glow was not hidden by the reader, so there is no record of it and nothing to hide again.
    EXPECT_FALSE(qvx::rehide_recorded_pane(machine, p()["Glow"]));
}

TEST_F(LayoutTest, ExtraPassHidesButMovesAndCollectsNothing) {
    const uint32_t window = p().lay(
        {.name = "MesWinNor",
         .children = {{.name = "BtnNext", .kind = Button, .x = 10, .y = 10, .w = 50, .h = 20},
                      {.name = "Pad", .children = {{.name = "Stick"}}},
                      {.name = "BtnBack", .kind = Button, .y = 300, .w = 40, .h = 20, .children = {{.name = "Arrow"}}},
                      {.name = "Closed", .visible = false, .children = {{.name = "Pad", .children = {{.name = "Knob"}}}}}}});
    qvx::set_keep_clear_rect(qvx::OverlayRect{0, 280, 480, 40});
    set_frame(machine, 1);
    // The window itself has no record, so the call reports false and leaves it to the normal
    // reading.
    EXPECT_FALSE(qvx::rehide_recorded_pane(machine, window));
    qvx::set_extra_pass(true);
    // In an extra pass the window is drawn once more for the same frame. Reading it as usual would
    // move and list its buttons a second time.
    enter_pane_draw(window);
    qvx::set_extra_pass(false);
    EXPECT_FALSE(p().visible(p()["Stick"]));
    EXPECT_FALSE(p().visible(p()["Arrow"]));
    // Closed is invisible, so the walk does not go below it and Knob keeps its flag, though its
    // parent has the name Pad.
    EXPECT_TRUE(p().visible(p()["Knob"]));
    EXPECT_EQ(p().word(p()["BtnNext"], kRectX), 10);
    EXPECT_EQ(p().word(p()["BtnBack"], kRectY), 300);
    // What an extra pass hides goes on record like the rest, so a later draw of the pane can hide
    // it again.
    EXPECT_TRUE(qvx::rehide_recorded_pane(machine, p()["Stick"]));
    EXPECT_TRUE(published(2).empty());
}

TEST_F(LayoutTest, LogLines) {
    // Level 3 is written with a plus sign, and the place log is switched on by a variable that is
    // set but empty. Both take effect at the reset that follows.
    setenv("QVX_LYT", "+3", 1);
    setenv("QVX_PLACELOG", "", 1);
    qvx::reset_layout_reader();
    const uint32_t window = p().lay({.name = "MesWinNor",
                                     .w = 480, .h = 320,
                                     .children = {{.name = "BtnNext", .kind = Button, .x = 10, .y = 10, .w = 50, .h = 20,
                                                   .enabled = false, .alpha = 0x80}}});
    const uint32_t button = p()["BtnNext"];
    p().set(button, kTouchAX, 12);
    p().set(button, kTouchAY, -3);
    const uint32_t kindless = p().class_for(std::nullopt), button_class = p().class_for(Button);

    // The place line shows the rectangle and touch points from before the move, then the distance:
    // 285 - 25 - 10 = 250 and 232 - 10 - 10 = 212. Frame 29 is not a multiple of 30, so there is
    // no list and no tree.
    EXPECT_EQ(captured([&] { draw(29, {window}); }),
              fmt::format("place BtnNext {:#x}: rect [10.0, 10.0, 50.0, 20.0] touch [12, -3, 0, 0] move 250,212\n"
                          "lyt f29 walk {:#x} MesWinNor: +1 buttons, 1 now\n",
                          button, window));
    // The list comes first because the new frame starts by publishing frame 29, whose button
    // already has its new place. The button is where it belongs by now, so no second place line
    // follows. The tree and the walk belong to frame 30 itself.
    EXPECT_EQ(captured([&] { draw(30, {window}); }),
              fmt::format("lyt f30: roots [\"MesWinNor\"], 1 buttons\n"
                          "  BtnNext          MesWinNor        Button enabled=false [260.0, 222.0, 50.0, 20.0]\n"
                          "lyt f30 root {0:#x} MesWinNor\n"
                          "  MesWinNor {0:#x} vt={2:#x} vis=1 en=1 alpha=0xff rect=[0.0, 0.0, 480.0, 320.0]\n"
                          "    BtnNext {1:#x} vt={3:#x} vis=1 en=0 alpha=0x80 rect=[260.0, 222.0, 50.0, 20.0]\n"
                          "lyt f30 walk {0:#x} MesWinNor: +1 buttons, 1 now\n",
                          window, button, kindless, button_class));
    // Level 1 only at frames that are multiples of 30.
    setenv("QVX_LYT", "1", 1);
    qvx::reset_layout_reader();
    EXPECT_EQ(captured([&] { draw(31, {window}); draw(59, {window}); }), "");
    // Level 1 gives the list and leaves out the root, tree and walk lines of the higher levels.
    // The buttons shown are those of frame 59, drawn in the capture before.
    EXPECT_EQ(captured([&] { draw(60, {window}); }),
              "lyt f60: roots [\"MesWinNor\"], 1 buttons\n"
              "  BtnNext          MesWinNor        Button enabled=false [260.0, 222.0, 50.0, 20.0]\n");
}

TEST(LayoutText, LogLevelAndNumbers) {
    // The text has to be a whole number from 0 to 255 with at most one plus sign in front. Other
    // input gives 0, so a mistyped level turns the log off; 256 is not cut down to fit.
    const std::pair<const char*, uint8_t> levels[] = {{"0", 0}, {"3", 3}, {"+2", 2}, {"255", 255}, {"256", 0},
                                                       {"-1", 0}, {"", 0},  {"x", 0},  {"1x", 0},   {"++1", 0}};
    for (const auto& [text, level] : levels) EXPECT_EQ(qvx::parse_lyt_log_level(text), level) << text;
    // A whole number keeps one decimal and does not turn into an exponent even at 16777216. Other
    // values use the digits a float needs, so 0.1 does not show its rounding error.
    const std::pair<float, const char*> numbers[] = {{0, "0.0"},       {-35, "-35.0"}, {12.5f, "12.5"},
                                                      {0.1f, "0.1"},    {NAN, "NaN"},   {16777216.0f, "16777216.0"},
                                                      {-INFINITY, "-inf"}};
    for (const auto& [value, text] : numbers) EXPECT_EQ(qvx::float_text(value), text);
    EXPECT_EQ(qvx::float_list_text({1, 2.25f}), "[1.0, 2.25]");
}

// Stale or reused guest memory can make a child list lead back to a pane.

TEST_F(LayoutTest, PaneListingItselfIsHandledOnce) {
    const uint32_t window = p().lay({.name = "MesWinNor", .children = {{.name = "BtnNext", .kind = Button, .x = 10, .y = 10, .w = 50, .h = 20}}});
    // The window is its own child 254 times, and the button comes last. A walk that did not
    // remember its panes would go down into the window again and again and not reach the button.
    std::vector<uint32_t> children(254, window);
    children.push_back(p()["BtnNext"]);
    p().set_children(window, children);
    setenv("QVX_LYT", "2", 1);
    qvx::reset_layout_reader();
    const std::vector<std::string> lines = qvx::testing::split_lines(captured([&] { draw(30, {window}); }));
    // The tree dump prints " vt=" once for a pane, so two lines mean that the window and the
    // button were each written once.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.find(" vt=") != std::string::npos; }), 2);
    EXPECT_EQ(p().word(p()["BtnNext"], kRectX), 260);
    // A search without a match has to see the whole tree, so it shows that the walk comes to an
    // end; 0 stands for not found.
    EXPECT_EQ(qvx::find_pane(machine.mem, 30, window, "Absent"), 0u);
    qvx::walk_layout_replay(machine, window, 0);
    // The button was placed at x 260 and ends at 261. If the window were handled once for each
    // time it lists itself, the distance would be added over and over.
    qvx::move_pane(machine.mem, 30, window, 1, 1);
    EXPECT_EQ(p().word(p()["BtnNext"], kRectX), 261);
    EXPECT_THAT(names(published(31)), ElementsAre("BtnNext@MesWinNor"));
}

TEST_F(LayoutTest, SharedChildMovesOnce) {
    const uint32_t window = p().lay(
        {.name = "MesWinNor",
         .children = {{.name = "BtnNext", .kind = Button, .x = 10, .y = 10, .w = 50, .h = 20,
                       .children = {{.name = "Img", .x = 12, .y = 14}}}}});
    const uint32_t img = p()["Img"];
    // The same image is listed twice with an empty entry between. The empty entry is passed over
    // and does not end the list.
    p().set_children(p()["BtnNext"], {img, 0, img});
    draw(1, {window});
    // One move takes the image from 12 to 262 along with its button. Moving it for both entries
    // would give 512 and tear it away from the button.
    EXPECT_EQ(p().word(img, kX), 12 + 250);
    EXPECT_EQ(p().word(img, kY), 14 + 212);
}

TEST_F(LayoutTest, LongWalkStopsWithALine) {
    // More panes before "Last" than a walk may handle: 65539 in pre-order.
    const uint32_t blank = p().class_for(std::nullopt);
    // Builds a pane with the given number of children, each with 255 leaves of its own. fan(255)
    // has 1 + 255 + 255 * 255 = 65281 panes and fan(1) has 257; with the root that makes the 65539
    // before "Last".
    const auto fan = [&](int parents) {
        std::vector<uint32_t> middle;
        for (int i = 0; i < parents; ++i) {
            std::vector<uint32_t> leaves;
            for (int j = 0; j < 255; ++j) leaves.push_back(p().block(kPaneSize));
            middle.push_back(p().block(kPaneSize));
            // The middle panes get a class without a kind, so they are plain groups to the reader
            // and not buttons.
            qvx::write_guest_u32(machine.mem, middle.back(), blank);
            p().set_children(middle.back(), leaves);
        }
        const uint32_t pane = p().block(kPaneSize);
        p().set_children(pane, middle);
        return pane;
    };
    const uint32_t big = fan(255), small = fan(1), last = p().lay({.name = "Last"});
    const uint32_t root = p().lay({.name = "Root"});
    p().set_children(root, {big, small, last});
    setenv("QVX_LYT", "1", 1);
    qvx::reset_layout_reader();
    // The search gives up at the limit and reports 0 as if there were no such pane. The log line
    // is what tells the two cases apart.
    EXPECT_EQ(captured([&] { EXPECT_EQ(qvx::find_pane(machine.mem, 4, root, "Last"), 0u); }),
              fmt::format("lyt f4: walk from {:#x} stopped after 65536 panes\n", root));
    // The tree is as large as before, but "Last" now comes ahead of the big part. The search ends
    // at the match, so the limit is not reached and no line is written.
    p().set_children(root, {small, small, last, big});
    EXPECT_EQ(captured([&] { EXPECT_EQ(qvx::find_pane(machine.mem, 4, root, "Last"), last); }), "");
}

}  // namespace
}  // namespace layout_test
