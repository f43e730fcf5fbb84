// native_method: the second link of the matcher chain. One table of rows
// (class, class or instance method, selector, body); names compare whole and
// case-sensitive. Rows whose body is null wait for their classes' bodies
// (named in the comment above each group) and answer nothing meanwhile.
#include "uikit/uikit_methods.h"

#include "host/machine.h"
#include "uikit/notifications.h"
#include "uikit/shared_instances.h"
#include "uikit/timers.h"

namespace qvx {
namespace {

constexpr bool kClass = true;
constexpr bool kInstance = false;

// A body still to come with its classes.
constexpr NativeMethod kLater = nullptr;

// The shared-instance rows: one object per class name whatever the
// selector and arguments (every UIColor method answers the one UIColor).
template <const char* kName>
uint32_t shared_of(Machine& machine, Cpu&, const MsgArgs&) {
    return shared_instance(machine, kName);
}
constexpr char kRunLoop[] = "NSRunLoop", kNotificationCenter[] = "NSNotificationCenter", kDevice[] = "UIDevice",
               kScreen[] = "UIScreen", kColor[] = "UIColor", kAccelerometer[] = "UIAccelerometer",
               kFileManager[] = "NSFileManager";
constexpr NativeMethod shared_run_loop = shared_of<kRunLoop>;
constexpr NativeMethod shared_notification_center = shared_of<kNotificationCenter>;
constexpr NativeMethod shared_device = shared_of<kDevice>;
constexpr NativeMethod shared_screen = shared_of<kScreen>;
constexpr NativeMethod shared_color = shared_of<kColor>;
constexpr NativeMethod shared_accelerometer = shared_of<kAccelerometer>;
constexpr NativeMethod shared_file_manager = shared_of<kFileManager>;

constexpr MethodRow kRows[] = {
    // Values (uikit/values.h): url_with_string, url_file_with_path.
    {"NSURL", kClass, "URLWithString:", kLater},
    {"NSURL", kClass, "fileURLWithPath:", kLater},

    // Views, windows, controllers and layers (uikit/views.h).
    {"UIView", kInstance, "init", kLater},
    {"UIView", kInstance, "initWithFrame:", kLater},
    {"UIView", kInstance, "initWithCoder:", kLater},
    {"UIView", kInstance, "frame", kLater},
    {"UIView", kInstance, "bounds", kLater},
    {"UIView", kInstance, "center", kLater},
    {"UIView", kInstance, "setFrame:", kLater},
    {"UIView", kInstance, "setBounds:", kLater},
    {"UIView", kInstance, "setCenter:", kLater},
    {"UIView", kInstance, "layer", kLater},
    {"UIView", kInstance, "superview", kLater},
    {"UIView", kInstance, "subviews", kLater},
    {"UIView", kInstance, "addSubview:", kLater},
    {"UIView", kInstance, "removeFromSuperview", kLater},
    {"UIView", kInstance, "isHidden", kLater},
    {"UIView", kInstance, "setHidden:", kLater},
    {"UIView", kInstance, "window", kLater},
    {"UIView", kInstance, "setTag:", method_return_zero},
    {"UIView", kInstance, "setAlpha:", method_return_zero},
    {"UIView", kInstance, "setOpaque:", method_return_zero},
    {"UIView", kInstance, "setTransform:", method_return_zero},
    {"UIView", kInstance, "setNeedsLayout", method_return_zero},
    {"UIView", kInstance, "layoutSubviews", method_return_zero},
    {"UIView", kInstance, "setNeedsDisplay", method_return_zero},
    {"UIView", kInstance, "setContentMode:", method_return_zero},
    {"UIView", kInstance, "autoresizingMask", method_return_zero},
    {"UIView", kInstance, "setClipsToBounds:", method_return_zero},
    {"UIView", kInstance, "setExclusiveTouch:", method_return_zero},
    {"UIView", kInstance, "sendSubviewToBack:", method_return_zero},
    {"UIView", kInstance, "bringSubviewToFront:", method_return_zero},
    {"UIView", kInstance, "setBackgroundColor:", method_return_zero},
    {"UIView", kInstance, "setAutoresizingMask:", method_return_zero},
    {"UIView", kInstance, "setAutoresizesSubviews:", method_return_zero},
    {"UIView", kInstance, "setMultipleTouchEnabled:", method_return_zero},
    {"UIView", kInstance, "setUserInteractionEnabled:", method_return_zero},
    {"UIView", kInstance, "setClearsContextBeforeDrawing:", method_return_zero},
    {"UIView", kClass, "layerClass", kLater},
    {"UIWindow", kInstance, "makeKeyWindow", kLater},
    {"UIWindow", kInstance, "makeKeyAndVisible", kLater},
    {"UIViewController", kInstance, "view", kLater},
    {"UIViewController", kInstance, "setView:", kLater},
    {"UIViewController", kInstance, "isViewLoaded", kLater},
    {"UIViewController", kInstance, "initWithCoder:", kLater},
    {"UIViewController", kInstance, "interfaceOrientation", kLater},
    {"UIViewController", kInstance, "presentMoviePlayerViewControllerAnimated:", kLater},
    {"UIViewController", kInstance, "init", method_return_self},
    {"UIViewController", kInstance, "initWithNibName:bundle:", method_return_self},
    {"UIViewController", kInstance, "loadView", method_return_zero},
    {"UIViewController", kInstance, "viewDidLoad", method_return_zero},
    {"UIViewController", kInstance, "viewWillAppear:", method_return_zero},
    {"UIViewController", kInstance, "viewDidAppear:", method_return_zero},
    {"UIViewController", kInstance, "dismissModalViewControllerAnimated:", method_return_zero},
    // Without a colon, as the game sends it.
    {"UIViewController", kInstance, "dismissMoviePlayerViewControllerAnimated", method_return_zero},
    {"CALayer", kInstance, "bounds", kLater},
    {"CALayer", kInstance, "delegate", kLater},
    {"CALayer", kInstance, "isOpaque", kLater},
    {"CALayer", kInstance, "setOpaque:", kLater},
    {"CALayer", kInstance, "contentsScale", kLater},
    {"CALayer", kInstance, "drawableProperties", kLater},
    {"CALayer", kInstance, "setDrawableProperties:", kLater},
    {"CALayer", kInstance, "setNeedsDisplay", method_return_zero},
    {"CALayer", kInstance, "setContentsScale:", method_return_zero},
    {"CALayer", kInstance, "setMasksToBounds:", method_return_zero},

    // EAGLContext and presentation (uikit/eagl.h): eagl_init_with_api and
    // the renderbuffer, present and current-context bodies.
    {"EAGLContext", kInstance, "initWithAPI:", kLater},
    {"EAGLContext", kInstance, "initWithAPI:sharegroup:", kLater},
    {"EAGLContext", kInstance, "renderbufferStorage:fromDrawable:", kLater},
    {"EAGLContext", kInstance, "presentRenderbuffer:", kLater},
    {"EAGLContext", kInstance, "API", method_return_one},
    {"EAGLContext", kClass, "currentContext", kLater},
    {"EAGLContext", kClass, "setCurrentContext:", kLater},

    // Timers and the run loop.
    {"NSTimer", kClass, "scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:", new_timer},
    {"NSTimer", kClass, "timerWithTimeInterval:target:selector:userInfo:repeats:", new_timer},
    {"NSTimer", kInstance, "invalidate", timer_invalidate},
    {"NSTimer", kInstance, "isValid", timer_is_valid},
    {"NSTimer", kInstance, "userInfo", timer_user_info},
    {"NSTimer", kInstance, "timeInterval", timer_time_interval},
    {"NSRunLoop", kClass, "mainRunLoop", shared_run_loop},
    {"NSRunLoop", kClass, "currentRunLoop", shared_run_loop},
    {"NSRunLoop", kInstance, "addTimer:forMode:", run_loop_add_timer},
    // Device answers (uikit/device_answers.h): run_loop_get_cf_run_loop.
    {"NSRunLoop", kInstance, "getCFRunLoop", kLater},

    // Notifications.
    {"NSNotificationCenter", kClass, "defaultCenter", shared_notification_center},
    {"NSNotificationCenter", kInstance, "addObserver:selector:name:object:", center_add_observer},
    {"NSNotificationCenter", kInstance, "removeObserver:", center_remove_observer},
    {"NSNotificationCenter", kInstance, "removeObserver:name:object:", center_remove_observer},
    {"NSNotificationCenter", kInstance, "postNotificationName:object:", center_post_notification},
    {"NSNotification", kInstance, "name", notification_name},
    {"NSNotification", kInstance, "object", notification_object},

    // Application, device, screen (uikit/device_answers.h).
    {"UIApplication", kInstance, "keyWindow", kLater},
    {"UIApplication", kInstance, "windows", kLater},
    {"UIApplication", kInstance, "statusBarOrientation", kLater},
    {"UIApplication", kInstance, "applicationState", method_return_zero},
    {"UIApplication", kInstance, "setStatusBarHidden:", method_return_zero},
    {"UIApplication", kInstance, "setStatusBarHidden:animated:", method_return_zero},
    {"UIApplication", kInstance, "setStatusBarHidden:withAnimation:", method_return_zero},
    {"UIApplication", kInstance, "setStatusBarOrientation:", method_return_zero},
    {"UIApplication", kInstance, "setStatusBarOrientation:animated:", method_return_zero},
    {"UIApplication", kInstance, "setIdleTimerDisabled:", method_return_zero},
    {"UIApplication", kInstance, "setApplicationIconBadgeNumber:", method_return_zero},
    {"UIApplication", kInstance, "beginIgnoringInteractionEvents", method_return_zero},
    {"UIApplication", kInstance, "endIgnoringInteractionEvents", method_return_zero},
    {"UIDevice", kClass, "currentDevice", shared_device},
    {"UIDevice", kInstance, "name", kLater},
    {"UIDevice", kInstance, "model", kLater},
    {"UIDevice", kInstance, "localizedModel", kLater},
    {"UIDevice", kInstance, "systemName", kLater},
    {"UIDevice", kInstance, "systemVersion", kLater},
    {"UIDevice", kInstance, "uniqueIdentifier", kLater},
    {"UIDevice", kInstance, "orientation", kLater},
    {"UIDevice", kInstance, "beginGeneratingDeviceOrientationNotifications", method_return_zero},
    {"UIDevice", kInstance, "endGeneratingDeviceOrientationNotifications", method_return_zero},
    {"UIScreen", kClass, "mainScreen", shared_screen},
    {"UIScreen", kInstance, "bounds", kLater},
    {"UIScreen", kInstance, "applicationFrame", kLater},
    {"UIScreen", kInstance, "scale", kLater},
    {"UIColor", kClass, "blackColor", shared_color},
    {"UIColor", kClass, "clearColor", shared_color},
    {"UIColor", kClass, "whiteColor", shared_color},
    {"UIColor", kClass, "colorWithWhite:alpha:", shared_color},
    {"UIColor", kClass, "colorWithRed:green:blue:alpha:", shared_color},
    {"UIAccelerometer", kClass, "sharedAccelerometer", shared_accelerometer},
    {"UIAccelerometer", kInstance, "setDelegate:", method_return_zero},
    {"UIAccelerometer", kInstance, "setUpdateInterval:", method_return_zero},
    {"NSFileManager", kClass, "defaultManager", shared_file_manager},
    // Never performed: the game only asks for it in passing.
    {"NSObject", kInstance, "performSelector:withObject:afterDelay:", method_return_zero},

    // Movie players (uikit/device_answers.h and the movie playback).
    {"MPMoviePlayerController", kInstance, "initWithContentURL:", kLater},
    {"MPMoviePlayerController", kInstance, "play", kLater},
    {"MPMoviePlayerController", kInstance, "stop", kLater},
    {"MPMoviePlayerController", kInstance, "duration", method_return_zero},
    {"MPMoviePlayerController", kInstance, "currentPlaybackTime", method_return_zero},
    {"MPMoviePlayerController", kInstance, "loadState", method_return_zero},
    {"MPMoviePlayerController", kInstance, "playbackState", method_return_zero},
    {"MPMoviePlayerController", kInstance, "setFullscreen:", method_return_zero},
    {"MPMoviePlayerController", kInstance, "setFullscreen:animated:", method_return_zero},
    {"MPMoviePlayerController", kInstance, "setScalingMode:", method_return_zero},
    {"MPMoviePlayerController", kInstance, "setControlStyle:", method_return_zero},
    {"MPMoviePlayerController", kInstance, "setShouldAutoplay:", method_return_zero},
    {"MPMoviePlayerViewController", kInstance, "initWithContentURL:", kLater},
    {"MPMoviePlayerViewController", kInstance, "moviePlayer", kLater},

    // Values (uikit/values.h): dates, numbers and dictionaries.
    {"NSDate", kClass, "date", kLater},
    {"NSDate", kClass, "timeIntervalSinceReferenceDate", kLater},
    {"NSDate", kInstance, "timeIntervalSinceNow", kLater},
    {"NSDate", kInstance, "timeIntervalSince1970", kLater},
    {"NSDate", kInstance, "timeIntervalSinceDate:", kLater},
    {"NSDate", kInstance, "timeIntervalSinceReferenceDate", kLater},
    {"NSNumber", kClass, "numberWithBool:", kLater},
    {"NSNumber", kClass, "numberWithChar:", kLater},
    {"NSNumber", kClass, "numberWithUnsignedChar:", kLater},
    {"NSNumber", kClass, "numberWithShort:", kLater},
    {"NSNumber", kClass, "numberWithInt:", kLater},
    {"NSNumber", kClass, "numberWithLong:", kLater},
    {"NSNumber", kClass, "numberWithInteger:", kLater},
    {"NSNumber", kClass, "numberWithUnsignedInt:", kLater},
    {"NSNumber", kClass, "numberWithUnsignedInteger:", kLater},
    {"NSNumber", kClass, "numberWithFloat:", kLater},
    {"NSNumber", kClass, "numberWithDouble:", kLater},
    {"NSNumber", kInstance, "boolValue", kLater},
    {"NSNumber", kInstance, "intValue", kLater},
    {"NSNumber", kInstance, "longValue", kLater},
    {"NSNumber", kInstance, "integerValue", kLater},
    {"NSNumber", kInstance, "unsignedIntValue", kLater},
    {"NSNumber", kInstance, "unsignedIntegerValue", kLater},
    {"NSNumber", kInstance, "floatValue", kLater},
    {"NSNumber", kInstance, "doubleValue", kLater},
    {"NSDictionary", kClass, "dictionary", kLater},
    {"NSDictionary", kClass, "dictionaryWithObject:forKey:", kLater},
    {"NSDictionary", kClass, "dictionaryWithObjectsAndKeys:", kLater},
    {"NSDictionary", kInstance, "init", kLater},
    {"NSDictionary", kInstance, "count", kLater},
    {"NSDictionary", kInstance, "objectForKey:", kLater},
    {"NSMutableDictionary", kClass, "dictionaryWithCapacity:", kLater},
    {"NSMutableDictionary", kInstance, "initWithCapacity:", kLater},
    {"NSMutableDictionary", kInstance, "setObject:forKey:", kLater},
    {"NSMutableDictionary", kInstance, "removeObjectForKey:", kLater},
};

}  // namespace

uint32_t method_return_zero(Machine&, Cpu&, const MsgArgs&) { return 0; }

uint32_t method_return_one(Machine&, Cpu&, const MsgArgs&) { return 1; }

std::span<const MethodRow> uikit_method_rows() { return kRows; }

NativeMethod native_method(std::string_view class_name, bool is_meta, std::string_view selector) {
    return match_method_rows(kRows, class_name, is_meta, selector);
}

}  // namespace qvx
