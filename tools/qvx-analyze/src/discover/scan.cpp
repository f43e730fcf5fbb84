// The per-function scan: a linear walk in address order with a small model of
// what each register holds. No control flow is followed; the model simply
// flows from one instruction to the next.
#include "discover/scan_decode.h"
#include "discover/scan_state.h"
#include "discover/switch_tables.h"

namespace qvx {

// Walks one function from start to end, decodes each instruction and folds it into a ScanState
// whose result becomes the returned FunctionScan. An indirect branch is recorded before the
// register model is updated, because the update and the call clobbers may wipe the entry that
// describes its target. Literals loaded from the PC wait in s.literals until an add or load with
// the PC turns them into addresses. Compares and adr results wait in the state for the switch
// recognisers. Addresses put in s.data are stepped over when the walk reaches them.
const char* provenance_text(Provenance kind) {
    switch (kind) {
    case Provenance::unknown: return "unknown";
    case Provenance::deref: return "deref";
    case Provenance::field: return "field";
    case Provenance::virtual_slot: return "virtual";
    case Provenance::computed: return "computed";
    case Provenance::import: return "import";
    }
    return "unknown";
}

namespace {

// The range is half-open, so a branch to end itself counts as leaving the function.
bool inside(const ScanState& s, uint32_t addr) { return addr >= s.start && addr < s.end; }

// Bit n of mask stands for rn; a cleared entry reads as unknown with value 0.
void clear_registers(ScanState& s, uint16_t mask) {
    for (unsigned r = 0; r < 16; ++r) {
        if (mask & (1u << r)) s.provenance[r] = {};
    }
}

// Rt <- [Rn, #offset]: a table slot through a loaded table pointer is a
// virtual call; a known address gives an import pointer.
void apply_load_rule(ScanState& s, const DecodedOp& d, bool base_may_be_sp_or_pc) {
    // Example: with r0 unknown, ldr r1, [r0] makes r1 a deref, ldr r2, [r1, #16] then makes r2 a
    // virtual_slot with value 16, and blx r2 is reported as "virtual" with offset 16.
    const ProvenanceEntry base = s.provenance[d.rn];
    ProvenanceEntry& out = s.provenance[d.rd];
    if (base_may_be_sp_or_pc && (d.rn == 13 || d.rn == 15)) {
        out = {};
    } else if (base.kind == Provenance::deref) {
        // A slot at offset 0 is still a virtual_slot, since this test comes before the one on the
        // offset.
        out = {Provenance::virtual_slot, d.value};
    } else if (base.kind == Provenance::computed) {
        // The value kept is the address of the pointer slot, not what the slot holds. The unsigned
        // sum wraps, so a negative ARM offset subtracts as intended.
        out = {Provenance::import, base.value + d.value};
    } else if (d.value != 0) {
        // Every remaining base kind ends here or in the last branch, so a load through a field
        // starts afresh instead of extending a chain.
        out = {Provenance::field, d.value};
    } else {
        out = {Provenance::deref, 0};
    }
}

// Load, copy or plain register writes: the first step of every instruction.
void apply_provenance(ScanState& s, const DecodedOp& d, bool thumb16) {
    if (d.op == ScanOp::load_imm) {
        apply_load_rule(s, d, !thumb16);
    } else if (d.op == ScanOp::copy || d.op == ScanOp::mov_pc) {
        s.provenance[d.rd] = s.provenance[d.rm];
    } else {
        // Loads and copies never reach this mask: their destination has just been given a meaning
        // that clearing would destroy.
        clear_registers(s, d.writes);
    }
}

// Must run before apply_provenance and before the call clobbers are cleared, while the entry for
// rm still describes the branch target.
void record_indirect(ScanState& s, uint32_t a, unsigned rm, bool jump) {
    const ProvenanceEntry& p = s.provenance[rm];
    IndirectBranch b;
    b.kind = provenance_text(p.kind);
    b.at = a;
    // The cast restores the sign of a negative ARM offset: 0xFFFFFFFC becomes -4.
    if (p.kind == Provenance::field || p.kind == Provenance::virtual_slot) b.offset = static_cast<int32_t>(p.value);
    // For computed this is the target value itself, for import the address of the slot the target
    // was loaded from. Unknown and deref set neither offset nor addr.
    if (p.kind == Provenance::computed || p.kind == Provenance::import) b.addr = p.value;
    b.jump = jump;
    s.result.indirect_branches.push_back(std::move(b));
}

// The raw word is kept per register because position-independent code adds the PC to it in a later
// instruction. An address that cannot be read adds no literal value.
void literal_load(ScanState& s, const DecodedOp& d) {
    const auto v = image_try_read_u32(s.image, d.addr);
    if (!v) return;
    s.result.literal_values.push_back(*v);
    s.literals[d.rd] = {true, *v};
}

// Data the code reads PC-relatively inside the function is stepped over.
void add_data(ScanState& s, uint32_t first, uint32_t stop, uint32_t step) {
    // The counter is 64 bits wide so that stepping past the top of the address space ends the loop
    // instead of wrapping to 0.
    for (uint64_t x = first; x < stop; x += step) s.data.insert(static_cast<uint32_t>(x));
}

// A branch that stays inside the function is ordinary control flow and is dropped. One that leaves
// is stored as a call site with the last field true, where real calls pass false.
void branch_out(ScanState& s, const DecodedOp& d) {
    if (!inside(s, d.addr)) s.result.call_sites.push_back({d.addr, d.target_thumb, true});
}

void set_compare(ScanState& s, uint32_t a, const DecodedOp& d) {
    s.compare = {true, d.rn, d.value, a};
}

void thumb16(ScanState& s, uint32_t a, uint16_t hw1) {
    const DecodedOp d = decode_thumb16(a, hw1);
    // bx lr is a return, so it is neither an indirect branch nor a register jump.
    const bool return_jump = d.op == ScanOp::bx_reg && d.rm == 14;
    if (d.op == ScanOp::bx_reg && !return_jump) record_indirect(s, a, d.rm, true);
    if (d.op == ScanOp::blx_reg) record_indirect(s, a, d.rm, false);
    apply_provenance(s, d, true);
    // Whatever the callee may overwrite becomes unknown; entries for r4 to r8, r10 and r11 survive
    // the call.
    if (d.op == ScanOp::blx_reg) clear_registers(s, kCallClobbered);

    switch (d.op) {
    case ScanOp::literal_load:
        // The 16-bit form reaches only forward from the PC, so checking the end is enough. The
        // step is 2 because the Thumb walk looks up halfword addresses.
        if (uint64_t{d.addr} + 4 <= s.end) add_data(s, d.addr, d.addr + 4, 2);
        literal_load(s, d);
        break;
    case ScanOp::add_pc:
        if (s.literals[d.rd].known) {
            // Thumb reads the PC as the instruction address plus 4: a literal of 0x2000 added at
            // 0x1000 gives 0x3004.
            const uint32_t value = s.literals[d.rd].value + a + 4;
            s.result.pic_pairs.push_back({a, value});
            // Has to follow apply_provenance, which has just cleared rd as a plain register write.
            s.provenance[d.rd] = {Provenance::computed, value};
        }
        break;
    case ScanOp::compare: set_compare(s, a, d); break;
    case ScanOp::adr: s.table_address = {true, d.rd, d.addr, a}; break;
    case ScanOp::mov_pc:
        // A mov pc that is not recognised as a switch dispatch counts as a register jump.
        if (!recognise_thumb_mov_pc(s, a)) ++s.result.register_jumps;
        break;
    case ScanOp::bx_reg:
        if (!return_jump) ++s.result.register_jumps;
        break;
    case ScanOp::blx_reg: ++s.result.register_calls; break;
    case ScanOp::branch: branch_out(s, d); break;
    default: break;
    }
}

void thumb32(ScanState& s, uint32_t a, uint16_t hw1, uint16_t hw2) {
    const DecodedOp d = decode_thumb32(a, hw1, hw2);
    apply_provenance(s, d, false);

    switch (d.op) {
    case ScanOp::call:
        clear_registers(s, kCallClobbered);
        s.result.call_sites.push_back({d.addr, d.target_thumb, false});
        break;
    case ScanOp::branch: branch_out(s, d); break;
    case ScanOp::compare: set_compare(s, a, d); break;
    // Forgetting the older compare keeps it from bounding a switch that this newer compare guards.
    case ScanOp::compare_clear: s.compare.seen = false; break;
    // The recogniser marks the table that follows as data, so the walk does not decode its entries
    // as instructions.
    case ScanOp::table_branch: recognise_table_branch(s, a, d.rm, d.size); break;
    case ScanOp::literal_load:
        // The wide form can also reach backwards, hence the check against start. Rounding down
        // keeps the marks on the halfword addresses the walk visits.
        if (d.addr >= s.start && uint64_t{d.addr} + 4 <= s.end) add_data(s, d.addr & ~1u, d.addr + 4, 2);
        literal_load(s, d);
        break;
    case ScanOp::pc_data:
        if (inside(s, d.addr)) add_data(s, d.addr & ~1u, d.addr + d.size, 2);
        break;
    case ScanOp::adr: s.table_address = {true, d.rd, d.addr, a}; break;
    default: break;
    }
}

void arm(ScanState& s, uint32_t a, uint32_t w) {
    const DecodedOp d = decode_arm(a, w);
    const bool return_jump = d.op == ScanOp::bx_reg && d.rm == 14;
    if (d.op == ScanOp::bx_reg && !return_jump) record_indirect(s, a, d.rm, true);
    if (d.op == ScanOp::blx_reg) record_indirect(s, a, d.rm, false);
    apply_provenance(s, d, false);
    if (d.op == ScanOp::call || d.op == ScanOp::blx_reg) clear_registers(s, kCallClobbered);

    // Handled after the register writes are cleared, so the import entry stays. With a literal of
    // 0x100 at address 0x2000 the slot is 0x2000 + 8 + 0x100 = 0x2108.
    if (d.op == ScanOp::ldr_pc_reg && s.literals[d.rm].known) {
        s.provenance[d.rd] = {Provenance::import, a + 8 + s.literals[d.rm].value};
    }
    if (d.op == ScanOp::add_pc && s.literals[d.rm].known) {
        const uint32_t value = a + 8 + s.literals[d.rm].value;
        s.result.pic_pairs.push_back({a, value});
        s.provenance[d.rd] = {Provenance::computed, value};
    }

    switch (d.op) {
    case ScanOp::call: s.result.call_sites.push_back({d.addr, d.target_thumb, false}); break;
    case ScanOp::branch: branch_out(s, d); break;
    case ScanOp::bx_reg:
        if (!return_jump) ++s.result.register_jumps;
        break;
    case ScanOp::blx_reg: ++s.result.register_calls; break;
    case ScanOp::compare: set_compare(s, a, d); break;
    // The entries of this table are branch instructions and are left for the walk to decode, while
    // the ldr form below marks its address words as data.
    case ScanOp::arm_add_pc: recognise_arm_add_pc(s, a, d.rm); break;
    case ScanOp::arm_ldr_pc: recognise_arm_ldr_pc(s, a, d.rm); break;
    case ScanOp::literal_load:
        if (d.addr >= s.start && uint64_t{d.addr} + 4 <= s.end) add_data(s, d.addr & ~3u, d.addr + 4, 4);
        literal_load(s, d);
        break;
    case ScanOp::pc_data:
        if (inside(s, d.addr)) add_data(s, d.addr & ~3u, d.addr + d.size, 4);
        break;
    default: break;
    }
}

}  // namespace

FunctionScan scan_function(const MachoImage& image, uint32_t start, uint32_t end, bool thumb) {
    ScanState s{image, start, end};
    if (thumb) {
        // The sum is taken in 64 bits so that a function ending near 0xFFFFFFFF cannot wrap the
        // test.
        for (uint32_t a = start; uint64_t{a} + 2 <= end;) {
            if (s.data.count(a)) {
                a += 2;
                continue;
            }
            const uint16_t hw1 = image_read_u16(image, a);
            if (thumb_is_wide(hw1)) {
                // A wide instruction whose second half lies beyond end stops the walk rather than
                // reading outside the function.
                if (uint64_t{a} + 4 > end) break;
                thumb32(s, a, hw1, image_read_u16(image, a + 2));
                a += 4;
            } else {
                thumb16(s, a, hw1);
                a += 2;
            }
        }
    } else {
        for (uint32_t a = start; uint64_t{a} + 4 <= end; a += 4) {
            if (s.data.count(a)) continue;
            arm(s, a, image_read_u32(image, a));
        }
    }
    // The result is a member of a local, which return would copy without the explicit move.
    return std::move(s.result);
}

}  // namespace qvx
