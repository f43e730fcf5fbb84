#include "translate/thumb_translate.h"

#include <fmt/format.h>

#include "macho/macho_image.h"

namespace qvx {

// Thumb code is not translated yet: every instruction is refused.
Result<TranslatedInstruction> translate_thumb_instruction(const FunctionContext& fctx,
                                                          uint32_t address, bool) {
    return make_error(
        fmt::format("unknown insn {:04x}", image_read_u16(*fctx.tctx->image, address)));
}

}  // namespace qvx
