// Touch delivery on a machine of the test's own: the slots' drop rules and
// tap counts on the manual clock, the touch log, the sets of an event, the
// host methods of touches, events, sets and enumerators, and the canvas
// mapping.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>

#include "objc/host_objects.h"
#include "uikit/shared_instances.h"
#include "uikit/touches.h"
#include "uikit_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using qvx::dispatch_touches;

class TouchesTest : public uikit_test::UikitTest {
protected:
    void touch(uint64_t slot, uint32_t phase, float x, float y) { dispatch_touches(machine, cpu, slot, phase, x, y); }
    const qvx::TouchSlot& slot(size_t i) { return machine.touch_slots.at(i); }
    std::vector<uint32_t> items(uint32_t object) { return qvx::host_list_items(machine, object); }
    float f(uint32_t bits) { return std::bit_cast<float>(bits); }
};

TEST_F(TouchesTest, EventsThatDoNotFitTheSlotAreDropped) {
    // An ended on a slot never down sends nothing and makes no objects.
    touch(0, 3, 1, 1);
    ASSERT_EQ(machine.touch_slots.size(), 16u);
    EXPECT_EQ(slot(0).touch, 0u);
    EXPECT_EQ(machine.touch_event, 0u);
    touch(0, 1, 1, 1);  // a move while up
    EXPECT_THAT(machine.touch_log, IsEmpty());

    touch(0, 0, 10, 20);
    const uint32_t first_touch = slot(0).touch;
    EXPECT_NE(first_touch, 0u);
    EXPECT_NE(machine.touch_event, 0u);
    touch(0, 0, 50, 50);  // a second began while down
    touch(0, 1, 10, 20);  // a move to the same point
    EXPECT_EQ(slot(0).previous_point[0], 10);
    touch(0, 1, 15, 25);
    EXPECT_EQ(slot(0).previous_point[0], 10);
    EXPECT_EQ(slot(0).point[1], 25);
    touch(0, 2, 16, 26);  // a cancel always passes and leaves the slot down
    EXPECT_TRUE(slot(0).active);
    touch(0, 3, 17, 27);
    EXPECT_FALSE(slot(0).active);
    EXPECT_EQ(slot(0).touch, first_touch);  // the slot keeps its one touch
    touch(16, 0, 1, 1);
    touch(1000, 0, 1, 1);
    EXPECT_THAT(machine.touch_log,
                ElementsAre("touch began finger 0 at (10, 20) -> nil", "touch moved finger 0 at (15, 25) -> nil",
                            "touch  finger 0 at (16, 26) -> nil", "touch ended finger 0 at (17, 27) -> nil"));
}

TEST_F(TouchesTest, ASecondTapWithinALittleOverAThirdOfASecondCountsTwo) {
    struct Case {
        double gap;
        uint32_t taps;
    };
    for (const Case c : {Case{0.34, 2}, Case{0.35, 1}, Case{1.0, 1}}) {
        machine.touch_slots.clear();
        clock->time = 1;
        touch(4, 0, 1, 1);
        EXPECT_EQ(slot(4).tap_count, 1u);
        touch(4, 3, 1, 1);
        clock->time += c.gap;
        touch(4, 0, 1, 1);
        EXPECT_EQ(slot(4).tap_count, c.taps) << c.gap;
        EXPECT_EQ(slot(4).timestamp, clock->time);
        EXPECT_EQ(machine.touch_event_time, clock->time);
    }
}

TEST_F(TouchesTest, TheLogStopsAtAHundredLinesWhileDeliveryGoesOn) {
    for (int i = 0; i < 60; ++i) {
        touch(0, 0, 1, 1);
        touch(0, 3, 1, 1);
    }
    EXPECT_EQ(machine.touch_log.size(), 100u);
    touch(0, 0, 5, 6);
    EXPECT_TRUE(slot(0).active);
    EXPECT_EQ(slot(0).point[0], 5);
}

