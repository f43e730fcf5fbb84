// Scripted input: the --key= SPECs with their messages, the queue's order as
// frames fall due, and the steps of --tap= and --hold=.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdio>
#include <limits>

#include "input/scripted_input.h"

namespace qvx {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// the type it prints; inside the unnamed namespace below it would not be found.
void PrintTo(const KeyScriptEvent& e, std::ostream* out) {
    *out << "{frame " << e.frame << " kind " << int(e.kind) << " down " << e.down << " value " << e.value << " pos "
         << e.axis_position << " d " << e.dx << "," << e.dy << " last " << e.last_frame << "}";
}

// In the expected lists below, taps use slot 0 and holds slot 1; phase 0 puts the finger down, 1
// moves it and 3 lifts it.
void PrintTo(const ScriptedTouch& t, std::ostream* out) {
    *out << "{" << t.frame << " slot " << t.slot << " phase " << t.phase << " (" << t.x << ", " << t.y << ")}";
}

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Leaves dx, dy and last_frame as a new KeyScriptEvent has them, which is what events other than
// mouse moves are expected to carry.
KeyScriptEvent ev(uint64_t frame, KeyScriptKind kind, bool down, int32_t value, int16_t position = 0) {
    KeyScriptEvent e;
    e.frame = frame;
    e.kind = kind;
    e.down = down;
    e.value = value;
    e.axis_position = position;
    return e;
}

// One event stands for a move repeated on every frame from frame to last, both included. A SPEC's
// end frame is not part of the move, so 30-33 is written here with last = 32.
KeyScriptEvent move(uint64_t frame, uint64_t last, float dx, float dy) {
    KeyScriptEvent e = ev(frame, KeyScriptKind::MouseMove, true, 0);
    e.dx = dx;
    e.dy = dy;
    e.last_frame = last;
    return e;
}

// The option is the text after --key=. No events together with a null message means the SPEC is
// dropped silently.
struct SpecCase {
    const char* option;
    std::vector<KeyScriptEvent> events;
    const char* message;  // null: none
};

TEST(ScriptedKeys, EachSpecGivesItsEventsOrItsMessage) {
    const int32_t space = SDL_SCANCODE_SPACE;
    // A release comes at least one frame after its press, so 10-5 releases at 11. Wheel and mouse
    // moves have no release. Axis values are clamped to -1..1, scaled by 32767 and cut toward
    // zero: -0.5 gives -16383.5 and so -16383, while -7 gives -32767. An axis without a value goes
    // to full deflection, and its release puts it back to 0.
    const std::vector<SpecCase> cases = {
        {"10-5:Space", {ev(10, KeyScriptKind::Key, true, space), ev(11, KeyScriptKind::Key, false, space)}, nullptr},
        {"+7-+9:Space", {ev(7, KeyScriptKind::Key, true, space), ev(9, KeyScriptKind::Key, false, space)}, nullptr},
        {"3-4:MouseRight",
         {ev(3, KeyScriptKind::RightButton, true, 0), ev(4, KeyScriptKind::RightButton, false, 0)},
         nullptr},
        {"3-4:Wheel:-3", {ev(3, KeyScriptKind::Wheel, true, -3)}, nullptr},
        {"3-4:Wheel:0", {ev(3, KeyScriptKind::Wheel, true, 0)}, nullptr},
        {"3-4:Wheel:2147483647", {ev(3, KeyScriptKind::Wheel, true, 2147483647)}, nullptr},
        // A number that is no 32-bit integer is tried as a key name.
        {"3-4:Wheel:2147483648", {}, "--key: unknown key name Wheel:2147483648"},
        {"3-4:Wheel:x", {}, "--key: unknown key name Wheel:x"},
        {"30-33:MouseMove:4,-2", {move(30, 32, 4, -2)}, nullptr},
        {"30-33:MouseMove:4", {}, "--key: bad mouse move 4"},
        {"30-33:MouseMove:nan,1", {}, "--key: bad mouse move nan,1"},
        {"50-52:Pad:a", {ev(50, KeyScriptKind::PadButton, true, 0), ev(52, KeyScriptKind::PadButton, false, 0)},
         nullptr},
        {"1-2:Pad:dpup", {ev(1, KeyScriptKind::PadButton, true, 11), ev(2, KeyScriptKind::PadButton, false, 11)},
         nullptr},
        {"1-2:Pad:nosuch", {}, "--key: unknown controller button nosuch"},
        {"5-9:Axis:lefttrigger",
         {ev(5, KeyScriptKind::PadAxis, true, 4, 32767), ev(9, KeyScriptKind::PadAxis, false, 4, 0)},
         nullptr},
        {"5-9:Axis:leftx=-0.5",
         {ev(5, KeyScriptKind::PadAxis, true, 0, -16383), ev(9, KeyScriptKind::PadAxis, false, 0, 0)},
         nullptr},
        {"5-9:Axis:lefty=-7", {ev(5, KeyScriptKind::PadAxis, true, 1, -32767), ev(9, KeyScriptKind::PadAxis, false, 1)},
         nullptr},
        {"5-9:Axis:sideways", {}, "--key: bad axis sideways"},
        {"5-9:Axis:leftx=inf", {}, "--key: bad axis leftx=inf"},
        {"5-9:Axis:leftx=", {}, "--key: bad axis leftx="},
        {"1-2:NoSuchKey", {}, "--key: unknown key name NoSuchKey"},
        // Skipped without a word.
        {"5:Space", {}, nullptr},
        {"a-9:Space", {}, nullptr},
        {"5-b:Space", {}, nullptr},
        {"-5-9:Space", {}, nullptr},
        {"Space", {}, nullptr},
        // The release frame saturates instead of wrapping to 0.
        {"18446744073709551615-0:Space",
         {ev(kMax, KeyScriptKind::Key, true, space), ev(kMax, KeyScriptKind::Key, false, space)},
         nullptr},
    };
    for (const SpecCase& c : cases) {
        SCOPED_TRACE(c.option);
        const KeyOptionEvents made = key_option_events(c.option);
        EXPECT_EQ(made.events, c.events);
        // A null message must not reach the std::string constructor, so the two cases are compared
        // separately.
        if (c.message)
            EXPECT_EQ(made.message, std::optional<std::string>(c.message));
        else
            EXPECT_EQ(made.message, std::nullopt);
    }
}

TEST(ScriptedKeys, MessagesPrintAndTheOptionIsSkipped) {
    // Text still buffered from before goes to the real output, ahead of the capture.
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    // The program name and --tap belong to others and are passed over without a message. The bad
    // SPECs report in argument order and do not stop the good one after them.
    parse_key_option({"qvx-run", "--key=1-2:Pad:nosuch", "--tap=1:2,3", "--key=1-2:Wheel:x", "--key=4-5:Space"});
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "--key: unknown controller button nosuch\n--key: unknown key name Wheel:x\n");
    // Frame 10 is past both the press at 4 and the release at 5, so one call returns both; the
    // rejected SPECs have left nothing in the queue.
    EXPECT_THAT(take_due_key_events(10),
                ElementsAre(InputEvent{KeyEvent{SDL_SCANCODE_SPACE, true}}, InputEvent{KeyEvent{SDL_SCANCODE_SPACE, false}}));
}

