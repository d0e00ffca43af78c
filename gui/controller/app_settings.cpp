// Settings changes, theme swaps and test alerts: the part of the controller the settings
// window talks to.
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <set>

#include "controller/app.h"
#include "controller/guarded.h"
#include "desktop/autostart.h"
#include "desktop/sound.h"
#include "state/alerts.h"
#include "state/strategy_groups.h"
#include "widgets/connection_section.h"
#include "widgets/settings_window.h"
#include "widgets/toast.h"
#include "widgets/tray.h"
#include "widgets/window.h"

namespace vorantis {

std::vector<std::string> VorantisApp::strategies_to_offer() const {
    // Hidden names are always offered, so they can be shown again when nothing of them is cached.
    std::set<std::string> names(ALL_KNOWN_STRATEGIES.begin(), ALL_KNOWN_STRATEGIES.end());
    for (auto& name : cache_->strategies()) names.insert(std::move(name));
    names.insert(settings_.hidden_strategies.begin(), settings_.hidden_strategies.end());
    std::vector<std::string> out;
    for (const auto& name : names)  // std::set of UTF-8 text: code-point order
        if (!SETTINGS_EXCLUDED_STRATEGIES.count(name)) out.push_back(name);
    return out;
}

void VorantisApp::open_settings(bool in_place) {
    guarded("打开设置", [&] {
        // Read first: a cache that cannot be read leaves an open settings window as it is.
        const std::vector<std::string> offered = strategies_to_offer();
        Settings shown = settings_;
        shown.last_seq = cursor_.load();
        auto* window = new SettingsWindow(*theme_, shown, offered);
        if (settings_window_) {
            if (in_place) window->take_place_of(*settings_window_);
            settings_window_->close();
            settings_window_->deleteLater();
            settings_window_ = nullptr;
        }
        ConnectionSection* connection = window->connection();
        connection->set_overridden(env_.server_overridden, env_.token_overridden);
        connect(connection, &ConnectionSection::test_requested, this,
                [this, connection](const QString& url, const QString& token) {
                    test_connection(connection, url, token);
                });
        connect(window, &SettingsWindow::changed, this, &VorantisApp::apply_settings);
        connect(window, &SettingsWindow::guide_requested, this, &VorantisApp::open_guide);
        connect(window, &SettingsWindow::test_requested, this,
                [this](const QString& type) { fire_test_alert(type.toStdString()); });
        window->show();
        window->raise();
        window->activateWindow();
        settings_window_ = window;
    });
}

void VorantisApp::apply_settings(const Settings& changed) {
    guarded("应用设置", [&] {
        const bool theme_changed = changed.theme != settings_.theme;
        const bool autostart_changed = changed.autostart != settings_.autostart;
        // This run keeps what the command line or the environment gave.
        const bool server_changed = changed.server_url != settings_.server_url && !env_.server_overridden;
        const bool token_changed = changed.token != settings_.token && !env_.token_overridden;
        const Settings before = settings_;
        settings_ = changed;
        if (env_.server_overridden) settings_.server_url = before.server_url;
        if (env_.token_overridden) settings_.token = before.token;
        settings_.last_seq = cursor_.load();
        // The connection follows at once, also when the save below fails: the user is waiting on it.
        if (server_changed || token_changed) apply_connection(server_changed, token_changed);
        try {
            store_->save(settings_);
        } catch (const std::exception& error) {
            // The change stays in force for this run; sound, log-on and theme wait for a save that works.
            std::fprintf(stderr, "保存设置失败：%s\n", error.what());
            std::fflush(stderr);
            return;
        }
        sound_->set_enabled(settings_.sound_enabled);
        sound_->set_volume(settings_.volume);
        if (autostart_changed) autostart::set_enabled(settings_.autostart);
        if (theme_changed) {
            swap_theme(settings_.theme);
        } else {
            refresh_list();
        }
    });
}

void VorantisApp::swap_theme(const std::string& theme_key) {
    theme_ = &theme_or_default(theme_key);
    SignalWindow* old_window = window_;
    const bool visible = old_window->isVisible();
    const QRect geometry = old_window->geometry();
    window_ = make_window(theme_->key);  // with the connection's last state
    window_->setGeometry(geometry);
    // A failed read leaves the new window's lists empty until the next refresh, never the old
    // window half-replaced.
    guarded("刷新列表", [&] { refresh_list(); });
    old_window->set_close_handler({});
    old_window->close();
    old_window->deleteLater();
    // The cards stay where they are, drawn again in the new theme; nothing sounds again.
    toasts_->set_theme(*theme_);
    tray_->set_theme(*theme_);
    // Shown, never raised: the user is working in the settings window.
    if (visible) window_->show();
    if (settings_window_) QTimer::singleShot(0, this, [this] { open_settings(true); });
}

void VorantisApp::fire_test_alert(const std::string& event_type) {
    // A real card and a real sound, never stored, listed or counted.
    guarded("测试提醒", [&] {
        toasts_->show(test_alert_event(event_type, env_.time.local()));
        sound_->play(event_type);
    });
}

}  // namespace vorantis
