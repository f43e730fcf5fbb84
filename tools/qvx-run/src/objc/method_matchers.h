// Host methods of the Apple classes: a chain of matchers, each answering a
// (class name, class method?, selector name) question from its own table or
// handing it to the next. lookup_imp asks them for every class the runtime
// made on a message's superclass chain.
#pragma once

#include <span>
#include <string_view>

#include "objc/objc_runtime.h"

namespace qvx {

using MethodMatcher = NativeMethod (*)(std::string_view class_name, bool is_meta, std::string_view selector);

// One row of a matcher's table: a class row answers only class methods, an
// instance row only instance methods; names compare whole.
struct MethodRow {
    std::string_view class_name;
    bool class_method = false;
    std::string_view selector;
    NativeMethod body = nullptr;
};

// The body of the first row that answers, or null.
NativeMethod match_method_rows(std::span<const MethodRow> rows, std::string_view class_name, bool is_meta,
                               std::string_view selector);

// The chain in the order asked; the first method found answers.
std::span<const MethodMatcher> method_matchers();

// The runtime's own methods: NSObject, NSString, NSArray, the pool, the
// application and delegate (basic_methods.cpp).
NativeMethod basic_method(std::string_view class_name, bool is_meta, std::string_view selector);
// UIKit and related classes.
NativeMethod native_method(std::string_view class_name, bool is_meta, std::string_view selector);
// Foundation files, data, bundles, locales (foundation_methods.cpp).
NativeMethod foundation_method(std::string_view class_name, bool is_meta, std::string_view selector);
// AVAudioPlayer.
NativeMethod avaudioplayer_method(std::string_view class_name, bool is_meta, std::string_view selector);
// Touches, events and sets; instance methods only.
NativeMethod touch_method(std::string_view class_name, bool is_meta, std::string_view selector);

// The trivial bodies: the receiver, 0 and 1.
uint32_t method_return_self(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t method_return_zero(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t method_return_one(Machine& machine, Cpu& cpu, const MsgArgs& args);

}  // namespace qvx
