/*
 * Answers the game's audio calls from the guest registers: arguments come from r0 to r3 and the
 * stack, and the result goes back in r0. Nothing is played here; formats, the render callback and
 * the started flag are only recorded in the machine's AudioState, which the audio pump reads
 * later. A listed function without a branch of its own just returns 0.
 */
#include "uikit/audio_calls.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "host/guest_access.h"
#include "host/machine.h"

namespace qvx {
namespace {

// Both handles are plain numbers for the game to pass back. The property and start calls do not
// look at the unit they are given, so they all act on the one AudioState.
constexpr uint32_t kComponent = 0xA0D10000u;  // the one output component
constexpr uint32_t kUnit = 0xA0D10001u;       // and its one unit
constexpr uint32_t kStreamFormat = 8;
constexpr uint32_t kRenderCallback = 23;
constexpr uint32_t kOutputVolume = 0x63686F75u;  // 'chou'
constexpr uint32_t kSampleRate = 0x63687372u;    // 'chsr'

void set_property(Machine& m, const Cpu& cpu) {
    AudioState& a = m.audio;
    const uint32_t property = cpu.r[1], scope = cpu.r[2], element = cpu.r[3];
    // The first four arguments fill r0 to r3, so the fifth, the data pointer, is the first word on
    // the stack.
    const uint32_t data = read_guest_u32(m.mem, cpu.r[13]);
    if (property == kStreamFormat) {
        const Format f = read_stream_description(m.mem, data);
        a.audio_notes.push_back(
            fmt::format("AudioUnit format (scope {}, bus {}): {}", scope, element, format_debug_text(f)));
        // Scope 1 is input and 2 is output; any other scope sets the fallback format. The bus is
        // only noted, so a later call for another bus replaces the format of the same scope.
        if (scope == 1)
            a.input_format = f;
        else if (scope == 2)
            a.output_format = f;
        else
            a.default_format = f;
    } else if (property == kRenderCallback) {
        a.render_proc = read_guest_u32(m.mem, data);
        a.render_refcon = read_guest_u32(m.mem, data + 4);
        a.audio_notes.push_back(fmt::format("AudioUnit render callback {:#x}", a.render_proc));
    }
}

void get_property(Machine& m, const Cpu& cpu) {
    const AudioState& a = m.audio;
    const uint32_t property = cpu.r[1], scope = cpu.r[2];
    const uint32_t data = read_guest_u32(m.mem, cpu.r[13]);
    if (property != kStreamFormat || data == 0) return;
    // A scope whose format was never set reports the default format.
    const Format& f = scope == 1   ? a.input_format.value_or(a.default_format)
                      : scope == 2 ? a.output_format.value_or(a.default_format)
                                   : a.default_format;
    write_stream_description(m.mem, data, f);
}

void session_get_property(Machine& m, const Cpu& cpu) {
    const uint32_t property = cpu.r[0], size_addr = cpu.r[1], data = cpu.r[2];
    // Without a size address the value is taken to be 4 bytes long.
    const uint32_t size = size_addr == 0 ? 4 : read_guest_u32(m.mem, size_addr);
    if (property == kOutputVolume) {
        const float volume = 1.0f;
        std::memcpy(m.mem + data, &volume, 4);
    } else if (property == kSampleRate && size > 7) {
        // A double needs 8 bytes; a caller with less room gets zeros from the last branch instead.
        const double rate = 44100.0;
        std::memcpy(m.mem + data, &rate, 8);
    } else {
        // At most 16 bytes are cleared, even if the caller's size is 64.
        std::memset(m.mem + data, 0, std::min(size, 16u));
    }
}

}  // namespace

bool audio_os_function(Machine& m, Cpu& cpu, std::string_view name) {
    // A foreign name returns before any register is touched, so the call can still be offered
    // elsewhere.
    if (std::find(AUDIO_FUNCTION_NAMES.begin(), AUDIO_FUNCTION_NAMES.end(), name) == AUDIO_FUNCTION_NAMES.end())
        return false;
    uint32_t result = 0;
    if (name == "AudioComponentFindNext")
        result = kComponent;
    else if (name == "AudioComponentInstanceNew")
        write_guest_u32(m.mem, cpu.r[1], kUnit);
    else if (name == "AudioUnitSetProperty")
        set_property(m, cpu);
    else if (name == "AudioUnitGetProperty")
        get_property(m, cpu);
    else if (name == "AudioOutputUnitStart")
        m.audio.unit_started = true;
    else if (name == "AudioOutputUnitStop")
        m.audio.unit_started = false;
    else if (name == "AudioSessionGetProperty")
        session_get_property(m, cpu);
    // Everything else (dispose, initialise, the session's setters and
    // listeners) has nothing to do: listeners are never called.
    cpu.r[0] = result;
    return true;
}

}  // namespace qvx
