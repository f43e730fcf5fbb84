// The AudioComponent, AudioUnit, AudioOutputUnit and AudioSession functions
// the game imports: the fourth handler asked.
#pragma once

#include <array>
#include <string_view>

#include "rc_cpu.h"

namespace qvx {

struct Machine;

inline constexpr std::array<std::string_view, 14> AUDIO_FUNCTION_NAMES = {
    "AudioComponentFindNext",  "AudioComponentInstanceNew", "AudioComponentInstanceDispose",
    "AudioUnitSetProperty",    "AudioUnitGetProperty",      "AudioUnitInitialize",
    "AudioUnitUninitialize",   "AudioOutputUnitStart",      "AudioOutputUnitStop",
    "AudioSessionInitialize",  "AudioSessionSetActive",     "AudioSessionSetProperty",
    "AudioSessionGetProperty", "AudioSessionAddPropertyListener",
};

// True when name is one of AUDIO_FUNCTION_NAMES and the call has been carried out.
bool audio_os_function(Machine& machine, Cpu& cpu, std::string_view name);

}  // namespace qvx
