// native_method: the second link of the matcher chain. One table of rows
// (class, class or instance method, selector, body); names compare whole and
// case-sensitive. Rows whose body is null wait for their classes' bodies
// (named in the comment above each group) and answer nothing meanwhile.
#include "uikit/uikit_methods.h"

#include "host/machine.h"
#include "uikit/device_answers.h"
#include "uikit/eagl.h"
#include "uikit/movies.h"
#include "uikit/notifications.h"
#include "uikit/shared_instances.h"
#include "uikit/timers.h"
#include "uikit/values.h"
#include "uikit/views.h"

namespace qvx {
namespace {

// Marks a row for a selector sent to the class itself and is compared with is_meta in the lookup.
// The flag matters where a selector exists in both forms: NSDate has
// timeIntervalSinceReferenceDate as a class row and as an instance row, with different bodies.
constexpr bool kClass = true;
// Marks a row for a selector sent to an object. A row with the wrong flag still compiles, but the
// lookup then looks for the method on the wrong side, so check it whenever a row is copied from
// another group.
constexpr bool kInstance = false;

// A body still to come with its classes.
constexpr NativeMethod kLater = nullptr;

// The shared-instance rows: one object per class name whatever the
// selector and arguments (every UIColor method answers the one UIColor).
template <const char* kName>
uint32_t shared_of(Machine& machine, Cpu&, const MsgArgs&) {
    // The name is a template argument, not a captured value, so each instantiation is a plain
    // function with the NativeMethod signature and a row can hold its bare address. Receiver and
    // arguments are unnamed because the answer depends on the name alone.
    return shared_instance(machine, kName);
}
// Named arrays are needed because a string literal cannot be a template argument, while an array
// with static storage can. Each text is a class name spelled as in the first column of kRows. A
// further shared class takes three additions: an array here, an alias below and a row in the
// table.
constexpr char kRunLoop[] = "NSRunLoop", kNotificationCenter[] = "NSNotificationCenter", kDevice[] = "UIDevice",
               kScreen[] = "UIScreen", kColor[] = "UIColor", kAccelerometer[] = "UIAccelerometer",
               kFileManager[] = "NSFileManager";
// Both mainRunLoop and currentRunLoop use this body, so the game gets the same object from either
// and may compare the two. A timer added through one is therefore added through the other as well.
constexpr NativeMethod shared_run_loop = shared_of<kRunLoop>;
// Answers defaultCenter. Observers are added and removed, and notifications posted, through the
// instance rows of the same class, so code in different parts of the game that asks for the
// default center talks to one object.
constexpr NativeMethod shared_notification_center = shared_of<kNotificationCenter>;
// Answers currentDevice. What the game then asks of the object goes through the UIDevice instance
// rows, where name, model and localizedModel share one body and so give the same answer.
constexpr NativeMethod shared_device = shared_of<kDevice>;
// Answers mainScreen. The instance rows give bounds and applicationFrame the same body, so no
// strip is taken off for a status bar, which fits the status bar setters of UIApplication that do
// nothing.
constexpr NativeMethod shared_screen = shared_of<kScreen>;
// Five class methods lead here, and the components passed to colorWithRed:green:blue:alpha: are
// not read. Black, white and clear are thus the same pointer, and a color cannot be told from
// another later. Setting a view's background drops the color anyway.
constexpr NativeMethod shared_color = shared_of<kColor>;
// Answers sharedAccelerometer, so the game has an object to configure. The rows for its delegate
// and update interval return zero without storing their argument.
constexpr NativeMethod shared_accelerometer = shared_of<kAccelerometer>;
// Answers defaultManager, the one NSFileManager row in this table. Selectors sent to the manager
// itself find no body here.
constexpr NativeMethod shared_file_manager = shared_of<kFileManager>;

// A subclass lists just what it adds: UIWindow has the two key-window rows, while frame and
// subview rows stand under UIView; NSMutableDictionary and NSDictionary are split the same way.
// Several selectors may share a body, as both NSTimer constructors do, so a change to one body can
// alter more than one method. A row with method_return_zero is still an answer: the message is
// accepted and its arguments are dropped. Such a row must be replaced, not joined by a second one,
// when the method gets a real body.
constexpr MethodRow kRows[] = {
    // Values (uikit/values.h).
    {"NSURL", kClass, "URLWithString:", url_with_string},
    {"NSURL", kClass, "fileURLWithPath:", url_with_string},

    // Views, windows, controllers and layers.
    {"UIView", kInstance, "init", view_init},
    {"UIView", kInstance, "initWithFrame:", view_init_with_frame},
    {"UIView", kInstance, "initWithCoder:", view_init_with_coder},
    {"UIView", kInstance, "frame", view_frame_method},
    {"UIView", kInstance, "bounds", view_bounds},
    {"UIView", kInstance, "center", view_center},
    {"UIView", kInstance, "setFrame:", view_set_frame},
    {"UIView", kInstance, "setBounds:", view_set_bounds},
    {"UIView", kInstance, "setCenter:", view_set_center},
    {"UIView", kInstance, "layer", view_layer},
    {"UIView", kInstance, "superview", view_superview},
    {"UIView", kInstance, "subviews", view_subviews},
    {"UIView", kInstance, "addSubview:", view_add_subview},
    {"UIView", kInstance, "removeFromSuperview", view_remove_from_superview},
    {"UIView", kInstance, "isHidden", view_is_hidden},
    {"UIView", kInstance, "setHidden:", view_set_hidden},
    {"UIView", kInstance, "window", view_window_method},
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
    {"UIView", kClass, "layerClass", view_layer_class},
    {"UIWindow", kInstance, "makeKeyWindow", window_make_key},
    {"UIWindow", kInstance, "makeKeyAndVisible", window_make_key},
    {"UIViewController", kInstance, "view", controller_view},
    {"UIViewController", kInstance, "setView:", controller_set_view},
    {"UIViewController", kInstance, "isViewLoaded", controller_is_view_loaded},
    {"UIViewController", kInstance, "initWithCoder:", controller_init_with_coder},
    {"UIViewController", kInstance, "interfaceOrientation", controller_interface_orientation},
    {"UIViewController", kInstance, "presentMoviePlayerViewControllerAnimated:", present_movie_player_view_controller},
    {"UIViewController", kInstance, "init", method_return_self},
    {"UIViewController", kInstance, "initWithNibName:bundle:", method_return_self},
    {"UIViewController", kInstance, "loadView", method_return_zero},
    {"UIViewController", kInstance, "viewDidLoad", method_return_zero},
    {"UIViewController", kInstance, "viewWillAppear:", method_return_zero},
    {"UIViewController", kInstance, "viewDidAppear:", method_return_zero},
    {"UIViewController", kInstance, "dismissModalViewControllerAnimated:", method_return_zero},
    // Without a colon, as the game sends it.
    {"UIViewController", kInstance, "dismissMoviePlayerViewControllerAnimated", method_return_zero},
    {"CALayer", kInstance, "bounds", layer_bounds},
    {"CALayer", kInstance, "delegate", layer_delegate},
    {"CALayer", kInstance, "isOpaque", layer_is_opaque},
    {"CALayer", kInstance, "setOpaque:", layer_set_opaque},
    {"CALayer", kInstance, "contentsScale", layer_contents_scale},
    {"CALayer", kInstance, "drawableProperties", layer_drawable_properties},
    {"CALayer", kInstance, "setDrawableProperties:", layer_set_drawable_properties},
    {"CALayer", kInstance, "setNeedsDisplay", method_return_zero},
    {"CALayer", kInstance, "setContentsScale:", method_return_zero},
    {"CALayer", kInstance, "setMasksToBounds:", method_return_zero},

    // EAGLContext and presentation.
    {"EAGLContext", kInstance, "initWithAPI:", eagl_init_with_api_method},
    {"EAGLContext", kInstance, "initWithAPI:sharegroup:", eagl_init_with_api_method},
    {"EAGLContext", kInstance, "renderbufferStorage:fromDrawable:", eagl_renderbuffer_storage_method},
    {"EAGLContext", kInstance, "presentRenderbuffer:", eagl_present_renderbuffer},
    {"EAGLContext", kInstance, "API", method_return_one},
    {"EAGLContext", kClass, "currentContext", eagl_current_context},
    {"EAGLContext", kClass, "setCurrentContext:", eagl_set_current_context},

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
    // Device answers (uikit/device_answers.h).
    {"NSRunLoop", kInstance, "getCFRunLoop", run_loop_get_cf_run_loop},

    // Notifications.
    {"NSNotificationCenter", kClass, "defaultCenter", shared_notification_center},
    {"NSNotificationCenter", kInstance, "addObserver:selector:name:object:", center_add_observer},
    {"NSNotificationCenter", kInstance, "removeObserver:", center_remove_observer},
    {"NSNotificationCenter", kInstance, "removeObserver:name:object:", center_remove_observer},
    {"NSNotificationCenter", kInstance, "postNotificationName:object:", center_post_notification},
    {"NSNotification", kInstance, "name", notification_name},
    {"NSNotification", kInstance, "object", notification_object},

    // Application, device, screen (uikit/device_answers.h).
    {"UIApplication", kInstance, "keyWindow", application_key_window},
    {"UIApplication", kInstance, "windows", application_windows},
    {"UIApplication", kInstance, "statusBarOrientation", device_orientation},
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
    {"UIDevice", kInstance, "name", device_name},
    {"UIDevice", kInstance, "model", device_name},
    {"UIDevice", kInstance, "localizedModel", device_name},
    {"UIDevice", kInstance, "systemName", device_system_name},
    {"UIDevice", kInstance, "systemVersion", device_system_version},
    {"UIDevice", kInstance, "uniqueIdentifier", device_unique_identifier},
    {"UIDevice", kInstance, "orientation", device_orientation},
    {"UIDevice", kInstance, "beginGeneratingDeviceOrientationNotifications", method_return_zero},
    {"UIDevice", kInstance, "endGeneratingDeviceOrientationNotifications", method_return_zero},
    {"UIScreen", kClass, "mainScreen", shared_screen},
    {"UIScreen", kInstance, "bounds", screen_bounds},
    {"UIScreen", kInstance, "applicationFrame", screen_bounds},
    {"UIScreen", kInstance, "scale", screen_scale},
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

    // Movie players (uikit/movies.h).
    {"MPMoviePlayerController", kInstance, "initWithContentURL:", movie_player_init_with_url},
    {"MPMoviePlayerController", kInstance, "play", movie_player_play},
    {"MPMoviePlayerController", kInstance, "stop", movie_player_stop},
    {"MPMoviePlayerController", kInstance, "duration", method_return_zero},
    {"MPMoviePlayerController", kInstance, "currentPlaybackTime", method_return_zero},
    {"MPMoviePlayerController", kInstance, "loadState", method_return_zero},
    {"MPMoviePlayerController", kInstance, "playbackState", method_return_zero},
    {"MPMoviePlayerController", kInstance, "setFullscreen:", method_return_zero},
    {"MPMoviePlayerController", kInstance, "setFullscreen:animated:", method_return_zero},
    {"MPMoviePlayerController", kInstance, "setScalingMode:", method_return_zero},
    {"MPMoviePlayerController", kInstance, "setControlStyle:", method_return_zero},
    {"MPMoviePlayerController", kInstance, "setShouldAutoplay:", method_return_zero},
    {"MPMoviePlayerViewController", kInstance, "initWithContentURL:", movie_view_controller_init_with_url},
    {"MPMoviePlayerViewController", kInstance, "moviePlayer", movie_view_controller_player},

    // Values (uikit/values.h): dates, numbers and dictionaries.
    {"NSDate", kClass, "date", date_class_date},
    {"NSDate", kClass, "timeIntervalSinceReferenceDate", date_class_since_reference},
    {"NSDate", kInstance, "timeIntervalSinceNow", date_since_now},
    {"NSDate", kInstance, "timeIntervalSince1970", date_since_1970},
    {"NSDate", kInstance, "timeIntervalSinceDate:", date_since_date},
    {"NSDate", kInstance, "timeIntervalSinceReferenceDate", date_since_reference},
    {"NSNumber", kClass, "numberWithBool:", number_with_signed_byte},
    {"NSNumber", kClass, "numberWithChar:", number_with_signed_byte},
    {"NSNumber", kClass, "numberWithUnsignedChar:", number_with_unsigned_byte},
    {"NSNumber", kClass, "numberWithShort:", number_with_int},
    {"NSNumber", kClass, "numberWithInt:", number_with_int},
    {"NSNumber", kClass, "numberWithLong:", number_with_int},
    {"NSNumber", kClass, "numberWithInteger:", number_with_int},
    {"NSNumber", kClass, "numberWithUnsignedInt:", number_with_unsigned_int},
    {"NSNumber", kClass, "numberWithUnsignedInteger:", number_with_unsigned_int},
    {"NSNumber", kClass, "numberWithFloat:", number_with_float},
    {"NSNumber", kClass, "numberWithDouble:", number_with_double},
    {"NSNumber", kInstance, "boolValue", number_bool_value},
    {"NSNumber", kInstance, "intValue", number_int_value},
    {"NSNumber", kInstance, "longValue", number_int_value},
    {"NSNumber", kInstance, "integerValue", number_int_value},
    {"NSNumber", kInstance, "unsignedIntValue", number_int_value},
    {"NSNumber", kInstance, "unsignedIntegerValue", number_int_value},
    {"NSNumber", kInstance, "floatValue", number_float_value},
    {"NSNumber", kInstance, "doubleValue", number_double_value},
    {"NSDictionary", kClass, "dictionary", dictionary_new_mutable},
    {"NSDictionary", kClass, "dictionaryWithObject:forKey:", dictionary_with_object_for_key},
    {"NSDictionary", kClass, "dictionaryWithObjectsAndKeys:", dictionary_with_objects_and_keys},
    {"NSDictionary", kInstance, "init", dictionary_init},
    {"NSDictionary", kInstance, "count", dictionary_count},
    {"NSDictionary", kInstance, "objectForKey:", dictionary_object_for_key},
    {"NSMutableDictionary", kClass, "dictionaryWithCapacity:", dictionary_new_mutable},
    {"NSMutableDictionary", kInstance, "initWithCapacity:", dictionary_init},
    {"NSMutableDictionary", kInstance, "setObject:forKey:", dictionary_set_object_for_key},
    {"NSMutableDictionary", kInstance, "removeObjectForKey:", dictionary_remove_object_for_key},
};

}  // namespace

// Serves two kinds of rows. For setters and other void methods the result has no meaning and the
// call just has no effect: after setAlpha: nothing remembers the value. For getters the zero is
// the answer: applicationState 0 is the active state, and a movie's playbackState 0 is stopped. It
// has external linkage because the table of the touch methods uses it too, for the type of a
// UIEvent.
uint32_t method_return_zero(Machine&, Cpu&, const MsgArgs&) { return 0; }

// Used for the API property of EAGLContext, where 1 stands for OpenGL ES 1 and 2 would be OpenGL
// ES 2. The answer is fixed and does not depend on the value passed to initWithAPI:.
uint32_t method_return_one(Machine&, Cpu&, const MsgArgs&) { return 1; }

// A view of the constant table, not a copy. The table has static storage, so the span stays valid
// for the whole run, and its rows come in the order written above.
std::span<const MethodRow> uikit_method_rows() { return kRows; }

// The three parts together choose the body: NSDate with timeIntervalSinceReferenceDate gives
// date_class_since_reference when is_meta is true and date_since_reference when it is false. The
// lookup only hands back a function; nothing is called and no machine state is touched.
NativeMethod native_method(std::string_view class_name, bool is_meta, std::string_view selector) {
    // touch_method uses the same matcher on its own table, so both follow the same name rules.
    // Here is_meta is passed on without an early exit, because this table holds class rows as well
    // as instance rows. UITouch, UIEvent and NSSet have no rows in it.
    return match_method_rows(kRows, class_name, is_meta, selector);
}

}  // namespace qvx