TEST_F(TouchesTest, AnEventsSetsHoldItsTouches) {
    touch(2, 0, 1, 1);
    touch(0, 0, 2, 2);
    EXPECT_THAT(items(machine.touch_event_touches), ElementsAre(slot(0).touch, slot(2).touch));
    // During an ended the ending touch is still among all touches ...
    touch(2, 3, 1, 1);
    EXPECT_THAT(items(machine.touch_event_touches), ElementsAre(slot(0).touch, slot(2).touch));
    EXPECT_EQ(send(machine.touch_event, "allTouches"), machine.touch_event_touches);
    EXPECT_EQ(send(machine.touch_event, "touchesForView:", {0x1234}), machine.touch_event_touches);
    // ... and no longer at the next event.
    touch(0, 1, 3, 3);
    EXPECT_THAT(items(machine.touch_event_touches), ElementsAre(slot(0).touch));
    EXPECT_EQ(send(machine.touch_event, "type"), 0u);
    clock->time = 2.5;
    touch(0, 1, 4, 4);
    send(machine.touch_event, "timestamp");
    EXPECT_EQ(std::bit_cast<double>(uint64_t{cpu.r[1]} << 32 | cpu.r[0]), 2.5);
}

TEST_F(TouchesTest, TouchMethodsAnswerFromTheirSlot) {
    clock->time = 1.25;
    touch(3, 0, 30, 40);
    touch(3, 1, 35, 45);
    const uint32_t t = slot(3).touch;
    EXPECT_EQ(send(t, "phase"), 1u);
    EXPECT_EQ(send(t, "tapCount"), 1u);
    EXPECT_EQ(send(t, "view"), 0u);
    send(t, "locationInView:", {0});
    EXPECT_EQ(f(cpu.r[0]), 35);
    EXPECT_EQ(f(cpu.r[1]), 45);
    send(t, "previousLocationInView:", {0});
    EXPECT_EQ(f(cpu.r[0]), 30);
    EXPECT_EQ(f(cpu.r[1]), 40);
    send(t, "timestamp");
    EXPECT_EQ(std::bit_cast<double>(uint64_t{cpu.r[1]} << 32 | cpu.r[0]), 1.25);

    // As a structure result the point goes to the address in r0.
    cpu.r[0] = 0x5000;
    cpu.r[1] = t;
    cpu.r[2] = sel("locationInView:");
    cpu.r[3] = 0;
    qvx::msg_send(machine, cpu, qvx::SendMode::Stret);
    EXPECT_EQ(f(word(0x5000)), 35);
    EXPECT_EQ(f(word(0x5004)), 45);

    // A touch object of no slot answers 0.
    const uint32_t stranger = object(class_named("UITouch"));
    EXPECT_EQ(send(stranger, "tapCount"), 0u);
    send(stranger, "locationInView:", {0});
    EXPECT_EQ(cpu.r[0], 0u);
    EXPECT_EQ(cpu.r[1], 0u);
}

TEST_F(TouchesTest, SetsAndEnumerators) {
    const uint32_t a = string("a"), b = string("b"), c = string("c");
    const uint32_t set = qvx::new_host_object(machine, "NSSet", qvx::HostArray{{a, b, c}});
    const uint32_t empty = object(class_named("NSSet"));
    EXPECT_EQ(send(set, "count"), 3u);
    EXPECT_EQ(send(empty, "count"), 0u);
    EXPECT_EQ(send(set, "anyObject"), a);
    EXPECT_EQ(send(empty, "anyObject"), 0u);
    EXPECT_EQ(send(set, "member:", {b}), b);
    EXPECT_EQ(send(set, "containsObject:", {c}), c);
    EXPECT_EQ(send(set, "containsObject:", {0x999}), 0u);
    EXPECT_THAT(items(send(set, "allObjects")), ElementsAre(a, b, c));

    const uint32_t e = send(set, "objectEnumerator");
    EXPECT_EQ(send(e, "nextObject"), a);
    EXPECT_EQ(send(e, "nextObject"), b);
    EXPECT_EQ(send(e, "nextObject"), c);
    EXPECT_EQ(send(e, "nextObject"), 0u);
    EXPECT_EQ(send(set, "count"), 3u);  // the enumerator has its own copy
    const uint32_t array = qvx::make_ns_array(machine, {c, a});
    const uint32_t e2 = send(array, "objectEnumerator");
    EXPECT_EQ(send(e2, "nextObject"), c);
    EXPECT_EQ(send(empty, "objectEnumerator") != 0, true);
    EXPECT_EQ(send(send(empty, "objectEnumerator"), "nextObject"), 0u);
}

