/*
 * Reads a file into memory under a byte bound and reports failures as text that starts with a
 * label. The path-only functions pass the path itself as that label and share the same two
 * workers. Opening settles that the file is regular, then a chunked loop reads until end of data
 * or one byte past the bound.
 */
#include "ipa/read_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <fmt/format.h>

namespace qvx {

namespace {

Error system_error(std::string_view label, int err) {
    return make_error(fmt::format("{}: {}", label, std::strerror(err)));
}

Error too_large(std::string_view label, uint64_t max_bytes) {
    return make_error(fmt::format("{}: larger than {} MiB", label, max_bytes >> 20));
}

Result<platform::InputFile> open_regular_file_as(const std::filesystem::path& path,
                                                 std::string_view label) {
    platform::InputFile file = platform::open_input_file(path);
    // Tested before the descriptor, so a directory or device gets this message and not a system
    // error.
    if (file.not_regular) return make_error(fmt::format("{}: not a regular file", label));
    if (file.fd < 0) return system_error(label, file.error);
    return file;
}

}  // namespace

Result<platform::InputFile> open_regular_file(const std::filesystem::path& path) {
    return open_regular_file_as(path, path.string());
}

Result<std::vector<uint8_t>> read_whole_file(const std::filesystem::path& path, uint64_t max_bytes) {
    return read_whole_file_as(path, path.string(), max_bytes);
}

Result<std::vector<uint8_t>> read_whole_file_as(const std::filesystem::path& path,
                                                std::string_view label, uint64_t max_bytes) {
    auto opened = open_regular_file_as(path, label);
    if (!opened) return std::move(opened).take_error();
    platform::InputFile* file = &*opened;
    // Closes the file on each return below, errors included. It points into opened, which is
    // declared earlier and so outlives it.
    struct Closer {
        platform::InputFile* f;
        ~Closer() { platform::close_input_file(*f); }
    } closer{file};
    if (file->size > max_bytes) return too_large(label, max_bytes);

    // The size reported at open only sizes the buffer: the file may change
    // while it is read, and some files report no size at all.
    std::vector<uint8_t> bytes;
    try {
        bytes.reserve(static_cast<size_t>(file->size));
        constexpr size_t kChunk = 1 << 16;
        for (;;) {
            // Never above max_bytes here, because a larger buffer has already returned, so the
            // subtraction below leaves at least 1. With a bound of 1 MiB, sixteen full chunks give
            // old = 1048576 and want = 1.
            size_t old = bytes.size();
            // One byte past the bound is enough to know the file is too large.
            size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, max_bytes + 1 - old));
            bytes.resize(old + want);
            // Cleared so that a stale errno is not reported; a failure that sets none becomes EIO.
            errno = 0;
            int64_t n = platform::read_input_file(*file, bytes.data() + old, want);
            if (n < 0) return system_error(label, errno != 0 ? errno : EIO);
            bytes.resize(old + static_cast<size_t>(n));
            if (bytes.size() > max_bytes) return too_large(label, max_bytes);
            if (n == 0) break;
        }
    } catch (const std::bad_alloc&) {
        // Frees the partial buffer first, since building the message allocates too.
        std::vector<uint8_t>().swap(bytes);
        return make_error(fmt::format("{}: out of memory while reading it", label));
    }
    return bytes;
}

}  // namespace qvx
