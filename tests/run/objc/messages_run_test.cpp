// Messages through the whole chain under qvx-run: a clang-14 Objective-C game
// (Thumb and ARM) with +initialize methods, overrides of host methods, super
// sends, properties, @synchronized, performSelector:withObject:, string
// parsing and formats, and messages nobody answers; its NSLog lines and the
// runtime's report, line by line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "guest_run.h"
#include "test_support.h"

namespace {

using namespace qvx::testing;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::MatchesRegex;

// The symbols of an image by name, and the end of each (the next address).
struct Symbols {
    std::map<std::string, uint32_t> start, end;
};

Symbols read_symbols(const std::string& path) {
    Symbols symbols;
    std::istringstream lines(command_output("llvm-nm-14 -n '" + path + "'"));
    std::string previous;
    for (std::string line; std::getline(lines, line);) {
        if (line.size() < 12 || line[0] == ' ') continue;
        const uint32_t addr = static_cast<uint32_t>(std::stoul(line.substr(0, 8), nullptr, 16));
        const std::string name = line.substr(11);
        if (!previous.empty()) symbols.end[previous] = addr;
        symbols.start[name] = addr;
        previous = name;
    }
    return symbols;
}

// The lines from the first that is `first` up to the one before `last`.
std::vector<std::string> lines_between(const std::string& out, const std::string& first, const std::string& last) {
    const std::vector<std::string> lines = split_lines(out);
    auto from = std::find(lines.begin(), lines.end(), first);
    auto to = std::find_if(from, lines.end(), [&](const std::string& l) { return l.starts_with(last); });
    return {from, to};
}

class Messages : public ::testing::TestWithParam<const char*> {};

TEST_P(Messages, RunAsWrittenAndReportWhatNobodyAnswered) {
    const std::string game = GetParam();
    const GuestRun run = run_guest_game(fixture_path(game + ".ipa"), {}, {"--no-shortcut"});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    const Symbols symbols = read_symbols(fixture_path(game));
    auto hex = [](uint32_t v) {
        std::ostringstream s;
        s << std::hex << v;
        return s.str();
    };

    EXPECT_THAT(lines_starting(run.out, "NSLog: "),
                ElementsAre("NSLog: +initialize <B: 0x" + hex(symbols.start.at("_OBJC_CLASS_$_B")) + ">",
                            "NSLog: +initialize <C: 0x" + hex(symbols.start.at("_OBJC_CLASS_$_C")) +
                                "> (after its superclass)",
                            "NSLog: describe: B / B then C",
                            "NSLog: description: C's own description",
                            "NSLog: retainCount: 42 42",
                            "NSLog: properties: name 7 B then C 1.50 -2.25",
                            "NSLog: same name object: 1",
                            "NSLog: locked: 5",
                            "NSLog: perform: joined by perform",
                            "NSLog: responds: 1 0",
                            "NSLog: int -12, long long -9000000000, float 3.250000, double 2500.000, length 4",
                            "NSLog: C string: plain",
                            "NSLog: mixed: 3 -5 0.250000 text obj q ff",
                            "NSLog: mixed again: 1 2.500000 3 4 3 -5 0.250000 text obj q ff",
                            "NSLog: done"));

    // The view's init makes its layer, a CALayer: one Apple class more.
    const std::vector<std::string> report = lines_between(run.out, "Objective-C: 2 game classes, 6 Apple classes made natively", "files: ");
    ASSERT_EQ(report.size(), 6u) << run.out;
    EXPECT_EQ(report[1], "Methods with no native version yet: 4 (first-use order):");
    const std::vector<std::string> missing = {
        R"(    0        2 calls  first from 0x([0-9a-f]+)  -\[NSObject fly\]  \(receiver B\))",
        R"(    1        1 calls  first from 0x([0-9a-f]+)  -\[NSObject setFoo:\]  \(receiver C\))",
        R"(    2        1 calls  first from 0x([0-9a-f]+)  -\[UIView setFoo:\]  \(receiver UIView\))",
        R"(    3        1 calls  first from 0x([0-9a-f]+)  \+\[NSObject fancyFactory\]  \(receiver NSObject\))",
    };
    // Every first caller is a return address inside _main, in the order of the sends.
    uint32_t previous = symbols.start.at("_main");
    for (size_t i = 0; i < missing.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(report[2 + i], m, std::regex(missing[i]))) << report[2 + i];
        const uint32_t caller = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)) & ~1u;
        EXPECT_GT(caller, previous) << report[2 + i];
        EXPECT_LT(caller, symbols.end.at("_main")) << report[2 + i];
        previous = caller;
    }
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(ThumbAndArm, Messages, ::testing::Values("objc_messages", "objc_messages_arm"));

}  // namespace
