// Lower-casing through the ICU that Windows 10 ships as icu.dll (the full
// mapping with the root locale); on a system without it, LCMapStringEx's
// invariant lower case, which maps one unit to one unit.
#include "text_case.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "wide.h"

namespace qvx::platform {
namespace {

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
constexpr DWORD LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x00000800;
#endif

using ToLower = int32_t(__cdecl*)(wchar_t* dest, int32_t capacity, const wchar_t* src, int32_t length,
                                  const char* locale, int* error);

ToLower system_to_lower() {
    static const ToLower found = [] {
        HMODULE icu = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return icu ? reinterpret_cast<ToLower>(reinterpret_cast<void*>(GetProcAddress(icu, "u_strToLower")))
                   : nullptr;
    }();
    return found;
}

}  // namespace

std::string lower_case_text(std::string_view utf8) {
    const std::wstring units = to_wide(utf8);
    if (units.empty()) return {};
    const int32_t n = static_cast<int32_t>(units.size());
    if (ToLower to_lower = system_to_lower()) {
        std::vector<wchar_t> lower(units.size() * 3 + 1);
        int error = 0;  // U_ZERO_ERROR; failures are above 0
        const int32_t m = to_lower(lower.data(), static_cast<int32_t>(lower.size()), units.data(), n, "", &error);
        if (error <= 0 && m >= 0 && m <= static_cast<int32_t>(lower.size()))
            return to_utf8(std::wstring_view(lower.data(), static_cast<size_t>(m)));
    }
    std::wstring lower(units.size(), L'\0');
    const int m = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, units.data(), n, lower.data(), n, nullptr,
                                nullptr, 0);
    if (m <= 0) return std::string(utf8);
    lower.resize(static_cast<size_t>(m));
    return to_utf8(lower);
}

}  // namespace qvx::platform
