#include "input/player_hook.h"

#include <fmt/format.h>

#include <cstdlib>

#include "host/guest_access.h"
#include "host/machine.h"
#include "input/input_state.h"

namespace qvx {
namespace {

// The flicks act for one update: cleared from the pressed word whenever they
// or a new press are there.
constexpr uint32_t kFlickBits = 0x3C000;

bool player_log_on() {
    // Its presence alone turns it on: an empty value counts.
    static const bool on = std::getenv("QVX_PLAYERLOG") != nullptr;
    return on;
}

void state_setter(uint64_t frame, uint32_t r1) {
    const uint32_t state = r1 & 0xFFFF;
    if (player_log_on() && state != player_state.load(std::memory_order_relaxed))
        fmt::print("player f{}: state {:#x}\n", frame, state);
    player_state.store(state, std::memory_order_relaxed);
}

void player_update(uint8_t* mem, uint64_t frame) {
    last_gameplay_frame.store(frame + 1, std::memory_order_relaxed);

    const uint32_t gun = read_guest_u32(mem, PLAYER_GUN_BUTTON);
    const bool equipped = gun == 0 || read_guest_u8(mem, gun + 0x50) != 0;
    if (player_log_on()) {
        if (weapon_equipped.exchange(equipped) != equipped)
            fmt::print("player f{}: weapon {} (gun button {:#x})\n", frame, equipped ? "equipped" : "none", gun);
    } else {
        weapon_equipped.store(equipped);
    }

    if (const uint32_t held = held_pad_bits.load(std::memory_order_relaxed); held != 0)
        write_guest_u32(mem, PLAYER_HELD_WORD, read_guest_u32(mem, PLAYER_HELD_WORD) | held);

    // One exchange: a press or-ed in by the input step lands in exactly one update.
    const uint32_t pressed = pending_presses.exchange(0);
    const uint32_t word = read_guest_u32(mem, PLAYER_PRESSED_WORD);
    if ((word & kFlickBits) != 0 || pressed != 0) {
        write_guest_u32(mem, PLAYER_PRESSED_WORD, (word & ~kFlickBits) | pressed);
        if (pressed != 0 && player_log_on()) fmt::print("player f{}: press {:#x}\n", frame, pressed);
    }
}

}  // namespace

void player_hook(Machine& machine, uint64_t frame, uint32_t addr, const std::array<uint32_t, 4>& regs) {
    if (addr == PLAYER_STATE_SETTER)
        state_setter(frame, regs[1]);
    else if (addr == PLAYER_UPDATE)
        player_update(machine.mem, frame);
}

}  // namespace qvx
