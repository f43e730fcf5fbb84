// The Objective-C runtime inside the machine state: Apple classes made on
// demand in the runtime area, the game's classes and selectors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qvx {

struct Machine;
struct MachoImage;

// Handles are guest addresses; 0 is nil.
using ObjcId = uint32_t;
using ObjcClass = uint32_t;
using ObjcSel = uint32_t;

inline constexpr uint32_t OBJC_AREA_BASE = 0xD0000000u;
inline constexpr uint32_t OBJC_AREA_END = 0xE0000000u;

struct ClassInfo {
    std::string name;
    bool is_meta = false;
};

struct ObjcRuntime {
    std::filesystem::path bundle_path;  // host path of the game's bundle source
    std::vector<std::string> log;
    std::unordered_map<std::string, ObjcSel> sel_by_name;
    std::unordered_map<ObjcSel, std::string> name_by_sel;
    std::unordered_map<ObjcClass, ClassInfo> class_info;  // Apple classes and their metaclasses
    std::unordered_map<std::string, ObjcClass> classes;   // by name: the game's and Apple's
    uint32_t area_next = OBJC_AREA_BASE;
    uint32_t game_class_count = 0;
    ObjcClass constant_string_class = 0;
    ObjcId shared_application = 0;
    ObjcId app_delegate = 0;
};

// An empty runtime: no classes, selectors or methods.
ObjcRuntime objc_runtime_new();

// The class of that name; one the runtime does not know yet is made on the
// spot with its metaclass, so the word at the returned address is the
// metaclass. Never 0.
ObjcClass class_by_name(Machine& machine, std::string_view name);

// Registers the game's selector references, class list and category list;
// once, after import binding and before any guest code runs.
void load_objc_metadata(Machine& machine, const MachoImage& game);

// Fills the blocks of the OS data symbols that binding created; right after
// load_objc_metadata.
void bind_data_symbols(Machine& machine);

// The Objective-C section of the end-of-run report, on standard output.
void print_objc_report(const Machine& machine);

}  // namespace qvx
