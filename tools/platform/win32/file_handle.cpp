/*
 * Opens disk files by path and reads, writes, measures and resizes them through the handle that a
 * FileHandle owns. Opening turns the caller's mode into Windows access and disposition values, and
 * system errors into FileOpenError. Each transfer passes its own offset, so the calls never depend
 * on the handle's current file position.
 */
#include "file_handle.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace qvx::platform {

namespace {

HANDLE handle_of(const FileHandle& file) { return reinterpret_cast<HANDLE>(file.value()); }

FileOpenError open_error(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return FileOpenError::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return FileOpenError::PermissionDenied;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return FileOpenError::AlreadyExists;
    default:
        return FileOpenError::Other;
    }
}

// Offsets the system takes: a LARGE_INTEGER is signed.
bool reachable(uint64_t offset, size_t count) {
    // The subtraction cannot wrap because offset is checked first. An offset equal to kMax passes
    // with count 0 and fails with count 1.
    constexpr uint64_t kMax = uint64_t(std::numeric_limits<int64_t>::max());
    return offset <= kMax && count <= kMax - offset;
}

OVERLAPPED at_offset(uint64_t offset) {
    OVERLAPPED at{};
    // The system takes the offset as two 32-bit halves: 0x100000005 becomes Offset 5 and
    // OffsetHigh 1.
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    return at;
}

// One system call moves at most this much.
constexpr size_t kChunk = size_t{1} << 30;

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (is_open()) CloseHandle(handle_of(*this));
        value_ = other.value_;
        // Leaves the source empty; otherwise both destructors would close the same handle.
        other.value_ = -1;
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (is_open()) CloseHandle(handle_of(*this));
}

FileHandle open_file_handle(const std::filesystem::path& path, FileOpenMode mode, FileOpenError& error) {
    // Truncating needs write access even when the caller did not ask to write.
    const DWORD access = (mode.read ? GENERIC_READ : 0) | (mode.write || mode.truncate ? GENERIC_WRITE : 0);
    DWORD disposition = OPEN_EXISTING;
    // The exclusive flag counts only together with create. It wins over truncate, since a newly
    // created file is empty anyway.
    if (mode.create && mode.exclusive) {
        disposition = CREATE_NEW;
    } else if (mode.create) {
        disposition = mode.truncate ? CREATE_ALWAYS : OPEN_ALWAYS;
    } else if (mode.truncate) {
        disposition = TRUNCATE_EXISTING;
    }
    // Shared as POSIX files are: the game may rename or remove a file it
    // still holds open.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE h = CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = open_error(GetLastError());
        return FileHandle();
    }
    // From here the object owns the handle, so the early return below closes it.
    FileHandle file(reinterpret_cast<intptr_t>(h));
    // Devices, pipes and consoles are no files of the home.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        error = FileOpenError::Other;
        return FileHandle();
    }
    error = FileOpenError::None;
    return file;
}

// Answers fewer bytes than asked only at the end of the file: 8 bytes asked at offset 6 of a
// 10-byte file give 4. An error midway answers nothing, even when earlier chunks arrived.
std::optional<size_t> read_file_at(const FileHandle& file, uint64_t offset, void* buffer, size_t count) {
    if (!reachable(offset, count)) return std::nullopt;
    size_t done = 0;
    while (done < count) {
        OVERLAPPED at = at_offset(offset + done);
        DWORD n = 0;
        // The cap keeps the cast to DWORD from cutting off high bits of a large count.
        const DWORD want = DWORD(std::min(count - done, kChunk));
        if (!ReadFile(handle_of(file), static_cast<char*>(buffer) + done, want, &n, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            return std::nullopt;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

bool write_file_at(const FileHandle& file, uint64_t offset, const void* bytes, size_t count) {
    if (!reachable(offset, count)) return false;
    size_t done = 0;
    while (done < count) {
        OVERLAPPED at = at_offset(offset + done);
        DWORD n = 0;
        const DWORD want = DWORD(std::min(count - done, kChunk));
        // A write that moves nothing counts as a failure, or the loop would never end. Chunks
        // written before a failure stay in the file.
        if (!WriteFile(handle_of(file), static_cast<const char*>(bytes) + done, want, &n, &at) || n == 0)
            return false;
        done += n;
    }
    return true;
}

std::optional<uint64_t> file_handle_size(const FileHandle& file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_of(file), &size) || size.QuadPart < 0) return std::nullopt;
    return uint64_t(size.QuadPart);
}

bool resize_file_handle(const FileHandle& file, uint64_t size) {
    // Keeps the signed cast below from turning a huge size negative.
    if (!reachable(size, 0)) return false;
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = int64_t(size);
    return SetFileInformationByHandle(handle_of(file), FileEndOfFileInfo, &end, sizeof end) != 0;
}

}  // namespace qvx::platform
