/*
 * Opens an existing disk file for reading and hands it out as a C runtime descriptor with its
 * size. Failures come back inside InputFile, either as an errno value or as not_regular. Reads
 * then go through the descriptor until it is closed.
 */
#include "input_file.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <climits>

#include "wide.h"

namespace qvx::platform {

namespace {

int errno_of(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    default:
        return EIO;
    }
}

}  // namespace

InputFile open_input_file(const std::filesystem::path& path) {
    InputFile file;
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened at all;
    // devices and pipes open but are refused below by their handle's type.
    HANDLE handle = CreateFileW(path.wstring().c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Saved first, because the attribute query below may overwrite the last error. That query
        // tells a folder from a file that could not be opened.
        const DWORD code = GetLastError();
        const DWORD attributes = GetFileAttributesW(path.wstring().c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            file.not_regular = true;
        else
            file.error = errno_of(code);
        return file;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        file.not_regular = true;
        CloseHandle(handle);
        return file;
    }
    // On success the descriptor owns the handle, and _close releases both; on failure the handle
    // must still be closed here. Binary mode keeps line endings and Ctrl-Z bytes unchanged.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        file.error = EMFILE;
        CloseHandle(handle);
        return file;
    }
    file.fd = fd;
    // High 1 and low 5 give 4294967301 bytes, the size at the time of opening.
    file.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    return file;
}

int64_t read_input_file(const InputFile& file, void* buffer, size_t count) {
    // _read rejects counts above INT_MAX, so a larger request gets a short read and the caller
    // must ask again.
    const unsigned chunk = count > INT_MAX ? INT_MAX : static_cast<unsigned>(count);
    return _read(file.fd, buffer, chunk);
}

void close_input_file(InputFile& file) {
    if (file.fd >= 0) _close(file.fd);
    // Makes a second close do nothing.
    file.fd = -1;
}

}  // namespace qvx::platform
