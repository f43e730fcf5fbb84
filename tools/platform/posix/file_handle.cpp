/*
 * Gives positioned access to regular files through plain descriptors: opening hands out a handle
 * that owns the descriptor, and the other functions borrow it for the length of one call. Reads
 * and writes pass their offset with each call, so the descriptor's own file position is neither
 * used nor moved. Offsets and sizes are checked against the signed off_t range before they are
 * cast, and opens, reads, writes and resizes that a signal interrupts are made again.
 */
#include "file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace qvx::platform {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // A move onto itself must not close the descriptor it is about to keep.
    if (this != &other) {
        if (is_open()) ::close(int(value_));
        value_ = other.value_;
        other.value_ = -1;
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (is_open()) ::close(int(value_));
}

namespace {

int fd_of(const FileHandle& file) { return int(file.value()); }

FileOpenError open_error(int code) {
    switch (code) {
        case ENOENT:
            return FileOpenError::NotFound;
        case EACCES:
        case EPERM:
            return FileOpenError::PermissionDenied;
        case EEXIST:
            return FileOpenError::AlreadyExists;
        default:
            return FileOpenError::Other;
    }
}

// Offsets the system takes: off_t is signed.
bool reachable(uint64_t offset, size_t count) {
    // The second test subtracts because offset + count could wrap around and look small. With
    // offset at kMax - 10, a count of 10 passes and 11 is refused.
    constexpr uint64_t kMax = uint64_t(std::numeric_limits<off_t>::max());
    return offset <= kMax && count <= kMax - offset;
}

}  // namespace

FileHandle open_file_handle(const std::filesystem::path& path, FileOpenMode mode, FileOpenError& error) {
    int flags = mode.read && mode.write ? O_RDWR : mode.write ? O_WRONLY : O_RDONLY;
    if (mode.create) flags |= O_CREAT;
    // POSIX leaves O_EXCL without O_CREAT undefined, so exclusive counts only together with
    // create.
    if (mode.create && mode.exclusive) flags |= O_EXCL;
    if (mode.truncate) flags |= O_TRUNC;
    flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = open_error(errno);
        return FileHandle();
    }
    // The handle owns fd from here on, so the refusal below closes it by returning.
    FileHandle file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = FileOpenError::Other;
        return FileHandle();
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    error = FileOpenError::None;
    return file;
}

std::optional<size_t> read_file_at(const FileHandle& file, uint64_t offset, void* buffer, size_t count) {
    if (!reachable(offset, count)) return std::nullopt;
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd_of(file), static_cast<char*>(buffer) + done, count - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        // The file ended early: the caller gets the shorter count, not a failure.
        if (n == 0) break;
        done += size_t(n);
    }
    return done;
}

bool write_file_at(const FileHandle& file, uint64_t offset, const void* bytes, size_t count) {
    if (!reachable(offset, count)) return false;
    size_t done = 0;
    while (done < count) {
        const ssize_t n =
            ::pwrite(fd_of(file), static_cast<const char*>(bytes) + done, count - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Without progress the loop would never end, so a write of nothing counts as a failure.
        if (n == 0) return false;
        done += size_t(n);
    }
    return true;
}

std::optional<uint64_t> file_handle_size(const FileHandle& file) {
    struct stat st {};
    if (::fstat(fd_of(file), &st) != 0 || st.st_size < 0) return std::nullopt;
    return uint64_t(st.st_size);
}

bool resize_file_handle(const FileHandle& file, uint64_t size) {
    if (!reachable(size, 0)) return false;
    int rc;
    do {
        rc = ::ftruncate(fd_of(file), off_t(size));
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

}  // namespace qvx::platform
