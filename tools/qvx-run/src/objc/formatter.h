// The one printf-style formatter: NSLog, the NSString format methods and the
// C printf family all make their text here, reading their variable
// arguments from the guest registers and stack as the 32-bit ARM calling
// convention lays them out.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "objc/objc_runtime.h"

namespace qvx {

// r0 to r15 of the guest; r13 is the stack pointer.
using GuestRegisters = std::span<const uint32_t, 16>;

// Argument slot k: register k below 4, else the stack word at r13 + 4 (k - 4).
uint32_t argument_slot(const Machine& machine, GuestRegisters regs, uint32_t k);

// The text of format with its conversions filled from the slots starting at
// first_index. A 64-bit argument takes the next two slots as they come, low
// word first. A va_list form passes regs with r13 at the list and index 4.
std::string format_ns_string(const Machine& machine, GuestRegisters regs, std::string_view format,
                             uint32_t first_index);

// The text of an object for %@ and description: "(null)" for nil, a string's
// own text, else "<Class: 0x1234>".
std::string describe_object(const Machine& machine, ObjcId obj);

}  // namespace qvx
