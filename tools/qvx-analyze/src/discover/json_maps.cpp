/*
 * Converts the discovery records to JSON values in memory, leaving the writing to the caller.
 * Apart from image_json, which gives a single object, the builders return an array that follows
 * the order of their input, without sorting or filtering. They share a few helpers: address_list
 * for lists of addresses, optional_text for text that may be absent, and array_of for the loop
 * over records.
 */
#include "discover/json_maps.h"

#include "support/json_file.h"

namespace qvx {

namespace {

ordered_json address_list(const std::vector<uint32_t>& addrs) {
    // Starting from array() makes an empty input come out as []; a default-constructed value would
    // stay null.
    ordered_json list = ordered_json::array();
    for (uint32_t a : addrs) list.push_back(address_text(a));
    return list;
}

ordered_json optional_text(const std::optional<std::string>& text) {
    // Both arms are spelled as ordered_json because the conditional operator needs a common type.
    // Text that is present but empty stays a string and does not become null.
    return text ? ordered_json(*text) : ordered_json(nullptr);
}

// The callback is called once per item and its result is moved into the list. It can call array_of
// again for nested lists, as vtables_json does.
template <class T, class F>
ordered_json array_of(const std::vector<T>& items, F&& one) {
    ordered_json list = ordered_json::array();
    for (const T& item : items) list.push_back(one(item));
    return list;
}

}  // namespace

ordered_json image_json(const std::string& absolute_path, std::optional<uint32_t> base) {
    ordered_json j = ordered_json::object();
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // keys in the output. A base of 0 is a present value and is written as an address, not as
    // null.
    j["base"] = base ? ordered_json(address_text(*base)) : ordered_json(nullptr);
    j["path"] = absolute_path;
    return j;
}

ordered_json functions_json(const std::vector<FunctionRecord>& functions) {
    return array_of(functions, [](const FunctionRecord& f) {
        ordered_json j = ordered_json::object();
        j["addr"] = address_text(f.addr);
        j["size"] = f.size;
        j["thumb"] = f.thumb;
        j["name"] = optional_text(f.name);
        j["demangled"] = optional_text(f.demangled);
        j["subsystem"] = f.subsystem;
        ordered_json sources = ordered_json::array();
        // Sources are written as text, but keep the record's order, which is ascending by code and
        // not alphabetical.
        for (Source s : f.sources) sources.push_back(std::string(source_text(s)));
        j["sources"] = std::move(sources);
        j["calls"] = address_list(f.calls);
        j["tail_calls"] = address_list(f.tail_calls);
        ordered_json imports = ordered_json::array();
        for (const std::string& name : f.imports) imports.push_back(name);
        // Moving hands over the finished array instead of copying all its strings.
        j["imports"] = std::move(imports);
        j["callers"] = f.callers;
        j["indirect_calls"] = f.indirect_calls;
        j["indirect_jumps"] = f.indirect_jumps;
        j["switches"] = f.switches;
        j["address_taken"] = f.address_taken;
        j["landing_pads"] = address_list(f.landing_pads);
        return j;
    });
}

ordered_json imports_json(const std::vector<ImportRecord>& imports) {
    return array_of(imports, [](const ImportRecord& r) {
        ordered_json j = ordered_json::object();
        // The address goes in just as the record holds it, without a call to address_text.
        j["addr"] = r.addr;
        j["kind"] = r.kind;
        j["name"] = r.name;
        return j;
    });
}

ordered_json objc_methods_json(const std::vector<ObjcMethodRecord>& methods) {
    return array_of(methods, [](const ObjcMethodRecord& m) {
        ordered_json j = ordered_json::object();
        j["name"] = m.name;
        j["imp"] = address_text(m.imp);
        // The instruction set needs its own key because find_objc_methods clears bit 0 of imp: a
        // stored word 0x4001 becomes address 0x4000 with thumb true.
        j["thumb"] = m.thumb;
        return j;
    });
}

ordered_json vtables_json(const std::vector<VtableRecord>& vtables) {
    return array_of(vtables, [](const VtableRecord& v) {
        ordered_json j = ordered_json::object();
        j["class"] = v.class_name;
        j["addr"] = address_text(v.addr);
        j["groups"] = array_of(v.groups, [](const VtableGroup& g) {
            ordered_json group = ordered_json::object();
            group["offset_to_top"] = g.offset_to_top;
            group["slots_at"] = address_text(g.slots_at);
            // Order and repeats are kept, so a slot's index here is its index in the record.
            group["slots"] = address_list(g.slots);
            return group;
        });
        return j;
    });
}

ordered_json switches_json(const std::vector<FunctionScan>& scans) {
    ordered_json list = ordered_json::array();
    // Two levels are flattened into one list, so array_of does not fit. A scan without tables adds
    // nothing, and no key names the owning function; addr, the dispatching instruction, is what
    // ties a table to its code.
    for (const FunctionScan& scan : scans) {
        for (const SwitchTable& t : scan.switch_tables) {
            ordered_json j = ordered_json::object();
            j["addr"] = address_text(t.addr);
            j["kind"] = t.kind;
            j["table"] = address_text(t.table);
            // A compare with 4 gives 5 cases here, while null says that no compare bounded the
            // table. The length of targets is the number of entries read, repeats included.
            j["cases_from_cmp"] = t.cases_from_cmp ? ordered_json(*t.cases_from_cmp) : ordered_json(nullptr);
            j["targets"] = address_list(t.targets);
            list.push_back(std::move(j));
        }
    }
    return list;
}

ordered_json code_pointers_json(const std::vector<CodePointerRecord>& pointers) {
    return array_of(pointers, [](const CodePointerRecord& p) {
        ordered_json j = ordered_json::object();
        j["from"] = p.from;
        j["at"] = address_text(p.at);
        j["target"] = address_text(p.target);
        j["thumb"] = p.thumb;
        j["hit"] = p.hit;
        // A pointer outside every extent has function 0, which is written as an address. Readers
        // must test for address zero here, not for null.
        j["function"] = address_text(p.function);
        return j;
    });
}

ordered_json classes_json(const std::vector<ClassRecord>& classes) {
    return array_of(classes, [](const ClassRecord& c) {
        ordered_json j = ordered_json::object();
        j["name"] = c.name;
        j["typeinfo"] = address_text(c.typeinfo);
        j["kind"] = c.kind;
        ordered_json bases = ordered_json::array();
        for (const std::string& b : c.bases) bases.push_back(b);
        j["bases"] = std::move(bases);
        // Null marks a class for which no vtable address is recorded.
        j["vtable"] = c.vtable ? ordered_json(address_text(*c.vtable)) : ordered_json(nullptr);
        return j;
    });
}

ordered_json indirect_calls_json(const std::vector<IndirectCallRecord>& calls) {
    return array_of(calls, [](const IndirectCallRecord& c) {
        ordered_json j = ordered_json::object();
        j["function"] = address_text(c.function);
        j["at"] = address_text(c.at);
        j["kind"] = c.kind;
        j["offset"] = c.offset;
        // offset and addr are present for every kind, and stay 0 where the kind does not use them:
        // a "field" call has a meaningful offset but no addr. Only import and target use null for
        // absence.
        j["addr"] = address_text(c.addr);
        j["jump"] = c.jump;
        j["candidates"] = c.candidates;
        j["import"] = optional_text(c.import);
        j["target"] = c.target ? ordered_json(address_text(*c.target)) : ordered_json(nullptr);
        return j;
    });
}

}  // namespace qvx
