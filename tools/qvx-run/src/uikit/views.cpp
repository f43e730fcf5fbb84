/*
 * Keeps the guest's view tree, layers and view controllers as records in m.app, keyed by object
 * id, and answers their messages from those records. An init message leads to register_view, which
 * creates the view's record and its layer; until then view and layer getters answer zero or an
 * empty array, and setters of their properties change nothing. The frame is the only geometry
 * stored: bounds, centre and layer size are worked out from it. Tree links are held on both sides,
 * in the child's superview and the parent's subviews, and must change together. Controllers get
 * their view from a nib, from a setter, or on first request.
 */
#include "uikit/views.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "host/guest_access.h"
#include "host/machine.h"
#include "objc/dispatch.h"
#include "objc/host_objects.h"
#include "objc/main_nib.h"
#include "uikit/device_answers.h"

namespace qvx {
namespace {

// Points into the map itself, so a write through it changes the stored record; null means the view
// was never registered.
ViewRecord* view_record(Machine& m, uint32_t view) {
    auto it = m.app.views.find(view);
    return it == m.app.views.end() ? nullptr : &it->second;
}
const ViewRecord* view_record(const Machine& m, uint32_t view) {
    auto it = m.app.views.find(view);
    return it == m.app.views.end() ? nullptr : &it->second;
}
LayerRecord* layer_record(Machine& m, uint32_t layer) {
    auto it = m.app.layers.find(layer);
    return it == m.app.layers.end() ? nullptr : &it->second;
}

// Floats arrive as raw bits, one argument word each, so a rectangle fills words 0 to 3 as x, y,
// width, height.
float float_arg(const Machine& m, const Cpu& cpu, const MsgArgs& args, uint32_t j) {
    return std::bit_cast<float>(msg_arg(m, cpu, args, j));
}

// A structure result goes to the address in r0 of a stret send. A plain
// send of the same selector has the receiver in r0: nothing is written then.
uint32_t struct_result(Machine& m, const Cpu& cpu, const MsgArgs& args, std::initializer_list<float> values) {
    // In a stret send the result address takes r0 and pushes the receiver and selector along, so
    // the first argument is word 3.
    if (args.first_arg != 3) return 0;
    // Values go out as consecutive 4-byte floats: a rectangle covers offsets 0, 4, 8 and 12, a
    // point just 0 and 4.
    uint32_t at = cpu.r[0];
    for (float v : values) {
        write_guest_u32(m.mem, at, std::bit_cast<uint32_t>(v));
        at += 4;
    }
    return 0;
}

void remove_from(std::vector<uint32_t>& list, uint32_t view) {
    list.erase(std::remove(list.begin(), list.end(), view), list.end());
}

// Sends a no-argument message with the registers kept.
void send_plain(Machine& m, Cpu& cpu, uint32_t receiver, const char* selector) {
    send_message(m, cpu, receiver, selector);
}

}  // namespace

void register_view(Machine& m, Cpu& cpu, uint32_t view, const std::array<float, 4>& frame) {
    // Asked of the view's class, so a guest class that overrides layerClass decides what kind of
    // layer it gets. This can run guest code before the view has a record.
    ObjcClass layer_class = send_message(m, cpu, object_class(m, view), "layerClass");
    if (layer_class == 0) layer_class = class_by_name(m, "CALayer");
    const ObjcId layer = allocate_object(m, layer_class);
    // Links the layer back to its view; layer_bounds and layer_delegate depend on it.
    m.app.layers[layer] = LayerRecord{view, 0, false};
    ViewRecord record;
    std::copy(frame.begin(), frame.end(), record.frame);
    record.layer = layer;
    // Replaces any earlier record, so registering a view twice drops its superview, subview list
    // and hidden flag.
    m.app.views[view] = std::move(record);
}

void add_subview(Machine& m, uint32_t superview, uint32_t view) {
    if (view == 0 || m.app.views.empty()) return;
    // The view leaves its old parent first, so it stands in one subview list at a time. Adding it
    // again to the same parent moves it to the end.
    if (ViewRecord* v = view_record(m, view)) {
        if (ViewRecord* old = view_record(m, v->superview)) remove_from(old->subviews, view);
    }
    // Looked up again: the old superview's list may be the same record.
    if (ViewRecord* v = view_record(m, view)) v->superview = superview;
    // A superview without a record gets no list entry, though the view still remembers it as its
    // superview.
    if (ViewRecord* s = view_record(m, superview)) s->subviews.push_back(view);
}

uint32_t view_window(const Machine& m, uint32_t view) {
    // If UIWindow is not a known class this is 0, which the class walk below never compares
    // against, so the answer is 0.
    const ObjcClass window_class = m.objc.classes.contains("UIWindow") ? m.objc.classes.at("UIWindow") : 0;
    // Looks at no more than 64 views, starting with the view itself, so a loop in the superview
    // links cannot hang it. A window therefore answers itself.
    for (int step = 0; step < 64; ++step) {
        if (view == 0) return 0;
        ObjcClass cls = object_class(m, view);
        // Climbs the superclass chain so that a guest subclass of UIWindow also counts as a
        // window.
        for (int depth = 0; depth <= 64 && cls != 0; ++depth) {
            if (cls == window_class) return view;
            cls = class_superclass(m, cls);
        }
        const ViewRecord* r = view_record(m, view);
        // A view without a record has no known superview, which ends the search at the next step.
        view = r ? r->superview : 0;
    }
    return 0;
}

std::array<float, 4> view_frame(const Machine& m, uint32_t view) {
    const ViewRecord* r = view_record(m, view);
    if (!r) return {0, 0, 0, 0};
    return {r->frame[0], r->frame[1], r->frame[2], r->frame[3]};
}

uint32_t view_init(Machine& m, Cpu& cpu, const MsgArgs& args) {
    register_view(m, cpu, args.receiver, {0, 0, 0, 0});
    return args.receiver;
}

uint32_t view_init_with_frame(Machine& m, Cpu& cpu, const MsgArgs& args) {
    register_view(m, cpu, args.receiver,
                  {float_arg(m, cpu, args, 0), float_arg(m, cpu, args, 1), float_arg(m, cpu, args, 2),
                   float_arg(m, cpu, args, 3)});
    return args.receiver;
}

uint32_t view_init_with_coder(Machine& m, Cpu& cpu, const MsgArgs& args) {
    const uint32_t view = args.receiver;
    float w = 0, h = 0;
    // Only the size is taken from the bounds; the origin in elements 0 and 1 is ignored.
    if (const auto bounds = nib_floats_for_key(m, "UIBounds", 4)) {
        w = (*bounds)[2];
        h = (*bounds)[3];
    }
    // Half the size as the default centre puts the frame's origin at 0, 0 when the nib has no
    // centre.
    float cx = w * 0.5f, cy = h * 0.5f;
    if (const auto centre = nib_floats_for_key(m, "UICenter", 2)) {
        cx = (*centre)[0];
        cy = (*centre)[1];
    }
    // The object being decoded, kept: instantiating the subviews decodes others.
    const std::optional<uint32_t> index = m.objc.nib ? std::optional(m.objc.nib->current) : std::nullopt;
    // The nib gives centre and size, the record wants a corner: size 100 x 40 at centre 160, 240
    // becomes the frame 110, 220, 100, 40. It must be registered before the subviews are added, or
    // add_subview would find no parent list.
    register_view(m, cpu, view, {cx - w * 0.5f, cy - h * 0.5f, w, h});
    // Registering sends layerClass, which may have halted the machine; no more objects are decoded
    // then. Without a nib there are no subviews to read either.
    if (!index || cpu.halt != 0) return view;

    if (const auto subviews = nib_value(m, *index, "UISubviews")) {
        if (const NibObjectRef* ref = std::get_if<NibObjectRef>(&*subviews)) {
            const ObjcId array = nib_instantiate_object(m, cpu, ref->index);
            if (const HostArray* items = host_object_as<HostArray>(m, array)) {
                const std::vector<ObjcId> list = items->items;
                // Added in nib order, which becomes the order of the subview list.
                for (ObjcId subview : list) add_subview(m, view, subview);
            }
        }
    }
    // Read through the saved index, since the nib's current object may have changed while the
    // subviews were decoded.
    if (const auto hidden = nib_value(m, *index, "UIHidden")) {
        if (const bool* flag = std::get_if<bool>(&*hidden); flag && *flag) {
            if (ViewRecord* r = view_record(m, view)) r->hidden = true;
        }
    }
    return view;
}

uint32_t view_frame_method(Machine& m, Cpu& cpu, const MsgArgs& args) {
    const auto f = view_frame(m, args.receiver);
    return struct_result(m, cpu, args, {f[0], f[1], f[2], f[3]});
}

uint32_t view_bounds(Machine& m, Cpu& cpu, const MsgArgs& args) {
    const auto f = view_frame(m, args.receiver);
    // The origin is always 0, 0, as no bounds origin is stored.
    return struct_result(m, cpu, args, {0, 0, f[2], f[3]});
}

uint32_t view_center(Machine& m, Cpu& cpu, const MsgArgs& args) {
    if (!view_record(m, args.receiver)) return struct_result(m, cpu, args, {0, 0});
    const auto f = view_frame(m, args.receiver);
    // Frame 110, 220, 100, 40 gives the centre 160, 240, the reverse of the sum in
    // view_init_with_coder.
    return struct_result(m, cpu, args, {f[0] + f[2] * 0.5f, f[1] + f[3] * 0.5f});
}

uint32_t view_set_frame(Machine& m, Cpu& cpu, const MsgArgs& args) {
    // Only this view's record changes; the frames of its subviews stay as they are.
    if (ViewRecord* r = view_record(m, args.receiver))
        for (uint32_t i = 0; i < 4; ++i) r->frame[i] = float_arg(m, cpu, args, i);
    return 0;
}

uint32_t view_set_bounds(Machine& m, Cpu& cpu, const MsgArgs& args) {
    ViewRecord* r = view_record(m, args.receiver);
    if (!r) return 0;
    // The bounds origin is never kept; the centre stays where it was.
    const float w = float_arg(m, cpu, args, 2), h = float_arg(m, cpu, args, 3);
    // The origin has to be worked out before the size is overwritten, because it needs the old
    // size. Frame 10, 20, 100, 40 set to 50 x 20 becomes 35, 30, 50, 20, and the centre is 60, 40
    // both times.
    r->frame[0] = r->frame[0] + r->frame[2] * 0.5f - w * 0.5f;
    r->frame[1] = r->frame[1] + r->frame[3] * 0.5f - h * 0.5f;
    r->frame[2] = w;
    r->frame[3] = h;
    return 0;
}

uint32_t view_set_center(Machine& m, Cpu& cpu, const MsgArgs& args) {
    ViewRecord* r = view_record(m, args.receiver);
    if (!r) return 0;
    // Moves the corner and keeps the size: a 100 x 40 view centred at 50, 50 gets the origin 0,
    // 30.
    r->frame[0] = float_arg(m, cpu, args, 0) - r->frame[2] * 0.5f;
    r->frame[1] = float_arg(m, cpu, args, 1) - r->frame[3] * 0.5f;
    return 0;
}

uint32_t view_layer(Machine& m, Cpu&, const MsgArgs& args) {
    const ViewRecord* r = view_record(m, args.receiver);
    return r ? r->layer : 0;
}

uint32_t view_superview(Machine& m, Cpu&, const MsgArgs& args) {
    const ViewRecord* r = view_record(m, args.receiver);
    return r ? r->superview : 0;
}

uint32_t view_subviews(Machine& m, Cpu&, const MsgArgs& args) {
    const ViewRecord* r = view_record(m, args.receiver);
    // The array is built from a copy of the list, in the order the views were added, so later
    // changes to the tree do not alter it.
    return make_ns_array(m, r ? r->subviews : std::vector<uint32_t>{});
}

uint32_t view_add_subview(Machine& m, Cpu& cpu, const MsgArgs& args) {
    add_subview(m, args.receiver, msg_arg(m, cpu, args, 0));
    return 0;
}

uint32_t view_remove_from_superview(Machine& m, Cpu&, const MsgArgs& args) {
    const uint32_t view = args.receiver;
    ViewRecord* r = view_record(m, view);
    // The parent is found through the view's own superview field, so that field can be cleared
    // only afterwards. The view keeps its record and layer and can be added again.
    if (ViewRecord* parent = view_record(m, r ? r->superview : 0)) remove_from(parent->subviews, view);
    if ((r = view_record(m, view))) r->superview = 0;
    return 0;
}

uint32_t view_is_hidden(Machine& m, Cpu&, const MsgArgs& args) {
    const ViewRecord* r = view_record(m, args.receiver);
    return r && r->hidden ? 1 : 0;
}

uint32_t view_set_hidden(Machine& m, Cpu& cpu, const MsgArgs& args) {
    // Only the low byte of a BOOL argument word counts; the upper bits may hold leftovers.
    if (ViewRecord* r = view_record(m, args.receiver)) r->hidden = (msg_arg(m, cpu, args, 0) & 0xFF) != 0;
    return 0;
}

uint32_t view_window_method(Machine& m, Cpu&, const MsgArgs& args) { return view_window(m, args.receiver); }

// The answer register_view gets for classes that do not override layerClass.
uint32_t view_layer_class(Machine& m, Cpu&, const MsgArgs&) { return class_by_name(m, "CALayer"); }

uint32_t window_make_key(Machine& m, Cpu&, const MsgArgs& args) {
    // Set even for a window without a record; making it key also shows it, through the hidden flag
    // below.
    m.app.key_window = args.receiver;
    if (ViewRecord* r = view_record(m, args.receiver)) r->hidden = false;
    return 0;
}

uint32_t controller_view(Machine& m, Cpu& cpu, const MsgArgs& args) {
    const uint32_t controller = args.receiver;
    // Once a view is stored, neither loadView nor viewDidLoad is sent from here again.
    if (auto it = m.app.view_controllers.find(controller); it != m.app.view_controllers.end()) return it->second;
    send_plain(m, cpu, controller, "loadView");
    if (cpu.halt != 0) return 0;
    // A loadView that stored a view through controller_set_view is respected; otherwise a plain
    // 320 x 480 view is made.
    if (!m.app.view_controllers.contains(controller)) {
        const ObjcId view = allocate_object(m, class_by_name(m, "UIView"));
        register_view(m, cpu, view, {0, 0, 320, 480});
        // Stored before viewDidLoad is sent, so a controller asking for its view there gets this
        // one instead of starting another load.
        m.app.view_controllers[controller] = view;
    }
    send_plain(m, cpu, controller, "viewDidLoad");
    // Looked up again because viewDidLoad may have set a different view.
    return m.app.view_controllers[controller];
}

uint32_t controller_set_view(Machine& m, Cpu& cpu, const MsgArgs& args) {
    // This entry is what controller_view looks for after loadView, and what
    // controller_is_view_loaded reports.
    m.app.view_controllers[args.receiver] = msg_arg(m, cpu, args, 0);
    return 0;
}

uint32_t controller_is_view_loaded(Machine& m, Cpu&, const MsgArgs& args) {
    return m.app.view_controllers.contains(args.receiver) ? 1 : 0;
}

uint32_t controller_init_with_coder(Machine& m, Cpu& cpu, const MsgArgs& args) {
    if (!m.objc.nib) return args.receiver;
    const auto value = nib_value(m, m.objc.nib->current, "UIView");
    // When the key is missing or is not an object reference, nothing is stored and controller_view
    // loads a view on first request.
    if (const NibObjectRef* ref = value ? std::get_if<NibObjectRef>(&*value) : nullptr) {
        if (const ObjcId view = nib_instantiate_object(m, cpu, ref->index)) m.app.view_controllers[args.receiver] = view;
    }
    return args.receiver;
}

uint32_t controller_interface_orientation(Machine& m, Cpu&, const MsgArgs&) {
    // Depends on the game package alone, so every controller gets the same answer.
    return interface_orientation(m.game_package_path);
}

uint32_t layer_bounds(Machine& m, Cpu& cpu, const MsgArgs& args) {
    const LayerRecord* l = layer_record(m, args.receiver);
    // A layer has no size of its own: it follows its view's frame, so a resized view shows here at
    // once. An unknown layer gives a zero rectangle.
    const auto f = view_frame(m, l ? l->owner_view : 0);
    return struct_result(m, cpu, args, {0, 0, f[2], f[3]});
}

uint32_t layer_delegate(Machine& m, Cpu&, const MsgArgs& args) {
    const LayerRecord* l = layer_record(m, args.receiver);
    return l ? l->owner_view : 0;
}

uint32_t layer_is_opaque(Machine& m, Cpu&, const MsgArgs& args) {
    const LayerRecord* l = layer_record(m, args.receiver);
    return l && l->opaque ? 1 : 0;
}

uint32_t layer_set_opaque(Machine& m, Cpu& cpu, const MsgArgs& args) {
    if (LayerRecord* l = layer_record(m, args.receiver)) l->opaque = (msg_arg(m, cpu, args, 0) & 0xFF) != 0;
    return 0;
}

// A scale of one pixel per point, returned as the float's bits, 0x3F800000.
uint32_t layer_contents_scale(Machine&, Cpu&, const MsgArgs&) { return std::bit_cast<uint32_t>(1.0f); }

uint32_t layer_drawable_properties(Machine& m, Cpu&, const MsgArgs& args) {
    const LayerRecord* l = layer_record(m, args.receiver);
    return l ? l->drawable_properties : 0;
}

uint32_t layer_set_drawable_properties(Machine& m, Cpu& cpu, const MsgArgs& args) {
    // Keeps the object id as passed, and the getter hands the same id back; a new layer has 0.
    if (LayerRecord* l = layer_record(m, args.receiver)) l->drawable_properties = msg_arg(m, cpu, args, 0);
    return 0;
}

}  // namespace qvx
