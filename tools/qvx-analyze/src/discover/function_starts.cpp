/*
 * Decides whether the target of a code pointer begins a function not yet in the map, by decoding
 * the instructions around it. pointer_starts_function picks the test by the pointer's origin: a
 * literal must pass the strict arm_function_ends_at, while a data word passes on a typical entry
 * and preceding end, or on arm_ends_before. The ARM tests first collect literal addresses from the
 * extent's start, so that pool words are stepped over. Nothing is kept between calls, and an
 * unreadable word is handled as an absent value.
 */
#include "discover/function_starts.h"

#include <optional>

namespace qvx {

namespace {

std::optional<uint16_t> try_read_u16(const MachoImage& image, uint32_t addr) {
    auto bytes = image_bytes_at(image, addr, 2);
    if (!bytes) return std::nullopt;
    return static_cast<uint16_t>((*bytes)[0] | ((*bytes)[1] << 8));
}

// Bit 14 of the register list is lr, so 0xE92D4080, push {r7, lr}, passes and a push without lr
// does not. is_arm_pop_pc tests bit 15, pc, in the same way.
bool is_arm_push_lr(uint32_t w) { return (w & 0xFFFF4000u) == 0xE92D4000u; }
bool is_arm_branch(uint32_t w) { return (w & 0xFF000000u) == 0xEA000000u; }
bool is_arm_pop_pc(uint32_t w) { return (w & 0xFFFF8000u) == 0xE8BD8000u; }
constexpr uint32_t kArmBxLr = 0xE12FFF1Eu;

// Addresses of the first words of the literals that PC-relative ldr and vldr
// in [start, addr) load.
AddressSet arm_literal_addresses(const MachoImage& image, uint32_t start, uint32_t addr) {
    AddressSet literals;
    // Testing addr >= 4 first keeps addr - 4 from wrapping, and x >= start ends the loop if x
    // itself wraps.
    for (uint32_t x = start; addr >= 4 && x <= addr - 4 && x >= start; x += 4) {
        auto w = image_try_read_u32(image, x);
        if (!w) break;
        bool up = (*w >> 23) & 1u;
        if ((*w & 0x0F7F0000u) == 0x051F0000u) {
            uint32_t imm = *w & 0xFFFu;
            // The ARM PC reads 8 ahead: 0xE59F0010 at 0x1000 loads from 0x1000 + 8 + 0x10 =
            // 0x1018. Bit 23 chooses between adding and subtracting.
            literals.insert(up ? x + 8 + imm : x + 8 - imm);
        } else if ((*w & 0x0F3F0E00u) == 0x0D1F0A00u) {
            // vldr counts its offset in words, hence the factor 4.
            uint32_t imm = (*w & 0xFFu) * 4;
            literals.insert(up ? x + 8 + imm : x + 8 - imm);
        }
    }
    return literals;
}

// The last word before addr that is code: literal words are stepped over.
uint32_t last_code_word(const AddressSet& literals, uint32_t start, uint32_t addr) {
    // Needs addr >= 4, which arm_ends_before checks first. With literals at 0x1018 and 0x101C,
    // addr 0x1020 gives 0x1014.
    uint32_t p = addr - 4;
    while (literals.count(p) && p > start) p -= 4;
    return p;
}

bool thumb_entry_look(const MachoImage& image, uint32_t target) {
    auto h = try_read_u16(image, target);
    return h && ((*h >> 8) == 0xB5 || *h == 0xE92D);
}

bool thumb_previous_end_look(const MachoImage& image, uint32_t target) {
    auto h = try_read_u16(image, target - 2);
    if (!h) return false;
    // In order: the nop mov r8, r8, bx lr, nop, pop with pc, and an unconditional 16-bit branch.
    return *h == 0x46C0 || *h == 0x4770 || *h == 0xBF00 || (*h & 0xFF00) == 0xBD00 ||
           (*h & 0xF800) == 0xE000;
}

bool arm_entry_look(const MachoImage& image, uint32_t target) {
    auto w = image_try_read_u32(image, target);
    return w && is_arm_push_lr(*w);
}

bool arm_previous_end_look(const MachoImage& image, uint32_t target) {
    auto w = image_try_read_u32(image, target - 4);
    return w && (*w == kArmBxLr || *w == 0 || is_arm_pop_pc(*w) || is_arm_branch(*w));
}

}  // namespace

bool arm_ends_before(const MachoImage& image, uint32_t start, uint32_t addr, bool thumb) {
    if (thumb || addr < 4) return false;
    auto here = image_try_read_u32(image, addr);
    if (!here) return false;
    AddressSet literals = arm_literal_addresses(image, start, addr);
    uint32_t p = last_code_word(literals, start, addr);
    if (literals.count(addr)) return false;
    // The first instruction of a function has to be unconditional.
    if ((*here >> 28) != 0xE) return false;
    auto last = image_try_read_u32(image, p);
    if (!last || !(*last == kArmBxLr || *last == 0 || is_arm_pop_pc(*last) || is_arm_branch(*last)))
        return false;
    // Unconditional branches right after an add pc, pc, Rm, lsl #2 are the
    // case table of an ARM switch: the function goes on after them.
    for (uint32_t x = addr - 4; addr >= start + 4 && x >= start && x < addr; x -= 4) {
        auto w = image_try_read_u32(image, x);
        if (!w) return true;
        // The mask drops condition and index register, so 0x908FF103 (addls) matches too. With the
        // add at 0x1010 and branches from 0x1014 to 0x101C, addr 0x1020 walks back to the add and
        // is refused.
        if ((*w & 0x0FFFFFF0u) == 0x008FF100u) return false;
        if (!is_arm_branch(*w)) return true;
        if (x < start + 4) break;
    }
    return true;
}

bool arm_function_ends_at(const MachoImage& image, uint32_t start, uint32_t end, uint32_t addr,
                          bool thumb) {
    if (!arm_ends_before(image, start, addr, thumb)) return false;
    auto here = image_try_read_u32(image, addr);
    if (!here || *here == 0xE1A00000u) return false;
    // The whole extent is searched, past addr as well, because a later backward branch also shows
    // that addr belongs to this function.
    for (uint32_t x = start; end >= 4 && x <= end - 4 && x >= start; x += 4) {
        auto w = image_try_read_u32(image, x);
        if (!w) break;
        if ((*w >> 28) < 0xF && ((*w >> 24) & 0xF) == 0xA) {
            // The shifts sign-extend the 24-bit word offset: 0x0A000002 at 0x1000 lands on 0x1000
            // + 8 + 8 = 0x1010. Calls with link have opcode 0xB and do not count.
            int32_t offset = static_cast<int32_t>(*w << 8) >> 8;
            if (x + 8 + static_cast<uint32_t>(offset) * 4 == addr) return false;
        }
    }
    AddressSet literals = arm_literal_addresses(image, start, addr);
    auto last = image_try_read_u32(image, last_code_word(literals, start, addr));
    return last && (*last == kArmBxLr || is_arm_pop_pc(*last));
}

bool pointer_starts_function(const MachoImage& image, const CodePointerEntry& p,
                             const FunctionMap& map, const std::vector<Extent>& extents,
                             const AddressSet& switch_cases, const AddressSet& pic_targets) {
    if (map.count(p.target)) return false;
    const Extent* container = find_extent(extents, p.target);
    const bool is_case = switch_cases.count(p.target) != 0;
    bool passes = false;
    if (p.from == "literal") {
        passes = container && !is_case && !pic_targets.count(p.target) &&
                 arm_function_ends_at(image, container->start, container->end, p.target, p.thumb);
    } else if (p.from == "data") {
        if (!is_case) {
            bool looks = p.thumb ? thumb_entry_look(image, p.target) &&
                                       thumb_previous_end_look(image, p.target)
                                 : arm_entry_look(image, p.target) &&
                                       arm_previous_end_look(image, p.target);
            // This second chance admits ARM functions that do not open by pushing lr; for Thumb it
            // is false, so both looks must hold.
            passes = looks ||
                     (container && arm_ends_before(image, container->start, p.target, p.thumb));
        }
    }
    if (!passes) return false;
    return !(container && container->thumb != p.thumb);
}

}  // namespace qvx
