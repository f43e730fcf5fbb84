// EAGLContext: the first accepted context opens the one window and its GL
// context; renderbufferStorage:fromDrawable: sizes the game's colour
// renderbuffer from its view and the render scale; presentRenderbuffer:
// composes the frame into the window and runs the per-frame bookkeeping.
// Also the game's preferred interface orientation, read from its Info.plist.
#pragma once

#include <cstdint>
#include <span>

#include "objc/objc_runtime.h"

namespace qvx {

class GLES;

// UIKit's numbers: 1 portrait, 2 upside down, 3 landscape right, 4 landscape left.
inline constexpr uint32_t kOrientationPortrait = 1, kOrientationPortraitUpsideDown = 2,
                          kOrientationLandscapeRight = 3, kOrientationLandscapeLeft = 4;

// interface_orientation (uikit/device_answers.h) over the bytes of an
// Info.plist: landscape right for anything unreadable, a missing key or a
// value that is not a string.
uint32_t interface_orientation_of_plist(std::span<const uint8_t> bytes);

// initWithAPI: with API 1 opens the window (once); any other API is refused
// with a run note. Answers the receiver, or 0 when refused or the window
// could not be opened (a later call tries again).
uint32_t eagl_init_with_api(Machine& machine, uint32_t receiver, uint32_t api);

// renderbufferStorage:fromDrawable: with the GL table and render scale given
// (null: no window, no GL call); the run note names the drawable's view.
void eagl_renderbuffer_storage(Machine& machine, uint32_t target, uint32_t drawable, GLES* gles, uint32_t scale);

// Host methods of EAGLContext.
uint32_t eagl_init_with_api_method(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t eagl_renderbuffer_storage_method(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t eagl_present_renderbuffer(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t eagl_set_current_context(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t eagl_current_context(Machine& machine, Cpu& cpu, const MsgArgs& args);

}  // namespace qvx