TEST(ScriptedKeys, EventsOfAFrameKeepTheOrderTheyWereMadeIn) {
    const std::vector<std::string> args = {"--key=6-7:B", "--key=5-8:MouseMove:1,2", "--key=6-7:Axis:rightx=1",
                                           "--key=6-8:MouseMove:3,4"};
    const InputEvent b_down = KeyEvent{SDL_SCANCODE_B, true}, b_up = KeyEvent{SDL_SCANCODE_B, false};
    const InputEvent m12 = MotionEvent{1, 2}, m34 = MotionEvent{3, 4};
    const InputEvent ax = PadAxisEvent{2, 32767}, ax0 = PadAxisEvent{2, 0};
    // Frame 5 has only the first move. Frame 6 follows argument order: B down, first move, axis,
    // second move. Frame 7 has the same order with B and the axis released. The first move keeps
    // its argument's place even though it began a frame earlier, and neither move runs on frame 8.
    const std::vector<InputEvent> expected = {m12, b_down, m12, ax, m34, b_up, m12, ax0, m34};

    // Taken all at once (as in the first pass with a window) ...
    parse_key_option(args);
    EXPECT_EQ(take_due_key_events(100), expected);
    // Events are handed out once.
    EXPECT_THAT(take_due_key_events(100), IsEmpty());

    // ... or frame by frame, with passes that present nothing in between.
    parse_key_option(args);
    std::vector<InputEvent> stepped;
    // The second pass on the same frame must add nothing; a move given twice for one frame would
    // show up in stepped.
    for (uint64_t frame = 0; frame <= 9; ++frame)
        for (int pass = 0; pass < 2; ++pass)
            for (const InputEvent& e : take_due_key_events(frame)) stepped.push_back(e);
    EXPECT_EQ(stepped, expected);
}

