// Loads and stores are not translated yet: every form is refused, so a
// function that touches memory is reported rather than mistranslated.
#include "translate/arm_load_store.h"

#include <fmt/format.h>

namespace qvx {

Result<std::string> translate_arm_load_store(const FunctionContext&, uint32_t word, uint32_t,
                                             ControlFlow&) {
    return make_error(fmt::format("unknown insn {:08x}", word));
}

Result<std::string> translate_arm_extra_load_store(const FunctionContext&, uint32_t word, uint32_t,
                                                   ControlFlow&) {
    return make_error(fmt::format("unknown insn {:08x}", word));
}

Result<std::string> translate_arm_load_store_multiple(uint32_t word, uint32_t, ControlFlow&) {
    return make_error(fmt::format("unknown insn {:08x}", word));
}

}  // namespace qvx
