// stdio, the printf family, strerror and the sandbox-folder functions of
// FS_FUNCTION_NAMES (stdio_call, which fs_call asks), and the two pieces the
// rest of the host uses: a stream pointer's descriptor and the printf
// family's formatting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "rc_cpu.h"

namespace qvx {

struct Machine;

// The descriptor of a stream pointer: _file of its FILE record, but 2
// (standard error) for 0, for pointers at or above the heap's limit and for
// a negative _file. Nothing checks that the pointer is a stream.
uint32_t stream_fd(const Machine& machine, uint32_t stream);

// Where the variable arguments are: from argument slot first_index of the
// call (the register form), or the words of a va_list at that address.
struct PrintfArguments {
    uint32_t first_index = 0;
    std::optional<uint32_t> va_list;
};
inline PrintfArguments arguments_from_slot(uint32_t first_index) { return {first_index, std::nullopt}; }
inline PrintfArguments arguments_in_list(uint32_t va_list) { return {0, va_list}; }

// The text of the guest format string at format with its arguments.
std::string format_guest_printf(const Machine& machine, const Cpu& cpu, uint32_t format, PrintfArguments arguments);

}  // namespace qvx
