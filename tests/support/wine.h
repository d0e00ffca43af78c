#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

namespace vorantis::test {

// Whether this Windows program runs under Wine (whose ntdll exports wine_get_version), for the
// few tests where Wine behaves unlike Windows. Always false elsewhere.
inline bool under_wine() {
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

}  // namespace vorantis::test
