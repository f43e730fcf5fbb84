// The rows of the controls panel, a control's icon and its caption for
// each scheme, and the outline of the controller's picture.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "input/hint_items.h"
#include "render/overlay_command.h"

namespace qvx {

// The icon of a row.
struct ControlGlyph {
    struct Keys {
        std::vector<std::string> names;  // caps joined by "+"
    };
    struct Mouse {
        uint8_t part = 0;  // 0 left button, 1 right button, 2 movement
    };
    struct Glyph {
        ControllerGlyph glyph;
    };
    struct ViewButton {};
    struct TriggerLabel {
        std::string text;
    };
    struct Stick {
        std::string text;
    };
    struct DPad {
        bool up = false, down = false, left = false, right = false;
    };
    std::variant<Keys, Mouse, Glyph, ViewButton, TriggerLabel, Stick, DPad> form;
};

struct ControlRow {
    ControlGlyph glyph;
    int column = 0;  // 0 left, 1 right
    std::string caption;
};

// The rows of each scheme, in order.
const std::vector<ControlRow>& keyboard_control_rows();
const std::vector<ControlRow>& controller_control_rows();

// The controller body's outline about the origin: 130 points.
std::vector<OverlayPoint> controller_outline();
// The closed outline moved outward by d, up to 2 d at sharp corners,
// whichever way it winds.
std::vector<OverlayPoint> offset_outline(const std::vector<OverlayPoint>& points, float d);

}  // namespace qvx
