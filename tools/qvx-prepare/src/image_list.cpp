#include "image_list.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ipa/read_file.h"
#include "support/json_file.h"
#include "support/utf8.h"

namespace qvx {

namespace fs = std::filesystem;

namespace {

fs::path path_from_text(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

// The parts of a path as a reader of it sees them: repeated separators, a
// trailing one and "." parts (but a leading one) do not count.
std::vector<fs::path> components(const fs::path& path) {
    std::vector<fs::path> parts;
    for (const fs::path& part : path) {
        if (part.empty()) continue;
        if (part == "." && !parts.empty()) continue;
        parts.push_back(part);
    }
    return parts;
}

// The value rewritten relative to the build folder, or nothing when it does
// not lie inside it.
std::optional<std::string> relative_value(const fs::path& build_folder, const std::string& value) {
    const fs::path written = path_from_text(value);
    std::error_code ec;
    fs::path candidate = fs::canonical(build_folder / written, ec);
    if (ec) candidate = written;

    const std::vector<fs::path> base = components(build_folder), parts = components(candidate);
    if (parts.size() < base.size() || !std::equal(base.begin(), base.end(), parts.begin())) return std::nullopt;
    // Joined with "/" rather than converting separators: on this side a
    // backslash is part of a name.
    std::string rest;
    for (size_t i = base.size(); i < parts.size(); ++i) {
        if (i > base.size()) rest += '/';
        rest += utf8_with_replacements(path_bytes(parts[i]));
    }
    return rest;
}

}  // namespace

Status fix_image_paths(const fs::path& build_folder) {
    const fs::path file = build_folder / "recomp/images.json";
    auto bytes = read_whole_file(file, kMaxListFileBytes);
    if (!bytes) return std::move(bytes).take_error();
    const std::string text(bytes->begin(), bytes->end());
    if (!is_valid_utf8(text)) return make_error(fmt::format("{}: stream did not contain valid UTF-8", file.string()));

    auto parsed = parse_json_input(*bytes, file.string());
    if (!parsed) return std::move(parsed).take_error();
    nlohmann::ordered_json list = std::move(*parsed);
    if (!list.is_array()) return make_error("images.json: not a list");

    for (nlohmann::ordered_json& entry : list) {
        if (!entry.is_object()) continue;
        for (const char* key : {"path", "dir"}) {
            auto it = entry.find(key);
            if (it == entry.end() || !it->is_string()) continue;
            if (auto rewritten = relative_value(build_folder, it->get<std::string>())) *it = *rewritten;
        }
    }

    // Written beside it and renamed over it, so a failure mid-way (a full
    // disk) leaves the old file whole.
    const fs::path temporary = build_folder / "recomp/images.json.tmp";
    Status written = write_text_file(temporary.parent_path(), temporary.filename().string(), json_text(list));
    std::error_code ec;
    if (!written) {
        fs::remove(temporary, ec);
        return make_error(fmt::format("{}: {}", file.string(), written.error()));
    }
    fs::rename(temporary, file, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return make_error(fmt::format("{}: {}", file.string(), ec.message()));
    }
    return ok_status();
}

}  // namespace qvx
