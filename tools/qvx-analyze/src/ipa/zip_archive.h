// Reading entries of a ZIP archive (the game's .ipa) without extracting it:
// central directory (ZIP64 too), lookup by exact name and by position, stored
// and DEFLATE entries with their CRC-32 checked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipa/read_file.h"
#include "support/result.h"

struct zip;

namespace qvx {

// Entries declare their own uncompressed size, which nothing vouches for;
// the game's executable is tens of MB, so anything above this is refused.
inline constexpr uint64_t kMaxZipEntryBytes = kMaxImageFileBytes;

struct ZipArchive {
    std::unique_ptr<::zip, int (*)(::zip*)> handle{nullptr, nullptr};
};

// Opens the archive. A file that cannot be opened or read gives
// "path: system error text"; one that is not a readable ZIP archive gives
// the reader's own text alone.
Result<ZipArchive> zip_open_archive(const std::filesystem::path& path);

uint64_t zip_entry_count(const ZipArchive& archive);

// The raw name of the entry at a central-directory position, or none when
// its record cannot be read.
std::optional<std::string> zip_entry_name(const ZipArchive& archive, uint64_t index);

struct ZipEntryInfo {
    std::string name;        // raw bytes, as recorded
    uint64_t size = 0;       // uncompressed size, as recorded
    bool is_folder = false;  // the name ends with '/' or '\\'
};

// What the central directory records of the entry at a position, or none
// when its record cannot be read.
std::optional<ZipEntryInfo> zip_entry_info(const ZipArchive& archive, uint64_t index);

// The whole data of the entry at a central-directory position. Every failure,
// opening included, gives the reader's text alone; an entry declaring more
// than kMaxZipEntryBytes gives "name: entry is larger than ...".
Result<std::vector<uint8_t>> zip_read_entry_at(const ZipArchive& archive, uint64_t index);

// The whole data of the entry of exactly this name (case-sensitive). A missing
// or unopenable entry gives "name: cause" ("specified file not found in
// archive" when missing); bad data or a checksum mismatch gives the reader's
// text alone.
Result<std::vector<uint8_t>> zip_read_entry(const ZipArchive& archive, std::string_view name);

}  // namespace qvx
