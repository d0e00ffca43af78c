#include "controller/app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QShortcut>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "common/console.h"
#include "common/market_time.h"
#include "common/text.h"
#include "controller/bridge.h"
#include "controller/candidate_bridge.h"
#include "controller/connection_test.h"
#include "controller/guarded.h"
#include "controller/link_watch.h"
#include "controller/start_trace.h"
#include "controller/thread_name.h"
#include "desktop/autostart.h"
#include "desktop/idle_memory.h"
#include "desktop/keychain.h"
#include "desktop/sound.h"
#include "service/connection_state.h"
#include "service/health.h"
#include "service/protocol.h"
#include "state/alerts.h"
#include "state/csv_export.h"
#include "state/freshness.h"
#include "state/persist.h"
#include "state/retention.h"
#include "state/xlsx_export.h"
#include "visual/conditions.h"
#include "widgets/connection_section.h"
#include "widgets/toast.h"
#include "widgets/tray.h"
#include "widgets/window.h"

namespace vorantis {

VorantisApp::VorantisApp(QApplication& app, AppEnvironment environment)
    : QObject(nullptr), app_(app), env_(std::move(environment)) {
    register_json_metatype();
    // 1. Settings.
    store_ = env_.settings_store ? env_.settings_store
                                 : std::make_shared<SettingsStore>(std::make_shared<KeychainSecretStore>());
    settings_ = env_.settings ? env_.settings->normalized() : store_->load();
    // 2. Cache, expired events gone before anything is read.
    cache_ = env_.cache ? env_.cache : std::make_shared<SignalCache>();
    cache_->purge_expired(env_.time.local());
    // 3. Resume cursor: the largest of its three sources.
    cursor_ =
        resume_cursor(settings_.last_seq, stored_cursor(*cache_), cache_->max_seq(), cache_->discarded_seq());
    // 4. What the system holds wins over the setting.
    if (const bool registered = autostart::is_enabled(); registered != settings_.autostart)
        settings_.autostart = registered;
    // 5.-9. Theme, window, cards, sounds, tray.
    theme_ = &theme_or_default(settings_.theme);
    window_ = make_window(theme_->key);
    trace_first_paint(window_);
    toasts_ = std::make_unique<ToastManager>(*theme_, [this] { open_window(); });
    toasts_->set_card_handler([this](const Json& card) { open_card(card); });
    connect(toasts_.get(), &ToastManager::reconnect_requested, this,
            [this] { reconnect_now(QStringLiteral("已按要求立即重新连接。")); });
    sound_ = env_.sound_dir.empty() ? std::make_unique<SoundPlayer>()
                                    : std::make_unique<SoundPlayer>(env_.sound_dir);
    sound_->set_enabled(settings_.sound_enabled);
    sound_->set_volume(settings_.volume);
    tray_ = new Tray(*theme_, this);
    connect(tray_, &Tray::open_requested, this, &VorantisApp::open_window);
    connect(tray_, &Tray::settings_requested, this, [this] { open_settings(); });
    connect(tray_, &Tray::guide_requested, this, &VorantisApp::open_guide);
    connect(tray_, &Tray::clear_toasts_requested, this, [this] { toasts_->clear_all(); });
    connect(tray_, &Tray::quit_requested, this, &VorantisApp::quit);
    connect(tray_, &Tray::mute_requested, this,
            [this](int choice) { mute(static_cast<MuteChoice>(choice)); });
    connect(tray_, &Tray::unmute_requested, this, &VorantisApp::unmute);
    connect(tray_, &Tray::menu_opening, this, &VorantisApp::refresh_mute);
    connect(tray_, &Tray::token_entry_requested, this, [this] { open_connection_dialog(awaiting_token_); });
    tester_ = new ConnectionTester(this);
    connect(tester_, &ConnectionTester::finished, this, [this](bool ok, const QString& text) {
        if (testing_section_) testing_section_->show_result(text, ok);
    });
    // 11. Timers.
    backfill_timer_ = new QTimer(this);
    backfill_timer_->setSingleShot(true);
    connect(backfill_timer_, &QTimer::timeout, this, &VorantisApp::announce_backfill);
    cleanup_timer_ = new QTimer(this);
    cleanup_timer_->setSingleShot(true);
    connect(cleanup_timer_, &QTimer::timeout, this, &VorantisApp::cleanup_expired_history);
    schedule_history_cleanup();
    token_retry_timer_ = new QTimer(this);
    token_retry_timer_->setSingleShot(true);
    connect(token_retry_timer_, &QTimer::timeout, this, &VorantisApp::retry_token);
    outage_timer_ = new QTimer(this);
    outage_timer_->setSingleShot(true);
    outage_timer_->setTimerType(Qt::PreciseTimer);  // the card comes at the minute, not 5 % later
    connect(outage_timer_, &QTimer::timeout, this, &VorantisApp::check_outage);
    mute_timer_ = new QTimer(this);
    mute_timer_->setSingleShot(true);
    connect(mute_timer_, &QTimer::timeout, this, &VorantisApp::refresh_mute);
    restore_mute();
    connect(this, &VorantisApp::data_set_replaced, this, &VorantisApp::on_data_set_replaced,
            Qt::QueuedConnection);
    status_text_ = QString::fromUtf8(CONNECTING_TEXT);
    // 12.-13. Bridges.
    bridge_ = make_bridge(cursor_);
    candidates_ =
        new CandidateBridge(settings_.server_url, settings_.token, CANDIDATE_POLL_SECONDS, nullptr, this);
    connect(candidates_, &CandidateBridge::snapshot_arrived, this, &VorantisApp::on_candidate_snapshot);
    link_watch_ = new LinkWatch(this);
    connect(link_watch_, &LinkWatch::reconnect_wanted, this, &VorantisApp::reconnect_now);
    // 14. The cached day before any network activity.
    refresh_list();
}

VorantisApp::~VorantisApp() {
    {
        std::lock_guard lock(loader_->mutex);
        loader_->stop = true;
    }
    loader_->wake.notify_all();
    // Results it posted meanwhile die with this object's pending events.
    if (loader_thread_.joinable()) loader_thread_.join();
}

SignalWindow* VorantisApp::make_window(const std::string& theme_key) {
    auto* window = new SignalWindow(theme_key);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->set_status(status_state_, status_text_, QString::fromStdString(plain_http_note_));
    window->set_status_tooltip_line(clock_note_);
    connect(window, &SignalWindow::date_step_requested, this, &VorantisApp::step_date);
    connect(window, &SignalWindow::settings_requested, this, [this] { open_settings(); });
    connect(window, &SignalWindow::token_entry_requested, this,
            [this] { open_connection_dialog(awaiting_token_); });
    window->offer_token_entry(token_offer_);
    connect(window, &SignalWindow::today_requested, this, &VorantisApp::show_today);
    connect(window, &SignalWindow::clear_cards_requested, this, [this] { toasts_->clear_all(); });
    // The viewed day to a CSV file, read from the cache; a failure is said in the window.
    connect(window, &SignalWindow::export_requested, this, [this, window](const QString& date, const QString& path) {
        try {
            export_day_csv(*cache_, date.toStdString(), std::filesystem::path(path.toStdU16String()));
        } catch (const std::exception& error) {
            window->show_export_failure(QString::fromUtf8(error.what()));
        }
    });
#ifdef VORANTIS_HAVE_XLSX
    connect(window, &SignalWindow::workbook_export_requested, this,
            [this, window](const QString& date, const QString& path) {
                try {
                    export_day_xlsx(*cache_, date.toStdString(),
                                    std::filesystem::path(path.toStdU16String()));
                } catch (const std::exception& error) {
                    window->show_export_failure(QString::fromUtf8(error.what()));
                }
            });
#endif
    window->set_close_handler([this] { on_window_close(); });
    // Without a tray there is no menu to quit from.
    auto* quit_key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window);
    connect(quit_key, &QShortcut::activated, this, [this] {
        if (!Tray::available()) quit();
    });
    return window;
}

