// The game's pane objects in guest memory, as the layout reader reads them:
// field offsets, checked reads of names, children and class kinds, and the
// walks over pane trees. Guest data may be stale or reused memory, so every
// read is checked and every walk is bounded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/float_text.h"
#include "input/layout.h"

namespace qvx {

namespace pane_field {
inline constexpr uint32_t kClass = 0;        // guest address of the class's function table
inline constexpr uint32_t kNameObject = 8;   // the name string's address is at +48 in it
inline constexpr uint32_t kChildArray = 12;
inline constexpr uint32_t kChildCount = 24;
inline constexpr uint32_t kX = 48, kY = 52;
inline constexpr uint32_t kRectX = 60, kRectY = 64, kRectW = 68, kRectH = 72;
inline constexpr uint32_t kAlpha = 76;
inline constexpr uint32_t kEnabled = 80;  // byte
inline constexpr uint32_t kVisible = 81;  // byte
inline constexpr uint32_t kX2 = 88, kY2 = 92;
inline constexpr uint32_t kRect2X = 100, kRect2Y = 104, kRect2W = 108, kRect2H = 112;
inline constexpr uint32_t kIconMark = 172;
inline constexpr uint32_t kTouchAX = 176, kTouchAY = 180;
inline constexpr uint32_t kTouchBX = 196, kTouchBY = 200;
}  // namespace pane_field

// Walks stop below this depth: panes at it are handled, their children not.
inline constexpr uint32_t kMaxPaneDepth = 16;
// No walk handles more panes than this.
inline constexpr uint32_t kMaxWalkPanes = 65536;

int32_t pane_word(const uint8_t* mem, uint32_t pane, uint32_t offset);
void set_pane_word(uint8_t* mem, uint32_t pane, uint32_t offset, int32_t value);
void add_to_pane_word(uint8_t* mem, uint32_t pane, uint32_t offset, int32_t delta);  // wrapping
bool pane_visible(const uint8_t* mem, uint32_t pane);
bool pane_enabled(const uint8_t* mem, uint32_t pane);
void hide_pane(uint8_t* mem, uint32_t pane);

// The pane's name; empty without a name object (below 0x1000) or string.
std::string pane_name(const uint8_t* mem, uint32_t pane);
// The non-zero entries of the child array, in order; none for a zero array
// or a count of 256 or more.
std::vector<uint32_t> pane_children(const uint8_t* mem, uint32_t pane);
// The rectangle words 60..72 as floats.
OverlayRect pane_rect(const uint8_t* mem, uint32_t pane);

// The kind of a class from its function table (uncached): none outside
// 1..0x3FFFFF or for a function at +44 that no kind has.
std::optional<ElementKind> class_element_kind(const uint8_t* mem, uint32_t class_pointer);

// The state of one walk: each pane is handled once (a pane listed twice, or a
// child list leading back to an ancestor, is skipped), and the walk ends for
// good once it has handled kMaxWalkPanes panes, with a line at QVX_LYT >= 1.
class PaneWalk {
public:
    // `seen` may be a set shared with other walks (the frame's visited set);
    // by default the walk has its own.
    PaneWalk(uint64_t frame, uint32_t start, std::unordered_set<uint32_t>* seen = nullptr);
    // True when the pane is to be handled now.
    bool enter(uint32_t pane);
    bool stopped() const { return stopped_; }
    uint64_t frame() const { return frame_; }

private:
    std::unordered_set<uint32_t> own_;
    std::unordered_set<uint32_t>* seen_;
    uint64_t frame_;
    uint32_t start_;
    uint32_t handled_ = 0;
    bool stopped_ = false;
};

// The first pane named `name`, pre-order from `start` itself, visible or not;
// 0 when there is none.
uint32_t find_pane(const uint8_t* mem, uint64_t frame, uint32_t start, std::string_view name);
// Adds dx and dy to both positions and both rectangles of the whole subtree.
void move_pane(uint8_t* mem, uint64_t frame, uint32_t pane, int32_t dx, int32_t dy);
// Adds dy to the y words of the whole subtree.
void shift_pane_y(uint8_t* mem, uint64_t frame, uint32_t pane, int32_t dy);
// The level-2 dump: one line per pane of the subtree, pre-order.
std::vector<std::string> dump_pane_tree(const uint8_t* mem, uint64_t frame, uint32_t pane);

// f32 as the shortest decimal that reads back exactly, ".0" when whole; the
// layout lines never write an exponent.
inline std::string float_text(float value) { return float_text(value, FloatNotation::fixed); }
// [a, b, c, d] of float_text values.
inline std::string float_list_text(std::initializer_list<float> values) {
    return float_list_text(values, FloatNotation::fixed);
}

// QVX_LYT, read once (until reset_layout_reader).
uint8_t lyt_log_level();
void forget_lyt_log_level();

}  // namespace qvx
