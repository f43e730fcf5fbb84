// The Foundation value classes the UIKit side keeps: NSURL (a plain string
// of the path or URL text), NSDate (HostDate: f64 seconds since the reference
// date 2001-01-01 00:00:00 UTC), NSNumber (HostNumber: one f64) and
// NSDictionary/NSMutableDictionary (HostDictionary: (key, value) pairs in
// insertion order, the first match wins).
#pragma once

#include <cstdint>

#include "objc/objc_runtime.h"

namespace qvx {

// The reference date in seconds since 1970-01-01 00:00:00 UTC.
inline constexpr double kReferenceDateSince1970 = 978307200.0;

// Now on the wall clock in seconds since the reference date, with its
// fraction; a wall clock before 1970 counts as 1970 itself.
double date_now(const Machine& machine);

// The date value of obj in seconds since the reference date; 0.0 when obj
// has no Date payload.
double date_seconds(const Machine& machine, ObjcId obj);

// Keys match when they are one object, or two string objects of
// byte-for-byte equal text.
bool dictionary_key_equal(const Machine& machine, ObjcId a, ObjcId b);

// The f64 of a number converted for intValue and its kin: toward zero,
// NaN as 0, beyond the signed 64-bit range its nearest end.
int64_t number_to_int64(double value);

// NSURL class methods.
uint32_t url_with_string(Machine& machine, Cpu& cpu, const MsgArgs& args);

// NSDate.
uint32_t date_class_date(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t date_class_since_reference(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t date_since_reference(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t date_since_1970(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t date_since_now(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t date_since_date(Machine& machine, Cpu& cpu, const MsgArgs& args);

// NSNumber class methods, by how they read their argument word(s).
uint32_t number_with_signed_byte(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t number_with_unsigned_byte(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t number_with_int(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t number_with_unsigned_int(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t number_with_float(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t number_with_double(Machine& machine, Cpu& cpu, const MsgArgs& args);
// NSNumber instance methods.
uint32_t number_int_value(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t number_bool_value(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t number_float_value(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t number_double_value(Machine& machine, Cpu& cpu, const MsgArgs& args);

// NSDictionary and NSMutableDictionary.
uint32_t dictionary_new_mutable(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t dictionary_with_object_for_key(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t dictionary_with_objects_and_keys(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t dictionary_init(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t dictionary_count(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t dictionary_object_for_key(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t dictionary_set_object_for_key(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t dictionary_remove_object_for_key(Machine& machine, Cpu& cpu, const MsgArgs& args);

}  // namespace qvx
