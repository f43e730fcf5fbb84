// The game statistics of recompile: reason keys, which functions count, the
// order and cap of the reason lines, and the leaf filter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "commands/recompile_command.h"

namespace qvx {
namespace {

// Checks the figures that recompile reports about a game, without an image or any file: inputs and
// translations are built by hand. A refusal text is reduced to a key by reason_key,
// game_statistics sums functions and bytes under that key, and game_report prints the sums. The
// leaf filter is tested apart from these, since it needs only a mode, the callees and the
// generated text.
TEST(ReasonKey, WordsWithDigitsAreDropped) {
    struct Case {
        std::string reason, key;
    };
    // White space splits the words and single spaces join what is left, so tabs and outer blanks
    // vanish. One digit drops the whole word: e12fff1e goes, deadbeef stays. A reason made only of
    // such words gives an empty key.
    const Case cases[] = {
        {"control flow leaves the function at 0x1010", "control flow leaves the function at"},
        {"unknown insn deadbeef", "unknown insn deadbeef"},  // all letters: kept
        {"unknown insn e12fff1e", "unknown insn"},
        {"unknown insn 4770", "unknown insn"},
        {"  bad \t\n IT  ", "bad IT"},
        {"0x10 0x20", ""},
        {"", ""},
        {"x2y z", "z"},
        {"a\u00a0b\u3000c", "a b c"},          // other Unicode white space separates too
        {"a\u2003b1 c\u2028d", "a c d"},
        {"caf\u00e9 \u00e9t\u00e9", "caf\u00e9 \u00e9t\u00e9"},  // letters beyond ASCII stay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(reason_key(c.reason), c.key);
    }
}

TEST(KeepForMode, OnlyAllKeepsEverything) {
    const std::map<uint32_t, std::set<uint32_t>> callees = {{0x10, {}}, {0x20, {0x10}}, {0x30, {0x30}}};
    struct Case {
        std::string mode;
        uint32_t addr;
        std::string text;
        bool keep;
    };
    // Any mode other than the exact "all" filters like leaf, which is why "All" drops 0x20 and
    // "fast" keeps 0x10. The filter wants an empty callee set and searches the plain text, so
    // rc_trap counts even within a comment. An import call does not disqualify a function.
    const Case cases[] = {
        {"all", 0x20, "rc_f_00000010(c);", true},
        {"all", 0x10, "rc_call(c, t); rc_trap", true},
        {"leaf", 0x10, "return;", true},
        {"leaf", 0x10, "rc_import(c, 0x1520u, 0u);", true},
        {"leaf", 0x20, "return;", false},  // names another function
        {"leaf", 0x30, "return;", false},  // names itself
        {"leaf", 0x10, "rc_call(c, t);", false},
        {"leaf", 0x10, "/* rc_trap */", false},
        {"All", 0x20, "", false},
        {"", 0x20, "", false},
        {"fast", 0x10, "return;", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {:#x} {}", c.mode, c.addr, c.text));
        EXPECT_EQ(keep_for_mode(c.mode, callees, c.addr, c.text), c.keep);
    }
}

struct Listed {
    uint32_t addr, size;
    std::string label;
    const char* refusal;  // nullptr: translated
};

// Inputs and translations as the command would have them for a list.
std::pair<RecompileInputs, FunctionTranslations> listed(const std::vector<Listed>& list) {
    RecompileInputs in;
    FunctionTranslations done;
    for (const Listed& l : list) {
        // The list takes repeated addresses, while the maps below keep one value for each.
        in.functions.push_back({l.addr, l.size, false});
        in.subsystems[l.addr] = l.label;
        in.thumb_flags[l.addr] = false;
        // The text may stay empty, because the counts need only know that a translation exists.
        if (l.refusal) done.refusals[l.addr] = l.refusal;
        else done.texts[l.addr] = "", done.callees[l.addr] = {};
    }
    return {std::move(in), std::move(done)};
}

TEST(GameStatistics, DroppedLabelsCountNowhereAndGroupsOrderByBytesThenKey) {
    // The two exact drop labels and lib:openssl are left out, which leaves 9 of 12 entries. The
    // translated bytes are 10 + 3 + 10 = 23 of 72, or 31.9 %. Both gamma reasons share a key and
    // lead with 12 + 8 = 20 bytes; the three groups of 8 follow in byte order, capitals first.
    auto [in, done] = listed({
        {0x1000, 10, "other", nullptr},
        {0x1010, 6, "drop:objc", nullptr},
        {0x1020, 6, "drop:store", "unknown insn 0000"},
        {0x1030, 6, "lib:openssl", "bad IT"},
        {0x1040, 3, "drop:objc ", nullptr},  // not the exact label: counted
        {0x1050, 8, "", "beta 1"},
        {0x1060, 8, "game", "alpha"},
        {0x1070, 8, "game", "Alpha 0x1"},
        {0x1080, 12, "game", "gamma 0x2"},
        {0x1090, 8, "game", "gamma 0x3"},
        {0x10a0, 5, "game", "0x10a0"},
        {0x1000, 10, "other", nullptr},  // a repeated entry counts again
    });
    const GameStatistics stats = game_statistics(in, done);
    EXPECT_EQ(stats.counted_functions, 9u);
    EXPECT_EQ(stats.counted_bytes, 72u);
    EXPECT_EQ(stats.translated_functions, 3u);
    EXPECT_EQ(stats.translated_bytes, 23u);
    EXPECT_EQ(game_report(stats),
              "translated 3 of 9 game functions (31.9 % of 72 code bytes)\n"
              "not translated, by first reason (functions, bytes):\n"
              "       2        20  gamma\n"
              "       1         8  Alpha\n"
              "       1         8  alpha\n"
              "       1         8  beta\n"
              "       1         5  \n");
}

TEST(GameStatistics, NothingCounted) {
    auto [in, done] = listed({{0x1000, 4, "drop:store", "unknown insn 4770"}});
    // With zero bytes counted, the share is printed as 0.0 and not as the result of a division by
    // zero.
    EXPECT_EQ(game_report(game_statistics(in, done)),
              "translated 0 of 0 game functions (0.0 % of 0 code bytes)\n"
              "not translated, by first reason (functions, bytes):\n");
}

TEST(GameStatistics, AtMostTwentyFiveReasonLinesWithTheMostBytes) {
    std::vector<Listed> list;
    std::vector<std::string> reasons;
    for (uint32_t i = 0; i < 30; ++i) {
        // The reasons are told apart by letters, aa to bd, because a word with a digit would be
        // dropped and all 30 would fall into one group.
        reasons.push_back(fmt::format("reason {}{} at {:#x}", char('a' + i / 26), char('a' + i % 26), i));
    }
    // A second loop is needed: the list keeps pointers into the strings, and a growing vector
    // could move them.
    for (uint32_t i = 0; i < 30; ++i)
        list.push_back({0x1000 + 0x100 * i, 1000 + 37 * i, "game", reasons[i].c_str()});
    auto [in, done] = listed(list);
    const GameStatistics stats = game_statistics(in, done);
    // The statistics keep all groups; the cap applies only when the report is written.
    EXPECT_EQ(stats.groups.size(), 30u);
    const std::string report = game_report(stats);
    std::string want =
        fmt::format("translated 0 of 30 game functions (0.0 % of {} code bytes)\n"
                    "not translated, by first reason (functions, bytes):\n",
                    30 * 1000 + 37 * 29 * 30 / 2);
    // Sizes grow with i, so the lines run from 2073 bytes at 29 down to 1185 at 5, and the five
    // smallest are cut.
    for (uint32_t i = 29; i >= 5; --i)
        want += fmt::format("       1 {:>9}  reason {}{} at\n", 1000 + 37 * i, char('a' + i / 26),
                            char('a' + i % 26));
    EXPECT_EQ(report, want);
}

}  // namespace
}  // namespace qvx
