// UIApplicationMain: the application object, the delegate from the class
// the game names or from the main NIB that Info.plist names, the launch
// message, then the run loop.
#include "objc/application_main.h"

#include <fmt/format.h>

#include "host/machine.h"
#include "ipa/app_bundle.h"
#include "ipa/property_list.h"
#include "objc/dispatch.h"
#include "objc/host_objects.h"
#include "objc/main_nib.h"
#include "objc/objc_runtime.h"
#include "uikit/run_loop.h"

namespace qvx {
namespace {

// The NSMainNibFile of the bundle's Info.plist; none on any failure on the way.
std::optional<std::string> main_nib_name(const Machine& machine) {
    auto bytes = read_app_file(machine.game_package_path, "Info.plist");
    if (!bytes.ok()) return std::nullopt;
    auto root = parse_property_list(*bytes);
    if (!root.ok()) return std::nullopt;
    const PlistValue* name = plist_find(*root, "NSMainNibFile");
    // A value of another kind counts as no name, so such an entry leaves the game without a main
    // NIB.
    if (!name || name->kind != PlistValue::Kind::String) return std::nullopt;
    return name->text;
}

// Sends alloc and init as messages, so a game class's own overrides run. A zero class gives a zero
// object, because a send to receiver 0 returns 0.
ObjcId make_instance(Machine& machine, Cpu& cpu, ObjcClass cls) {
    const ObjcId object = send_message(machine, cpu, cls, "alloc");
    // alloc may have run game code that halted the cpu; init must not run after that.
    if (cpu.halt != 0) return object;
    return send_message(machine, cpu, object, "init");
}

}  // namespace

void ui_application_main(Machine& machine, Cpu& cpu) {
    ObjcRuntime& rt = machine.objc;
    // r3 is the fourth argument, the delegate class name; without a string there the NIB decides.
    const std::optional<std::string> delegate_class = nsstring_to_string(machine, cpu.r[3]);

    const ObjcId application = make_instance(machine, cpu, class_by_name(machine, "UIApplication"));
    if (cpu.halt != 0) return;
    // Stored before the delegate is made, so game code in the delegate's init already gets it from
    // sharedApplication.
    rt.shared_application = application;

    if (delegate_class) {
        const ObjcId delegate = make_instance(machine, cpu, class_by_name(machine, *delegate_class));
        if (cpu.halt != 0) return;
        rt.app_delegate = delegate;
    } else if (auto nib = main_nib_name(machine)) {
        load_main_nib(machine, cpu, *nib, application);
    }
    if (cpu.halt != 0) return;

    // Read back from the runtime, because NIB loading returns no delegate here; 0 means none was
    // set, which skips the launch message but still enters the run loop.
    const ObjcId delegate = rt.app_delegate;
    const std::string delegate_name = object_class_name(machine, delegate);
    append_objc_log(machine, fmt::format("UIApplicationMain: delegate {}", delegate_name));
    if (delegate != 0) {
        const ObjcClass cls = object_class(machine, delegate);
        const ObjcSel with_options = sel_register_name(machine, "application:didFinishLaunchingWithOptions:");
        const ObjcSel plain = sel_register_name(machine, "applicationDidFinishLaunching:");
        // Only one launch message goes out, and the one with options is preferred. Looking it up
        // beforehand keeps an absent method from being counted as missing by msg_send.
        if (lookup_imp(machine, cls, with_options).kind != ResolvedImp::Missing) {
            append_objc_log(machine, fmt::format("sending -[{} application:didFinishLaunchingWithOptions:]", delegate_name));
            send_selector(machine, cpu, delegate, with_options, {application, 0});
        } else if (lookup_imp(machine, cls, plain).kind != ResolvedImp::Missing) {
            append_objc_log(machine, fmt::format("sending -[{} applicationDidFinishLaunching:]", delegate_name));
            send_selector(machine, cpu, delegate, plain, {application});
        }
    }
    if (cpu.halt != 0) return;
    append_objc_log(machine, "finished launching; running the run loop");
    run_loop(machine, cpu);
}

}  // namespace qvx
