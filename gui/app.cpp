/*
 * Builds the desktop client and joins its parts: settings, cache, main window, tray, cards,
 * sounds, timers and the two network bridges. A received event goes into the cache through one
 * callback, while a signal handler raises the resume cursor, asks for a list rebuild and decides
 * on an alert. The lists are always rebuilt from the cache, so storing comes before refreshing.
 * The constructor prepares everything without starting the bridges; start() first checks for a
 * server data-set reset and then starts them, and quit() saves the cursor before stopping them.
 */
#include "app.h"

#include <QApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "bridge.h"
#include "candidate_bridge.h"
#include "autostart.h"
#include "common/console.h"
#include "common/text.h"
#include "keychain.h"
#include "service/connection_state.h"
#include "service/health.h"
#include "sound.h"
#include "state/alerts.h"
#include "state/persist.h"
#include "state/retention.h"
#include "toast.h"
#include "tray.h"
#include "window.h"

namespace vorantis {

namespace {

// A failure inside a UI-thread handler ends that handler; the event loop goes on.
template <typename F>
void guarded(const char* what, F&& body) {
    try {
        body();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s失败：%s\n", what, printable(error.what()).c_str());
        std::fflush(stderr);
    } catch (...) {
        // Something thrown that does not derive from std::exception carries no message to print,
        // so only the name of the action is reported.
        std::fprintf(stderr, "%s失败\n", what);
        std::fflush(stderr);
    }
}

}  // namespace

// The order of the steps matters: the settings feed the cursor, the theme and both bridges, and
// the cache must exist before the cursor is computed and the first list is drawn. A store or cache
// handed in through the environment replaces the default one.
VorantisApp::VorantisApp(QApplication& app, AppEnvironment environment) : QObject(nullptr), app_(app), env_(std::move(environment)) {
    register_json_metatype();
    // 1. Settings.
    store_ = env_.settings_store ? env_.settings_store
                                 : std::make_shared<SettingsStore>(std::make_shared<KeychainSecretStore>());
    settings_ = store_->load();
    // 2. Cache, expired events gone before anything is read.
    cache_ = env_.cache ? env_.cache : std::make_shared<SignalCache>();
    cache_->purge_expired(env_.time.local());
    // 3. Resume cursor: the largest of its three sources.
    cursor_ = resume_cursor(settings_.last_seq, stored_cursor(*cache_), cache_->max_seq());
    // 4. What the system holds wins over the setting.
    if (const bool registered = autostart::is_enabled(); registered != settings_.autostart)
        settings_.autostart = registered;
    // 5.-9. Theme, window, cards, sounds, tray.
    theme_ = &theme_or_default(settings_.theme);
    // The key comes from the resolved theme, not from the settings: a name there that matches no
    // theme has already become the default one.
    window_ = make_window(theme_->key);
    toasts_ = std::make_unique<ToastManager>(*theme_, [this] { open_window(); });
    sound_ = env_.sound_dir.empty() ? std::make_unique<SoundPlayer>() : std::make_unique<SoundPlayer>(env_.sound_dir);
    sound_->set_enabled(settings_.sound_enabled);
    sound_->set_volume(settings_.volume);
    tray_ = new Tray(*theme_, this);
    connect(tray_, &Tray::open_requested, this, &VorantisApp::open_window);
    connect(tray_, &Tray::settings_requested, this, [this] { open_settings(); });
    connect(tray_, &Tray::clear_toasts_requested, this, [this] { toasts_->clear_all(); });
    connect(tray_, &Tray::quit_requested, this, &VorantisApp::quit);
    // 11. Timers.
    backfill_timer_ = new QTimer(this);
    // Single shot: one burst of late events gives one announcement, and the next late event starts
    // the timer again.
    backfill_timer_->setSingleShot(true);
    connect(backfill_timer_, &QTimer::timeout, this, &VorantisApp::announce_backfill);
    cleanup_timer_ = new QTimer(this);
    cleanup_timer_->setSingleShot(true);
    connect(cleanup_timer_, &QTimer::timeout, this, &VorantisApp::cleanup_expired_history);
    schedule_history_cleanup();
    // 12.-13. Bridges.
    bridge_ = make_bridge(cursor_);
    candidates_ = new CandidateBridge(settings_.server_url, settings_.token, CANDIDATE_POLL_SECONDS, nullptr, this);
    connect(candidates_, &CandidateBridge::snapshot_arrived, this, &VorantisApp::on_candidate_snapshot);
    // 14. The cached day before any network activity.
    refresh_list();
}

VorantisApp::~VorantisApp() = default;

SignalWindow* VorantisApp::make_window(const std::string& theme_key) {
    auto* window = new SignalWindow(theme_key);
    // Closing must not destroy the window, because window_ is kept and shown again by
    // open_window().
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    connect(window, &SignalWindow::date_step_requested, this, &VorantisApp::step_date);
    connect(window, &SignalWindow::settings_requested, this, [this] { open_settings(); });
    window->set_close_handler([this] { on_window_close(); });
    // Without a tray there is no menu to quit from.
    auto* quit_key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window);
    connect(quit_key, &QShortcut::activated, this, [this] {
        if (!Tray::available()) quit();
    });
    return window;
}

