// A whole run of the pad bits: a fixture game with its player update, state
// setter and shake hook at the game's own addresses prints its two input
// words every step under scripted keys and the right mouse button, with the
// player log on; its shake method is called for a reload while its shake
// object lives, and nothing is called once the object is torn down.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

#include <fmt/format.h>

#include "fixture_symbols.h"
#include "guest_run.h"
#include "test_support.h"

namespace {

using namespace qvx::testing;
using ::testing::ElementsAre;

// One line of the game's step: both words after the player update.
struct Step {
    size_t line = 0;  // its index among the run's lines
    uint32_t pressed = 0, held = 0;
};

TEST(PadRun, PressesAndHeldBitsReachTheGameAndAReloadShakesOnlyALiveObject) {
    const std::map<std::string, uint32_t> symbols = symbols_of(fixture_path("input_pad_game"));
    ASSERT_EQ(symbols.at("shake_hook"), 0x12304u);
    ASSERT_EQ(symbols.at("set_player_state"), 0x89A4Cu);
    ASSERT_EQ(symbols.at("player_update"), 0x8FFB4u);

    const GuestRun run = run_guest_game(fixture_path("input_pad_game.ipa"), {},
                                        {"--no-shortcut", "--frames=110", "--key=10-20:MouseRight", "--key=30-32:F",
                                         "--key=40-50:F", "--key=60-62:Left Shift", "--key=60-62:W",
                                         "--key=70-72:R", "--key=70-72:Tab", "--key=90-92:R"},
                                        {{"QVX_PLAYERLOG", ""}});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    const std::vector<std::string> lines = split_lines(run.out);

    const std::regex step_line(R"(NSLog: step \d+: pressed 0x([0-9a-f]+) held 0x([0-9a-f]+))");
    const std::regex press_line(R"(player f\d+: press (0x[0-9a-f]+))");
    std::vector<Step> steps;
    std::vector<std::string> presses;
    std::vector<size_t> press_at;  // the line of each press
    std::vector<std::string> player;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        if (std::regex_match(lines[i], m, step_line)) {
            steps.push_back({i, static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)),
                             static_cast<uint32_t>(std::stoul(m[2], nullptr, 16))});
        } else if (std::regex_match(lines[i], m, press_line)) {
            presses.push_back(m[1]);
            press_at.push_back(i);
        }
        if (lines[i].starts_with("player f")) player.push_back(lines[i]);
    }
    ASSERT_GE(steps.size(), 100u) << run.out;
    // The first state is printed; the gun button is none, so the weapon stays
    // equipped and is never printed.
    ASSERT_FALSE(player.empty());
    EXPECT_EQ(player.front(), "player f0: state 0x3");
    // The held right button is one aim press; each F one knife press; Shift
    // with W one flick; Tab the menu. A reload presses nothing, and the
    // player update its shake method runs inside the input step neither
    // takes Tab's press early nor hands it over twice.
    ASSERT_THAT(presses, ElementsAre("0x80", "0x100", "0x100", "0x4000", "0x400")) << run.out;

    auto step_after = [&](size_t line) {
        return std::find_if(steps.begin(), steps.end(), [&](const Step& s) { return s.line > line; });
    };
    // The aim press stays in the pressed word: clearing it is the game's.
    const auto aimed = step_after(press_at[0]);
    ASSERT_NE(aimed, steps.end());
    for (auto s = aimed; s != steps.end(); ++s) EXPECT_TRUE(s->pressed & 0x80) << lines[s->line];

    // The held word: 0x100 from the second F's press while the key stays
    // down, nothing before it or after it.
    const auto second_knife = step_after(press_at[2]);
    ASSERT_NE(second_knife, steps.end());
    auto held_end = second_knife;
    while (held_end != steps.end() && held_end->held == 0x100) ++held_end;
    EXPECT_GE(held_end - second_knife, 5) << run.out;
    for (auto s = steps.begin(); s != steps.end(); ++s) {
        if (s < second_knife || s >= held_end) {
            EXPECT_EQ(s->held, 0u) << lines[s->line];
        }
    }

    // The flick is in the pressed word for exactly one update.
    const auto flicked = step_after(press_at[3]);
    ASSERT_NE(flicked, steps.end());
    for (const Step& s : steps) EXPECT_EQ((s.pressed & 0x4000) != 0, s.line == flicked->line) << lines[s.line];

    // R while the object lives shakes it once; R after the game tore it down
    // calls nothing (its base table's slot would say so).
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "NSLog: shake method ran (1)"), 1) << run.out;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("shake method ran") != std::string::npos; }),
              1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "NSLog: base slot 12 ran"), 0) << run.out;

    const auto input = std::find(lines.begin(), lines.end(), "input: 7 key presses, 0 controller button presses");
    ASSERT_NE(input, lines.end()) << run.out;
    std::vector<std::string> gameplay;
    for (auto l = input; l != lines.end(); ++l)
        if (l->starts_with("  gameplay: shake")) gameplay.push_back(l->substr(2, l->rfind(", frame ") - 2));
    EXPECT_THAT(gameplay, ElementsAre("gameplay: shake (reload)", "gameplay: shake target gone")) << run.out;
}

}  // namespace