TEST(ScriptedKeys, AMouseMoveOverBillionsOfFramesIsOneEntry) {
    // Expanded frame by frame this would be four billion entries. The move is still unfinished
    // when the test ends, and the next parse_key_option drops it.
    parse_key_option({"--key=0-4000000000:MouseMove:1,0", "--key=2-3:Space"});
    EXPECT_THAT(take_due_key_events(0), ElementsAre(InputEvent{MotionEvent{1, 0}}));
    // Frame 1 was not asked for, so its move is made up here: one motion for frame 1, one for
    // frame 2, then the press that falls due on frame 2.
    EXPECT_THAT(take_due_key_events(2), ElementsAre(InputEvent{MotionEvent{1, 0}}, InputEvent{MotionEvent{1, 0}},
                                                    InputEvent{KeyEvent{SDL_SCANCODE_SPACE, true}}));
    const std::vector<InputEvent> later = take_due_key_events(1000);
    // Frames 3 to 1000 give 998 motions, and the release of Space on frame 3 is the one more. It
    // stands at index 1 because the move was the earlier argument.
    ASSERT_EQ(later.size(), 998u + 1);
    EXPECT_EQ(later[1], (InputEvent{KeyEvent{SDL_SCANCODE_SPACE, false}}));
    EXPECT_EQ(later.back(), (InputEvent{MotionEvent{1, 0}}));
}

TEST(ScriptedKeys, ReplacingTheQueueDropsWhatItHeld) {
    parse_key_option({"--key=1-2:Space"});
    // Had the second call appended, the two Space events would come out as well.
    parse_key_option({"--key=1-2:Return"});
    EXPECT_THAT(take_due_key_events(5), ElementsAre(InputEvent{KeyEvent{SDL_SCANCODE_RETURN, true}},
                                                    InputEvent{KeyEvent{SDL_SCANCODE_RETURN, false}}));
}

TEST(ScriptedNumbers, FramesAndFloats) {
    EXPECT_EQ(parse_script_frame("+12"), 12u);
    EXPECT_EQ(parse_script_frame("18446744073709551615"), kMax);
    // One leading plus is allowed, but no sign after it, no space and no trailing text. The long
    // number is 2 to the 64th, one more than kMax, and is refused rather than saturated.
    for (const char* bad : {"", "+", "-1", "18446744073709551616", "1x", " 1", "++1"})
        EXPECT_EQ(parse_script_frame(bad), std::nullopt) << bad;

    EXPECT_EQ(parse_script_float("1.5"), 1.5f);
    EXPECT_EQ(parse_script_float("+2"), 2.0f);
    EXPECT_EQ(parse_script_float("-0.25"), -0.25f);
    EXPECT_EQ(parse_script_float("1e2"), 100.0f);
    EXPECT_EQ(parse_script_float(".5"), 0.5f);
    // The whole text must be a finite decimal number: 1e99 is beyond a float's range, and
    // hexadecimal is not read.
    for (const char* bad : {"", "nan", "NaN", "inf", "-inf", "infinity", "1e99", "+-1", "1,2", "0x10", "1 "})
        EXPECT_EQ(parse_script_float(bad), std::nullopt) << bad;
}

