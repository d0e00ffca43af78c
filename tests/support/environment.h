#pragma once

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vorantis::test {

// Sets the environment variable `name` to the UTF-8 `value`, or removes it for nullptr.
// Windows has no setenv: _wputenv_s updates the C runtime's copies (getenv, _wgetenv) and
// the process environment that children inherit; an empty value removes the variable there.
inline void set_env(const char* name, const char* value) {
#ifdef _WIN32
    const auto wide = [](const std::string& text) {
        const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        std::wstring out(static_cast<std::size_t>(n), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
        return out;
    };
    _wputenv_s(wide(name).c_str(), value != nullptr ? wide(value).c_str() : L"");
#else
    if (value != nullptr)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
#endif
}

}  // namespace vorantis::test