// The start position is handed over at construction, which is why start() makes a new bridge after
// a reset instead of changing the old one. The settings must be loaded before this is called.
ReceiverBridge* VorantisApp::make_bridge(std::int64_t cursor) {
    auto* bridge = new ReceiverBridge(settings_.server_url, settings_.token, cursor,
                                      [this](const Json& event) { persist_received(event); }, this);
    connect(bridge, &ReceiverBridge::signal_arrived, this, &VorantisApp::on_signal);
    connect(bridge, &ReceiverBridge::status_changed, this, &VorantisApp::on_status);
    connect(bridge, &ReceiverBridge::heartbeat_arrived, this, &VorantisApp::on_heartbeat);
    return bridge;
}

// The reset check has to come before bridge_->start(): otherwise the stream would resume from a
// cursor that belongs to the old data set.
void VorantisApp::start() {
    tray_->show();
    tray_->set_state(QStringLiteral("reconnecting"), QString::fromUtf8(CONNECTING_TEXT));
    window_->set_status(QStringLiteral("reconnecting"), QString::fromUtf8(CONNECTING_TEXT));
    if (detect_server_reset()) {
        delete bridge_;  // never started
        bridge_ = make_bridge(0);
        // The constructor drew the cached day, which the reset has just emptied, so the lists are
        // drawn again.
        refresh_list();
    }
    bridge_->start();
    candidates_->start();
    open_window();
    print_line("VORANTIS 已启动 · 主题 " + theme_->label + " · 服务器 " + settings_.server_url);
    print_line("窗口已打开；关闭窗口只会收回托盘，退出请用托盘右键菜单。");
    if (!Tray::available()) print_line("没有可用的系统托盘：关闭窗口会将其最小化，按 Ctrl+Q 退出。");
}

void VorantisApp::quit() {
    // A second request, such as another click in the tray menu, must not save and stop everything
    // twice.
    if (quitting_) return;
    quitting_ = true;
    persist_seq();
    bridge_->stop();
    candidates_->stop();
    toasts_->clear_all();
    tray_->hide();
    // exit(), not quit(): quit() first asks every window to close, and the main window refuses.
    QCoreApplication::exit(0);
}

// Both writes use one reading of the cursor, and each is guarded on its own, so a failed settings
// save does not keep the cache from being tried. The next start takes the largest value it finds.
void VorantisApp::persist_seq() {
    const std::int64_t cursor = cursor_.load();
    settings_.last_seq = cursor;
    // The program must still end when a write fails.
    guarded("保存设置", [&] { store_->save(settings_); });
    guarded("保存进度", [&] { cache_->raise_cursor(cursor); });
}

void VorantisApp::on_window_close() {
    if (Tray::available()) {
        window_->hide();
    } else {
        window_->showMinimized();  // a hidden window could never come back without a tray
    }
}

void VorantisApp::persist_received(const Json& event) {
    persist_event(*cache_, event, cursor_.load(), env_.time.local());
}

