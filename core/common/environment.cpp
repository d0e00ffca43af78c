/*
 * Reads environment variables and builds paths so that callers deal in UTF-8 text on Windows as
 * well as elsewhere.
 */
#include "common/environment.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vorantis {

std::optional<std::string> environment(const char* name) {
#ifdef _WIN32
    const std::string narrow(name);
    const std::wstring wide_name(narrow.begin(), narrow.end());  // our names are ASCII
    const wchar_t* value = _wgetenv(wide_name.c_str());
    if (value == nullptr || value[0] == L'\0') return std::nullopt;
    // Length -1 makes the count include the terminator: a single two-byte character gives n = 3
    // and a string of 2.
    const int n = WideCharToMultiByte(CP_UTF8, 0, value, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, value, -1, out.data(), n, nullptr, nullptr);
    return out;
#else
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') return std::nullopt;
    return std::string(value);
#endif
}

std::filesystem::path path_from_utf8(const std::string& text) {
    // char8_t marks the bytes as UTF-8; from plain char, Windows would assume the ANSI code page.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace vorantis
