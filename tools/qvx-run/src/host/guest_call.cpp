/*
 * Moves control between host and guest. run_guest starts a translated function on a zeroed Cpu and
 * turns the final halt state into r0 or, through halt_text, an error. call_guest nests a call on
 * the Cpu that is already running and leaves a halt there for the outer runner. Both look the
 * function up with the game library's rc_lookup.
 */
#include "host/guest_call.h"

#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "host/game_library.h"
#include "host/os_dispatch.h"
#include "support/stop.h"
#include "support/utf8.h"

namespace qvx {
namespace {

constexpr uint32_t kGuestCstrLimit = 4096;

// The name of the data symbol whose block holds addr, if addr lies in one.
const std::string* data_symbol_at(const Machine& machine, uint32_t addr) {
    // The top four bits are tested first: 0xD0000010 is rejected here, while 0xE0000010 goes on to
    // the division.
    if ((addr >> 28) != 0xEu) return nullptr;
    // The division drops the offset inside the block, so an address in the middle of a block still
    // finds its symbol.
    const uint32_t id = (addr - DATA_SYMBOL_BASE) / DATA_SYMBOL_SIZE;
    return id < machine.data_symbol_names.size() ? &machine.data_symbol_names[id] : nullptr;
}

}  // namespace

std::string halt_text(const Machine& machine, uint32_t halt, uint32_t halt_addr) {
    switch (halt) {
        case HALT_UNTRANSLATED:
            if (const std::string* name = data_symbol_at(machine, halt_addr))
                return fmt::format("called imported data {}", *name);
            return fmt::format("reached untranslated code at {:#x}", halt_addr);
        case HALT_NO_NATIVE: {
            const uint32_t id = os_function_id_at(halt_addr);
            if (id >= machine.os_function_names.size())
                stop_program(fmt::format("halt with an OS function id {} beyond the {} names", id,
                                         machine.os_function_names.size()));
            return fmt::format("OS function {} has no native version yet", machine.os_function_names[id]);
        }
        default:
            return fmt::format("halted ({}) at {:#x}", halt, halt_addr);
    }
}

Result<uint32_t> run_guest(Machine& machine, uint32_t addr, uint32_t a0, uint32_t a1, uint32_t a2,
                           uint32_t a3) {
    RcFn fn = game_library().rc_lookup(addr);
    if (!fn) return make_error(fmt::format("{:#x} is not translated", addr));
    Cpu cpu;
    // The halt field starts at zero, which is HALT_NONE, so a function that never halts counts as
    // returned.
    std::memset(&cpu, 0, sizeof cpu);
    cpu.r[0] = a0;
    cpu.r[1] = a1;
    cpu.r[2] = a2;
    cpu.r[3] = a3;
    cpu.r[13] = GUEST_STACK_TOP;
    cpu.r[14] = 0;
    cpu.r[15] = addr;
    cpu.mem = machine.mem;
    cpu.reserved = 0x7FFFFFFFu;
    fn(&cpu);
    if (cpu.halt == HALT_NONE) return cpu.r[0];
    return make_error(halt_text(machine, cpu.halt, cpu.halt_addr));
}

uint32_t call_guest(Cpu& cpu, uint32_t addr, std::initializer_list<uint32_t> args) {
    // A callee may change these registers under the ARM calling convention, but the guest code
    // around this nested call has not finished with them. The callee itself must preserve r4 to
    // r11 and sp.
    uint32_t saved[6] = {cpu.r[0], cpu.r[1], cpu.r[2], cpu.r[3], cpu.r[12], cpu.r[14]};
    uint32_t reg = 0;
    for (uint32_t arg : args) {
        if (reg == 4) break;
        cpu.r[reg++] = arg;
    }
    const GameLibrary& library = game_library();
    if (RcFn fn = library.rc_lookup(addr))
        fn(&cpu);
    else
        library.rc_trap(&cpu, addr, HALT_UNTRANSLATED);
    // Has to be read before the restore below overwrites r0.
    const uint32_t result = cpu.r[0];
    for (int i = 0; i < 4; ++i) cpu.r[i] = saved[i];
    cpu.r[12] = saved[4];
    cpu.r[14] = saved[5];
    return result;
}

std::string guest_cstr(const uint8_t* mem, uint32_t addr) {
    std::string bytes;
    for (uint32_t i = 0; i < kGuestCstrLimit; ++i) {
        const uint8_t b = mem[uint32_t(addr + i)];  // wraps at 2^32
        if (b == 0) break;
        bytes.push_back(static_cast<char>(b));
    }
    return utf8_with_replacements(bytes);
}

std::string guest_cstr(const Machine& machine, uint32_t addr) { return guest_cstr(machine.mem, addr); }

}  // namespace qvx
