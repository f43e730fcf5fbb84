// Where a touch goes in the game's view tree: the hit test from the key
// window, the responder search up the superviews, and view origins.
#include <algorithm>

#include "host/guest_access.h"
#include "host/machine.h"
#include "objc/dispatch.h"
#include "objc/objc_runtime.h"
#include "uikit/touches.h"

namespace qvx {
namespace {

constexpr int kMaxSteps = 32;

const ViewRecord* record_of(const Machine& m, uint32_t view) {
    const auto it = m.app.views.find(view);
    return it == m.app.views.end() ? nullptr : &it->second;
}

}  // namespace

TouchPoint view_absolute_origin(const Machine& m, uint32_t view) {
    TouchPoint origin;
    for (int i = 0; i < kMaxSteps && view != 0; ++i) {
        const ViewRecord* r = record_of(m, view);
        if (r == nullptr) break;
        origin.x += r->frame[0];
        origin.y += r->frame[1];
        view = r->superview;
    }
    return origin;
}

uint32_t touch_key_window(const Machine& m) { return m.app.key_window; }

uint32_t hit_test_view(const Machine& m, uint32_t view, float x, float y) {
    const ViewRecord* r = record_of(m, view);
    if (r == nullptr || r->hidden) return 0;
    const TouchPoint o = view_absolute_origin(m, view);
    const float w = r->frame[2], h = r->frame[3];
    // A view whose frame was never set (no width) holds every point, so its
    // subviews are still searched.
    const bool inside = w <= 0 || (x >= o.x && y >= o.y && x < o.x + std::max(w, 1.0f) && y < o.y + std::max(h, 1.0f));
    if (!inside) return 0;
    for (auto it = r->subviews.rbegin(); it != r->subviews.rend(); ++it)
        if (const uint32_t hit = hit_test_view(m, *it, x, y)) return hit;
    return view;
}

uint32_t touch_began_responder(Machine& m, float x, float y) {
    const uint32_t key = m.app.key_window;
    const uint32_t hit = hit_test_view(m, key, x, y);
    uint32_t view = hit != 0 ? hit : key;
    const ObjcSel began = sel_register_name(m, "touchesBegan:withEvent:");
    for (int step = 0; step < kMaxSteps && view != 0; ++step) {
        const ObjcClass cls = read_guest_u32(m.mem, view);
        // Classes the runtime made answer with host methods or not at all:
        // the touch goes to the game's own class above them.
        if (!m.objc.class_info.contains(cls) && lookup_imp(m, cls, began).kind != ResolvedImp::Missing) return view;
        const ViewRecord* r = record_of(m, view);
        view = r ? r->superview : 0;
    }
    if (!m.app.view_controllers.empty()) return m.app.view_controllers.begin()->second;
    return key;
}

}  // namespace qvx
