// The Foundation link of the method chain: data, file handles, the file
// manager, the bundle, string paths and locales, each area with its rows. A
// question no row answers goes on down the chain.
#include "objc/foundation_methods.h"

#include <algorithm>
#include <array>

#include "host/machine.h"
#include "libc/guest_fs.h"
#include "libc/guest_heap.h"
#include "libc/guest_range.h"
#include "objc/dispatch.h"
#include "objc/foundation_rows.h"
#include "objc/host_objects.h"
#include "objc/method_matchers.h"
#include "uikit/shared_instances.h"

namespace qvx {

// The tables are tried in the order listed and the first match wins, so a row in an earlier table
// hides one for the same question in a later table. A null answer lets the caller go on.
NativeMethod foundation_method(std::string_view class_name, bool is_meta, std::string_view selector) {
    for (std::span<const MethodRow> rows : {ns_data_rows(), ns_file_handle_rows(), ns_file_manager_rows(), ns_bundle_rows(),
                                            ns_string_path_rows(), ns_locale_rows()})
        if (NativeMethod body = match_method_rows(rows, class_name, is_meta, selector)) return body;
    return nullptr;
}

// An absent result and an empty vector differ here: the first means obj carries no data at all,
// the second a data object of length 0. Callers that need the difference must use this and not
// foundation_bytes_arg.
std::optional<std::vector<uint8_t>> ns_data_bytes(const Machine& machine, ObjcId obj) {
    if (obj == 0) return std::nullopt;
    const HostData* data = host_object_as<HostData>(machine, obj);
    if (data == nullptr) return std::nullopt;
    return guest_range_bytes(machine.mem, data->bytes, data->length);
}

std::vector<ObjcId> to_ns_strings(Machine& machine, const std::vector<std::string>& texts) {
    std::vector<ObjcId> strings;
    strings.reserve(texts.size());
    for (const std::string& text : texts) strings.push_back(make_ns_string(machine, text));
    return strings;
}

uint32_t foundation_arg(const Machine& machine, const Cpu& cpu, const MsgArgs& args, uint32_t i) {
    return msg_arg(machine, cpu, args, i);
}

// The index i counts argument words, not declared arguments, so whatever follows a 64-bit argument
// at i is at i + 2. With first_arg 2 and i 1, the low word comes from r3 and the high word from
// the first stack word.
uint64_t foundation_arg_u64(const Machine& machine, const Cpu& cpu, const MsgArgs& args, uint32_t i) {
    return uint64_t{msg_arg(machine, cpu, args, i + 1)} << 32 | msg_arg(machine, cpu, args, i);
}

// Folds a missing string into an empty one, so a body that must tell nil from "" has to look at
// the raw argument through foundation_arg.
std::string foundation_text_arg(const Machine& machine, const Cpu& cpu, const MsgArgs& args, uint32_t i) {
    return nsstring_to_string(machine, msg_arg(machine, cpu, args, i)).value_or(std::string());
}

std::vector<uint8_t> foundation_bytes_arg(const Machine& machine, const Cpu& cpu, const MsgArgs& args,
                                          uint32_t i) {
    return ns_data_bytes(machine, msg_arg(machine, cpu, args, i)).value_or(std::vector<uint8_t>());
}

// Only half of the answer is placed here; the body must return the other half itself and leave r1
// alone afterwards. For 0x100000002, r1 becomes 1 and 2 is returned.
uint32_t answer_u64(Cpu& cpu, uint64_t value) {
    cpu.r[1] = static_cast<uint32_t>(value >> 32);
    return static_cast<uint32_t>(value);
}

std::string receiving_class_name(const Machine& machine, ObjcId receiver) {
    const ObjcClass cls = object_class(machine, receiver);
    // A class receives class methods; its own class is its metaclass.
    return class_is_meta(machine, cls) ? class_name(machine, receiver) : class_name(machine, cls);
}

HostData fresh_guest_data(Machine& machine, std::optional<uint32_t> src, uint32_t n) {
    // An empty payload still gets a buffer of its own: n = 0 gives length 0 and capacity 1.
    const uint32_t capacity = std::max<uint32_t>(n, 1);
    const uint32_t buffer = heap_alloc(machine, capacity);
    // The source is optional, so "no source" is distinct from any guest address. Without one
    // nothing is written, and the zero bytes come from heap_alloc.
    if (src && n != 0) move_guest_range(machine.mem, buffer, *src, n);
    return HostData{buffer, n, capacity};
}

HostData fresh_host_data(Machine& machine, std::span<const uint8_t> bytes) {
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    // No guest source is passed, as the bytes live in host memory; the buffer is filled by the
    // write that follows.
    HostData data = fresh_guest_data(machine, std::nullopt, n);
    write_guest_range(machine.mem, data.bytes, bytes.data(), bytes.size());
    return data;
}

ObjcId make_data_object(Machine& machine, std::string_view class_name, std::span<const uint8_t> bytes) {
    const HostData data = fresh_host_data(machine, bytes);
    return new_host_object(machine, class_name, data);
}

void note_foundation_miss(GuestFs& fs, std::string_view path, uint32_t error) {
    // The limit bounds the list when a game keeps probing for absent files. Once it is full, the
    // earliest misses stay and later ones are dropped.
    if (fs.missing_files.size() < kMaxMissingFiles) fs.missing_files.push_back({std::string(path), error});
}

uint32_t foundation_do_nothing(Machine&, Cpu&, const MsgArgs&) { return 0; }

}  // namespace qvx
