// Lower-casing of text by the full Unicode mapping of the root locale: one
// character may become several (U+0130 becomes "i" and a combining dot), and
// a capital sigma at the end of a word becomes the final sigma.
#pragma once

#include <string>
#include <string_view>

namespace qvx::platform {

// UTF-8 in and out; an invalid sequence is read as U+FFFD.
std::string lower_case_text(std::string_view utf8);

}  // namespace qvx::platform
