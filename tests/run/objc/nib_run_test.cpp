// An application brought up from its main NIB under qvx-run: the same game
// packed with MainWindow.nib as a binary NIB archive and as keyed archives
// in binary and XML property lists. Each form gives the delegate through the
// File's Owner's delegate outlet, the window through an ivar, the view
// through a setter, one outlet not found, the view's decoded values, and
// the launch message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "guest_run.h"
#include "test_support.h"

namespace {

using namespace qvx::testing;
using ::testing::ElementsAre;

// The runtime's log lines of the report: between its class-count line and
// the missing-method count.
std::vector<std::string> report_log(const std::string& out) {
    const std::vector<std::string> lines = split_lines(out);
    auto from = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Objective-C: "); });
    if (from == lines.end()) return {};
    auto to = std::find_if(from, lines.end(), [](const std::string& l) { return l.starts_with("Methods with no native"); });
    return {from + 1, to};
}

struct Form {
    const char* name;
    int archived_objects;  // a keyed archive also lists its classes and its rectangle texts
};

void PrintTo(const Form& form, std::ostream* os) { *os << form.name; }

class NibRun : public ::testing::TestWithParam<Form> {};

TEST_P(NibRun, OutletsConnectAndTheDelegateLaunches) {
    const Form form = GetParam();
    const GuestRun run = run_guest_game(fixture_path(std::string("nib_app_") + form.name + ".ipa"), {},
                                        {"--no-shortcut"}, {{"QVX_NIB_LOG", "1"}});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_THAT(lines_starting(run.out, "NSLog: "),
                ElementsAre("NSLog: view: int8 -5 int16 -300 int32 100000 int64 7 bool 1",
                            "NSLog: view: float 1.50 double 2.75 double as int 2, has i8 1, has nothing 0",
                            "NSLog: view: frame 10 20 300 400 center 160 240",
                            "NSLog: view: decoding itself gives itself 1, made 1 times",
                            "NSLog: launched: window set 1, view made 1, no options 1",
                            "NSLog: UIApplicationMain returned 0"));
    EXPECT_THAT(report_log(run.out),
                ElementsAre("  nib outlet UIApplication.delegate = AppDelegate (setter)",
                            "  nib outlet AppDelegate.window = UIWindow (ivar)",
                            "  nib outlet AppDelegate.view = GameView (setter)",
                            "  nib outlet AppDelegate.missingOutlet = UIWindow (NOT FOUND)",
                            "  loaded MainWindow.nib: " + std::to_string(form.archived_objects) + " archived objects",
                            "  UIApplicationMain: delegate AppDelegate",
                            "  sending -[AppDelegate application:didFinishLaunchingWithOptions:]",
                            "  finished launching; running the run loop"));
    EXPECT_THAT(run.out, ::testing::HasSubstr("Methods with no native version yet: 0 (first-use order):\n"));
    // QVX_NIB_LOG: each object once, in the order made; the view listed
    // twice and referring to itself is made once, and the names the proxies
    // and the custom object read are texts, not objects.
    EXPECT_THAT(lines_starting(run.out, "nib object "),
                ElementsAre("nib object 1: NSArray", "nib object 4: UIProxyObject", "nib object 6: UIProxyObject",
                            "nib object 8: UICustomObject", "nib object 10: UIWindow", "nib object 11: GameView",
                            "nib object 2: NSArray", "nib object 12: UIRuntimeOutletConnection",
                            "nib object 9: NSString", "nib object 14: UIRuntimeOutletConnection",
                            "nib object 13: NSString", "nib object 16: UIRuntimeOutletConnection",
                            "nib object 15: NSString", "nib object 18: UIRuntimeOutletConnection",
                            "nib object 17: NSString"));
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(EveryForm, NibRun,
                         ::testing::Values(Form{"binary", 19}, Form{"keyed_binary", 28}, Form{"keyed_xml", 28}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
