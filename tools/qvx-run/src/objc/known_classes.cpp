/*
 * Answers the direct superclass of a system class by name, from two constant tables: one for
 * classes right under NSObject, one pairing the deeper classes with their parents. A query gives a
 * single step, so a caller wanting the whole chain asks again with each answer. Every parent named
 * in the second table is itself listed in one of the two, so such a walk ends at NSObject, which
 * is the root.
 */
#include "objc/known_classes.h"

#include <array>
#include <cstddef>
#include <utility>

namespace qvx {
namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// These names share one superclass and so carry no pair. A class that belongs under anything else
// must go into kDeeper, because this table is searched first and would answer NSObject for it.
constexpr std::string_view kUnderNSObject[] = {
    "AVAudioPlayer", "AVAudioSession", "CAAnimation", "CADisplayLink",
    "CALayer", "CAMediaTimingFunction", "EAGLContext", "EAGLSharegroup",
    "GKAchievement", "GKLeaderboard", "GKMatch", "GKMatchRequest",
    "GKMatchmaker", "GKPlayer", "GKScore", "GKSession", "GKVoiceChat",
    "MPMoviePlayerController", "NSArray", "NSAutoreleasePool", "NSBundle",
    "NSCalendar", "NSCharacterSet", "NSCoder", "NSCondition", "NSData",
    "NSDate", "NSDateComponents", "NSDateFormatter", "NSDictionary",
    "NSEnumerator", "NSError", "NSException", "NSFileHandle",
    "NSFileManager", "NSIndexPath", "NSInvocation", "NSLocale", "NSLock",
    "NSMethodSignature", "NSNotification", "NSNotificationCenter", "NSNull",
    "NSOperation", "NSOperationQueue", "NSPredicate", "NSProcessInfo",
    "NSPropertyListSerialization", "NSRecursiveLock", "NSRunLoop", "NSScanner",
    "NSSet", "NSSortDescriptor", "NSString", "NSThread", "NSTimeZone",
    "NSTimer", "NSURL", "NSURLConnection", "NSURLRequest", "NSUserDefaults",
    "NSValue", "UIAcceleration", "UIAccelerometer", "UIBarButtonItem",
    "UIColor", "UIDevice", "UIEvent", "UIFont", "UIGestureRecognizer",
    "UIImage", "UILocalNotification", "UINib", "UIPasteboard", "UIResponder",
    "UIRuntimeEventConnection", "UIRuntimeOutletConnection", "UIScreen", "UITouch",
};

// Every other class with its superclass.
constexpr Pair kDeeper[] = {
    {"UIApplication", "UIResponder"},
    {"UIView", "UIResponder"},
    {"UIViewController", "UIResponder"},
    {"UIActionSheet", "UIView"},
    {"UIActivityIndicatorView", "UIView"},
    {"UIAlertView", "UIView"},
    {"UIControl", "UIView"},
    {"UIImageView", "UIView"},
    {"UILabel", "UIView"},
    {"UINavigationBar", "UIView"},
    {"UIPickerView", "UIView"},
    {"UIProgressView", "UIView"},
    {"UIScrollView", "UIView"},
    {"UITableViewCell", "UIView"},
    {"UIToolbar", "UIView"},
    {"UIWebView", "UIView"},
    {"UIWindow", "UIView"},
    {"GKAchievementViewController", "UIViewController"},
    {"GKLeaderboardViewController", "UIViewController"},
    {"GKMatchmakerViewController", "UIViewController"},
    {"MPMoviePlayerViewController", "UIViewController"},
    {"UIImagePickerController", "UIViewController"},
    {"UINavigationController", "UIViewController"},
    {"UITabBarController", "UIViewController"},
    {"UITableViewController", "UIViewController"},
    {"UIButton", "UIControl"},
    {"UIPageControl", "UIControl"},
    {"UISegmentedControl", "UIControl"},
    {"UISlider", "UIControl"},
    {"UISwitch", "UIControl"},
    {"UITextField", "UIControl"},
    {"UITableView", "UIScrollView"},
    {"UITextView", "UIScrollView"},
    {"NSKeyedArchiver", "NSCoder"},
    {"NSKeyedUnarchiver", "NSCoder"},
    {"UINibDecoder", "NSCoder"},
    {"NSMutableString", "NSString"},
    {"__NSCFConstantString", "NSString"},
    {"NSMutableArray", "NSArray"},
    {"NSMutableData", "NSData"},
    {"NSMutableDictionary", "NSDictionary"},
    {"NSMutableSet", "NSSet"},
    {"NSNumber", "NSValue"},
    {"CABasicAnimation", "CAAnimation"},
    {"CAEAGLLayer", "CALayer"},
    {"GKLocalPlayer", "GKPlayer"},
};

// The counts make an accidental loss or addition a compile error, so a deliberate change to either
// table must update them.
static_assert(std::size(kUnderNSObject) == 79);
// The leading 1 stands for NSObject, which is in neither table: 1 + 79 + 46 = 126.
static_assert(1 + std::size(kUnderNSObject) + std::size(kDeeper) == 126);

// These are the lengths of the shortest and longest names in the tables, such as "NSSet" with 5
// and "GKAchievementViewController" with 27. No assertion ties them to the tables: a new name
// outside the range would compile but be turned away before the search, so they must be widened
// with it.
constexpr size_t kShortest = 5;
constexpr size_t kLongest = 27;

}  // namespace

KnownSuperclass superclass_name_of(std::string_view name) {
    // Rejects names that cannot match, the empty one included, before any table is read.
    if (name.size() < kShortest || name.size() > kLongest) return {};
    // The root is settled before the searches because it has no superclass to name, and neither
    // table would find it.
    if (name == "NSObject") return {KnownSuperclass::Root, {}};
    // Comparing sizes first keeps each miss to a length test.
    for (std::string_view known : kUnderNSObject)
        if (known.size() == name.size() && known == name) return {KnownSuperclass::Named, "NSObject"};
    // Gives the parent only: "UIButton" answers "UIControl", and further calls lead through
    // "UIView" and "UIResponder" to "NSObject".
    for (const Pair& p : kDeeper)
        if (p.first.size() == name.size() && p.first == name) return {KnownSuperclass::Named, p.second};
    return {};
}

}  // namespace qvx