ReceiverBridge* VorantisApp::make_bridge(std::int64_t cursor) {
    auto* bridge = new ReceiverBridge(
        settings_.server_url, settings_.token, cursor,
        [this](std::vector<Json>& events) { return persist_batch(events); }, this);
    // The address the stream goes to next: the user may have given another one.
    bridge->set_reconnect_check([this, bridge] { return check_data_set(bridge->server_url()); });
    connect(bridge, &ReceiverBridge::signals_arrived, this, &VorantisApp::on_signals);
    connect(bridge, &ReceiverBridge::status_changed, this, &VorantisApp::on_status);
    connect(bridge, &ReceiverBridge::heartbeat_arrived, this, &VorantisApp::on_heartbeat);
    connect(bridge, &ReceiverBridge::server_date_seen, this, &VorantisApp::on_server_date);
    connect(bridge, &ReceiverBridge::retry_scheduled, this, &VorantisApp::on_retry_scheduled);
    return bridge;
}

void VorantisApp::start() {
    tray_->show();
    tray_->set_state(QStringLiteral("reconnecting"), QString::fromUtf8(CONNECTING_TEXT));
    set_window_status(QStringLiteral("reconnecting"), QString::fromUtf8(CONNECTING_TEXT));
    if (detect_server_reset()) {
        delete bridge_;  // never started
        bridge_ = make_bridge(cursor_.load());
        refresh_list();
    }
    // Nothing to connect with: the user is asked for a token instead of being refused with none.
    const bool no_token = settings_.token.empty() && !store_->token_read_failed();
    if (no_token) {
        awaiting_token_ = true;
        tray_->set_state(QStringLiteral("offline"), QString::fromUtf8(NO_TOKEN_DETAIL));
        set_window_status(QStringLiteral("offline"), QString::fromUtf8(NO_TOKEN_STATUS));
        offer_token_entry(QString::fromUtf8(ENTER_TOKEN_TEXT));
    } else {
        start_streaming();
    }
    link_watch_->start();
    open_window();
    print_line("VORANTIS 已启动 · 主题 " + theme_->label + " · 服务器 " +
               printable(bounded(settings_.server_url, 200)));
    if (const auto warning = plain_http_warning(settings_.server_url)) {
        // Once on the console; the status line carries a short reminder for the whole run.
        print_line(*warning);
        plain_http_note_ = " · 未加密连接";
        set_window_status(status_state_, status_text_);
    }
    print_line(Tray::available() ? "窗口已打开；关闭窗口只会收回托盘，退出请用托盘右键菜单。"
                                 : "没有可用的系统托盘：关闭窗口会将其最小化，按 Ctrl+Q 退出。");
    if (no_token) {
        print_line("尚未填写访问令牌：请在“欢迎使用 VORANTIS”窗口或“设置”里填写服务地址和访问令牌。");
        open_connection_dialog(true);
    }
    if (!env_.token_overridden && store_->token_read_failed()) token_retry_timer_->start(token_retry_ms_);
}

