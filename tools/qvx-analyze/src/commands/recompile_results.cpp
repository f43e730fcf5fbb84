/*
 * Builds the JSON texts of a recompile run as strings and leaves writing them to the caller.
 * Addresses appear as address_text strings.
 */
#include "commands/recompile_results.h"

#include <nlohmann/json.hpp>

#include "support/json_file.h"

namespace qvx {

using ordered_json = nlohmann::ordered_json;

std::string hex_address_list_json(const std::vector<uint32_t>& addresses) {
    ordered_json list = ordered_json::array();
    for (uint32_t addr : addresses) list.push_back(address_text(addr));
    // Indent -1 keeps the list on one line, and the replace handler substitutes invalid UTF-8
    // where the default would throw.
    return list.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string write_failed_json(const std::map<uint32_t, std::string>& refusals) {
    // An ordered_json object keeps insertion order, so this map sets the key order; its pointers
    // borrow the reasons from refusals.
    std::map<std::string, const std::string*> by_key;
    for (const auto& [addr, reason] : refusals) by_key.emplace(address_text(addr), &reason);
    ordered_json object = ordered_json::object();
    for (const auto& [key, reason] : by_key) object[key] = *reason;
    return json_text(object);
}

std::string write_images_json(const std::vector<ImageEntry>& images) {
    ordered_json list = ordered_json::array();
    for (const ImageEntry& image : images) {
        ordered_json entry = ordered_json::object();
        entry["base"] = image.base ? ordered_json(address_text(*image.base)) : ordered_json(nullptr);
        entry["dir"] = image.dir;
        entry["path"] = image.path;
        list.push_back(std::move(entry));
    }
    return json_text(list);
}

}  // namespace qvx
