// Files that stay open while a program works on them at explicit offsets:
// opened with the access, create, exclusive and truncate choices of a POSIX
// open, read and written at any 64-bit offset, sized and resized. Offsets past
// the end are allowed; a write there leaves the gap zero-filled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace qvx::platform {

struct FileOpenMode {
    bool read = false;
    bool write = false;
    bool create = false;     // make the file when it is missing
    bool exclusive = false;  // with create: fail when it exists
    bool truncate = false;   // empty an existing file
};

// Why an open failed, as far as callers tell the reasons apart.
enum class FileOpenError { None, NotFound, PermissionDenied, AlreadyExists, Other };

// An open file, owned: closed when dropped. The value is the system's own
// (a descriptor, or a Windows handle); -1 when nothing is open.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(intptr_t value) : value_(value) {}
    FileHandle(FileHandle&& other) noexcept : value_(other.value_) { other.value_ = -1; }
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    bool is_open() const { return value_ != -1; }
    intptr_t value() const { return value_; }

private:
    intptr_t value_ = -1;
};

// Opening never waits: something that is no regular file (a FIFO, a device)
// is refused with Other rather than blocking until a peer appears.
FileHandle open_file_handle(const std::filesystem::path& path, FileOpenMode mode, FileOpenError& error);

// Reads until count bytes are in or the file ends: the number read, or none
// when the system fails (an offset it cannot reach included).
std::optional<size_t> read_file_at(const FileHandle& file, uint64_t offset, void* buffer, size_t count);

// Writes all count bytes at the offset; false when the system fails.
bool write_file_at(const FileHandle& file, uint64_t offset, const void* bytes, size_t count);

std::optional<uint64_t> file_handle_size(const FileHandle& file);

bool resize_file_handle(const FileHandle& file, uint64_t size);

}  // namespace qvx::platform
