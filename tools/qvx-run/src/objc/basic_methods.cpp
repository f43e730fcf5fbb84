// The runtime's own host methods, the first link of the matcher chain: what
// every object answers, the core of NSString and NSArray, the pool, the
// application and its delegate.
#include <array>
#include <bit>
#include <cstring>

#include "host/guest_access.h"
#include "host/guest_call.h"
#include "host/machine.h"
#include "libc/guest_heap.h"
#include "objc/dispatch.h"
#include "objc/formatter.h"
#include "objc/host_objects.h"
#include "objc/main_nib.h"
#include "objc/method_matchers.h"
#include "objc/string_values.h"
#include "support/utf8.h"

namespace qvx {
namespace {

// Class queries walk superclasses no further than a lookup does.
constexpr uint32_t kClassWalkDepth = 64;

uint32_t arg(Machine& m, Cpu& cpu, const MsgArgs& a, uint32_t j) { return msg_arg(m, cpu, a, j); }

// An object that holds no string reads as empty text, so the string methods below need no failure
// path of their own.
std::string text_of(const Machine& m, ObjcId obj) { return nsstring_to_string(m, obj).value_or(std::string()); }

// True for cls itself as well as for a class above it; a wanted class of 0 never matches, since
// the walk ends at 0.
bool class_or_superclass_is(const Machine& m, ObjcClass cls, ObjcClass wanted) {
    for (uint32_t visited = 0; cls != 0 && visited < kClassWalkDepth; ++visited) {
        if (cls == wanted) return true;
        cls = class_superclass(m, cls);
    }
    return false;
}

uint32_t boolean(bool value) { return value ? 1 : 0; }

uint32_t return_zero(Machine&, Cpu&, const MsgArgs&) { return 0; }
uint32_t return_one(Machine&, Cpu&, const MsgArgs&) { return 1; }

// NSObject, class side.
uint32_t class_alloc(Machine& m, Cpu&, const MsgArgs& a) { return allocate_object(m, a.receiver); }
// Allocates directly, without an alloc message, but sends init, so a game class's init runs and
// what it returns is the result.
uint32_t class_new(Machine& m, Cpu& cpu, const MsgArgs& a) {
    return send_message(m, cpu, allocate_object(m, a.receiver), "init");
}
uint32_t class_superclass_of(Machine& m, Cpu&, const MsgArgs& a) { return class_superclass(m, a.receiver); }
// A class counts as a subclass of itself.
uint32_t class_is_subclass(Machine& m, Cpu& cpu, const MsgArgs& a) {
    return boolean(class_or_superclass_is(m, a.receiver, arg(m, cpu, a, 0)));
}
uint32_t class_instances_respond(Machine& m, Cpu& cpu, const MsgArgs& a) {
    return boolean(lookup_imp(m, a.receiver, arg(m, cpu, a, 0)).kind != ResolvedImp::Missing);
}

// NSObject, instance side.
uint32_t object_class_of(Machine& m, Cpu&, const MsgArgs& a) { return object_class(m, a.receiver); }
uint32_t object_is_equal(Machine& m, Cpu& cpu, const MsgArgs& a) { return boolean(arg(m, cpu, a, 0) == a.receiver); }
uint32_t object_is_kind(Machine& m, Cpu& cpu, const MsgArgs& a) {
    return boolean(class_or_superclass_is(m, object_class(m, a.receiver), arg(m, cpu, a, 0)));
}
// Exact class only, where isKindOfClass: also accepts superclasses.
uint32_t object_is_member(Machine& m, Cpu& cpu, const MsgArgs& a) {
    return boolean(arg(m, cpu, a, 0) == object_class(m, a.receiver));
}
// lookup_imp covers game and host methods alike and does not touch the missing table, so asking is
// not counted as an unanswered message.
uint32_t object_responds(Machine& m, Cpu& cpu, const MsgArgs& a) {
    return boolean(lookup_imp(m, object_class(m, a.receiver), arg(m, cpu, a, 0)).kind != ResolvedImp::Missing);
}
// Goes from handle to name and back, so the send uses the handle registered for that name;
// lookup_imp compares handles, not names. send_selector puts the caller's registers back and hands
// on r0.
uint32_t object_perform(Machine& m, Cpu& cpu, const MsgArgs& a) {
    const ObjcSel sel = sel_register_name(m, selector_name(m, arg(m, cpu, a, 0)));
    return send_selector(m, cpu, a.receiver, sel);
}
uint32_t object_perform_with(Machine& m, Cpu& cpu, const MsgArgs& a) {
    const ObjcSel sel = sel_register_name(m, selector_name(m, arg(m, cpu, a, 0)));
    return send_selector(m, cpu, a.receiver, sel, {arg(m, cpu, a, 1)});
}
uint32_t object_description(Machine& m, Cpu&, const MsgArgs& a) {
    return make_ns_string(m, describe_object(m, a.receiver));
}

// NSString, instance side.
uint32_t string_length(Machine& m, Cpu&, const MsgArgs& a) {
    // NSString counts UTF-16 units: U+1F600 takes four bytes in UTF-8 and two units here.
    return static_cast<uint32_t>(utf8_to_utf16(text_of(m, a.receiver)).size());
}
// The index is in UTF-16 units, as in string_length, so a loop up to the length visits each unit;
// an index at or past the end gives 0 and no exception. The whole text is converted on each call.
uint32_t string_character_at(Machine& m, Cpu& cpu, const MsgArgs& a) {
    const std::u16string units = utf8_to_utf16(text_of(m, a.receiver));
    const uint32_t index = arg(m, cpu, a, 0);
    return index < units.size() ? units[index] : 0;
}
// Hashes the text, so two strings equal under string_is_equal have equal hashes; NSObject's row
// gives the handle instead.
uint32_t string_hash_of(Machine& m, Cpu&, const MsgArgs& a) { return string_hash(text_of(m, a.receiver)); }
uint32_t string_is_equal(Machine& m, Cpu& cpu, const MsgArgs& a) {
    const auto mine = nsstring_to_string(m, a.receiver);
    const auto other = nsstring_to_string(m, arg(m, cpu, a, 0));
    // Either side lacking a string makes the answer NO, even when both are the same object.
    return boolean(mine && other && *mine == *other);
}
// The first C-string copy of an object serves it for the whole run.
uint32_t string_c_string(Machine& m, Cpu&, const MsgArgs& a) {
    // The key is the object, so repeated calls give the same guest address, which the game may
    // keep. cStringUsingEncoding: lands here too; its encoding is not read and the bytes stay
    // UTF-8.
    if (auto it = m.objc.utf8_cache.find(a.receiver); it != m.objc.utf8_cache.end()) return it->second;
    const std::string text = text_of(m, a.receiver);
    const uint32_t copy = heap_alloc(m, static_cast<uint32_t>(text.size()) + 1);
    std::memcpy(guest_bytes(m.mem, copy), text.data(), text.size());
    m.objc.utf8_cache.emplace(a.receiver, copy);
    return copy;
}
uint32_t string_int(Machine& m, Cpu&, const MsgArgs& a) {
    return static_cast<uint32_t>(string_int_value(text_of(m, a.receiver)));
}
// A 64-bit result goes back in two registers: the low word is returned, which msg_send puts in r0,
// and the high word goes into r1 here. 0x100000002 gives r1 = 1 and r0 = 2.
uint32_t string_long_long(Machine& m, Cpu& cpu, const MsgArgs& a) {
    const uint64_t value = static_cast<uint64_t>(string_long_long_value(text_of(m, a.receiver)));
    cpu.r[1] = static_cast<uint32_t>(value >> 32);
    return static_cast<uint32_t>(value);
}
// The float returns as raw bits in r0, not as a converted integer: 1.0 gives 0x3F800000.
uint32_t string_float(Machine& m, Cpu&, const MsgArgs& a) {
    return std::bit_cast<uint32_t>(static_cast<float>(string_double_value(text_of(m, a.receiver))));
}
// Split as in string_long_long: 1.0 is 0x3FF0000000000000, so r1 gets 0x3FF00000 and r0 gets 0.
uint32_t string_double(Machine& m, Cpu& cpu, const MsgArgs& a) {
    const uint64_t bits = std::bit_cast<uint64_t>(string_double_value(text_of(m, a.receiver)));
    cpu.r[1] = static_cast<uint32_t>(bits >> 32);
    return static_cast<uint32_t>(bits);
}
// The format sits in slot first_arg and its values begin one slot later. In a plain send the
// receiver and selector take slots 0 and 1 and the format slot 2, so the values start at slot 3
// and run on into the stack after it.
std::string format_text(Machine& m, Cpu& cpu, const MsgArgs& a) {
    return format_ns_string(m, cpu.r, text_of(m, arg(m, cpu, a, 0)), a.first_arg + 1);
}
// The init methods fill the object that alloc made and return it, while the class methods below
// make a new string. Storing gives the receiver its HostString.
uint32_t string_init_with_string(Machine& m, Cpu& cpu, const MsgArgs& a) {
    store_host_object(m, a.receiver, HostString{text_of(m, arg(m, cpu, a, 0))});
    return a.receiver;
}
uint32_t string_init_with_format(Machine& m, Cpu& cpu, const MsgArgs& a) {
    store_host_object(m, a.receiver, HostString{format_text(m, cpu, a)});
    return a.receiver;
}
// Also serves the row with an encoding argument, which is not read: the bytes are taken as they
// stand.
uint32_t string_init_with_c_string(Machine& m, Cpu& cpu, const MsgArgs& a) {
    store_host_object(m, a.receiver, HostString{guest_cstr(m, arg(m, cpu, a, 0))});
    return a.receiver;
}
// Neither operand changes; an argument that is no string adds nothing.
uint32_t string_appending(Machine& m, Cpu& cpu, const MsgArgs& a) {
    return make_ns_string(m, text_of(m, a.receiver) + text_of(m, arg(m, cpu, a, 0)));
}

// NSString, class side: new strings are NSStrings whatever the receiver.
uint32_t string_empty(Machine& m, Cpu&, const MsgArgs&) { return make_ns_string(m, std::string()); }
uint32_t string_with_string(Machine& m, Cpu& cpu, const MsgArgs& a) {
    return make_ns_string(m, text_of(m, arg(m, cpu, a, 0)));
}
uint32_t string_with_format(Machine& m, Cpu& cpu, const MsgArgs& a) { return make_ns_string(m, format_text(m, cpu, a)); }
uint32_t string_with_c_string(Machine& m, Cpu& cpu, const MsgArgs& a) {
    return make_ns_string(m, guest_cstr(m, arg(m, cpu, a, 0)));
}

// NSArray.
uint32_t array_count(Machine& m, Cpu&, const MsgArgs& a) {
    // Null for a receiver that has no HostArray; such an array counts as empty.
    const HostArray* array = host_object_as<HostArray>(m, a.receiver);
    return array ? static_cast<uint32_t>(array->items.size()) : 0;
}
// An index past the end gives nil, not an exception; -1 arrives as 4294967295 and falls under the
// same test.
uint32_t array_object_at(Machine& m, Cpu& cpu, const MsgArgs& a) {
    const HostArray* array = host_object_as<HostArray>(m, a.receiver);
    const uint32_t index = arg(m, cpu, a, 0);
    return array && index < array->items.size() ? array->items[index] : 0;
}
// Registered under NSArray, so NSMutableArray inherits it. The handle is stored without a retain
// message, and a receiver with no HostArray is left alone.
uint32_t array_add(Machine& m, Cpu& cpu, const MsgArgs& a) {
    if (HostArray* array = host_object_as<HostArray>(m, a.receiver)) array->items.push_back(arg(m, cpu, a, 0));
    return 0;
}
uint32_t array_remove_all(Machine& m, Cpu&, const MsgArgs& a) {
    if (HostArray* array = host_object_as<HostArray>(m, a.receiver)) array->items.clear();
    return 0;
}
// Serves both NSArray and NSMutableArray, so the result can grow in either case. The empty
// HostArray has to be stored, since array_add ignores an object without one.
uint32_t array_new_mutable(Machine& m, Cpu&, const MsgArgs&) {
    const ObjcId array = allocate_object(m, class_by_name(m, "NSMutableArray"));
    store_host_object(m, array, HostArray{});
    return array;
}

// The application and its delegate.
uint32_t shared_application(Machine& m, Cpu&, const MsgArgs&) { return m.objc.shared_application; }
uint32_t application_delegate(Machine& m, Cpu&, const MsgArgs&) { return m.objc.app_delegate; }
// Stores the handle without retaining it. ui_application_main reads this field again after the NIB
// is loaded.
uint32_t application_set_delegate(Machine& m, Cpu& cpu, const MsgArgs& a) {
    m.objc.app_delegate = arg(m, cpu, a, 0);
    return 0;
}

// Compared with is_meta: class methods are looked up on the metaclass, instance methods on the
// class.
constexpr bool kClass = true;
constexpr bool kInstance = false;

// Each row stands for one class only; inheritance comes from lookup_imp, which tries the
// receiver's class before its superclasses. So NSString's hash row hides NSObject's wherever the
// two stand in the table. Among rows with the same class, side and selector the first wins. These
// rows keep no reference count: retain and autorelease return the receiver, release and dealloc do
// nothing, and retainCount is 1.
constexpr MethodRow kRows[] = {
    {"NSObject", kClass, "alloc", class_alloc},
    {"NSObject", kClass, "allocWithZone:", class_alloc},
    {"NSObject", kClass, "new", class_new},
    {"NSObject", kClass, "class", method_return_self},
    {"NSObject", kClass, "superclass", class_superclass_of},
    {"NSObject", kClass, "load", return_zero},
    {"NSObject", kClass, "initialize", return_zero},
    {"NSObject", kClass, "isSubclassOfClass:", class_is_subclass},
    {"NSObject", kClass, "instancesRespondToSelector:", class_instances_respond},
    {"NSObject", kInstance, "init", method_return_self},
    {"NSObject", kInstance, "self", method_return_self},
    {"NSObject", kInstance, "copy", method_return_self},
    {"NSObject", kInstance, "hash", method_return_self},
    {"NSObject", kInstance, "retain", method_return_self},
    {"NSObject", kInstance, "autorelease", method_return_self},
    {"NSObject", kInstance, "release", return_zero},
    {"NSObject", kInstance, "dealloc", return_zero},
    {"NSObject", kInstance, "zone", return_zero},
    {"NSObject", kInstance, "conformsToProtocol:", return_zero},
    {"NSObject", kInstance, "retainCount", return_one},
    {"NSObject", kInstance, "class", object_class_of},
    {"NSObject", kInstance, "isEqual:", object_is_equal},
    {"NSObject", kInstance, "isKindOfClass:", object_is_kind},
    {"NSObject", kInstance, "isMemberOfClass:", object_is_member},
    {"NSObject", kInstance, "respondsToSelector:", object_responds},
    {"NSObject", kInstance, "performSelector:", object_perform},
    {"NSObject", kInstance, "performSelector:withObject:", object_perform_with},
    {"NSObject", kInstance, "description", object_description},

    {"NSString", kInstance, "copy", method_return_self},
    {"NSString", kInstance, "description", method_return_self},
    {"NSString", kInstance, "length", string_length},
    {"NSString", kInstance, "characterAtIndex:", string_character_at},
    {"NSString", kInstance, "hash", string_hash_of},
    {"NSString", kInstance, "isEqual:", string_is_equal},
    {"NSString", kInstance, "isEqualToString:", string_is_equal},
    {"NSString", kInstance, "UTF8String", string_c_string},
    {"NSString", kInstance, "cString", string_c_string},
    {"NSString", kInstance, "cStringUsingEncoding:", string_c_string},
    {"NSString", kInstance, "intValue", string_int},
    {"NSString", kInstance, "integerValue", string_int},
    {"NSString", kInstance, "longLongValue", string_long_long},
    {"NSString", kInstance, "floatValue", string_float},
    {"NSString", kInstance, "doubleValue", string_double},
    {"NSString", kInstance, "initWithString:", string_init_with_string},
    {"NSString", kInstance, "initWithFormat:", string_init_with_format},
    {"NSString", kInstance, "initWithCString:", string_init_with_c_string},
    {"NSString", kInstance, "initWithUTF8String:", string_init_with_c_string},
    {"NSString", kInstance, "initWithCString:encoding:", string_init_with_c_string},
    {"NSString", kInstance, "stringByAppendingString:", string_appending},
    {"NSString", kClass, "string", string_empty},
    {"NSString", kClass, "stringWithString:", string_with_string},
    {"NSString", kClass, "stringWithFormat:", string_with_format},
    {"NSString", kClass, "stringWithCString:", string_with_c_string},
    {"NSString", kClass, "stringWithUTF8String:", string_with_c_string},
    {"NSString", kClass, "stringWithCString:encoding:", string_with_c_string},

    {"NSArray", kInstance, "count", array_count},
    {"NSArray", kInstance, "objectAtIndex:", array_object_at},
    {"NSArray", kInstance, "addObject:", array_add},
    {"NSArray", kInstance, "removeAllObjects", array_remove_all},
    {"NSArray", kClass, "array", array_new_mutable},
    {"NSMutableArray", kClass, "array", array_new_mutable},

    {"NSAutoreleasePool", kInstance, "drain", return_zero},
    {"NSAutoreleasePool", kClass, "addObject:", return_zero},

    {"UIApplication", kClass, "sharedApplication", shared_application},
    {"UIApplication", kInstance, "delegate", application_delegate},
    {"UIApplication", kInstance, "setDelegate:", application_set_delegate},
    {"UIColor", kInstance, "initWithCoder:", method_return_self},
    {"UIResponder", kInstance, "initWithCoder:", method_return_self},

    // The main NIB's decoding (main_nib.cpp).
    {"UIRuntimeOutletConnection", kInstance, "initWithCoder:", outlet_connection_init_with_coder},
    {"UINibDecoder", kInstance, "containsValueForKey:", nib_contains_value},
    {"UINibDecoder", kInstance, "decodeObjectForKey:", nib_decode_object},
    {"UINibDecoder", kInstance, "decodeIntForKey:", nib_decode_scalar},
    {"UINibDecoder", kInstance, "decodeIntegerForKey:", nib_decode_scalar},
    {"UINibDecoder", kInstance, "decodeBoolForKey:", nib_decode_scalar},
    {"UINibDecoder", kInstance, "decodeFloatForKey:", nib_decode_scalar},
    {"UINibDecoder", kInstance, "decodeCGPointForKey:", nib_decode_struct},
    {"UINibDecoder", kInstance, "decodeCGSizeForKey:", nib_decode_struct},
    {"UINibDecoder", kInstance, "decodeCGRectForKey:", nib_decode_struct},
};

}  // namespace

// Takes the receiver from args, not from r0, which holds the result address in a struct-returning
// send.
uint32_t method_return_self(Machine&, Cpu&, const MsgArgs& args) { return args.receiver; }

// First in method_matchers, so these rows are asked before the others; null passes the question on
// to the next matcher.
NativeMethod basic_method(std::string_view class_name, bool is_meta, std::string_view selector) {
    return match_method_rows(kRows, class_name, is_meta, selector);
}

}  // namespace qvx
