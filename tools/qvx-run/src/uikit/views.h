// The host's model of the game's view tree: a record per view (frame,
// hidden flag, superview, subviews, layer) and per layer, the key window and
// the views of view controllers, with the host methods of UIView, UIWindow,
// UIViewController and CALayer over it. Nothing here draws: the game draws
// everything itself into one layer through EAGLContext.
#pragma once

#include <array>
#include <cstdint>

#include "objc/objc_runtime.h"

namespace qvx {

// Makes the view's layer (of the class its class's +layerClass answers,
// CALayer when it answers nil) and its record with the frame; a record the
// view had is replaced.
void register_view(Machine& machine, Cpu& cpu, uint32_t view, const std::array<float, 4>& frame);

// Puts view under superview at the front, taking it from its old
// superview's list first.
void add_subview(Machine& machine, uint32_t superview, uint32_t view);

// The nearest window at or above view (at most 64 steps); 0 when none.
uint32_t view_window(const Machine& machine, uint32_t view);

// The view's frame; four zeros without a record.
std::array<float, 4> view_frame(const Machine& machine, uint32_t view);

// Host methods of UIView (and so UIWindow).
uint32_t view_init(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t view_init_with_frame(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t view_init_with_coder(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t view_frame_method(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t view_bounds(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t view_center(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t view_set_frame(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t view_set_bounds(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t view_set_center(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t view_layer(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t view_superview(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t view_subviews(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t view_add_subview(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t view_remove_from_superview(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t view_is_hidden(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t view_set_hidden(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t view_window_method(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t view_layer_class(Machine& machine, Cpu& cpu, const MsgArgs& args);  // +layerClass: CALayer
uint32_t window_make_key(Machine& machine, Cpu& cpu, const MsgArgs& args);

// Host methods of UIViewController.
uint32_t controller_view(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t controller_set_view(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t controller_is_view_loaded(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t controller_init_with_coder(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t controller_interface_orientation(Machine& machine, Cpu& cpu, const MsgArgs& args);

// Host methods of CALayer (and so CAEAGLLayer).
uint32_t layer_bounds(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t layer_delegate(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t layer_is_opaque(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t layer_set_opaque(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t layer_contents_scale(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t layer_drawable_properties(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t layer_set_drawable_properties(Machine& machine, Cpu& cpu, const MsgArgs& args);

}  // namespace qvx
