#pragma once

// What the client benchmarks share: the running client (VorantisApp) built in this process
// on a private Xvfb, with a settings folder, in-memory token and cache file of its own,
// the machine's clock, and the development service over loopback.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTabWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "controller/app.h"
#include "startup/application.h"
#include "dev_service.h"
#include "widgets/signal_list_model.h"
#include "state/secret_store.h"
#include "state/settings.h"
#include "state/store.h"
#include "support/xvfb.h"
#include "widgets/tray.h"
#include "widgets/window.h"

namespace bench {

inline constexpr const char* TOKEN = "bench-token";

// A fresh folder, removed again at the end.
class Folder {
public:
    explicit Folder(const std::filesystem::path& parent) {
        std::string pattern = (parent / "vorantis-bench.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a folder in " + parent.string());
        path_ = pattern;
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// "VmRSS" or "VmHWM" of this process, in MB; -1 when unreadable.
inline double memory_mb(const char* field) {
    std::ifstream status("/proc/self/status");
    const std::string key = std::string(field) + ":";
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
    return -1;
}

// The development service on a free loopback port.
inline std::unique_ptr<vorantis::dev::DevService> start_service(int heartbeat_ms) {
    vorantis::dev::Config config;
    config.tokens = {TOKEN};
    config.heartbeat_ms = heartbeat_ms;
    auto service = std::make_unique<vorantis::dev::DevService>(config);
    service->start();
    return service;
}

// Settings, token (in memory) and cache in `folder`; the machine's clock.
class Client {
public:
    Client(const std::filesystem::path& folder, const std::string& server_url) {
        // Start at log-on writes under the configuration folder: keep it in ours.
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        const auto secrets = std::make_shared<vorantis::MemorySecretStore>();
        const auto store = std::make_shared<vorantis::SettingsStore>(secrets, folder / "settings");
        vorantis::Settings settings;
        settings.server_url = server_url;
        settings.token = TOKEN;
        store->save(settings);
        vorantis::AppEnvironment env;
        env.settings_store = store;
        env.cache = std::make_shared<vorantis::SignalCache>(folder / "cache.sqlite3");
        env.sound_dir = VORANTIS_ASSETS_DIR;
        app = std::make_unique<vorantis::VorantisApp>(*qApp, env);
    }
    ~Client() {
        if (app) app->quit();
    }

    bool connected() const { return app->tray()->state() == QStringLiteral("connected"); }

    std::unique_ptr<vorantis::VorantisApp> app;
};

// Runs the event loop until `done` holds or `timeout_ms` passes; false on time-out.
template <class Pred>
bool pump_until(Pred done, int timeout_ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout_ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Starts Xvfb and points Qt at it before the application object exists.
inline std::unique_ptr<vorantis::test::Xvfb> private_display() {
    auto xvfb = std::make_unique<vorantis::test::Xvfb>();
    if (!xvfb->running()) {
        std::fprintf(stderr, "cannot start Xvfb\n");
        std::exit(1);
    }
    xvfb->use();
    return xvfb;
}

}  // namespace bench
