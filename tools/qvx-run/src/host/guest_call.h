// Entering guest code from the host: a fresh Cpu for the game's entry points,
// a nested call on the running Cpu for callbacks, and guest strings.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "host/machine.h"
#include "support/result.h"

namespace qvx {

// Halt codes of Cpu::halt.
inline constexpr uint32_t HALT_NONE = 0;
inline constexpr uint32_t HALT_UNTRANSLATED = 2;
inline constexpr uint32_t HALT_NO_NATIVE = 3;

// Runs the translated function at addr on a fresh Cpu (r0 to r3 the four
// words, sp GUEST_STACK_TOP, lr 0): r0, or the text of why it stopped.
Result<uint32_t> run_guest(Machine& machine, uint32_t addr, uint32_t a0, uint32_t a1, uint32_t a2,
                           uint32_t a3);

// The stop text of a Cpu that came back with halt set.
std::string halt_text(const Machine& machine, uint32_t halt, uint32_t halt_addr);

// Calls the guest function at addr on the running Cpu with up to four
// arguments in r0 onwards (more are ignored); r0 to r3, r12 and lr are
// restored afterwards, and r0 of the call is returned. Without a translation
// the call traps with reason 2, which stays in the Cpu for its runner.
uint32_t call_guest(Cpu& cpu, uint32_t addr, std::initializer_list<uint32_t> args = {});

// The NUL-terminated guest string at addr, at most 4096 bytes, as UTF-8 with
// every invalid sequence replaced by U+FFFD.
std::string guest_cstr(const Machine& machine, uint32_t addr);
std::string guest_cstr(const uint8_t* mem, uint32_t addr);

}  // namespace qvx
