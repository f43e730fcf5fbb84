/*
 * Reads and edits the game's tree of panes in place in guest memory, where a pane is a guest
 * address and its fields lie at fixed offsets from it. Searching, moving and dumping share one
 * pattern: a public function starts a PaneWalk, and a recursive helper handles a pane before its
 * children. Each helper asks PaneWalk::enter first, which refuses repeated panes and ends a walk
 * that grows too large. The log level that enter consults is read from the environment once and
 * kept behind a mutex.
 */
#include "input/panes.h"

#include <charconv>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "host/guest_access.h"
#include "host/guest_call.h"

namespace qvx {
namespace {

// A name pointer below this is taken as no name and is not followed.
constexpr uint32_t kMinNameObject = 0x1000;
constexpr uint32_t kNameStringField = 48;
// A pane that claims this many children or more is treated as having none; the list is not cut
// short.
constexpr uint32_t kChildLimit = 256;
constexpr uint32_t kMaxClassPointer = 0x3FFFFF;
constexpr uint32_t kKindFunctionField = 44;

struct KindRow {
    uint32_t function;
    ElementKind kind;
};
// The addresses have their low bit clear, as class_element_kind clears it before comparing.
// Several functions may map to one kind.
constexpr KindRow kKindRows[] = {
    {0x35680, ElementKind::Button}, {0x5DF30, ElementKind::Button}, {0x394C0, ElementKind::Action},
    {0x38954, ElementKind::Slider}, {0x38F88, ElementKind::Toggle}, {0x37368, ElementKind::Toggle},
    {0x3A914, ElementKind::Item},   {0x58544, ElementKind::Page},
};

void find_in(const uint8_t* mem, PaneWalk& walk, uint32_t pane, uint32_t depth, std::string_view name,
             uint32_t& found) {
    // A non-zero found doubles as the stop signal for the recursion. The depth is tested before
    // enter, so a pane that is too deep is neither counted nor marked as seen.
    if (found != 0 || depth > kMaxPaneDepth || pane == 0 || !walk.enter(pane)) return;
    if (pane_name(mem, pane) == name) {
        found = pane;
        return;
    }
    for (uint32_t child : pane_children(mem, pane)) {
        find_in(mem, walk, child, depth + 1, name, found);
        if (found != 0) return;
    }
}

void add_in(uint8_t* mem, PaneWalk& walk, uint32_t pane, uint32_t depth, int32_t dx, int32_t dy) {
    if (depth > kMaxPaneDepth || pane == 0 || !walk.enter(pane)) return;
    using namespace pane_field;
    // Both sets of coordinates move together, and the children are shifted as well as their
    // parent. The walk's record of seen panes keeps one that is reachable twice from being shifted
    // twice.
    for (uint32_t offset : {kX, kRectX, kX2, kRect2X}) add_to_pane_word(mem, pane, offset, dx);
    for (uint32_t offset : {kY, kRectY, kY2, kRect2Y}) add_to_pane_word(mem, pane, offset, dy);
    for (uint32_t child : pane_children(mem, pane)) add_in(mem, walk, child, depth + 1, dx, dy);
}

void dump_in(const uint8_t* mem, PaneWalk& walk, uint32_t pane, uint32_t depth, std::vector<std::string>& lines) {
    if (depth > kMaxPaneDepth || pane == 0 || !walk.enter(pane)) return;
    using namespace pane_field;
    const OverlayRect r = pane_rect(mem, pane);
    // The empty string padded to 2 + 2 * depth makes the indent: two spaces for the root, eight at
    // depth 3.
    lines.push_back(fmt::format("{:{}}{} {:#x} vt={:#x} vis={} en={} alpha={:#x} rect={}", "", 2 + 2 * depth,
                                pane_name(mem, pane), pane, read_guest_u32(mem, pane + kClass),
                                read_guest_u8(mem, pane + kVisible), read_guest_u8(mem, pane + kEnabled),
                                read_guest_u32(mem, pane + kAlpha), float_list_text({r.x, r.y, r.w, r.h})));
    for (uint32_t child : pane_children(mem, pane)) dump_in(mem, walk, child, depth + 1, lines);
}

std::mutex level_mutex;
// Empty until the level is first asked for; guarded by level_mutex.
std::optional<uint8_t> level_cell;

}  // namespace

int32_t pane_word(const uint8_t* mem, uint32_t pane, uint32_t offset) {
    return static_cast<int32_t>(read_guest_u32(mem, pane + offset));
}

void set_pane_word(uint8_t* mem, uint32_t pane, uint32_t offset, int32_t value) {
    write_guest_u32(mem, pane + offset, static_cast<uint32_t>(value));
}

void add_to_pane_word(uint8_t* mem, uint32_t pane, uint32_t offset, int32_t delta) {
    // Added as unsigned so that an overflow wraps instead of being undefined: 10 plus -3 is 10 +
    // 0xFFFFFFFD, which wraps to 7.
    write_guest_u32(mem, pane + offset, read_guest_u32(mem, pane + offset) + static_cast<uint32_t>(delta));
}

bool pane_visible(const uint8_t* mem, uint32_t pane) { return read_guest_u8(mem, pane + pane_field::kVisible) != 0; }
bool pane_enabled(const uint8_t* mem, uint32_t pane) { return read_guest_u8(mem, pane + pane_field::kEnabled) != 0; }
void hide_pane(uint8_t* mem, uint32_t pane) { write_guest_u8(mem, pane + pane_field::kVisible, 0); }

// Follows two pointers, from the pane to its name object and from there to the text; if either is
// missing the name is empty.
std::string pane_name(const uint8_t* mem, uint32_t pane) {
    const uint32_t name_object = read_guest_u32(mem, pane + pane_field::kNameObject);
    if (name_object < kMinNameObject) return {};
    const uint32_t text = read_guest_u32(mem, name_object + kNameStringField);
    if (text == 0) return {};
    return guest_cstr(mem, text);
}

std::vector<uint32_t> pane_children(const uint8_t* mem, uint32_t pane) {
    std::vector<uint32_t> children;
    const uint32_t array = read_guest_u32(mem, pane + pane_field::kChildArray);
    const uint32_t count = read_guest_u32(mem, pane + pane_field::kChildCount);
    if (array == 0 || count >= kChildLimit) return children;
    // Null entries are skipped, so a position in the result need not match the slot in guest
    // memory: {A, 0, B} gives {A, B}.
    for (uint32_t i = 0; i < count; ++i)
        if (const uint32_t child = read_guest_u32(mem, array + 4 * i); child != 0) children.push_back(child);
    return children;
}

OverlayRect pane_rect(const uint8_t* mem, uint32_t pane) {
    using namespace pane_field;
    return {static_cast<float>(pane_word(mem, pane, kRectX)), static_cast<float>(pane_word(mem, pane, kRectY)),
            static_cast<float>(pane_word(mem, pane, kRectW)), static_cast<float>(pane_word(mem, pane, kRectH))};
}

std::optional<ElementKind> class_element_kind(const uint8_t* mem, uint32_t class_pointer) {
    // Checked before the read below, so a pointer outside the range is never followed.
    if (class_pointer < 1 || class_pointer > kMaxClassPointer) return std::nullopt;
    // With the low bit cleared, 0x35681 and 0x35680 both match the first Button row.
    const uint32_t function = read_guest_u32(mem, class_pointer + kKindFunctionField) & ~1u;
    for (const KindRow& row : kKindRows)
        if (row.function == function) return row.kind;
    return std::nullopt;
}

// Walks given the same seen set skip each other's panes, while each keeps its own count. The
// caller's set must outlive the walk.
PaneWalk::PaneWalk(uint64_t frame, uint32_t start, std::unordered_set<uint32_t>* seen)
    : seen_(seen ? seen : &own_), frame_(frame), start_(start) {}

bool PaneWalk::enter(uint32_t pane) {
    if (stopped_) return false;
    // The limit is tested before the pane is looked up, so the first call after kMaxWalkPanes
    // accepted panes ends the walk. stopped_ then turns away all later calls, so the message
    // appears once per walk.
    if (handled_ == kMaxWalkPanes) {
        stopped_ = true;
        if (lyt_log_level() >= 1)
            fmt::print("lyt f{}: walk from {:#x} stopped after {} panes\n", frame_, start_, kMaxWalkPanes);
        return false;
    }
    // A repeated pane is refused without being counted, which also ends loops in the tree.
    if (!seen_->insert(pane).second) return false;
    ++handled_;
    return true;
}

// Returns the first match with parents before children, or 0 if there is none.
uint32_t find_pane(const uint8_t* mem, uint64_t frame, uint32_t start, std::string_view name) {
    PaneWalk walk(frame, start);
    uint32_t found = 0;
    find_in(mem, walk, start, 0, name, found);
    return found;
}

void move_pane(uint8_t* mem, uint64_t frame, uint32_t pane, int32_t dx, int32_t dy) {
    PaneWalk walk(frame, pane);
    add_in(mem, walk, pane, 0, dx, dy);
}

void shift_pane_y(uint8_t* mem, uint64_t frame, uint32_t pane, int32_t dy) {
    PaneWalk walk(frame, pane);
    add_in(mem, walk, pane, 0, 0, dy);
}

std::vector<std::string> dump_pane_tree(const uint8_t* mem, uint64_t frame, uint32_t pane) {
    PaneWalk walk(frame, pane);
    std::vector<std::string> lines;
    dump_in(mem, walk, pane, 0, lines);
    return lines;
}

uint8_t lyt_log_level() {
    std::lock_guard lock(level_mutex);
    // Later changes to the variable have no effect until forget_lyt_log_level empties the cell.
    if (!level_cell) {
        const char* text = std::getenv("QVX_LYT");
        level_cell = text ? parse_lyt_log_level(text) : uint8_t{0};
    }
    return *level_cell;
}

void forget_lyt_log_level() {
    std::lock_guard lock(level_mutex);
    level_cell.reset();
}

uint8_t parse_lyt_log_level(std::string_view text) {
    // from_chars accepts no plus sign, so one is removed here: "+2" gives 2, "++2" gives 0.
    if (text.starts_with('+')) text.remove_prefix(1);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number from 0 to 255, else the level is 0: "2x", "-1" and "300" all
    // give 0. Without the upper bound the cast would turn 257 into 1.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 255) return 0;
    return static_cast<uint8_t>(value);
}

}  // namespace qvx
