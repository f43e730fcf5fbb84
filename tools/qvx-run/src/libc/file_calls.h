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
bool fs_call(Machine& machine, Cpu& cpu, std::string_view name);

}  // namespace qvx