TEST(ScriptedTouches, TapsAndHoldsInFrameOrder) {
    // A tap lifts three frames after it goes down, at the same point.
    EXPECT_THAT(parse_hold_tap_options({"--tap=100:240,160"}),
                ElementsAre(ScriptedTouch{100, 0, 0, 240, 160}, ScriptedTouch{103, 0, 3, 240, 160}));
    // The path is covered in four equal moves of 50 on frames 52 to 55. The lift has to wait for
    // them, so it comes at 56 although the range ends at 52.
    EXPECT_THAT(parse_hold_tap_options({"--hold=50-52:100,200>300,200"}),
                ElementsAre(ScriptedTouch{50, 1, 0, 100, 200}, ScriptedTouch{52, 1, 1, 150, 200},
                            ScriptedTouch{53, 1, 1, 200, 200}, ScriptedTouch{54, 1, 1, 250, 200},
                            ScriptedTouch{55, 1, 1, 300, 200}, ScriptedTouch{56, 1, 3, 300, 200}));
    // Without a second point there are no moves, and the lift comes at the range's end.
    EXPECT_THAT(parse_hold_tap_options({"--hold=50-90:100,200"}),
                ElementsAre(ScriptedTouch{50, 1, 0, 100, 200}, ScriptedTouch{90, 1, 3, 100, 200}));
    // A second point equal to the first moves nothing.
    EXPECT_THAT(parse_hold_tap_options({"--hold=5-0:1,2>1,2"}),
                ElementsAre(ScriptedTouch{5, 1, 0, 1, 2}, ScriptedTouch{11, 1, 3, 1, 2}));

    // Holds before taps at equal frames, whatever the argument order.
    EXPECT_THAT(parse_hold_tap_options({"qvx-run", "--tap=10:1,1", "--hold=10-20:2,2", "--tap=4:3,3"}),
                ElementsAre(ScriptedTouch{4, 0, 0, 3, 3}, ScriptedTouch{7, 0, 3, 3, 3}, ScriptedTouch{10, 1, 0, 2, 2},
                            ScriptedTouch{10, 0, 0, 1, 1}, ScriptedTouch{13, 0, 3, 1, 1},
                            ScriptedTouch{20, 1, 3, 2, 2}));

    // Frames saturate rather than wrap.
    EXPECT_THAT(parse_hold_tap_options({"--tap=18446744073709551614:1,2"}),
                ElementsAre(ScriptedTouch{kMax - 1, 0, 0, 1, 2}, ScriptedTouch{kMax, 0, 3, 1, 2}));
    // Six frames after the start would wrap to frame 3 and sort the lift to the front. Saturated
    // at kMax it has to stay last, behind any move that shares that frame, and at the second
    // point.
    EXPECT_THAT(parse_hold_tap_options({"--hold=18446744073709551613-0:1,2>3,2"}).back(),
                (ScriptedTouch{kMax, 1, 3, 3, 2}));
}

TEST(ScriptedTouches, OptionsThatDoNotParseAreSkipped) {
    // A hold needs both a range and a point, and half a second point spoils the whole option
    // instead of falling back to a hold in place.
    EXPECT_THAT(parse_hold_tap_options({"--tap=100", "--tap=x:1,2", "--tap=1:1", "--tap=1:nan,2", "--hold=5:1,2",
                                        "--hold=5-9", "--hold=5-9:1,2>3", "--hold=5-9:inf,2", "--hold=a-9:1,2"}),
                IsEmpty());
}

}  // namespace
}  // namespace qvx
