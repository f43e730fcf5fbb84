#include "support/json_file.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "ipa/open_image.h"
#include "ipa/read_file.h"

namespace qvx {

std::string json_text(const nlohmann::ordered_json& value) {
    return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Status write_json_file(const std::filesystem::path& out_dir, std::string_view file_name,
                       const nlohmann::ordered_json& value) {
    return write_text_file(out_dir, file_name, json_text(value));
}

Status write_text_file(const std::filesystem::path& out_dir, std::string_view file_name,
                       std::string_view text) {
    errno = 0;
    std::ofstream file(out_dir / std::filesystem::path(std::string(file_name)),
                       std::ios::binary | std::ios::trunc);
    auto failure = [] {
        int code = errno != 0 ? errno : EIO;
        return make_error(std::generic_category().message(code));
    };
    if (!file) return failure();
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    if (!file) return failure();
    return ok_status();
}

Result<nlohmann::ordered_json> read_json_file(const std::filesystem::path& folder,
                                              std::string_view file_name) {
    const std::filesystem::path path = folder / std::filesystem::path(std::string(file_name));
    auto bytes = read_whole_file(path);
    if (!bytes) {
        // read_whole_file names the whole path; this message names the file
        // alone, then says what to do.
        std::string cause = bytes.error();
        const std::string prefix = path.string() + ": ";
        if (cause.starts_with(prefix)) cause.erase(0, prefix.size());
        return make_error(fmt::format("{}: {} (run `functions` first)", file_name, cause));
    }
    try {
        return nlohmann::ordered_json::parse(bytes->begin(), bytes->end());
    } catch (const nlohmann::ordered_json::exception& e) {
        // Game and libraries each have files of the same names: say which one.
        return make_error(fmt::format("{}: {}", path.string(), e.what()));
    }
}

uint32_t json_hex_u32(const nlohmann::ordered_json* value) {
    if (value == nullptr || !value->is_string()) return 0;
    return parse_load_address(value->get_ref<const std::string&>()).value_or(0);
}

std::string address_text(uint32_t addr) { return fmt::format("{:#x}", addr); }

}  // namespace qvx
