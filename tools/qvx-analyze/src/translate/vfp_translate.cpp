#include "translate/vfp_translate.h"

#include <fmt/format.h>

namespace qvx {

// VFP is not translated yet: every word is refused.
Result<std::string> translate_vfp_instruction(const TranslationContext&, bool, uint32_t word,
                                              uint32_t, ControlFlow&) {
    return make_error(fmt::format("unknown insn {:08x}", word));
}

std::string neon_float_text(uint32_t word) {
    const uint32_t dd = ((word >> 22) & 1) * 16 + ((word >> 12) & 0xF);
    const uint32_t dn = ((word >> 7) & 1) * 16 + ((word >> 16) & 0xF);
    const uint32_t dm = ((word >> 5) & 1) * 16 + (word & 0xF);
    const uint32_t form = word & 0xFFB00F50;
    const char* op = form == 0xF2000D00 ? "add" : form == 0xF2200D00 ? "sub" : "mul";
    // Both lanes are read before either is written: the destination may be a source.
    return fmt::format(
        "{{ uint32_t n0 = c->ext[{}], n1 = c->ext[{}], m0 = c->ext[{}], m1 = c->ext[{}]; "
        "c->ext[{}] = rc_n{}_s(n0, m0); c->ext[{}] = rc_n{}_s(n1, m1); }}",
        2 * dn, 2 * dn + 1, 2 * dm, 2 * dm + 1, 2 * dd, op, 2 * dd + 1, op);
}

}  // namespace qvx
