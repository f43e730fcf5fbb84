// On-screen notices on a clock of the test's own: the fades, the pulse, the
// scheme lines and both pictures of the panel.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "render/game_font.h"
#include "render/notice.h"
#include "render/overlay.h"

namespace qvx {
namespace {

// Drives the notice state through calls that take the time as an argument, then takes apart the
// list of draw commands that build_notice_overlay returns. That state is global, so it is reset
// around each test, and the first build matters because the panel's fade counts from it. When a
// notice shows, its box, line and text come first, and the panel's two rectangles and its picture
// follow. Expected alphas come from the pulse formula and from tables of times.
class NoticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_notices();
        reset_game_font();
        game_font_texture().store(0);
    }
    void TearDown() override { reset_notices(); }

    // Some tests call this only to set a scheme; the capture then keeps the printed line out of
    // the test output.
    static std::string scheme_lines(ControlScheme scheme, double now) {
        ::testing::internal::CaptureStdout();
        set_control_scheme(scheme, now);
        return ::testing::internal::GetCapturedStdout();
    }
};

// The panel's two rectangles and the picture's alpha, or none without a panel.
struct Panel {
    float box_alpha = 0, line_alpha = 0, picture_alpha = 0;
    size_t picture_commands = 0;
};

std::optional<Panel> panel_of(const std::vector<OverlayCommand>& commands) {
    // Writing the bound as i + 1 keeps an empty list from wrapping size() - 1, and guarantees that
    // the line after the box can be read.
    for (size_t i = 0; i + 1 < commands.size(); ++i) {
        const auto* box = std::get_if<FillRect>(&commands[i]);
        // The left edge at 432 tells the panel's box from the notice's, which starts at 4.
        if (box == nullptr || box->rect.x != 432) continue;
        Panel p;
        p.box_alpha = box->color.a;
        p.line_alpha = std::get<FillRect>(commands[i + 1]).color.a;
        // Everything after the two rectangles counts as picture, so the panel must end the list.
        // With a notice there are 38 commands and the box is at 3, which leaves 38 - 3 - 2 = 33.
        p.picture_commands = commands.size() - i - 2;
        if (p.picture_commands > 0) {
            const OverlayCommand& first = commands[i + 2];
            // The keyboard picture starts with a round rectangle and the controller's with a
            // polygon, so one of these two lines sets the alpha.
            if (const auto* r = std::get_if<GradientRoundRect>(&first)) p.picture_alpha = r->top.a;
            if (const auto* g = std::get_if<GradientPolygon>(&first)) p.picture_alpha = g->top.a;
        }
        return p;
    }
    return std::nullopt;
}

// Swings between 1 and 0.25 with a period of 0.4 s: 1 at e = 0, 0.25 at 0.2. At e = 2 it is back
// at 1, so the pulse ends without a jump.
float pulse(double e) { return static_cast<float>(0.625 + 0.375 * std::cos(2 * std::numbers::pi * 2.5 * e)); }

TEST_F(NoticeTest, PanelFadesInPulsesAndStaysWithoutInput) {
    EXPECT_TRUE(build_notice_overlay(100, false).empty());  // the first build starts the fade
    // b is the fade and c the fade times the pulse. The fade takes 0.3 s, so at 100.15 b is 0.5;
    // the pulse is about 0.36 there, which makes c about 0.18.
    const struct {
        double now;
        float b, c;
    } cases[] = {
        {100.15, 0.5f, 0.5f * pulse(0.15)},
        {100.3, 1, pulse(0.3)},
        {101.0, 1, pulse(1.0)},
        {102.0, 1, 1},  // the pulse is over after two seconds
        {500.0, 1, 1},
    };
    for (const auto& c : cases) {
        const auto panel = panel_of(build_notice_overlay(c.now, false));
        ASSERT_TRUE(panel.has_value()) << c.now;
        EXPECT_NEAR(panel->box_alpha, 0.5f * c.b, 1e-5) << c.now;
        EXPECT_NEAR(panel->line_alpha, c.b, 1e-5) << c.now;
        EXPECT_NEAR(panel->picture_alpha, c.c, 1e-5) << c.now;
        EXPECT_EQ(panel->picture_commands, 33u) << c.now;  // the keyboard
    }
}

TEST_F(NoticeTest, FirstInputSetsTheSchemeAndThePanelFadesOut) {
    build_notice_overlay(100, false);
    EXPECT_EQ(scheme_lines(ControlScheme::Keyboard, 101), "control scheme: Keyboard\n");
    // Repeating the scheme must not restart the panel's time either. Counted from 101, the check
    // at 103.75 falls in the middle of the last half second; counted from 101.5 the panel would
    // still be at full alpha.
    EXPECT_EQ(scheme_lines(ControlScheme::Keyboard, 101.5), "");
    const auto commands = build_notice_overlay(103.4, false);
    ASSERT_EQ(commands.size(), 2u + 33u);  // no notice
    EXPECT_NEAR(panel_of(build_notice_overlay(103.75, false))->line_alpha, 0.5f, 1e-5);
    EXPECT_TRUE(build_notice_overlay(104.0, false).empty());
    EXPECT_TRUE(build_notice_overlay(200.0, false).empty());
}

