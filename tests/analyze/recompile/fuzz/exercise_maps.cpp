/*
 * Splits the input at its first two NUL bytes and runs each piece through the JSON readers. The
 * first two pieces reach the map reader only if both parse, since it takes them together, while
 * the third is tried whatever became of them.
 */
#include "exercise_maps.h"

#include <algorithm>
#include <vector>

#include "commands/recompile_inputs.h"
#include "ipa/open_image.h"
#include "support/json_file.h"

namespace maps_fuzz {

void exercise_maps(std::span<const uint8_t> input) {
    std::vector<std::span<const uint8_t>> texts;
    while (texts.size() < 2) {
        auto nul = std::find(input.begin(), input.end(), uint8_t{0});
        if (nul == input.end()) break;
        texts.push_back(input.subspan(0, static_cast<size_t>(nul - input.begin())));
        input = input.subspan(static_cast<size_t>(nul - input.begin()) + 1);
    }
    texts.push_back(input);
    // Input with fewer than two NULs leaves empty spans here, so indexes 1 and 2 stay valid.
    texts.resize(3);

    auto functions = qvx::parse_json_input(texts[0], "functions.json");
    auto switches = qvx::parse_json_input(texts[1], "switches.json");
    if (functions.ok() && switches.ok()) {
        qvx::RecompileInputs in;
        (void)qvx::read_recompile_maps(*functions, *switches, in);
    }
    if (functions.ok()) qvx::release_json(*functions);
    if (switches.ok()) qvx::release_json(*switches);
    if (auto image = qvx::parse_json_input(texts[2], "image.json"); image.ok()) {
        (void)qvx::library_image_ref(*image);
        qvx::release_json(*image);
    }
}

}  // namespace maps_fuzz
