// The main NIB: read from the app bundle, its objects made with the
// application as File's Owner, their outlets connected. While it loads, the
// initWithCoder: methods read the object being decoded through the
// operations here; outside load_main_nib no NIB is loaded and they answer
// nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "objc/nib_archive.h"
#include "objc/objc_runtime.h"

namespace qvx {

// Instantiates "<name>.nib"; its failures become "main nib: ..." log lines.
void load_main_nib(Machine& machine, Cpu& cpu, std::string_view name, ObjcId application);

// The value of the object's first pair with exactly that key; none without
// a NIB, for an index outside the list or a key the object lacks.
std::optional<NibValue> nib_value(const Machine& machine, uint32_t index, std::string_view key);
// The object made for that index, made now when it has not been; 0 for an
// index past the list and past the nesting bound. Only while a NIB is loaded.
ObjcId nib_instantiate_object(Machine& machine, Cpu& cpu, uint32_t index);
// The object the current object's value for key refers to; 0 otherwise.
ObjcId nib_instantiate_key(Machine& machine, Cpu& cpu, std::string_view key);
// The object's NS.bytes as text; empty when it has none.
std::string nib_object_text(const Machine& machine, uint32_t index);
// The text of the object the value for key refers to; empty otherwise.
std::string nib_string_for_key(const Machine& machine, uint32_t index, std::string_view key);
// n floats (n at most 4) of the current object's data for key, read at byte
// offsets 1, 5, 9 ...; none unless the data is longer than 4n bytes.
std::optional<std::array<float, 4>> nib_floats_for_key(const Machine& machine, std::string_view key, uint32_t n);

// Connects the outlets of the connections array, in order, each with its
// "nib outlet ..." log line.
void connect_nib_outlets(Machine& machine, Cpu& cpu, ObjcId connections);

// The class name of an object for log lines; "nil" for 0 or a 0 class word.
std::string object_class_name(const Machine& machine, ObjcId obj);

// Host methods of UINibDecoder and UIRuntimeOutletConnection (rows of the
// runtime's own matcher).
uint32_t nib_contains_value(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t nib_decode_object(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t nib_decode_scalar(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t nib_decode_struct(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t outlet_connection_init_with_coder(Machine& machine, Cpu& cpu, const MsgArgs& args);

}  // namespace qvx
