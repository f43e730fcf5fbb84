/*
 * Turns an image file and the two JSON maps kept beside it into lookup tables keyed by address,
 * then offers these to the translator. load_recompile_inputs opens the image, reads both maps,
 * lets read_recompile_maps fill the tables, and last numbers the import stubs and finds the end of
 * the text segment. translation_context then builds its result from the finished inputs, so it
 * belongs after a successful load.
 */
#include "commands/recompile_inputs.h"

#include <limits>

#include "ipa/open_image.h"
#include "support/json_file.h"

namespace qvx {

namespace {

using ordered_json = nlohmann::ordered_json;

// A member of an object, or nothing; an element that is no object has no
// members at all.
const ordered_json* member(const ordered_json& element, const char* key) {
    if (!element.is_object()) return nullptr;
    auto it = element.find(key);
    return it == element.end() ? nullptr : &*it;
}

uint32_t size_of(const ordered_json* value) {
    // Only non-negative integers; larger ones keep their low 32 bits.
    if (value == nullptr || !value->is_number_unsigned()) return 0;
    // The mask makes the narrowing explicit: a size of 0x100000010 becomes 0x10.
    return static_cast<uint32_t>(value->get<uint64_t>() & std::numeric_limits<uint32_t>::max());
}

}  // namespace

uint32_t text_end_of(const MachoImage& image) {
    // A Mach-O executable's __PAGEZERO also has file offset 0 but no file bytes; without the
    // filesize test it would be taken instead of the segment that holds the code.
    for (const Segment& s : image.segments)
        if (s.fileoff == 0 && s.filesize != 0) return s.vmaddr + s.vmsize;
    return 0;
}

// A switches value that is no array fails after the function data has already gone into in, so in
// is half filled on that error; load_recompile_inputs then returns the error and discards it.
Status read_recompile_maps(const ordered_json& functions, const ordered_json& switches, RecompileInputs& in) {
    if (!functions.is_array()) return make_error("functions.json");
    in.functions.reserve(functions.size());
    for (const ordered_json& element : functions) {
        FunctionListEntry entry;
        entry.addr = json_hex_u32(member(element, "addr"));
        const ordered_json* thumb = member(element, "thumb");
        entry.thumb = thumb != nullptr && thumb->is_boolean() && thumb->get<bool>();
        // For a repeated address the last element decides the flag here and the label below, while
        // the list gets an entry for each element.
        in.thumb_flags[entry.addr] = entry.thumb;
        const ordered_json* label = member(element, "subsystem");
        in.subsystems[entry.addr] =
            label != nullptr && label->is_string() ? label->get<std::string>() : std::string();
        entry.size = size_of(member(element, "size"));
        in.functions.push_back(entry);
    }

    if (!switches.is_array()) return make_error("switches.json");
    for (const ordered_json& element : switches) {
        const uint32_t addr = json_hex_u32(member(element, "addr"));
        std::vector<uint32_t> targets;
        const ordered_json* list = member(element, "targets");
        if (list != nullptr && list->is_array())
            for (const ordered_json& target : *list) targets.push_back(json_hex_u32(&target));
        // A later record for the same address replaces the earlier targets; the two lists are not
        // merged.
        in.switch_targets[addr] = std::move(targets);
        const ordered_json* kind = member(element, "kind");
        if (kind != nullptr && kind->is_string() && kind->get_ref<const std::string&>() == "thumb_mov_pc")
            in.mov_pc_tables[addr] = json_hex_u32(member(element, "table"));
    }
    return ok_status();
}

Result<RecompileInputs> load_recompile_inputs(const std::filesystem::path& image_path,
                                              const std::filesystem::path& maps_dir,
                                              std::optional<uint32_t> base) {
    auto image = open_image(image_path, base);
    if (!image) return std::move(image).take_error();
    auto functions = read_json_file(maps_dir, "functions.json");
    if (!functions) return std::move(functions).take_error();
    // The maps grow with the game: drop them without the library's teardown
    // copy of their longest list, which a large file could not afford.
    struct Release {
        // Holds a reference, so each guard is declared after the tree it releases: locals are
        // destroyed in reverse order, and the tree is therefore still alive when the destructor
        // runs, also on the early returns below.
        ordered_json& tree;
        ~Release() { release_json(tree); }
    } release_functions{*functions};
    auto switches = read_json_file(maps_dir, "switches.json");
    if (!switches) return std::move(switches).take_error();
    Release release_switches{*switches};

    RecompileInputs in;
    in.image = std::move(*image);
    if (Status maps = read_recompile_maps(*functions, *switches, in); !maps) return std::move(maps).take_error();

    uint32_t ordinal = 0;
    for (const ImportRecord& import : in.image.imports) {
        if (import.kind != "stub") continue;
        // The ordinal advances even when the address does not parse, so later stubs keep their
        // place: of three stubs with a bad second address, the first and third get 0 and 2.
        if (auto addr = parse_load_address(import.addr)) in.stub_numbers[*addr] = ordinal;
        ++ordinal;
    }
    in.text_end = text_end_of(in.image);
    return in;
}

TranslationContext translation_context(const RecompileInputs& inputs) {
    TranslationContext tctx;
    // A pointer, not a copy: inputs must stay alive and in place for as long as the context is
    // used.
    tctx.image = &inputs.image;
    tctx.known_functions = inputs.thumb_flags;
    tctx.import_stubs = inputs.stub_numbers;
    tctx.switch_targets = inputs.switch_targets;
    tctx.thumb_jump_tables = inputs.mov_pc_tables;
    tctx.code_limit = inputs.text_end;
    return tctx;
}

}  // namespace qvx