void VorantisApp::quit() {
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

void VorantisApp::persist_seq() {
    const std::int64_t cursor = cursor_.load();
    settings_.last_seq = cursor;
    // The program must still end when a write fails.
    guarded("保存设置", [&] { store_->save(settings_); });
    guarded("保存进度", [&] { cache_->raise_cursor(cursor); });
}

void VorantisApp::on_window_close() {
    guarded("关闭窗口", [&] {
        if (Tray::available()) {
            window_->hide();
            // Once the hide has gone through, and unless the window is back by then, what only the
            // shown window needed is given back; the window's rebuild or a quit cancels it.
            QTimer::singleShot(IDLE_RELEASE_DELAY_MS, window_, [this] {
                guarded("收回内存", [&] {
                    if (window_->isVisible()) return;
                    release_window_image(window_);
                    release_idle_memory();
                });
            });
        } else {
            window_->showMinimized();  // a hidden window could never come back without a tray
        }
    });
}

bool VorantisApp::persist_received(const Json& event) {
    return persist_batch({event}).front();
}

std::vector<bool> VorantisApp::persist_batch(std::vector<Json>& events) {
    std::vector<PersistOutcome> outcomes = persist_events(*cache_, events, cursor_.load(), env_.time.local());
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (!outcomes[i].notice.empty()) print_line(outcomes[i].notice);
        if (outcomes[i].bounded) events[i] = std::move(*outcomes[i].bounded);
    }
    // Raised here, on the receiver thread, and nowhere else while the stream runs: a reset
    // between two connections sets it to 0, and no event of the old data set still waiting
    // on the UI thread can raise it again.
    std::vector<bool> is_new(outcomes.size());
    std::int64_t last = 0;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        is_new[i] = outcomes[i].stored_new;
        last = std::max(last, outcomes[i].cursor);
    }
    std::int64_t current = cursor_.load();
    while (last > current && !cursor_.compare_exchange_weak(current, last)) {
    }
    return is_new;
}

