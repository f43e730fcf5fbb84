/*
 * Opens an input without waiting, checks the type of the opened object, and only then hands out a
 * descriptor set back to blocking reads. A refusal leaves fd at -1 and says why in error or
 * not_regular. Reads advance the descriptor's own position, and closing resets fd, so a second
 * close does nothing.
 */
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qvx::platform {

InputFile open_input_file(const std::filesystem::path& path) {
    InputFile file;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // EIO stands in for an errno of 0, so a failed open never reports 0.
        file.error = errno != 0 ? errno : EIO;
        return file;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        file.error = errno != 0 ? errno : EIO;
        ::close(fd);
        return file;
    }
    if (!S_ISREG(st.st_mode)) {
        file.not_regular = true;
        ::close(fd);
        return file;
    }
    // Plain blocking reads from here on.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file.fd = fd;
    file.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    return file;
}

int64_t read_input_file(const InputFile& file, void* buffer, size_t count) {
    for (;;) {
        ssize_t n = ::read(file.fd, buffer, count);
        if (n >= 0 || errno != EINTR) return n;
    }
}

void close_input_file(InputFile& file) {
    if (file.fd >= 0) ::close(file.fd);
    file.fd = -1;
}

}  // namespace qvx::platform