void VorantisApp::on_signal(const Json& event) {
    guarded("处理信号", [&] {
        const auto seq = read_int(event, "seq").value_or(0);
        std::int64_t current = cursor_.load();
        // Raises the cursor but never lowers it. With the cursor at 40, seq 42 sets it to 42, and
        // a later 41 changes nothing. A failed exchange reloads current, so the comparison is
        // repeated against the newest value. An event without a seq counts as 0.
        while (seq > current && !cursor_.compare_exchange_weak(current, seq)) {
        }
        // Tested after the cursor was raised: an event too old to be kept still counts as
        // received, but causes no rebuild and no alert.
        if (!is_retained_signal(event, env_.time.local())) return;
        request_refresh();
        dispatch_alert(event);
    });
}

void VorantisApp::on_status(const QString& state, const QString& detail) {
    const std::string s = state.toStdString();
    const std::string d = detail.toStdString();
    // The window gets the reduced display state, the tray below the state as it came. fromUtf8()
    // is given a bare pointer here, so the state name must end in a zero byte.
    window_->set_status(QString::fromUtf8(display_state_name(display_state(s)).data()),
                        QString::fromStdString(window_status_text(s, d)));
    tray_->set_state(state, QString::fromStdString(tray_detail(d)));
}

void VorantisApp::on_heartbeat(const Json& heartbeat) {
    const std::string clock = heartbeat_clock(read_text(heartbeat, "ts"));
    window_->set_status(QStringLiteral("connected"), QString::fromStdString("已连接 · 最后心跳 " + clock));
    tray_->set_state(QStringLiteral("connected"), QString::fromStdString("最后心跳 " + clock));
}

void VorantisApp::on_candidate_snapshot(const Json& snapshot) {
    guarded("保存候选", [&] {
        // The snapshot is stored first and then read back by the rebuild, which is where the
        // strategy filter is applied.
        cache_->replace_candidates(snapshot);
        request_refresh();
    });
}

// Dates run from newest to oldest, and today is offered even when it has no events. The sort runs
// only when today had to be added; otherwise the order of trade_dates() stands, and step_date()
// and the date arrows depend on it.
std::vector<std::string> VorantisApp::available_dates() const {
    std::vector<std::string> dates = cache_->trade_dates();
    const std::string today = env_.time.today();
    if (std::find(dates.begin(), dates.end(), today) == dates.end()) {
        dates.push_back(today);
        std::sort(dates.begin(), dates.end(), std::greater<>());
    }
    return dates;
}

// Merges requests: fifty signals handled before the event loop gets back to its timers lead to one
// rebuild, not fifty.
void VorantisApp::request_refresh() {
    if (refresh_pending_) return;
    refresh_pending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so that one that throws does not leave the flag set and
        // block every later request.
        refresh_pending_ = false;
        guarded("刷新列表", [this] { refresh_list(); });
    });
}

// Redraws signals, candidates and date bar from the cache for the viewed day. An empty
// viewing_date_ means today, whatever day that is at the time of the call.
void VorantisApp::refresh_list() {
    const std::string today = env_.time.today();
    const std::string viewing = viewing_date_.empty() ? today : viewing_date_;

    std::vector<Json> rows = cache_->by_date(viewing);
    cache_->fill_missing_names(rows);
    std::vector<Json> shown;
    shown.reserve(rows.size());
    for (auto& row : rows)
        if (settings_.strategy_enabled(read_text(row, "strategy"))) shown.push_back(std::move(row));
    window_->set_signals(shown);

    Json snapshot = cache_->candidate_snapshot();
    Json items = Json::array();
    for (auto& item : snapshot["items"])
        if (settings_.strategy_enabled(read_text(item, "strategy"))) items.push_back(std::move(item));
    snapshot["items"] = std::move(items);
    window_->set_candidates(snapshot);

    const auto dates = available_dates();
    const auto it = std::find(dates.begin(), dates.end(), viewing);
    // A viewed day missing from the list is treated as position 0, the newest.
    const std::size_t index = it == dates.end() ? 0 : static_cast<std::size_t>(it - dates.begin());
    // The last two arguments say whether an older and a newer day exist. With three dates and the
    // middle one viewed, index is 1: 2 < 3 and 1 > 0, so both are true. On the newest day index is
    // 0 and the last is false.
    window_->set_date(viewing, viewing == today, index + 1 < dates.size(), index > 0);
}