void VorantisApp::on_signals(const StoredSignalsPtr& read) {
    if (!read) return;
    window_->pace_paint();
    for (std::size_t i = 0; i < read->events.size(); ++i) on_signal(read->events[i], read->is_new[i]);
}

void VorantisApp::on_signal(const Json& event, bool is_new) {
    guarded("处理信号", [&] {
        if (!is_retained_signal(event, env_.time.local())) return;
        // Only an event the cache took in changes what a rebuild from the cache would list.
        // A listing that fails costs the card nothing; the lists are read whole again.
        if (is_new && !guarded("列出信号", [&] { list_signal(event); })) {
            listed_date_.clear();
            refresh_list();
        }
        // The same event again (under another seq) was announced or counted when it first came.
        if (is_new) dispatch_alert(event);
    });
}

void VorantisApp::set_window_status(const QString& state, const QString& text) {
    status_state_ = state;
    status_text_ = text;
    window_->set_status(state, text, QString::fromStdString(plain_http_note_));
    track_outage(state);
}

void VorantisApp::on_status(const QString& state, const QString& detail) {
    retry_due_.reset();  // a new attempt has ended; its pause, if any, is announced next
    guarded("更新连接状态", [&] {
        const std::string s = state.toStdString();
        const std::string d = detail.toStdString();
        set_window_status(QString::fromUtf8(display_state_name(display_state(s)).data()),
                          QString::fromStdString(window_status_text(s, d)));
        tray_->set_state(state, QString::fromStdString(tray_detail(d)));
        // A token given on the command line cannot be changed here.
        offer_token_entry(s == "unauthorized" && !env_.token_overridden
                              ? QString::fromUtf8(REENTER_TOKEN_TEXT)
                              : QString());
        // A token the keychain could not give at start may be there by now. Every attempt
        // of the stream ends so; the keychain is asked at most once per first pause.
        if (s == "unauthorized" &&
            (!last_token_retry_.isValid() || last_token_retry_.elapsed() >= TOKEN_RETRY_FIRST_MS))
            retry_token();
    });
}

void VorantisApp::on_heartbeat(const Json& heartbeat) {
    guarded("更新连接状态", [&] {
        const std::string ts = read_text(heartbeat, "ts");
        const std::string clock = heartbeat_clock(ts);
        set_window_status(QStringLiteral("connected"), QString::fromStdString("已连接 · 最后心跳 " + clock));
        tray_->set_state(QStringLiteral("connected"), QString::fromStdString("最后心跳 " + clock));
        if (const auto at = parse_occurred_at(ts)) note_service_time(at->instant);
    });
}

void VorantisApp::retry_token() {
    guarded("读取访问令牌", [&] {
        if (env_.token_overridden || !store_->token_read_failed()) return;
        last_token_retry_.start();
        const std::optional<std::string> found = store_->retry_token_read();
        if (!found) {
            // A locked keyring may prompt at every try: ask less and less often.
            token_retry_ms_ = std::min(token_retry_ms_ * 2, TOKEN_RETRY_LONGEST_MS);
            token_retry_timer_->start(token_retry_ms_);
            return;
        }
        token_retry_timer_->stop();
        if (found->empty() || *found == settings_.token) return;
        settings_.token = *found;
        bridge_->set_token(*found);
        candidates_->set_token(*found);
        start_streaming();
        print_line("已从系统钥匙串读到访问令牌，正在重新连接。");
    });
}

void VorantisApp::reconnect_now(const QString& reason) {
    guarded("重新连接", [&] {
        if (quitting_) return;
        print_line(reason.toStdString());
        retry_due_.reset();    // trying now
        bridge_->reconnect();  // from the cursor, nothing lost; the back-off starts again
        candidates_->resend();  // polls now; the lists are read again (a sleep may have crossed midnight)
    });
    if (down_since_) check_outage();  // the card says at once that an attempt is under way
}

void VorantisApp::on_candidate_snapshot(const Json& snapshot) {
    guarded("保存候选", [&] {
        cache_->replace_candidates(snapshot);
        refresh_list();
    });
}

std::vector<std::string> VorantisApp::available_dates() const {
    std::vector<std::string> dates = cache_->trade_dates();
    const std::string today = env_.time.today();
    if (std::find(dates.begin(), dates.end(), today) == dates.end()) {
        dates.push_back(today);
        std::sort(dates.begin(), dates.end(), std::greater<>());
    }
    return dates;
}