TEST_F(TouchesTest, FastEnumerationInChunks) {
    const uint32_t a = string("a"), b = string("b"), c = string("c");
    const uint32_t state = 0x6000, buffer = 0x6100;
    const uint32_t receivers[] = {qvx::new_host_object(machine, "NSSet", qvx::HostArray{{a, b, c}}),
                                  qvx::make_ns_array(machine, {a, b, c}),
                                  qvx::new_host_object(machine, "NSEnumerator", qvx::HostArray{{a, b, c}})};
    for (const uint32_t r : receivers) {
        std::memset(machine.mem + state, 0, 32);
        EXPECT_EQ(send(r, "countByEnumeratingWithState:objects:count:", {state, buffer, 16}), 3u);
        EXPECT_THAT((std::vector{word(buffer), word(buffer + 4), word(buffer + 8)}), ElementsAre(a, b, c));
        EXPECT_EQ(word(state), 3u);
        EXPECT_EQ(word(state + 4), buffer);
        EXPECT_EQ(word(state + 8), state + 12);
        put_word(buffer + 12, 0xAAAA);
        EXPECT_EQ(send(r, "countByEnumeratingWithState:objects:count:", {state, buffer, 16}), 0u);
        EXPECT_EQ(word(state), 3u);

        std::memset(machine.mem + state, 0, 32);
        EXPECT_EQ(send(r, "countByEnumeratingWithState:objects:count:", {state, buffer, 2}), 2u);
        EXPECT_EQ(send(r, "countByEnumeratingWithState:objects:count:", {state, buffer, 2}), 1u);
        EXPECT_EQ(word(buffer), c);
        EXPECT_EQ(send(r, "countByEnumeratingWithState:objects:count:", {state, buffer, 2}), 0u);
    }
}

// A view tree laid straight into the view model: game-class views that
// answer the touch messages (recorded by the fixture) and plain ones.
class TouchViewsTest : public TouchesTest {
protected:
    void SetUp() override {
        TouchesTest::SetUp();
        game_view = put_game_class(0x2200, "GameView", class_named("UIView"));
        quiet_view = put_game_class(0x2300, "QuietView", class_named("UIView"));
        for (const char* s : {"touchesBegan:withEvent:", "touchesMoved:withEvent:", "touchesEnded:withEvent:",
                              "touchesCancelled:withEvent:"})
            answer(game_view, s);
        window = view(class_named("UIWindow"), 0, {0, 0, 320, 480});
        machine.app.key_window = window;
    }
    uint32_t view(uint32_t cls, uint32_t superview, std::array<float, 4> frame) {
        const uint32_t v = object(cls);
        qvx::ViewRecord& r = machine.app.views[v];
        std::copy(frame.begin(), frame.end(), r.frame);
        r.superview = superview;
        if (superview != 0) machine.app.views[superview].subviews.push_back(v);
        return v;
    }
    // Where a touch beginning at (x, y) goes.
    uint32_t began_at(float x, float y) {
        received.clear();
        machine.touch_slots.clear();
        touch(0, 0, x, y);
        return slot(0).view;
    }

    uint32_t game_view = 0, quiet_view = 0, window = 0;
};

TEST_F(TouchViewsTest, TheFrontMostGameViewUnderTheFingerTakesTheTouch) {
    const uint32_t back = view(game_view, window, {0, 0, 320, 480});
    const uint32_t left = view(game_view, back, {0, 100, 100, 100});
    const uint32_t over = view(game_view, back, {50, 100, 100, 100});  // later: in front of left
    EXPECT_EQ(began_at(60, 150), over);
    EXPECT_EQ(began_at(20, 150), left);
    EXPECT_EQ(began_at(200, 400), back);
    // Edges: the far edges are outside.
    EXPECT_EQ(began_at(150, 150), back);
    EXPECT_EQ(began_at(50, 100), over);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].receiver, over);
    EXPECT_EQ(received[0].selector, "touchesBegan:withEvent:");
    EXPECT_THAT(items(received[0].argument), ElementsAre(slot(0).touch));

    // Later phases go to the view of the began, wherever the finger goes.
    touch(0, 1, 300, 470);
    touch(0, 3, 300, 470);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[1].receiver, over);
    EXPECT_EQ(received[1].selector, "touchesMoved:withEvent:");
    EXPECT_EQ(received[2].selector, "touchesEnded:withEvent:");
    EXPECT_EQ(machine.touch_log.back(), "touch ended finger 0 at (300, 470) -> GameView");
    // The registers come back as they were.
    EXPECT_EQ(cpu.r[14], 0x4321u);
}

