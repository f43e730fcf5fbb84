// Lower-casing through ICU's case mapping with the root locale.
#include "text_case.h"

#include <unicode/ustring.h>

#include <vector>

namespace qvx::platform {

std::string lower_case_text(std::string_view utf8) {
    if (utf8.empty()) return {};
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = 0;
    std::vector<UChar> units(utf8.size() + 1);
    u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &n, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &err);
    if (U_FAILURE(err)) return std::string(utf8);
    // A character lower-cases to at most three units; ask again with the
    // length ICU gives when that is still too few.
    std::vector<UChar> lower(static_cast<size_t>(n) * 3 + 1);
    err = U_ZERO_ERROR;
    int32_t m = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), units.data(), n, "", &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        lower.resize(static_cast<size_t>(m) + 1);
        err = U_ZERO_ERROR;
        m = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), units.data(), n, "", &err);
    }
    if (U_FAILURE(err)) return std::string(utf8);
    std::string out(static_cast<size_t>(m) * 3 + 1, '\0');
    int32_t written = 0;
    err = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, lower.data(), m, &err);
    if (U_FAILURE(err)) return std::string(utf8);
    out.resize(static_cast<size_t>(written));
    return out;
}

}  // namespace qvx::platform
