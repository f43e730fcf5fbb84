// The compiled-in table of iOS classes: each group of the hierarchy, the
// deepest chain, and names that nearly match.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objc/known_classes.h"

namespace {

using qvx::KnownSuperclass;
using qvx::superclass_name_of;

// Checks one step up the hierarchy for each pair, with the class name in the message so that a
// failure in the loop can be told apart.
TEST(KnownClasses, EachGroupHasItsSuperclass) {
    struct Case {
        std::string name;
        std::string superclass;
    };
    const std::vector<Case> cases = {
        {"AVAudioPlayer", "NSObject"},     {"NSPropertyListSerialization", "NSObject"},
        {"UITouch", "NSObject"},           {"UIRuntimeOutletConnection", "NSObject"},
        {"UIApplication", "UIResponder"},  {"UIViewController", "UIResponder"},
        {"UIActivityIndicatorView", "UIView"}, {"UIWindow", "UIView"},
        {"GKAchievementViewController", "UIViewController"}, {"UITableViewController", "UIViewController"},
        {"UIButton", "UIControl"},         {"UITextField", "UIControl"},
        {"UITableView", "UIScrollView"},   {"UITextView", "UIScrollView"},
        {"UINibDecoder", "NSCoder"},       {"NSKeyedUnarchiver", "NSCoder"},
        {"__NSCFConstantString", "NSString"}, {"NSMutableString", "NSString"},
        {"NSMutableArray", "NSArray"},     {"NSMutableData", "NSData"},
        {"NSMutableDictionary", "NSDictionary"}, {"NSMutableSet", "NSSet"},
        {"NSNumber", "NSValue"},           {"CABasicAnimation", "CAAnimation"},
        {"CAEAGLLayer", "CALayer"},        {"GKLocalPlayer", "GKPlayer"},
    };
    for (const Case& c : cases) {
        const KnownSuperclass answer = superclass_name_of(c.name);
        EXPECT_EQ(answer.kind, KnownSuperclass::Named) << c.name;
        EXPECT_EQ(answer.name, c.superclass) << c.name;
    }
    // The root has a kind of its own, so a walk up the classes can tell its proper end from an
    // unknown name.
    EXPECT_EQ(superclass_name_of("NSObject").kind, KnownSuperclass::Root);
}

TEST(KnownClasses, TheDeepestChainEndsAtTheRoot) {
    std::vector<std::string> chain;
    std::string name = "UITableView";
    // Each answer becomes the next question, and any kind other than Named ends the walk. The
    // starting class is not put in the chain, so UITableView gives four names, with NSObject last.
    for (KnownSuperclass s = superclass_name_of(name); s.kind == KnownSuperclass::Named; s = superclass_name_of(name)) {
        name = std::string(s.name);
        chain.push_back(name);
    }
    EXPECT_EQ(chain, (std::vector<std::string>{"UIScrollView", "UIView", "UIResponder", "NSObject"}));
}

// Names must match whole and in case: a letter cut off, a trailing space, an added suffix, the
// empty name and a game's own classes are all Absent.
TEST(KnownClasses, NearMissesAreAbsent) {
    for (const char* name : {"NSObjec", "nsobject", "NSObject ", "UIbutton", "UIButtonX", "", "NSURL2", "Game",
                             "GameViewController", "NSPropertyListSerializations", "UIStepper"})
        EXPECT_EQ(superclass_name_of(name).kind, KnownSuperclass::Absent) << name;
    // The view is seven bytes long, the six letters and a zero byte, so a comparison that stopped
    // at the zero would wrongly find UIView.
    EXPECT_EQ(superclass_name_of(std::string_view("UIView\0", 7)).kind, KnownSuperclass::Absent);
}

}  // namespace