TEST_F(TouchViewsTest, HiddenZeroWidthAndRuntimeMadeViews) {
    const uint32_t outer = view(game_view, window, {0, 0, 320, 480});
    // A view whose frame was never set holds every point: its subviews count.
    const uint32_t unsized = view(quiet_view, outer, {0, 0, 0, 0});
    const uint32_t inner = view(game_view, unsized, {10, 10, 50, 50});
    EXPECT_EQ(began_at(20, 20), inner);
    // A UIView the runtime made answers nothing of its own: its nearest
    // game-class ancestor that answers takes the touch.
    const uint32_t plain = view(class_named("UIView"), inner, {0, 0, 10, 10});
    EXPECT_EQ(began_at(12, 12), inner);
    (void)plain;
    // A quiet game view passes it up as well.
    const uint32_t quiet = view(quiet_view, outer, {200, 200, 50, 50});
    EXPECT_EQ(began_at(210, 210), outer);
    (void)quiet;
    // A hidden window: the search starts at the window itself, which answers
    // nothing, so the key window takes it.
    machine.app.views[window].hidden = true;
    EXPECT_EQ(began_at(20, 20), window);
    EXPECT_TRUE(received.empty());
}

TEST_F(TouchViewsTest, WithNoResponderTheFirstControllersViewTakesTheTouch) {
    const uint32_t quiet = view(quiet_view, window, {0, 0, 320, 480});
    (void)quiet;
    EXPECT_EQ(began_at(5, 5), window);  // no controller: the key window
    const uint32_t first = view(game_view, 0, {0, 0, 1, 1});
    const uint32_t second = view(game_view, 0, {0, 0, 1, 1});
    // Controllers made in the order of their handles' hashes would pick
    // another view as the table grows: the first loaded stays first.
    for (uint32_t c = 0; c < 40; ++c) machine.app.view_controllers[0x9000 - 16 * c] = c == 0 ? first : second;
    EXPECT_EQ(began_at(5, 5), first);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].receiver, first);
}

TEST_F(TouchViewsTest, LocationsInANestedView) {
    const uint32_t outer = view(game_view, window, {10, 20, 300, 400});
    const uint32_t inner = view(game_view, outer, {5, 7, 100, 100});
    touch(1, 0, 50, 60);
    touch(1, 1, 55, 66);
    const uint32_t t = slot(1).touch;
    send(t, "locationInView:", {inner});
    EXPECT_EQ(f(cpu.r[0]), 55 - 15);
    EXPECT_EQ(f(cpu.r[1]), 66 - 27);
    send(t, "previousLocationInView:", {outer});
    EXPECT_EQ(f(cpu.r[0]), 40);
    EXPECT_EQ(f(cpu.r[1]), 40);
    send(t, "locationInView:", {window});
    EXPECT_EQ(f(cpu.r[0]), 55);
    cpu.r[0] = 0x5000;
    cpu.r[1] = t;
    cpu.r[2] = sel("locationInView:");
    cpu.r[3] = inner;
    qvx::msg_send(machine, cpu, qvx::SendMode::Stret);
    EXPECT_EQ(f(word(0x5000)), 40);
    EXPECT_EQ(f(word(0x5004)), 39);
    EXPECT_EQ(send(t, "view"), inner);
    EXPECT_EQ(send(t, "window"), window);
}

TEST(TouchCanvas, CanvasPointsTurnedIntoTouchSpace) {
    struct Case {
        float x, y;
        float t90x, t90y, tm90x, tm90y;
    };
    const std::vector<Case> cases = {
        {0, 0, 320, 0, 0, 480},     {480, 0, 320, 480, 0, 0},   {0, 320, 0, 0, 320, 480},
        {480, 320, 0, 480, 320, 0}, {240, 160, 160, 240, 160, 240}, {100, 200, 120, 100, 200, 380},
    };
    for (const Case& c : cases) {
        const qvx::TouchPoint p = qvx::canvas_to_touch(c.x, c.y, 90);
        EXPECT_NEAR(p.x, c.t90x, 1e-3) << c.x << "," << c.y;
        EXPECT_NEAR(p.y, c.t90y, 1e-3) << c.x << "," << c.y;
        const qvx::TouchPoint q = qvx::canvas_to_touch(c.x, c.y, -90);
        EXPECT_NEAR(q.x, c.tm90x, 1e-3) << c.x << "," << c.y;
        EXPECT_NEAR(q.y, c.tm90y, 1e-3) << c.x << "," << c.y;
    }
}

}  // namespace
