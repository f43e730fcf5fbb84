// The records the parts of the translator hand each other: one image's
// context, one function's context, what an instruction translator gives
// back, and what translating a whole image returns.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "macho/macho_image.h"

namespace qvx {

// One element of an image's list of functions (functions.json order).
struct FunctionListEntry {
    uint32_t addr = 0;  // first instruction, Thumb bit clear
    uint32_t size = 0;  // bytes; the extent is [addr, addr + size)
    bool thumb = false;
};

// Everything the translators read about one image; built once, never changed.
struct TranslationContext {
    const MachoImage* image = nullptr;
    std::map<uint32_t, bool> known_functions;                          // addr -> Thumb flag
    std::unordered_map<uint32_t, uint32_t> import_stubs;               // stub addr -> stub number
    std::unordered_map<uint32_t, std::vector<uint32_t>> switch_targets;  // jump addr -> case targets
    std::unordered_map<uint32_t, uint32_t> thumb_jump_tables;          // jump addr -> table addr
    uint32_t code_limit = 0;  // literal loads are folded only below this
};

// One function being translated.
struct FunctionContext {
    const TranslationContext* tctx = nullptr;
    uint32_t start = 0;
    uint32_t end = 0;  // exclusive
    bool thumb = false;
};

// Out-parameter of the ARM and VFP translators, handed in empty.
struct ControlFlow {
    std::vector<uint32_t> successors;  // in-function branch targets and switch cases
    bool falls_through = false;
};

struct TranslatedInstruction {
    std::string text;      // one C statement, no label, no line end
    uint32_t length = 0;   // 2 or 4; a whole IT block; 0 for the synthetic tail call
    uint32_t condition = 14;
    std::vector<uint32_t> successors;
    bool falls_through = false;
};

struct FunctionTranslations {
    std::map<uint32_t, std::string> texts;
    std::map<uint32_t, std::set<uint32_t>> callees;
    std::map<uint32_t, std::string> refusals;
};

// C condition of each ARM condition number 0..14; a conditional statement is
// written "if (" + text + ") " + statement.
inline constexpr std::array<std::string_view, 15> kConditionTexts = {
    "c->z",
    "!c->z",
    "c->c",
    "!c->c",
    "c->n",
    "!c->n",
    "c->v",
    "!c->v",
    "(c->c && !c->z)",
    "(!c->c || c->z)",
    "(c->n == c->v)",
    "(c->n != c->v)",
    "(!c->z && c->n == c->v)",
    "(c->z || c->n != c->v)",
    "1",
};

}  // namespace qvx