TEST_F(NoticeTest, SchemeChangePostsTheNoticeAndPrintsOnce) {
    build_notice_overlay(100, false);
    scheme_lines(ControlScheme::Keyboard, 100);
    EXPECT_EQ(scheme_lines(ControlScheme::Controller, 110), "control scheme: Controller\n");
    EXPECT_EQ(scheme_lines(ControlScheme::Controller, 110.1), "");
    const auto commands = build_notice_overlay(111, false);
    ASSERT_GE(commands.size(), 3u);
    const auto& box = std::get<FillRect>(commands[0]);
    const auto& line = std::get<FillRect>(commands[1]);
    const auto& text = std::get<Text>(commands[2]);
    EXPECT_EQ(text.text, "Control scheme changed.");
    EXPECT_FLOAT_EQ(text.left_x, 10);
    EXPECT_FLOAT_EQ(text.centre_y, 11.5f);
    EXPECT_FLOAT_EQ(text.size, 13);
    EXPECT_FLOAT_EQ(text.color.r, 0.93f);
    EXPECT_FLOAT_EQ(text.color.a, 1);
    // The box is as wide as the text at size 13, plus 12.
    EXPECT_FLOAT_EQ(box.rect.w, measure_overlay_text("Control scheme changed.", 13) + 12);
    EXPECT_FLOAT_EQ(box.rect.x, 4);
    EXPECT_FLOAT_EQ(box.rect.h, 15);
    EXPECT_FLOAT_EQ(box.color.a, 0.5f);
    EXPECT_FLOAT_EQ(line.rect.y, 18);
    EXPECT_FLOAT_EQ(line.rect.h, 1);
    // The panel comes back with the notice, showing the controller, and
    // pulses from the notice's time.
    const auto panel = panel_of(commands);
    ASSERT_TRUE(panel.has_value());
    EXPECT_EQ(panel->picture_commands, 15u);
    // One second after the notice the pulse is at its low of 0.25. Counted from the first build at
    // 100 it would be long over and the alpha would be 1.
    EXPECT_NEAR(panel->picture_alpha, pulse(1.0), 1e-5);
}

TEST_F(NoticeTest, NoticeAlphaOverItsThreeSeconds) {
    build_notice_overlay(0, false);
    scheme_lines(ControlScheme::Keyboard, 0);  // the panel is gone from 3 s on
    post_notice("Hello", 50);
    const struct {
        double now;
        float alpha;  // 0: not drawn
    } cases[] = {{50, 0}, {50.15, 0.5f}, {50.3, 1}, {52.5, 1}, {52.75, 0.5f}, {53.0, 0}, {60, 0}};
    for (const auto& c : cases) {
        const auto commands = build_notice_overlay(c.now, false);
        if (c.alpha == 0) {
            // The panel had gone before the notice was posted, so at alpha 0 the whole list is
            // empty, not just the notice's part.
            EXPECT_TRUE(commands.empty()) << c.now;
            continue;
        }
        ASSERT_EQ(commands.size(), 3u + 2u + 33u) << c.now;
        EXPECT_NEAR(std::get<Text>(commands[2]).color.a, c.alpha, 1e-5) << c.now;
        EXPECT_NEAR(std::get<FillRect>(commands[0]).color.a, 0.5f * c.alpha, 1e-5) << c.now;
        EXPECT_NEAR(panel_of(commands)->line_alpha, c.alpha, 1e-5) << c.now;
    }
}

TEST_F(NoticeTest, ControllerBeforeAnySchemeAndItsRemoval) {
    build_notice_overlay(0, true);
    EXPECT_EQ(panel_of(build_notice_overlay(1, true))->picture_commands, 15u);
    // Until a scheme is set, the flag picks the picture anew at each build, even for the same
    // time.
    EXPECT_EQ(panel_of(build_notice_overlay(1, false))->picture_commands, 33u);

    scheme_lines(ControlScheme::Controller, 5);
    // Another controller remains: the scheme stays.
    post_controller_removed(6, true);
    EXPECT_EQ(control_scheme(), ControlScheme::Controller);
    ::testing::internal::CaptureStdout();
    post_controller_removed(7, false);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(control_scheme(), ControlScheme::Keyboard);
    // The flag is true here, yet the keyboard is expected: once a scheme is set, it decides and
    // the flag does not.
    const auto commands = build_notice_overlay(8, true);
    EXPECT_EQ(std::get<Text>(commands[2]).text, "Control disconnected");
    EXPECT_EQ(panel_of(commands)->picture_commands, 33u);
    // The switch was no scheme change: going back to the controller prints again.
    EXPECT_EQ(scheme_lines(ControlScheme::Controller, 9), "control scheme: Controller\n");
}

