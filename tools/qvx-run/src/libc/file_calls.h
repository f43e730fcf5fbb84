// The file, stdio, printf-family, errno and sandbox-folder functions the game
// imports: the third handler asked.
#pragma once

#include <array>
#include <string_view>

#include "rc_cpu.h"

namespace qvx {

struct Machine;

inline constexpr std::array<std::string_view, 57> FS_FUNCTION_NAMES = {
    "open", "close", "read", "write", "pread", "pwrite", "lseek", "stat", "lstat", "fstat",
    "access", "unlink", "mkdir", "rmdir", "rename", "fsync", "ftruncate", "fcntl", "flock",
    "fchmod", "utimes", "fsctl", "statfs", "getcwd", "__error", "fopen", "fclose", "fread",
    "fwrite", "fseek", "ftell", "rewind", "feof", "ferror", "clearerr", "fflush", "fileno",
    "fgets", "fgetc", "getc", "fputc", "putc", "fputs", "fprintf", "vfprintf", "printf",
    "vprintf", "puts", "putchar", "sprintf", "snprintf", "vsprintf", "vsnprintf", "strerror",
    "NSHomeDirectory", "NSTemporaryDirectory", "NSSearchPathForDirectoriesInDomains",
};

// True when name is one of FS_FUNCTION_NAMES and the call has been carried out.
// Arguments are r0 to r3 and the word at the stack pointer; a 64-bit one takes
// the next two of them, low word first, whatever their position (lseek's
// offset is r1:r2, pread's r3 and the stack word). The result is r0 (lseek
// also r1); a failure is -1 (0 for getcwd) with the guest's errno set.
bool fs_call(Machine& machine, Cpu& cpu, std::string_view name);

// The stdio, printf-family and sandbox-folder names of FS_FUNCTION_NAMES, on
// the same descriptors: true when the name is one of them and the call has
// been carried out. fs_call asks it for every name it does not serve itself.
bool stdio_call(Machine& machine, Cpu& cpu, std::string_view name);

}  // namespace qvx