void VorantisApp::list_signal(const Json& event) {
    const std::string today = env_.time.today();
    const std::string viewing = viewing_date_.empty() ? today : viewing_date_;
    // A withdrawal marks the card of what it withdraws at once, and its row wherever and whenever
    // that is listed; a day read from the cache brings its marks along.
    const std::string withdrawn = withdrawn_target(event);
    if (!withdrawn.empty()) toasts_->mark_withdrawn(withdrawn);
    // A read on its way may have begun before this event was stored: it is placed once the
    // read's lists are on screen, where a row it brought already is not listed again.
    if (refresh_pending_ && !placing_held_) {
        held_events_.push_back(event);
        return;
    }
    if (!withdrawn.empty() && viewing == listed_date_) window_->mark_withdrawn(withdrawn);
    // A day that is no longer the one to show (midnight passed) is read anew.
    if (viewing != listed_date_) {
        refresh_list();
        return;
    }
    // The row exactly as the cache gives it back.
    const auto seq = read_int(event, "seq");
    if (!seq) return;
    std::vector<Json> row{SignalCache::to_dict(
        *seq, read_text(event, "event_id"), read_text(event, "event_type"), read_text(event, "trade_date"),
        read_text(event, "occurred_at"), read_text(event, "code"), read_text(event, "name"),
        read_text(event, "strategy"), read_text(event, "revokes"), SignalCache::extra_text(event))};
    const std::string code = read_text(row[0], "code");
    const bool nameless = read_text(row[0], "name").empty();

    // Whatever its day or strategy, a named event may be the name listed rows of its code
    // were stored without: they show the one the cache gives the code now.
    if (const auto it = nameless_rows_.find(code); !nameless && it != nameless_rows_.end()) {
        std::vector<Json> probe{Json{{"code", code}, {"name", ""}}};
        cache_->fill_missing_names(probe);
        window_->set_names(it->second, read_text(probe[0], "name"));
    }

    const std::string date = read_text(row[0], "trade_date");
    if (date != viewing) {
        // Another day's event changes this view only through the date arrows, and today is
        // always offered.
        if (date != today) refresh_list();
        return;
    }
    if (!settings_.strategy_enabled(read_text(row[0], "strategy"))) return;
    if (nameless) cache_->fill_missing_names(row);
    if (!window_->add_signal(std::move(row[0]))) return;  // listed by a rebuild already
    if (nameless) nameless_rows_[code].push_back(*seq);
}

void VorantisApp::refresh_list() {
    // One thread for the client's life: the cache keeps a connection per thread.
    if (!loader_thread_.joinable()) loader_thread_ = std::thread(run_loader, this, loader_, cache_);
    const std::string today = env_.time.today();
    LoadRequest request{++load_generation_, viewing_date_.empty() ? today : viewing_date_, today, settings_};
    refresh_pending_ = true;
    listed_date_.clear();  // until the lists hold the day: a failed read is read again at the next event
    {
        std::lock_guard lock(loader_->mutex);
        loader_->request = std::move(request);  // an older one not yet taken is never read
    }
    loader_->wake.notify_one();
}

void VorantisApp::run_loader(VorantisApp* app, std::shared_ptr<Loader> loader,
                             std::shared_ptr<SignalCache> cache) {
    name_this_thread("vorantis-loader");
    for (;;) {
        LoadRequest request;
        {
            std::unique_lock lock(loader->mutex);
            loader->wake.wait(lock, [&] { return loader->stop || loader->request; });
            if (loader->stop) return;
            request = std::move(*loader->request);
            loader->request.reset();
        }
        auto load = std::make_shared<DayLoad>();
        try {
            *load = read_day(*cache, request);
        } catch (...) {
            load->error = std::current_exception();
        }
        load->generation = request.generation;
        // The destructor joins this thread before the object goes.
        QMetaObject::invokeMethod(
            app, [app, load] { app->on_day_loaded(load); }, Qt::QueuedConnection);
    }
}

