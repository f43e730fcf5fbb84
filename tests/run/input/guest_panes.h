// Pane trees and class tables laid into the guest memory of a test machine,
// shaped as the game's pane objects are, and the frame number set as a
// presented-frame count.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/guest_access.h"
#include "host/hooks.h"
#include "host/machine.h"
#include "input/layout.h"
#include "input/panes.h"
#include "guest_memory.h"

namespace layout_test {

// The class-table functions the kinds are told by (Button with its Thumb bit,
// which the reader clears), and one of a class without a kind.
inline uint32_t kind_function(std::optional<qvx::ElementKind> kind) {
    if (!kind) return 0x12340;
    switch (*kind) {
    case qvx::ElementKind::Button: return 0x35681;
    case qvx::ElementKind::Action: return 0x394C0;
    case qvx::ElementKind::Slider: return 0x38954;
    case qvx::ElementKind::Toggle: return 0x37368;
    case qvx::ElementKind::Item: return 0x3A914;
    case qvx::ElementKind::Page: return 0x58544;
    }
    return 0;
}

struct PaneSpec {
    std::string name;
    std::optional<qvx::ElementKind> kind = std::nullopt;  // none: a class without a kind
    int32_t x = 0, y = 0, w = 0, h = 0;
    bool visible = true;
    bool enabled = true;
    uint32_t alpha = 255;
    std::vector<PaneSpec> children = {};
};

inline constexpr uint32_t kPaneSize = 208;

class GuestPanes {
public:
    // Blocks go from `base` up: the guest heap's start unless the test's
    // machine allocates there itself (touches make guest objects).
    explicit GuestPanes(uint8_t* mem, uint32_t base = 0x40000000) : mem_(mem), next_(base) {}

    // A class function table whose word at +44 is `function` (below 0x400000).
    uint32_t class_table(uint32_t function) {
        const uint32_t table = next_class_;
        next_class_ += 64;
        qvx::write_guest_u32(mem_, table + 44, function);
        return table;
    }
    uint32_t class_for(std::optional<qvx::ElementKind> kind) {
        const uint32_t function = kind_function(kind);
        auto [it, added] = classes_.try_emplace(function, 0);
        if (added) it->second = class_table(function);
        return it->second;
    }

    // A zeroed block of guest memory above the class tables.
    uint32_t block(uint32_t size) {
        const uint32_t addr = next_;
        next_ += (size + 15) & ~15u;
        return addr;
    }

    // A name object pointing at a fresh copy of the text.
    uint32_t name_object(const std::string& name) {
        const uint32_t text = block(uint32_t(name.size()) + 1);
        std::memcpy(mem_ + text, name.data(), name.size());
        const uint32_t object = block(64);
        qvx::write_guest_u32(mem_, object + 48, text);
        return object;
    }

    // The tree; answers the root's address. Each pane is also remembered by
    // its name (the last one laid with a name wins).
    uint32_t lay(const PaneSpec& spec) {
        using namespace qvx::pane_field;
        const uint32_t pane = block(kPaneSize);
        qvx::write_guest_u32(mem_, pane + kClass, class_for(spec.kind));
        if (!spec.name.empty()) qvx::write_guest_u32(mem_, pane + kNameObject, name_object(spec.name));
        set(pane, kX, spec.x);
        set(pane, kY, spec.y);
        set(pane, kX2, spec.x);
        set(pane, kY2, spec.y);
        for (uint32_t base : {kRectX, kRect2X}) {
            set(pane, base, spec.x);
            set(pane, base + 4, spec.y);
            set(pane, base + 8, spec.w);
            set(pane, base + 12, spec.h);
        }
        qvx::write_guest_u32(mem_, pane + kAlpha, spec.alpha);
        qvx::write_guest_u8(mem_, pane + kEnabled, spec.enabled ? 1 : 0);
        qvx::write_guest_u8(mem_, pane + kVisible, spec.visible ? 1 : 0);
        std::vector<uint32_t> children;
        for (const PaneSpec& child : spec.children) children.push_back(lay(child));
        if (!children.empty()) set_children(pane, children);
        if (!spec.name.empty()) named_[spec.name] = pane;
        return pane;
    }

    // A new child array for the pane (zero entries stay as given).
    void set_children(uint32_t pane, const std::vector<uint32_t>& children) {
        const uint32_t array = block(uint32_t(4 * children.size()));
        for (size_t i = 0; i < children.size(); ++i) qvx::write_guest_u32(mem_, array + 4 * uint32_t(i), children[i]);
        qvx::write_guest_u32(mem_, pane + qvx::pane_field::kChildArray, array);
        qvx::write_guest_u32(mem_, pane + qvx::pane_field::kChildCount, uint32_t(children.size()));
    }

    void rename(uint32_t pane, const std::string& name) {
        qvx::write_guest_u32(mem_, pane + qvx::pane_field::kNameObject, name_object(name));
    }

    uint32_t operator[](const std::string& name) const { return named_.at(name); }

    int32_t word(uint32_t pane, uint32_t offset) const { return qvx::pane_word(mem_, pane, offset); }
    void set(uint32_t pane, uint32_t offset, int32_t value) { qvx::set_pane_word(mem_, pane, offset, value); }
    bool visible(uint32_t pane) const { return qvx::pane_visible(mem_, pane); }
    void set_visible(uint32_t pane, bool visible) {
        qvx::write_guest_u8(mem_, pane + qvx::pane_field::kVisible, visible ? 1 : 0);
    }
    qvx::OverlayRect rect(uint32_t pane) const { return qvx::pane_rect(mem_, pane); }

private:
    uint8_t* mem_;
    uint32_t next_class_ = 0x20000;
    uint32_t next_;
    std::map<uint32_t, uint32_t> classes_;
    std::map<std::string, uint32_t> named_;
};

// The one way tests set the frame number: as frames presented by a window.
inline void set_frame(qvx::Machine& machine, uint64_t frame) {
    if (!machine.gfx) machine.gfx.emplace();
    machine.gfx->frames_presented = frame;
}

// Enters the game's pane-draw routine with the pane in r0, as translated
// code does: through the trace callback, which picks the reader's entry by
// the extra-pass flag. The machine must be published.
inline void enter_pane_draw(uint32_t pane) {
    Cpu cpu{};
    cpu.r[0] = pane;
    qvx::on_trace(&cpu, qvx::HOOK_PANE_DRAW);
}

// Sets the byte the game host saves at the entry of its patch-byte function,
// by entering that function with an object holding the byte at `object`.
inline void set_saved_patch_byte(qvx::Machine& machine, uint32_t object, uint8_t value) {
    qvx::write_guest_u8(machine.mem, object + qvx::PATCH_BYTE_OFFSET, value);
    Cpu cpu{};
    cpu.r[0] = object;
    qvx::on_trace(&cpu, qvx::HOOK_PATCH_BYTE);
}

}  // namespace layout_test
