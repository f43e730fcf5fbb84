#include "ipa/read_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace qvx {

Result<std::vector<uint8_t>> read_whole_file(const std::filesystem::path& path) {
    auto fail = [&](int err) {
        return make_error(fmt::format("{}: {}", path.string(), std::strerror(err)));
    };
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return fail(EISDIR);
    errno = 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.string().c_str(), "rb"),
                                                         &std::fclose);
    if (!file) return fail(errno ? errno : ENOENT);
    // Grow with what is actually read: the size the system reports up front
    // is only a hint (pipes, files that change while read).
    std::vector<uint8_t> bytes;
    auto size = std::filesystem::file_size(path, ec);
    if (!ec) bytes.reserve(static_cast<size_t>(size));
    uint8_t chunk[1 << 16];
    for (;;) {
        size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (n < sizeof chunk) {
            if (std::ferror(file.get())) return fail(errno ? errno : EIO);
            break;
        }
    }
    return bytes;
}

}  // namespace qvx
