// What the translator needs of one image: the image itself and what the
// `functions` command wrote about it (functions.json and switches.json).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "macho/macho_image.h"
#include "support/result.h"
#include "translate/translation_records.h"

namespace qvx {

struct RecompileInputs {
    MachoImage image;
    std::vector<FunctionListEntry> functions;  // functions.json order, duplicates kept
    std::unordered_map<uint32_t, std::string> subsystems;  // "" when an element has no label
    std::map<uint32_t, bool> thumb_flags;
    std::unordered_map<uint32_t, std::vector<uint32_t>> switch_targets;
    std::unordered_map<uint32_t, uint32_t> mov_pc_tables;  // "thumb_mov_pc" records only
    std::unordered_map<uint32_t, uint32_t> stub_numbers;   // ordinal among the "stub" imports
    uint32_t text_end = 0;
};

// Opens the image (moved to base when one is given) and reads its maps from
// maps_dir. Malformed members read as 0, false, "" or an empty list; only
// unreadable files, bad JSON and a top value that is not an array fail.
Result<RecompileInputs> load_recompile_inputs(const std::filesystem::path& image_path,
                                              const std::filesystem::path& maps_dir,
                                              std::optional<uint32_t> base);

// The part of the inputs that comes from functions.json and switches.json,
// as parsed, added to in: the function list, labels, Thumb flags, switch
// targets and Thumb jump tables. Fails only for a top value that is not an
// array ("functions.json", "switches.json").
Status read_recompile_maps(const nlohmann::ordered_json& functions, const nlohmann::ordered_json& switches,
                           RecompileInputs& in);

// End of the first segment that starts the file and has file bytes; 0 when
// there is none.
uint32_t text_end_of(const MachoImage& image);

// The translator's view of the inputs; it points into inputs.image.
TranslationContext translation_context(const RecompileInputs& inputs);

}  // namespace qvx
