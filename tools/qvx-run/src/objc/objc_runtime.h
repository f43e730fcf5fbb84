// The Objective-C runtime inside the machine state: the game's classes and
// the Apple classes made on demand in the runtime area, selectors, the
// game's methods, the resolved-method cache, the object side table and what
// the end-of-run report lists.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "objc/nib_state.h"
#include "rc_cpu.h"

namespace qvx {

struct Machine;
struct MachoImage;

// Handles are guest addresses; 0 is nil. An object's first word is its class.
using ObjcId = uint32_t;
using ObjcClass = uint32_t;
using ObjcSel = uint32_t;  // the address of the one NUL-terminated name of a selector

// The runtime area: classes and selectors the runtime makes, 8-byte aligned,
// never freed.
inline constexpr uint32_t OBJC_AREA_BASE = 0xD0000000u;
inline constexpr uint32_t OBJC_AREA_END = 0xE0000000u;

// Class and metaclass records (20 bytes) and their read-only records (40).
inline constexpr uint32_t CLASS_SUPERCLASS = 4;
inline constexpr uint32_t CLASS_DATA = 16;
inline constexpr uint32_t RO_FLAGS = 0;
inline constexpr uint32_t RO_INSTANCE_SIZE = 8;
inline constexpr uint32_t RO_NAME = 16;
inline constexpr uint32_t RO_BASE_METHODS = 20;
inline constexpr uint32_t RO_IVARS = 28;
inline constexpr uint32_t RO_FLAG_META = 1;

// An Apple class (or its metaclass) the runtime made.
struct ClassInfo {
    std::string name;
    bool is_meta = false;
};

// The host-side state of a guest object, in the side table by its address.
struct HostString {
    std::string text;  // UTF-8
};
struct HostArray {
    std::vector<ObjcId> items;
};
struct HostNumber {
    double value = 0;
};
struct HostDictionary {
    std::vector<std::pair<ObjcId, ObjcId>> pairs;  // (key, value)
};
struct HostDate {
    double seconds = 0;  // since 2001-01-01 00:00:00 UTC
};
struct HostNotification {
    ObjcId name = 0;  // an NSString
    ObjcId object = 0;
};
struct HostData {
    uint32_t bytes = 0;  // guest address of the buffer
    uint32_t length = 0;
    // What the buffer holds at most; appends fill it in place. 0 for memory
    // the host did not hand out (the game's own), which is never written.
    uint32_t capacity = 0;
};
struct HostFileHandle {
    int32_t fd = -1;  // a guest descriptor, -1 once closed
};
struct HostOutletConnection {
    std::string label;
    ObjcId source = 0;
    ObjcId destination = 0;
};
using HostObject = std::variant<HostString, HostArray, HostNumber, HostDictionary, HostDate, HostNotification,
                                HostData, HostFileHandle, HostOutletConnection>;

// Where a message goes.
struct MsgArgs {
    ObjcId receiver = 0;
    ObjcSel selector = 0;
    uint32_t first_arg = 2;  // argument index of the first real argument: 2, or 3 in a stret send
};

// A host method: its result goes to r0; one with a 64-bit result writes the
// high word into r1 itself.
using NativeMethod = uint32_t (*)(Machine& machine, Cpu& cpu, const MsgArgs& args);

struct ResolvedImp {
    enum Kind : uint8_t { Missing, Guest, Native };
    Kind kind = Missing;
    uint32_t imp = 0;              // Guest: the game's IMP, Thumb bit included
    NativeMethod native = nullptr;  // Native
};

// A message nothing answered, under its key "-[UIView setFoo:]".
struct MissingMethod {
    std::string receiver_class;
    uint64_t count = 0;
    uint32_t order = 0;         // entries the list held before this one
    uint32_t first_caller = 0;  // lr of the first send
};

// The lock that keeps what the report reads whole for the watchdog's thread:
// the main thread holds it only for each short update of log, missing and
// class_info; the watchdog waits a bounded time for it.
struct ReportLock {
    std::unique_ptr<std::timed_mutex> mutex = std::make_unique<std::timed_mutex>();
};

struct ObjcRuntime {
    std::filesystem::path bundle_path;  // host path of the game's bundle source
    std::vector<std::string> log;       // append through append_objc_log
    std::optional<NibState> nib;        // only while the main NIB is instantiated
    std::unordered_map<std::string, ObjcSel> sel_by_name;
    std::unordered_map<ObjcSel, std::string> name_by_sel;
    std::unordered_map<ObjcClass, ClassInfo> class_info;  // Apple classes and their metaclasses
    std::unordered_map<std::string, ObjcClass> classes;   // by name: the game's and Apple's
    std::unordered_map<ObjcClass, std::unordered_map<ObjcSel, uint32_t>> methods;  // the game's IMPs
    std::unordered_map<uint64_t, ResolvedImp> imp_cache;  // by imp_cache_key
    std::unordered_set<ObjcClass> initialized;
    std::unordered_map<std::string, MissingMethod> missing;
    std::unordered_map<ObjcId, HostObject> objects;  // the side table
    std::unordered_map<ObjcId, uint32_t> utf8_cache;  // C-string copies handed out
    uint32_t area_next = OBJC_AREA_BASE;
    uint32_t game_class_count = 0;
    ObjcClass constant_string_class = 0;
    ObjcId shared_application = 0;
    ObjcId app_delegate = 0;
    ReportLock report_lock;
};

inline uint64_t imp_cache_key(ObjcClass cls, ObjcSel sel) { return uint64_t{cls} << 32 | sel; }

// An empty runtime: no classes, selectors or methods, the area at its base.
ObjcRuntime objc_runtime_new();

// Takes n bytes of the runtime area (zero-filled, 8-byte aligned); stops the
// program with "ObjC runtime area full" when they would not fit.
uint32_t objc_area_alloc(Machine& machine, uint32_t n);

// The class of that name; one the runtime does not know yet is made on the
// spot with its metaclass (superclasses first), so the word at the returned
// address is the metaclass. Never 0.
ObjcClass class_by_name(Machine& machine, std::string_view name);

// The one selector of a name: made in the runtime area for a host text;
// for a guest string not yet known, that string itself.
ObjcSel sel_register_name(Machine& machine, std::string_view name);
ObjcSel intern_guest_selector(Machine& machine, uint32_t name_addr);
// The name of a selector: the runtime's, or the guest string at its address.
std::string selector_name(const Machine& machine, ObjcSel sel);

// Readings of class records that every part of the runtime makes the same way.
uint32_t class_ro(const Machine& machine, ObjcClass cls);  // data word, low two bits cleared
bool class_is_meta(const Machine& machine, ObjcClass cls);
uint32_t class_instance_size(const Machine& machine, ObjcClass cls);
std::string class_name(const Machine& machine, ObjcClass cls);
ObjcClass class_superclass(const Machine& machine, ObjcClass cls);
ObjcClass object_class(const Machine& machine, ObjcId obj);

// Appends a line to the runtime's log, which the end-of-run report prints.
void append_objc_log(Machine& machine, std::string line);

// Registers the game's selector references, class list and category list;
// once, after import binding and before any guest code runs.
void load_objc_metadata(Machine& machine, const MachoImage& game);
// Adds the entries of the method list at list to the game methods of cls.
void add_category_methods(Machine& machine, ObjcClass cls, uint32_t list);

// Fills the blocks of the OS data symbols that binding created; right after
// load_objc_metadata.
void bind_data_symbols(Machine& machine);

// The Objective-C section of the end-of-run report, on standard output; also
// called from the watchdog's thread while the main thread runs on.
void print_objc_report(const Machine& machine);
// Its text. Waits at most a second for an update on the main thread to end;
// then gives the counts and says the list was busy.
std::string objc_report_text(const Machine& machine);

}  // namespace qvx