VorantisApp::DayLoad VorantisApp::read_day(const SignalCache& cache, const LoadRequest& request) {
    DayLoad load;
    load.date = request.date;
    load.today = request.today;
    // Each row becomes the lists' compact record as it is read; rows stored without a name wait
    // (in their places) for the names the cache gives their codes.
    std::vector<Json> nameless;
    std::vector<std::size_t> nameless_at;
    cache.for_each_stored_by_date(request.date, [&](const StoredRow& stored) {
        auto record = std::make_shared<const ListedEvent>(stored);
        if (!request.settings.strategy_enabled(std::string(record->field(ListedEvent::Field::strategy))))
            return;
        if (!record->field(ListedEvent::Field::name).empty()) {
            load.shown.push_back(std::move(record));
            return;
        }
        load.nameless_rows[std::string(record->field(ListedEvent::Field::code))].push_back(record->seq());
        nameless_at.push_back(load.shown.size());
        load.shown.emplace_back();
        nameless.push_back(record->event());
    });
    cache.fill_missing_names(nameless);
    for (std::size_t i = 0; i < nameless.size(); ++i)
        load.shown[nameless_at[i]] = std::make_shared<const ListedEvent>(nameless[i]);
    load.withdrawn = cache.withdrawn_ids(request.date);

    load.candidates = cache.candidate_snapshot();
    Json items = Json::array();
    for (auto& item : load.candidates["items"])
        if (request.settings.strategy_enabled(read_text(item, "strategy"))) items.push_back(std::move(item));
    load.candidates["items"] = std::move(items);

    load.dates = cache.trade_dates();
    if (std::find(load.dates.begin(), load.dates.end(), request.today) == load.dates.end()) {
        load.dates.push_back(request.today);
        std::sort(load.dates.begin(), load.dates.end(), std::greater<>());
    }
    return load;
}

void VorantisApp::on_day_loaded(const std::shared_ptr<DayLoad>& load) {
    if (load->generation != load_generation_) return;  // a newer request is read after it
    // A failed read leaves the window as it was; the next request reads again.
    guarded("刷新列表", [&] {
        if (load->error) std::rethrow_exception(load->error);
        window_->set_withdrawn(load->withdrawn);
        const auto rows = static_cast<int>(load->shown.size());
        window_->set_records(std::move(load->shown));
        trace_list_set(window_, rows);
        nameless_rows_ = std::move(load->nameless_rows);
        listed_date_ = load->date;
        window_->set_candidates(load->candidates);
        const auto it = std::find(load->dates.begin(), load->dates.end(), load->date);
        const std::size_t index =
            it == load->dates.end() ? 0 : static_cast<std::size_t>(it - load->dates.begin());
        window_->set_date(load->date, load->date == load->today, index + 1 < load->dates.size(), index > 0);
    });
    refresh_pending_ = false;
    // Every held event was stored before any request made from here on, so a read asked for
    // while placing them holds them all: they are placed now, never held again.
    std::vector<Json> held = std::move(held_events_);
    held_events_.clear();
    placing_held_ = true;
    for (const Json& event : held) {
        if (!guarded("列出信号", [&] { list_signal(event); })) {
            listed_date_.clear();
            refresh_list();
        }
    }
    placing_held_ = false;
    select_pending();
}

void VorantisApp::step_date(int direction) {
    guarded("切换日期", [&] {
        const auto dates = available_dates();
        const std::string today = env_.time.today();
        const std::string viewing = viewing_date_.empty() ? today : viewing_date_;
        const auto it = std::find(dates.begin(), dates.end(), viewing);
        const long index = it == dates.end() ? 0 : static_cast<long>(it - dates.begin());
        const long target = direction < 0 ? index + 1 : index - 1;
        if (target < 0 || target >= static_cast<long>(dates.size())) return;
        const std::string& date = dates[static_cast<std::size_t>(target)];
        viewing_date_ = date == today ? std::string() : date;
        refresh_list();
    });
}

void VorantisApp::show_today() {
    guarded("回到今日", [&] {
        if (viewing_date_.empty()) return;
        viewing_date_.clear();
        refresh_list();
    });
}

void VorantisApp::open_window() {
    guarded("打开窗口", [&] {
        SignalWindow* w = window_;
        w->show();
        w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        // Raising alone often leaves the window behind the console that started the program:
        // top-most for a moment, then back.
        const Qt::WindowFlags flags = w->windowFlags();
        w->setWindowFlags(flags | Qt::WindowStaysOnTopHint);
        w->show();
        w->setWindowFlags(flags);
        w->show();
        w->raise();
        w->activateWindow();
    });
}

void VorantisApp::schedule_history_cleanup() {
    cleanup_timer_->start(static_cast<int>(milliseconds_until_cleanup(env_.time.local())));
}

