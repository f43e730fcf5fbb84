// The audio pump: once per run-loop pass it tops the output queue up with
// the game's rendered sound, resampled to 44100 Hz, and the playing voices,
// then tells the delegates of voices that finished.
#pragma once

#include <cstdint>
#include <vector>

#include "rc_cpu.h"
#include "uikit/audio_state.h"

namespace qvx {

struct Machine;

// Output: 44100 Hz stereo, a frame of two signed 16-bit samples.
inline constexpr uint32_t AUDIO_OUTPUT_RATE = 44100;
// A pass refills only at or below this many queued bytes, up to this many frames.
inline constexpr uint32_t AUDIO_REFILL_BYTES = 0x2FFF;
inline constexpr uint32_t AUDIO_QUEUE_FRAMES = 6144;
// The render callback is asked for at most this many frames at a time.
inline constexpr uint32_t AUDIO_RENDER_CHUNK = 512;

void audio_pump(Machine& machine, Cpu& cpu);

// Linear interpolation from source at pos on, pos growing by step per frame
// appended to out, while a right neighbour exists. Afterwards source keeps
// only the frames from the last left neighbour on and pos counts from it, so
// the next refill's frames continue the same stream.
void resample_frames(std::vector<StereoFrame>& source, double& pos, double step, std::vector<StereoFrame>& out);

}  // namespace qvx
