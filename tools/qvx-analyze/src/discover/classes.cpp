/*
 * Rebuilds class inheritance from the 32-bit Itanium typeinfo objects in an image. find_classes
 * picks out typeinfo symbols, tells the kind of each from the runtime vtable its first word is
 * bound to, and has typeinfo_name_at resolve the words that refer to bases. Vtables are joined by
 * class name, so both sides must spell names alike.
 */
#include "discover/classes.h"

#include <algorithm>

#include "discover/class_names.h"

namespace qvx {
namespace {

// A corrupt base count must not make us walk far past the typeinfo.
constexpr uint32_t kMaxBases = 64;

}  // namespace

SymbolsByAddress data_symbols_by_address(const MachoImage& image) {
    SymbolsByAddress map;
    for (const ImageSymbol& sym : image.data_symbols) map[sym.addr] = sym.name;
    return map;
}

std::optional<std::string> typeinfo_name_at(const MachoImage& image, const SymbolsByAddress& symbols,
                                            uint32_t at) {
    // The binding goes first because dyld fills such a word at load time, so the value stored in
    // the file does not identify the target.
    if (auto bound = image.bind_names.find(at); bound != image.bind_names.end()) {
        return class_name_of(bound->second);
    }
    std::optional<uint32_t> word = image_try_read_u32(image, at);
    if (!word) return std::nullopt;
    auto sym = symbols.find(*word);
    if (sym == symbols.end()) return std::nullopt;
    return class_name_of(sym->second);
}

std::vector<ClassRecord> find_classes(const MachoImage& image, const std::vector<VtableRecord>& vtables) {
    std::vector<ClassRecord> records;
    // The kind is read from bindings alone, so without them no symbol could give a record.
    if (image.bind_names.empty()) return records;
    std::unordered_map<std::string, uint32_t> vtable_of;
    for (const VtableRecord& v : vtables) vtable_of[v.class_name] = v.addr;
    SymbolsByAddress symbols = data_symbols_by_address(image);

    for (const ImageSymbol& sym : image.data_symbols) {
        if (sym.name.size() <= 4 || !sym.name.starts_with("__ZTI")) continue;
        uint32_t t = sym.addr;
        auto bound = image.bind_names.find(t);
        if (bound == image.bind_names.end()) continue;
        const std::string& runtime_vtable = bound->second;
        ClassRecord record;
        if (runtime_vtable.find("__si_class_type_info") != std::string::npos) {
            record.kind = "single";
            // The words of a single-inheritance typeinfo are vtable, name and base, hence offset
            // 8.
            if (auto base = typeinfo_name_at(image, symbols, t + 8)) record.bases.push_back(*base);
        } else if (runtime_vtable.find("__vmi_class_type_info") != std::string::npos) {
            record.kind = "multiple";
            uint32_t n = std::min(image_try_read_u32(image, t + 12).value_or(0), kMaxBases);
            for (uint32_t i = 0; i < n; ++i) {
                // Base entries are 8 bytes, a typeinfo pointer and a flags word: for t = 0x1000
                // the second pointer is at 0x1018. A base that does not resolve is left out, so
                // bases can be shorter than n.
                if (auto base = typeinfo_name_at(image, symbols, t + 16 + 8 * i)) record.bases.push_back(*base);
            }
        } else if (runtime_vtable.find("__class_type_info") != std::string::npos) {
            record.kind = "root";
        } else {
            continue;
        }
        record.name = class_name_of(sym.name);
        record.typeinfo = t;
        if (auto v = vtable_of.find(record.name); v != vtable_of.end()) record.vtable = v->second;
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace qvx