TEST_F(NoticeTest, KeyboardPicture) {
    build_notice_overlay(0, false);
    // Ten seconds in, the fade and the pulse are over, so the colours can be compared unscaled.
    // The 35 commands are the panel's 2, the body, 27 keys, 4 bottom keys and the space bar.
    const auto commands = build_notice_overlay(10, false);
    ASSERT_EQ(commands.size(), 35u);
    const auto& body = std::get<GradientRoundRect>(commands[2]);
    EXPECT_FLOAT_EQ(body.rect.x, 438);
    EXPECT_FLOAT_EQ(body.rect.y, 10.4353f);
    EXPECT_FLOAT_EQ(body.rect.w, 32);
    EXPECT_FLOAT_EQ(body.rect.h, 16.1294f);
    EXPECT_FLOAT_EQ(body.corner_radius, 2.15633f);
    EXPECT_FLOAT_EQ(body.top.r, 0.98f);
    EXPECT_FLOAT_EQ(body.bottom.g, 0.35f);
    const float rows[] = {12.6995f, 15.8908f, 19.0822f};
    for (int i = 0; i < 27; ++i) {
        const auto& key = std::get<GradientRoundRect>(commands[3 + i]);
        EXPECT_NEAR(key.rect.y, rows[i / 9], 1e-4) << i;
        EXPECT_FLOAT_EQ(key.rect.w, 2.09164f);
        EXPECT_FLOAT_EQ(key.corner_radius, 0.345013f);
        EXPECT_FLOAT_EQ(key.top.b, 0.0468f);
    }
    EXPECT_FLOAT_EQ(std::get<GradientRoundRect>(commands[3 + 8]).rect.x, 465.687f);
    // These are columns 0, 1, 7 and 8 of the rows above, about 3.18 apart; the space bar fills
    // columns 2 to 6, from 446.604 to about 461.4.
    const float bottom_row[] = {440.243f, 443.423f, 462.507f, 465.687f};
    for (int i = 0; i < 4; ++i) {
        const auto& key = std::get<GradientRoundRect>(commands[30 + i]);
        EXPECT_FLOAT_EQ(key.rect.x, bottom_row[i]);
        EXPECT_FLOAT_EQ(key.rect.y, 22.252f);
    }
    const auto& space = std::get<GradientRoundRect>(commands[34]);
    EXPECT_FLOAT_EQ(space.rect.x, 446.604f);
    EXPECT_FLOAT_EQ(space.rect.w, 14.7925f);
    EXPECT_FLOAT_EQ(space.rect.h, 2.09164f);
}

TEST_F(NoticeTest, ControllerPicture) {
    build_notice_overlay(0, true);
    const auto commands = build_notice_overlay(10, true);
    // The panel's 2 rectangles, 2 polygons, a disc, 4 bars and 8 discs.
    ASSERT_EQ(commands.size(), 17u);
    const auto& shoulders = std::get<GradientPolygon>(commands[2]);
    const auto& body = std::get<GradientPolygon>(commands[3]);
    ASSERT_EQ(shoulders.points.size(), 20u);
    ASSERT_EQ(body.points.size(), 40u);
    EXPECT_FLOAT_EQ(shoulders.top.r, 0.979319f);
    EXPECT_FLOAT_EQ(body.bottom.r, 0.56f);
    EXPECT_FLOAT_EQ(shoulders.points[0].x, 442.405f);
    EXPECT_FLOAT_EQ(shoulders.points[19].y, 8.825f);
    EXPECT_FLOAT_EQ(body.points[19].x, 470.0f);
    EXPECT_FLOAT_EQ(body.points[39].y, 10.820f);
    // A disc, four bars, then ten discs, the last one the stick cap in its own colour.
    EXPECT_TRUE(std::holds_alternative<Disc>(commands[4]));
    for (int i = 5; i < 9; ++i) EXPECT_TRUE(std::holds_alternative<GradientRoundRect>(commands[i])) << i;
    for (int i = 9; i < 17; ++i) EXPECT_TRUE(std::holds_alternative<Disc>(commands[i])) << i;
    EXPECT_FLOAT_EQ(std::get<GradientRoundRect>(commands[5]).rect.x, 442.668f);
    EXPECT_FLOAT_EQ(std::get<GradientRoundRect>(commands[6]).rect.h, 4.96941f);
    // The cap comes last so that it is drawn over the larger disc before it.
    const auto& cap = std::get<Disc>(commands[16]);
    EXPECT_FLOAT_EQ(cap.color.r, 0.746515f);
    EXPECT_FLOAT_EQ(cap.radius, 1.76941f);
    EXPECT_FLOAT_EQ(std::get<Disc>(commands[15]).radius, 2.33412f);
    EXPECT_FLOAT_EQ(std::get<Disc>(commands[4]).color.r, 0.144f);
}

}  // namespace
}  // namespace qvx
