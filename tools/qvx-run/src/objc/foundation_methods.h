// The Foundation table's shared rules: how its bodies read arguments, texts
// and bytes, answer 64-bit results, make objects and byte buffers, and note
// missing files. Every body of the table (data, file handles, the file
// manager, bundles, string paths, locales) goes through these.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "objc/objc_runtime.h"

namespace qvx {

struct GuestFs;

// The bytes of a data object: a copy of its payload's length bytes; none for
// nil and for objects without a Data payload.
std::optional<std::vector<uint8_t>> ns_data_bytes(const Machine& machine, ObjcId obj);
// One new NSString per text, in order.
std::vector<ObjcId> to_ns_strings(Machine& machine, const std::vector<std::string>& texts);

// Explicit argument i (from 0) of a message, a 64-bit one from two slots
// (low word first).
uint32_t foundation_arg(const Machine& machine, const Cpu& cpu, const MsgArgs& args, uint32_t i);
uint64_t foundation_arg_u64(const Machine& machine, const Cpu& cpu, const MsgArgs& args, uint32_t i);
// A text argument: nil and objects that are no strings read as empty.
std::string foundation_text_arg(const Machine& machine, const Cpu& cpu, const MsgArgs& args, uint32_t i);
// A data argument's bytes, empty for nil and objects without data.
std::vector<uint8_t> foundation_bytes_arg(const Machine& machine, const Cpu& cpu, const MsgArgs& args,
                                          uint32_t i);

// A 64-bit result: the high word goes to r1 here, the low word is returned.
uint32_t answer_u64(Cpu& cpu, uint64_t value);

// The class a class method or an instance method makes its objects of: the
// receiving class's own name, or the class of the receiving object.
std::string receiving_class_name(const Machine& machine, ObjcId receiver);

// A payload over a fresh guest buffer of max(n, 1) bytes holding the n bytes
// at src in guest memory (zero bytes when src is none).
HostData fresh_guest_data(Machine& machine, std::optional<uint32_t> src, uint32_t n);
// The same holding host bytes.
HostData fresh_host_data(Machine& machine, std::span<const uint8_t> bytes);
// A new object of the named class over a fresh copy of the bytes.
ObjcId make_data_object(Machine& machine, std::string_view class_name, std::span<const uint8_t> bytes);

// Records a path a body could not find for the files report: every miss
// while the list holds fewer than kMaxMissingFiles, repeats included.
void note_foundation_miss(GuestFs& fs, std::string_view path, uint32_t error);

// The shared body of the methods that do nothing and answer 0.
uint32_t foundation_do_nothing(Machine& machine, Cpu& cpu, const MsgArgs& args);

}  // namespace qvx
