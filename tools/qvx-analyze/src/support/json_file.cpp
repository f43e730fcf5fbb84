#include "support/json_file.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

namespace qvx {

std::string json_text(const nlohmann::ordered_json& value) {
    return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Status write_json_file(const std::filesystem::path& out_dir, std::string_view file_name,
                       const nlohmann::ordered_json& value) {
    const std::string text = json_text(value);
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

std::string address_text(uint32_t addr) { return fmt::format("{:#x}", addr); }

}  // namespace qvx
