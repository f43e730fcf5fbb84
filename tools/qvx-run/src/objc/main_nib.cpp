/*
 * Turns the app's main NIB into live guest objects. load_main_nib parses the file into a list of
 * archived objects, puts it in machine.objc.nib and then makes objects on demand: a reference met
 * in an array, an outlet connection or a decode call goes through nib_instantiate_object, which
 * records the result by index so that a second reference gets the same object. The decoder methods
 * look their keys up in the object nib.current names, which make_coded_object switches around
 * initWithCoder:. Objects are made first, outlets connected after them, and the state is dropped
 * at the end.
 */
#include "objc/main_nib.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "host/guest_access.h"
#include "host/guest_call.h"
#include "host/machine.h"
#include "ipa/app_bundle.h"
#include "ipa/property_list.h"
#include "objc/dispatch.h"
#include "objc/host_objects.h"
#include "support/utf8.h"

namespace qvx {
namespace {

// Instantiation nests once per chain of references through guest code; the
// same bound as for property lists keeps a damaged NIB off the host stack.
constexpr uint32_t kMaxNesting = kPlistMaxDepth;
// Superclasses searched for an outlet's instance variable.
constexpr uint32_t kIvarClassDepth = 64;

// The pointer leads into nib.objects and is good only as long as that list stands; nib_value hands
// out a copy instead, for callers that go on to run guest code.
const NibValue* find_value(const NibState& nib, uint32_t index, std::string_view key) {
    if (index >= nib.objects.size()) return nullptr;
    for (const auto& [k, v] : nib.objects[index].values)
        if (k == key) return &v;
    return nullptr;
}

std::string text_of_data(const NibData& data) {
    return utf8_with_replacements(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// An instance of the class of that name, made as the decoder is made.
ObjcId plain_object(Machine& machine, std::string_view class_name) {
    return allocate_object(machine, class_by_name(machine, class_name));
}

// The object is recorded between alloc and init, so a reference back to this index while init runs
// finds it and does not make a second one. init may answer a different object;
// nib_instantiate_object writes that answer over the entry afterwards. nib.current is not moved,
// as no decoder is passed here.
ObjcId make_custom_object(Machine& machine, Cpu& cpu, uint32_t index, std::string_view class_name) {
    const ObjcId object = send_message(machine, cpu, class_by_name(machine, class_name), "alloc");
    machine.objc.nib->instances[index] = object;
    return send_message(machine, cpu, object, "init");
}

// The decoder answers for whatever object nib.current names, so it has to name this one for the
// length of initWithCoder: and go back afterwards. When object 3 decodes object 7, current runs 3,
// 7, 3, and the keys object 3 asks for next are again looked up in object 3.
ObjcId make_coded_object(Machine& machine, Cpu& cpu, uint32_t index, std::string_view class_name) {
    const ObjcId object = send_message(machine, cpu, class_by_name(machine, class_name), "alloc");
    NibState& nib = *machine.objc.nib;
    nib.instances[index] = object;
    const uint32_t previous = nib.current;
    nib.current = index;
    const ObjcId result = send_message(machine, cpu, object, "initWithCoder:", {nib.decoder});
    machine.objc.nib->current = previous;
    return result;
}

// The archived class name decides how the object comes about: arrays and strings are built by the
// host, proxies stand for something that exists already, custom objects get init, and the rest get
// initWithCoder:. The index must be within the list; nib_instantiate_object checks it before
// calling.
ObjcId make_object(Machine& machine, Cpu& cpu, uint32_t index) {
    NibState& nib = *machine.objc.nib;
    const std::string class_name = nib.objects[index].class_name;
    if (class_name == "NSArray" || class_name == "NSMutableArray") {
        const ObjcId array = plain_object(machine, "NSArray");
        // An empty array is stored and recorded before any item is made, so that an item referring
        // back to its container gets this array and does not start building it again.
        store_host_object(machine, array, HostArray{});
        nib.instances[index] = array;
        // The references are gathered first and made afterwards, so the walk over the object's
        // values is over before guest code can run. Values under other keys, and ones that are not
        // references, add no item.
        std::vector<uint32_t> refs;
        for (const auto& [key, value] : nib.objects[index].values)
            if (const NibObjectRef* ref = std::get_if<NibObjectRef>(&value); ref && key == "UINibEncoderEmptyKey")
                refs.push_back(ref->index);
        std::vector<ObjcId> items;
        for (uint32_t ref : refs) items.push_back(nib_instantiate_object(machine, cpu, ref));
        // Replaces the empty placeholder under the same object id, so references handed out while
        // the items were made see the full array too.
        store_host_object(machine, array, HostArray{std::move(items)});
        return array;
    }
    if (class_name == "NSString" || class_name == "NSMutableString") {
        const ObjcId string = plain_object(machine, "NSString");
        store_host_object(machine, string, HostString{nib_object_text(machine, index)});
        return string;
    }
    // The File's Owner proxy becomes the application passed to load_main_nib; a proxy with another
    // identifier becomes nil, and that nil is recorded like any other answer.
    if (class_name == "UIProxyObject")
        return nib_string_for_key(machine, index, "UIProxiedObjectIdentifier") == "IBFilesOwner" ? nib.owner : 0;
    if (class_name == "UICustomObject")
        return make_custom_object(machine, cpu, index, nib_string_for_key(machine, index, "UIClassName"));
    // The archive names two classes here: the one to make in UIClassName and the one it stood in
    // for. The second only decides the initializer, init for a custom object and initWithCoder:
    // for anything else.
    if (class_name == "UIClassSwapper") {
        if (nib_string_for_key(machine, index, "UIOriginalClassName") == "UICustomObject")
            return make_custom_object(machine, cpu, index, nib_string_for_key(machine, index, "UIClassName"));
        return make_coded_object(machine, cpu, index, nib_string_for_key(machine, index, "UIClassName"));
    }
    return make_coded_object(machine, cpu, index, class_name);
}

// The offset of the first instance variable named one of the two names in
// the game's classes from cls up; the classes the runtime made have none.
std::optional<uint32_t> ivar_offset(const Machine& machine, ObjcClass cls, const std::string& a, const std::string& b) {
    const uint8_t* mem = machine.mem;
    // The bound ends the walk even if the superclass links in guest memory form a loop.
    for (uint32_t visited = 0; cls != 0 && visited < kIvarClassDepth; ++visited, cls = class_superclass(machine, cls)) {
        if (machine.objc.class_info.contains(cls)) continue;
        const uint32_t list = read_guest_u32(mem, class_ro(machine, cls) + RO_IVARS);
        if (list == 0) continue;
        const uint32_t entry_size = read_guest_u32(mem, list), count = read_guest_u32(mem, list + 4);
        // The two words read from an entry, the offset pointer and the name pointer, take 8 bytes;
        // a list with smaller entries is passed over and the superclass is tried.
        if (entry_size < 8) continue;
        for (uint32_t i = 0; i < count; ++i) {
            // Entries follow an 8-byte head of entry size and count: with 20-byte entries, entry 2
            // starts at list + 8 + 40.
            const uint32_t entry = list + 8 + i * entry_size;
            const std::string name = guest_cstr(machine, read_guest_u32(mem, entry + 4));
            // Read twice because the entry's first word is the address of the offset, not the
            // offset itself.
            if (name == a || name == b) return read_guest_u32(mem, read_guest_u32(mem, entry));
        }
    }
    return std::nullopt;
}

}  // namespace

// Runs after the NIB's objects have been made. Each usable connection tries the setter first, then
// the instance variable, and logs which of them served; a connection without a source or label is
// passed over without a log line.
void connect_nib_outlets(Machine& machine, Cpu& cpu, ObjcId connections) {
    const HostArray* array = host_object_as<HostArray>(machine, connections);
    if (!array) return;
    // Copied because the setters below run guest code, which may change or free the array while
    // the loop is still walking it; the connection is copied for the same reason.
    const std::vector<ObjcId> items = array->items;
    for (ObjcId item : items) {
        const HostOutletConnection* found = host_object_as<HostOutletConnection>(machine, item);
        if (!found) continue;
        const HostOutletConnection outlet = *found;
        if (outlet.source == 0 || outlet.label.empty()) continue;
        std::string setter = "set" + outlet.label + ":";
        // Only a lower-case ASCII letter is raised: "window" gives "setWindow:", while "_view"
        // gives "set_view:". Index 3 exists because an empty label was skipped above.
        if (setter[3] >= 'a' && setter[3] <= 'z') setter[3] = static_cast<char>(setter[3] - 'a' + 'A');
        const ObjcSel selector = sel_register_name(machine, setter);
        std::string way;
        if (lookup_imp(machine, object_class(machine, outlet.source), selector).kind != ResolvedImp::Missing) {
            send_selector(machine, cpu, outlet.source, selector, {outlet.destination});
            way = "setter";
        } else if (auto offset = ivar_offset(machine, object_class(machine, outlet.source), outlet.label,
                                             "_" + outlet.label)) {
            // The destination is written straight into the source object at the variable's offset;
            // no message is sent, so nothing is retained here.
            write_guest_u32(machine.mem, outlet.source + *offset, outlet.destination);
            way = "ivar";
        } else {
            way = "NOT FOUND";
        }
        append_objc_log(machine, fmt::format("nib outlet {}.{} = {} ({})", object_class_name(machine, outlet.source),
                                             outlet.label, object_class_name(machine, outlet.destination), way));
        // A setter may have stopped the guest, and no further message may be sent to it then.
        if (cpu.halt != 0) return;
    }
}

namespace {

// The value of the current object for the key argument; none without a NIB.
std::optional<NibValue> current_value(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    if (!machine.objc.nib) return std::nullopt;
    // A key argument that does not read as a string is looked up as the empty key.
    const std::string key = nsstring_to_string(machine, msg_arg(machine, cpu, args, 0)).value_or(std::string());
    return nib_value(machine, machine.objc.nib->current, key);
}

// Towards zero, NaN 0, beyond the range the nearest limit.
int32_t saturate_to_int(double v) {
    // Converting a NaN or an out-of-range double to int32_t is undefined in C++, so those cases
    // are settled before the cast: 3e9 gives 2147483647 and -2.7 gives -2.
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

}  // namespace

std::string object_class_name(const Machine& machine, ObjcId obj) {
    if (obj == 0 || object_class(machine, obj) == 0) return "nil";
    return class_name(machine, object_class(machine, obj));
}

std::optional<NibValue> nib_value(const Machine& machine, uint32_t index, std::string_view key) {
    if (!machine.objc.nib) return std::nullopt;
    const NibValue* v = find_value(*machine.objc.nib, index, key);
    return v ? std::optional<NibValue>(*v) : std::nullopt;
}

ObjcId nib_instantiate_object(Machine& machine, Cpu& cpu, uint32_t index) {
    NibState& nib = *machine.objc.nib;
    if (index >= nib.objects.size()) return 0;
    // An entry that holds 0 means made and nil, which differs from an entry without a value, not
    // made yet. During a cycle this also returns the object recorded early by make_object's
    // helpers.
    if (nib.instances[index]) return *nib.instances[index];
    // Nothing is recorded for this index, so a later reference from a shallower level can still
    // make the object.
    if (nib.nesting >= kMaxNesting) {
        append_objc_log(machine, fmt::format("main nib: object {} nested deeper than {} levels; left nil", index, kMaxNesting));
        return 0;
    }
    if (nib.log_objects) {
        fmt::print("nib object {}: {}\n", index, nib.objects[index].class_name);
        // Flushed so that the line is out before any guest code for this object runs.
        std::fflush(stdout);
    }
    ++nib.nesting;
    const ObjcId answer = make_object(machine, cpu, index);
    NibState& after = *machine.objc.nib;
    --after.nesting;
    // Overwrites the early entry with the final answer, such as the object init returned in place
    // of the allocated one.
    after.instances[index] = answer;
    return answer;
}

ObjcId nib_instantiate_key(Machine& machine, Cpu& cpu, std::string_view key) {
    if (!machine.objc.nib) return 0;
    const auto value = nib_value(machine, machine.objc.nib->current, key);
    const NibObjectRef* ref = value ? std::get_if<NibObjectRef>(&*value) : nullptr;
    return ref ? nib_instantiate_object(machine, cpu, ref->index) : 0;
}

std::string nib_object_text(const Machine& machine, uint32_t index) {
    const auto value = nib_value(machine, index, "NS.bytes");
    const NibData* data = value ? std::get_if<NibData>(&*value) : nullptr;
    return data ? text_of_data(*data) : std::string();
}

std::string nib_string_for_key(const Machine& machine, uint32_t index, std::string_view key) {
    const auto value = nib_value(machine, index, key);
    const NibObjectRef* ref = value ? std::get_if<NibObjectRef>(&*value) : nullptr;
    return ref ? nib_object_text(machine, ref->index) : std::string();
}

std::optional<std::array<float, 4>> nib_floats_for_key(const Machine& machine, std::string_view key, uint32_t n) {
    if (!machine.objc.nib || n > 4) return std::nullopt;
    const auto value = nib_value(machine, machine.objc.nib->current, key);
    const NibData* data = value ? std::get_if<NibData>(&*value) : nullptr;
    // Byte 0 is a marker in front of the floats, so four floats need 17 bytes and exactly 16 are
    // refused.
    if (!data || data->size() <= 4 * size_t{n}) return std::nullopt;
    std::array<float, 4> floats{};
    for (uint32_t i = 0; i < n; ++i) std::memcpy(&floats[i], data->data() + 1 + 4 * i, 4);
    return floats;
}

// A failure to read or parse is logged and returns before machine.objc.nib is set, leaving the app
// to go on without its NIB.
void load_main_nib(Machine& machine, Cpu& cpu, std::string_view name, ObjcId application) {
    const std::string file = fmt::format("{}.nib", name);
    auto bytes = read_app_file(machine.game_package_path, file);
    if (!bytes.ok()) {
        append_objc_log(machine, fmt::format("main nib: {}", bytes.error()));
        return;
    }
    auto objects = parse_nib_archive(*bytes);
    if (!objects.ok()) {
        // Bytes that do not parse as a NIB archive are tried as a property list holding a keyed
        // archive. Both errors go into the log line, since either format may have been meant.
        auto plist = parse_property_list(*bytes);
        if (!plist.ok()) {
            append_objc_log(machine, fmt::format("main nib: {}: {}; not a keyed archive either ({})", file,
                                                 objects.error(), plist.error()));
            return;
        }
        objects = keyed_archive_objects(*plist);
        if (!objects.ok()) {
            append_objc_log(machine, fmt::format("main nib: {}: {}", file, objects.error()));
            return;
        }
    }

    NibState nib;
    nib.objects = std::move(*objects);
    // One slot per archived object, all of them not made yet; the indexes of the two lists must
    // stay in step.
    nib.instances.assign(nib.objects.size(), std::nullopt);
    nib.owner = application;
    nib.decoder = plain_object(machine, "UINibDecoder");
    // The variable's presence is what counts, so an empty value turns the listing on as well.
    nib.log_objects = std::getenv("QVX_NIB_LOG") != nullptr;
    // Taken now because nib is moved into the machine on the next line, while the count is logged
    // at the end.
    const size_t count = nib.objects.size();
    machine.objc.nib = std::move(nib);

    // Making this array makes the archived objects it reaches, and the connections then find them
    // by index. If the guest halts on the way, the later stages are skipped, but the log line and
    // the reset below still happen.
    nib_instantiate_key(machine, cpu, "UINibObjectsKey");
    if (cpu.halt == 0) {
        const ObjcId connections = nib_instantiate_key(machine, cpu, "UINibConnectionsKey");
        if (cpu.halt == 0) connect_nib_outlets(machine, cpu, connections);
    }
    append_objc_log(machine, fmt::format("loaded {}: {} archived objects", file, count));
    // From here on the decoder methods find no NIB and answer 0 or zeroed structs.
    machine.objc.nib.reset();
}

uint32_t nib_contains_value(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    return current_value(machine, cpu, args).has_value() ? 1 : 0;
}

uint32_t nib_decode_object(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    const auto value = current_value(machine, cpu, args);
    const NibObjectRef* ref = value ? std::get_if<NibObjectRef>(&*value) : nullptr;
    return ref ? nib_instantiate_object(machine, cpu, ref->index) : 0;
}

uint32_t nib_decode_scalar(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    const auto value = current_value(machine, cpu, args);
    if (!value) return 0;
    // A float result goes back as its bit pattern in a 32-bit word, so 1.0 answers 0x3F800000; for
    // the other selectors the same value is cut to the integer 1.
    const bool as_float = selector_name(machine, args.selector) == "decodeFloatForKey:";
    return std::visit(
        [&](const auto& v) -> uint32_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                return v ? 1 : 0;
            } else if constexpr (std::is_same_v<T, int8_t> || std::is_same_v<T, int16_t> ||
                                 std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>) {
                // Widened with its sign and then cut to the low 32 bits: an int8_t of -1 answers
                // 0xFFFFFFFF, and an int64_t of 4294967297 answers 1.
                return static_cast<uint32_t>(static_cast<int64_t>(v));
            } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
                if (as_float) return std::bit_cast<uint32_t>(static_cast<float>(v));
                return static_cast<uint32_t>(saturate_to_int(static_cast<double>(v)));
            } else {
                return 0;
            }
        },
        *value);
}

// The struct is returned through memory: r0 holds the address to fill, four words for a rectangle
// and two for the other selectors. It is filled even when the key is missing, so the caller never
// reads stale memory.
uint32_t nib_decode_struct(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    const uint32_t result = cpu.r[0];
    const uint32_t words = selector_name(machine, args.selector) == "decodeCGRectForKey:" ? 4 : 2;
    const auto value = current_value(machine, cpu, args);
    const NibData* data = value ? std::get_if<NibData>(&*value) : nullptr;
    for (uint32_t w = 0; w < words; ++w) {
        uint32_t word = 0;
        // Word w sits behind the marker byte at offset 1 + 4w. Word 3 takes bytes 13 to 16 and so
        // needs 17 bytes of data; a word the data does not cover becomes 0.
        if (data && data->size() >= 5 + 4 * size_t{w}) std::memcpy(&word, data->data() + 1 + 4 * w, 4);
        write_guest_u32(machine.mem, result + 4 * w, word);
    }
    return 0;
}

// Makes the two ends and the label of a connection for connect_nib_outlets to use later. Without a
// NIB the stored connection has an empty label, which that function skips.
uint32_t outlet_connection_init_with_coder(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    HostOutletConnection outlet;
    if (machine.objc.nib) {
        ObjcId made[3] = {0, 0, 0};
        const char* keys[3] = {"UISource", "UIDestination", "UILabel"};
        for (int k = 0; k < 3; ++k) {
            // The current object is asked for again on each turn; making an end may decode other
            // objects, but make_coded_object has put current back by then.
            const auto value = nib_value(machine, machine.objc.nib->current, keys[k]);
            if (const NibObjectRef* ref = value ? std::get_if<NibObjectRef>(&*value) : nullptr)
                made[k] = nib_instantiate_object(machine, cpu, ref->index);
        }
        outlet.source = made[0];
        outlet.destination = made[1];
        outlet.label = nsstring_to_string(machine, made[2]).value_or(std::string());
    }
    store_host_object(machine, args.receiver, std::move(outlet));
    return args.receiver;
}

}  // namespace qvx