void VorantisApp::cleanup_expired_history() {
    guarded("清理历史", [&] {
        cache_->purge_expired(env_.time.local());
        viewing_date_.clear();
        backfill_count_ = 0;
        backfill_timer_->stop();
        toasts_->clear_all();
        // The connection is no card of the day: still down, its card comes back at once.
        outage_card_shown_ = false;
        refresh_list();
    });
    check_outage();
    schedule_history_cleanup();
}

// --- alerts ------------------------------------------------------------------------------

void VorantisApp::dispatch_alert(const Json& event) {
    switch (alert_kind(settings_, event, freshness_now())) {
        case AlertKind::None:
            return;
        case AlertKind::Card: {
            // The card shows the name the cache knows; the received object stays as it came.
            // A lookup that fails costs the name, never the card.
            std::vector<Json> copy{event};
            if (read_text(copy[0], "name").empty())
                guarded("查找股票名称", [&] { cache_->fill_missing_names(copy); });
            toasts_->show(copy[0]);
            play_alert_sound(read_text(event, "event_type"));
            return;
        }
        case AlertKind::Late:
            if (backfill_count_ == 0)
                first_late_ = LateEvent{read_int(event, "seq"), read_text(event, "trade_date")};
            ++backfill_count_;
            backfill_timer_->start(BACKFILL_DEBOUNCE_MS);  // restarts: 1200 ms after the last of a burst
            return;
    }
}

void VorantisApp::announce_backfill() {
    const int count = backfill_count_;
    backfill_count_ = 0;
    if (count <= 0) return;
    // On the market's clock like every other card, whatever zone the machine is in; no sound.
    guarded("显示补收提示", [&] { toasts_->show(backfill_card(count)); });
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
    const auto change = apply_data_set_check(health);
    if (!change) return false;
    // The settings' copy of the cursor follows; a save that fails leaves a copy that the next
    // start does not trust (the cache recorded the cursor given up).
    settings_.last_seq = change->cursor;
    guarded("保存设置", [&] { store_->save(settings_); });
    return true;
}

std::optional<VorantisApp::DataSetChange> VorantisApp::apply_data_set_check(const Json& health) {
    const std::int64_t cursor = cursor_.load();
    const auto decision = decide_reset(health, cache_->get_meta(INSTANCE_KEY), cursor);
    if (!decision) return std::nullopt;
    if (decision->lower_to) {
        const auto lowered = cache_->lower_cursor(*decision->lower_to, cursor);
        cursor_ = lowered.cursor;
        print_line(lowered_cursor_notice(cursor, *decision->lower_to, lowered.dropped, lowered.cursor));
        return DataSetChange{lowered.cursor, false};
    }
    if (!decision->reset) {
        if (!decision->record_identity.empty()) cache_->set_meta(INSTANCE_KEY, decision->record_identity);
        return std::nullopt;
    }
    print_line(reset_notice(decision->reason));
    // Events, candidates, the new identity and cursor 0 in one transaction: the next check
    // finds this data set recorded, and a reset cut short is done again at the next check.
    cache_->reset_data_set(decision->record_identity, cursor);
    cursor_ = 0;
    return DataSetChange{0, true};
}

std::optional<std::int64_t> VorantisApp::check_data_set(const std::string& server_url) {
    // Receiver thread, between two connections: a client started at log-on runs all day, and
    // the service's data set may be rebuilt meanwhile (or a wrong seq may have been accepted).
    Json health;
    try {
        HttpClient client;
        health = fetch_health(server_url, client);
    } catch (...) {
        return std::nullopt;  // unavailable: go on as before
    }
    const auto change = apply_data_set_check(health);
    if (!change) return std::nullopt;
    // The cards, the lists and the settings file are the UI thread's; events of the new data set
    // are queued behind this signal, so the cards are closed before any of them is counted.
    emit data_set_replaced(change->emptied);
    return change->cursor;
}

void VorantisApp::on_data_set_replaced(bool emptied) {
    guarded("重新同步", [&] {
        if (emptied) {
            toasts_->clear_all();
            backfill_count_ = 0;
            backfill_timer_->stop();
            candidates_->resend();  // the emptied candidate tables are filled again
        }
        // Events held for a read on its way may be gone from the cache: never placed.
        held_events_.clear();
        refresh_list();
        settings_.last_seq = cursor_.load();
        store_->save(settings_);
    });
}

}  // namespace vorantis
