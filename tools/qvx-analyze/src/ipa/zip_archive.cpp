#include "ipa/zip_archive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <zip.h>

#include "ipa/read_file.h"

namespace qvx {

namespace {

std::string entry_too_large(std::string_view name) {
    return fmt::format("{}: entry is larger than {} MiB, too large to read whole", name,
                       kMaxZipEntryBytes >> 20);
}

}  // namespace

Result<ZipArchive> zip_open_archive(const std::filesystem::path& path) {
    // Opened here, not by the ZIP reader, so that only a regular file is read.
    auto opened = open_regular_file(path);
    if (!opened) return std::move(opened).take_error();
    platform::InputFile file = *opened;
    int code = 0;
    zip_t* za = zip_fdopen(file.fd, ZIP_RDONLY, &code);
    if (za == nullptr) {
        platform::close_input_file(file);  // the reader owns the descriptor only on success
        zip_error_t error;
        zip_error_init_with_code(&error, code);  // picks up errno for system errors
        std::string text;
        // Failures of the file itself name the file and say what the system
        // said; anything about the archive's contents is the reader's text.
        if (code == ZIP_ER_OPEN || code == ZIP_ER_READ || code == ZIP_ER_SEEK ||
            code == ZIP_ER_TELL) {
            int sys = zip_error_code_system(&error);
            text = fmt::format("{}: {}", path.string(),
                               sys != 0 ? std::strerror(sys) : zip_error_strerror(&error));
        } else {
            text = zip_error_strerror(&error);
        }
        zip_error_fini(&error);
        return make_error(std::move(text));
    }
    ZipArchive archive;
    archive.handle = std::unique_ptr<::zip, int (*)(::zip*)>(za, &zip_close);
    return archive;
}

uint64_t zip_entry_count(const ZipArchive& archive) {
    zip_int64_t n = zip_get_num_entries(archive.handle.get(), 0);
    return n < 0 ? 0 : static_cast<uint64_t>(n);
}

std::optional<std::string> zip_entry_name(const ZipArchive& archive, uint64_t index) {
    const char* name = zip_get_name(archive.handle.get(), index, ZIP_FL_ENC_RAW);
    if (name == nullptr) return std::nullopt;
    return std::string(name);
}

std::optional<ZipEntryInfo> zip_entry_info(const ZipArchive& archive, uint64_t index) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.handle.get(), index, ZIP_FL_ENC_RAW, &st) != 0) return std::nullopt;
    if ((st.valid & ZIP_STAT_NAME) == 0 || st.name == nullptr) return std::nullopt;
    ZipEntryInfo info;
    info.name = st.name;
    info.size = (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : 0;
    info.is_folder = !info.name.empty() && (info.name.back() == '/' || info.name.back() == '\\');
    return info;
}

namespace {

// Reads the entry at index whole. Failures to look at or open the entry are
// prefixed with "name: " only when asked, since callers that found the entry
// by position report the reader's text alone.
Result<std::vector<uint8_t>> read_entry(zip_t* za, zip_uint64_t index, std::string_view name,
                                        bool name_open_failures) {
    auto open_failure = [&](std::string text) {
        return make_error(name_open_failures ? fmt::format("{}: {}", name, text) : std::move(text));
    };
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, index, 0, &st) != 0) return open_failure(zip_strerror(za));
    bool size_known = (st.valid & ZIP_STAT_SIZE) != 0;
    if (size_known && st.size > kMaxZipEntryBytes) return make_error(entry_too_large(name));

    zip_file_t* file = zip_fopen_index(za, index, 0);
    if (file == nullptr) return open_failure(zip_strerror(za));
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(file, &zip_fclose);

    // The declared size only sizes the first allocation, within reason; the
    // buffer grows with the data actually produced.
    constexpr size_t kChunk = 1 << 20;
    std::vector<uint8_t> data;
    data.reserve(size_known ? static_cast<size_t>(std::min<uint64_t>(st.size, 64ull << 20)) : kChunk);
    for (;;) {
        size_t old = data.size();
        data.resize(old + kChunk);
        zip_int64_t n = zip_fread(file, data.data() + old, kChunk);
        if (n < 0) return make_error(zip_file_strerror(file));
        data.resize(old + static_cast<size_t>(n));
        if (data.size() > kMaxZipEntryBytes) return make_error(entry_too_large(name));
        if (n == 0) break;
    }
    if (size_known && data.size() != st.size)
        return make_error(fmt::format("entry data is {} bytes, its record says {}", data.size(),
                                      st.size));
    return data;
}

}  // namespace

Result<std::vector<uint8_t>> zip_read_entry_at(const ZipArchive& archive, uint64_t index) {
    zip_t* za = archive.handle.get();
    const char* name = zip_get_name(za, index, ZIP_FL_ENC_RAW);
    if (name == nullptr) return make_error(zip_strerror(za));
    return read_entry(za, index, name, false);
}

Result<std::vector<uint8_t>> zip_read_entry(const ZipArchive& archive, std::string_view name) {
    zip_t* za = archive.handle.get();
    std::string key(name);
    zip_int64_t index = zip_name_locate(za, key.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) return make_error(fmt::format("{}: specified file not found in archive", name));
    return read_entry(za, static_cast<zip_uint64_t>(index), name, true);
}

}  // namespace qvx
