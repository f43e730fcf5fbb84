/*
 * Gives the game's EAGL contexts one shared window and handles what they do with it: sizing the
 * renderbuffer and presenting frames. The first accepted init opens the window, turned according
 * to Info.plist, and stores it in the machine, where later calls find it. Sizing and presenting
 * also work without a window; they then leave out the graphics calls and still do their notes and
 * bookkeeping.
 */
#include "uikit/eagl.h"

#include <fmt/format.h>

#include "gles/gles.h"
#include "host/machine.h"
#include "ipa/app_bundle.h"
#include "ipa/property_list.h"
#include "objc/dispatch.h"
#include "objc/main_nib.h"
#include "render/compose.h"
#include "render/window.h"
#include "uikit/device_answers.h"
#include "uikit/run_loop.h"
#include "uikit/views.h"

namespace qvx {
namespace {

constexpr uint32_t kRgba8 = 0x8058;  // GL_RGBA8_OES

}  // namespace

uint32_t interface_orientation_of_plist(std::span<const uint8_t> bytes) {
    const Result<PlistValue> root = parse_property_list(bytes);
    if (!root) return kOrientationLandscapeRight;
    const PlistValue* value = plist_find(*root, "UIInterfaceOrientation");
    if (!value || value->kind != PlistValue::Kind::String) return kOrientationLandscapeRight;
    if (value->text == "UIInterfaceOrientationPortrait") return kOrientationPortrait;
    if (value->text == "UIInterfaceOrientationPortraitUpsideDown") return kOrientationPortraitUpsideDown;
    if (value->text == "UIInterfaceOrientationLandscapeLeft") return kOrientationLandscapeLeft;
    // Reached by the landscape right string itself and by a string that matches none of the names.
    return kOrientationLandscapeRight;
}

uint32_t interface_orientation(const std::filesystem::path& bundle_source) {
    const Result<std::vector<uint8_t>> bytes = read_app_file(bundle_source, "Info.plist");
    if (!bytes) return kOrientationLandscapeRight;
    return interface_orientation_of_plist(*bytes);
}

uint32_t eagl_init_with_api(Machine& m, uint32_t receiver, uint32_t api) {
    // Tested before the shared window is looked at, so another API is refused even when a window
    // is already open.
    if (api != 1) {
        add_run_note(m.app, fmt::format("EAGLContext initWithAPI:{} refused (only OpenGL ES 1)", api));
        return 0;
    }
    // Every accepted context shares the one window and GL context.
    if (m.gfx) return receiver;
    // Landscape left alone turns the other way; the two portrait values get 90 degrees as well.
    const float rotation = interface_orientation(m.game_package_path) == kOrientationLandscapeLeft ? -90.0f : 90.0f;
    Result<Gfx> opened = open_window(rotation);
    if (!opened) {
        add_run_note(m.app, fmt::format("could not open the window: {}", opened.error()));
        return 0;
    }
    m.gfx.emplace(std::move(*opened));
    set_window_icon(m.game_package_path, *m.gfx);
    return receiver;
}

void eagl_renderbuffer_storage(Machine& m, uint32_t target, uint32_t drawable, GLES* gles, uint32_t scale) {
    const auto layer = m.app.layers.find(drawable);
    // The drawable is a layer, and the size comes from the view that owns it. An unknown layer
    // gives view 0, and a view that isn't registered leaves the size at 0 x 0.
    const uint32_t view = layer == m.app.layers.end() ? 0 : layer->second.owner_view;
    int32_t w = 0, h = 0;
    if (m.app.views.contains(view)) {
        const auto frame = view_frame(m, view);
        w = round_to_int(frame[2]);
        h = round_to_int(frame[3]);
    }
    if (gles) {
        const auto s = static_cast<int32_t>(scale);
        // The buffer grows with the render scale while the note keeps the view's size: a 320 x 480
        // view at scale 2 gets 640 x 960 storage and is noted as 320 x 480.
        gles->glRenderbufferStorageOES(target, kRgba8, w * s, h * s);
    }
    add_run_note(m.app, fmt::format("renderbuffer {} x {} for the layer of {}", w, h, object_class_name(m, view)));
}

uint32_t eagl_init_with_api_method(Machine& m, Cpu& cpu, const MsgArgs& args) {
    return eagl_init_with_api(m, args.receiver, msg_arg(m, cpu, args, 0));
}

uint32_t eagl_renderbuffer_storage_method(Machine& m, Cpu& cpu, const MsgArgs& args) {
    const uint32_t target = msg_arg(m, cpu, args, 0), drawable = msg_arg(m, cpu, args, 1);
    if (m.gfx) {
        // The table is released at the end of this block, so the callee must not keep the pointer.
        const std::unique_ptr<GLES> gles = gles_context(*m.gfx);
        eagl_renderbuffer_storage(m, target, drawable, gles.get(), render_scale());
    } else {
        eagl_renderbuffer_storage(m, target, drawable, nullptr, 1);
    }
    return 1;
}

uint32_t eagl_present_renderbuffer(Machine& m, Cpu&, const MsgArgs&) {
    if (m.gfx) {
        // A movie owns the window, or the drawing is re-run for an in-between
        // frame: no bookkeeping for this present.
        const bool skip = m.gfx->movie_active || m.gfx->presenting_in_between;
        // The frame is composed in both cases; skip drops just the bookkeeping after it. It was
        // worked out beforehand, so flags changed while composing don't affect this present.
        compose_frame(*m.gfx);
        if (skip) return 1;
    }
    after_present(m);
    return 1;
}

uint32_t eagl_set_current_context(Machine& m, Cpu& cpu, const MsgArgs& args) {
    // Just remembered for eagl_current_context. No GL switch is needed, because the contexts share
    // one.
    m.app.current_context = msg_arg(m, cpu, args, 0);
    return 1;
}

uint32_t eagl_current_context(Machine& m, Cpu&, const MsgArgs&) { return m.app.current_context; }

}  // namespace qvx
