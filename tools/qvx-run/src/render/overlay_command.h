// One drawing command of the overlay canvas: 480 x 320 units of the game's
// landscape screen, x right, y down, colours as float RGBA from 0 to 1.
// Builders append commands; only the overlay drawing turns them into GL.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace qvx {

struct OverlayPoint {
    float x = 0, y = 0;
};

struct OverlayRect {
    float x = 0, y = 0, w = 0, h = 0;  // (x, y) is the top-left corner
};

struct OverlayRgb {
    float r = 0, g = 0, b = 0;
};

struct OverlayRgba {
    float r = 0, g = 0, b = 0, a = 0;
};

struct FillRect {
    OverlayRect rect;
    OverlayRgba color;
};

struct FrameRect {
    OverlayRect rect;
    OverlayRgb color;
    float thickness = 0;
};

struct RingDisc {
    OverlayPoint centre;
    float radius = 0;
    OverlayRgb fill;
    OverlayRgb outline;
};

struct Triangle {
    OverlayPoint a, b, c;
    OverlayRgb color;
};

struct PixelText {
    std::string text;
    float left_x = 0, centre_y = 0;
    OverlayRgba color;
    float dot_size = 0;  // canvas units per font dot
};

struct GradientRoundRect {
    OverlayRect rect;
    OverlayRgba top, bottom;
    float corner_radius = 0;
};

struct Disc {
    OverlayRgba color;
    OverlayPoint centre;
    float radius = 0;
};

struct Text {
    std::string text;
    float left_x = 0, centre_y = 0;
    OverlayRgba color;
    float size = 0;
};

struct GradientPolygon {
    std::vector<OverlayPoint> points;
    OverlayRgba top, bottom;
};

struct IconQuad {
    OverlayRect destination;
    OverlayRect source;  // in texels
    OverlayRgba tint;
};

struct SystemText {
    std::string text;
    float anchor_x = 0, centre_y = 0;
    OverlayRgba color;
    float size = 0;
    float horizontal_anchor = 0;  // 0 left edge, 0.5 centre, 1 right edge
    uint8_t bold = 0;
};

// The variant index is the command's tag.
using OverlayCommand = std::variant<FillRect, FrameRect, RingDisc, Triangle, PixelText,
                                    GradientRoundRect, Disc, Text, GradientPolygon, IconQuad,
                                    SystemText>;

}  // namespace qvx
