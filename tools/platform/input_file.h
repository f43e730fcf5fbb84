// Opening a file that a player or another tool supplies, for reading only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace qvx::platform {

// A file opened by open_input_file: a C-runtime file descriptor, so that
// libraries that take one (the ZIP reader) can read it too.
struct InputFile {
    int fd = -1;             // -1 when the open failed
    uint64_t size = 0;       // as the system reports it when opened
    bool not_regular = false;  // the path names something other than a regular file
    int error = 0;           // the system's error code when the open itself failed
};

// Opens the path (following symbolic links) and keeps it open only when the
// opened object is a regular file; the check is made on the open descriptor,
// so nothing can be swapped in between. Opening never waits: a FIFO with no
// writer, a device or a folder is refused at once.
InputFile open_input_file(const std::filesystem::path& path);

// Reads up to count bytes; the number read (0 at the end), or -1 with errno
// set. Interrupted reads are retried.
int64_t read_input_file(const InputFile& file, void* buffer, size_t count);

// Closes the descriptor, when there is one.
void close_input_file(InputFile& file);

}  // namespace qvx::platform
