/*
 * Builds the message for a GUI toolkit that cannot start and delivers it without that toolkit,
 * through a native message box or standard error.
 */
#include "common/toolkit_error.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vorantis {

std::string toolkit_error_text(const std::string& detail) {
    return "VORANTIS 图形组件不完整，无法启动。\n"
           "\n"
           "请不要直接在 ZIP 压缩包内运行，也不要只覆盖 VORANTIS.exe。\n"
           "请把新版压缩包中的整个文件夹解压到一个全新的目录后再运行。\n"
           "\n"
           "技术信息：" +
           detail;
}

void show_toolkit_error(const std::string& text) {
#ifdef _WIN32
    // With length -1 the count n includes the terminating NUL, so the second call fills the buffer
    // completely.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), n);
    // MessageBoxW returns 0 when no box could be shown; the text then goes to standard error.
    if (MessageBoxW(nullptr, wide.c_str(), L"VORANTIS", MB_OK | MB_ICONERROR) != 0) return;
#endif
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace vorantis
