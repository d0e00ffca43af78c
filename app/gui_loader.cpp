#include "gui_loader.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/gui_entry.h"
#include "common/smoke_result.h"
#include "common/text.h"
#include "common/toolkit_error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vorantis {

namespace {

#ifdef _WIN32
constexpr const char* MODULE_FILE = "vorantis-gui.dll";
#else
constexpr const char* MODULE_FILE = "libvorantis-gui.so";
#endif

std::filesystem::path executable_dir() {
#ifdef _WIN32
    // Wide throughout: the folder may have a Chinese name, which the ANSI code page cannot hold.
    std::wstring buf(MAX_PATH, L'\0');
    // A path that does not fit is cut and the buffer's size is returned, so only a result below
    // that size is a whole path. The buffer doubles from 260 (520, 1040 and so on) and the last
    // try is made with 33280.
    while (true) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return std::filesystem::current_path();
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        if (buf.size() >= 32768) return std::filesystem::current_path();  // longer than any Windows path
        buf.resize(buf.size() * 2);  // cut short: a long path
    }
    return std::filesystem::path(buf).parent_path();
#else
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
#endif
}

std::filesystem::path module_path() { return executable_dir() / MODULE_FILE; }

// Resolves one entry of the module; throws GuiLoadError.
void* load_entry(const char* symbol) {
    const auto file = module_path();
    const std::string path = utf8_path(file);  // for messages
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        throw GuiLoadError("ModuleNotFound", "找不到图形组件 " + path);
    }
#ifdef _WIN32
    HMODULE module = LoadLibraryW(file.c_str());
    if (module == nullptr) {
        throw GuiLoadError("ModuleLoadError", "无法加载 " + path + "（错误码 " + std::to_string(GetLastError()) + "）");
    }
    void* entry = reinterpret_cast<void*>(GetProcAddress(module, symbol));
    if (entry == nullptr) throw GuiLoadError("EntryNotFound", path + " 缺少入口 " + symbol);
#else
    // Never unloaded: the module and the libraries it brings stay mapped where they are until the
    // process ends (the tray's memory release relies on it).
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (module == nullptr) {
        const char* why = dlerror();
        throw GuiLoadError("ModuleLoadError", why != nullptr ? why : path);
    }
    dlerror();
    void* entry = dlsym(module, symbol);
    if (entry == nullptr) throw GuiLoadError("EntryNotFound", path + " 缺少入口 " + symbol);
#endif
    return entry;
}

}  // namespace

std::string gui_module_path() { return utf8_path(module_path()); }

int run_gui(const Options& options) {
    VorantisGuiRunFn run = nullptr;
    try {
        run = reinterpret_cast<VorantisGuiRunFn>(load_entry(VORANTIS_GUI_RUN_SYMBOL));
    } catch (const GuiLoadError& error) {
        show_toolkit_error(toolkit_error_text(error.kind() + ": " + error.what()));
        return 2;
    }
    // These pointers borrow from options, which must stay alive and unchanged until run returns.
    const VorantisGuiOptions gui_options{options.argc, options.argv, options.server.c_str(), options.token.c_str()};
    return run(&gui_options);
}

void run_gui_smoke() {
    VorantisGuiSmokeFn smoke = nullptr;
    try {
        smoke = reinterpret_cast<VorantisGuiSmokeFn>(load_entry(VORANTIS_GUI_SMOKE_SYMBOL));
    } catch (const GuiLoadError& error) {
        // This call must not return: smoke is still null here and is called just below.
        finish_gui_smoke(2, "Qt import failed: " + error.kind() + ": " + error.what());
    }
    smoke();
    // The module ends the process itself; coming back is a fault of the module.
    finish_gui_smoke(4, "widget verification failed");
}

}  // namespace vorantis
