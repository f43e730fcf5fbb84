// Text at the Windows API boundary: the programs speak UTF-8, the system
// speaks UTF-16.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace qvx::platform {

// The first call measures and the second fills. The explicit length means no terminator is
// counted, and empty text returns early because the API treats a length of zero as an error. With
// flags 0, malformed bytes become U+FFFD.
inline std::wstring to_wide(std::string_view text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// The same two passes in reverse; one unit can need up to three bytes, as the euro sign does.
inline std::string to_utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

// The system's own text for an error code, without the trailing line break.
inline std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    // ALLOCATE_BUFFER makes the call store a pointer through its buffer argument, hence the cast.
    // IGNORE_INSERTS leaves marks such as %1 as they are, since no arguments are passed for them.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // Copied before the buffer is freed; a code without a text gives, for example, "error 12345".
    std::wstring text = n && buffer ? std::wstring(buffer, n) : L"error " + std::to_wstring(code);
    if (buffer) LocalFree(buffer);
    // Spaces and full stops go too: "Access is denied.\r\n" becomes "Access is denied".
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                             text.back() == L'.'))
        text.pop_back();
    return to_utf8(text);
}

}  // namespace qvx::platform
