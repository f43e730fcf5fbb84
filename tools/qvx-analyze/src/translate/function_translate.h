// Function translation: every listed function of one image becomes the text
// of one C function over the Cpu record, or one refusal reason.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "translate/translation_records.h"

namespace qvx {

FunctionTranslations translate_functions(const TranslationContext& tctx,
                                         const std::vector<FunctionListEntry>& functions);

// text as exactly one C statement: texts holding none (a lone comment) or
// several statements are braced, so a condition in front governs all of it.
std::string one_statement(std::string_view text);

}  // namespace qvx