void VorantisApp::step_date(int direction) {
    guarded("切换日期", [&] {
        const auto dates = available_dates();
        const std::string today = env_.time.today();
        const std::string viewing = viewing_date_.empty() ? today : viewing_date_;
        const auto it = std::find(dates.begin(), dates.end(), viewing);
        const long index = it == dates.end() ? 0 : static_cast<long>(it - dates.begin());
        // The list starts with the newest day, so a step back in time moves up the index: from
        // index 1, direction -1 leads to 2 and direction 1 to 0. A step past either end is
        // ignored.
        const long target = direction < 0 ? index + 1 : index - 1;
        if (target < 0 || target >= static_cast<long>(dates.size())) return;
        const std::string& date = dates[static_cast<std::size_t>(target)];
        // Today is stored as the empty string, so the view moves on with the calendar instead of
        // staying on a fixed date.
        viewing_date_ = date == today ? std::string() : date;
        refresh_list();
    });
}

void VorantisApp::open_window() {
    SignalWindow* w = window_;
    w->show();
    // Only the minimized bit is taken away; a maximized window stays maximized.
    w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    // Raising alone often leaves the window behind the console that started the program:
    // top-most for a moment, then back.
    const Qt::WindowFlags flags = w->windowFlags();
    w->setWindowFlags(flags | Qt::WindowStaysOnTopHint);
    // Qt hides a window whose flags are changed, so each setWindowFlags() needs its own show().
    w->show();
    w->setWindowFlags(flags);
    w->show();
    w->raise();
    w->activateWindow();
}

void VorantisApp::schedule_history_cleanup() {
    cleanup_timer_->start(static_cast<int>(milliseconds_until_cleanup(env_.time.local())));
}

// Returns the view to today and drops what belonged to the old day: open cards, and late events
// counted but not yet announced.
void VorantisApp::cleanup_expired_history() {
    guarded("清理历史", [&] {
        cache_->purge_expired(env_.time.local());
        viewing_date_.clear();
        backfill_count_ = 0;
        backfill_timer_->stop();
        toasts_->clear_all();
        refresh_list();
    });
    // Outside the guarded block, so a cleanup that failed still arranges the next one; the timer
    // fires only once per start.
    schedule_history_cleanup();
}

// --- alerts ------------------------------------------------------------------------------

void VorantisApp::dispatch_alert(const Json& event) {
    switch (alert_kind(settings_, event, env_.time.instant())) {
        case AlertKind::None: return;
        case AlertKind::Card: {
            // The card shows the name the cache knows; the received object stays as it came.
            std::vector<Json> copy{event};
            if (read_text(copy[0], "name").empty()) cache_->fill_missing_names(copy);
            toasts_->show(copy[0]);
            sound_->play(read_text(event, "event_type"));
            return;
        }
        case AlertKind::Late:
            ++backfill_count_;
            // Late events at 0, 500 and 1000 ms thus give a single card at about 2200 ms, with a
            // count of 3.
            backfill_timer_->start(BACKFILL_DEBOUNCE_MS);  // restarts: 1200 ms after the last of a burst
            return;
    }
}

void VorantisApp::announce_backfill() {
    const int count = backfill_count_;
    // Reset before the card is shown, so the next burst counts from zero.
    backfill_count_ = 0;
    if (count <= 0) return;
    toasts_->show(backfill_event(count, env_.time.local()));  // no sound
}

// --- server data-set reset ---------------------------------------------------------------

bool VorantisApp::detect_server_reset() {
    Json health;
    try {
        HttpClient client;
        health = fetch_health(settings_.server_url, client);
    } catch (...) {
        return false;  // a passing network fault must never wipe the local history
    }
    const auto decision = decide_reset(health, cache_->get_meta(INSTANCE_KEY), cursor_.load());
    if (!decision) return false;
    if (!decision->reset) {
        if (!decision->record_identity.empty()) cache_->set_meta(INSTANCE_KEY, decision->record_identity);
        return false;
    }
    print_line(reset_notice(decision->reason));
    cache_->reset();
    // Written after the wipe, so that the wipe cannot take the new identity with it.
    if (!decision->record_identity.empty()) cache_->set_meta(INSTANCE_KEY, decision->record_identity);
    cursor_ = 0;
    // The saved cursor has to drop as well as the one in memory: the constructor resumes from the
    // largest source, so a leftover 900 in the settings would make the next start skip the new
    // data set's events up to 900.
    settings_.last_seq = 0;
    store_->save(settings_);
    return true;
}

}  // namespace vorantis
