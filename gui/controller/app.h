#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/json.h"
#include "controller/json_metatype.h"
#include "service/server_clock.h"
#include "state/listed_event.h"
#include "state/quiet.h"
#include "state/settings.h"
#include "state/store.h"
#include "visual/theme.h"

class QApplication;
class QMessageBox;
class QTimer;

namespace vorantis {

class CandidateBridge;
class ConnectionDialog;
class ConnectionSection;
class ConnectionTester;
class LinkWatch;
class ReceiverBridge;
class SettingsWindow;
class SignalWindow;
class SoundPlayer;
class ToastManager;
class Tray;

inline constexpr const char* LAST_SEQ_KEY = META_LAST_SEQ;
inline constexpr const char* INSTANCE_KEY = META_SERVER_INSTANCE_ID;
inline constexpr int BACKFILL_DEBOUNCE_MS = 1200;
// After the main window went into the tray: a wait for the hide to be done before memory only
// the shown window used is given back.
inline constexpr int IDLE_RELEASE_DELAY_MS = 2000;
inline constexpr const char* CONNECTING_TEXT = "正在连接…";
// No token given and none stored: nothing is connected until one is.
inline constexpr const char* NO_TOKEN_DETAIL = "尚未填写访问令牌";
inline constexpr const char* NO_TOKEN_STATUS = "未连接 · 尚未填写访问令牌，请在“设置”里填写";
inline constexpr const char* ENTER_TOKEN_TEXT = "填写访问令牌…";
inline constexpr const char* REENTER_TOKEN_TEXT = "重新输入访问令牌…";
// A token that could not be read from the keychain is asked for again, first after this long,
// then at twice the previous pause up to the longest: a locked keyring may prompt every time.
inline constexpr int TOKEN_RETRY_FIRST_MS = 30'000;
inline constexpr int TOKEN_RETRY_LONGEST_MS = 600'000;

// What a run may be given instead of the user's own data and the machine's clock.
struct AppEnvironment {
    std::shared_ptr<SettingsStore> settings_store;  // default: the user's folder and keychain
    // The start-up's settings, command-line overrides applied; default: loaded from the store.
    // They are used as given even when saving them failed.
    std::optional<Settings> settings;
    // The token came from the command line or the environment: used for the whole run,
    // whatever the keychain holds or answers.
    bool token_overridden = false;
    // The same for the service address.
    bool server_overridden = false;
    std::shared_ptr<SignalCache> cache;  // default: the cache beside the settings
    TimeSource time;
    std::filesystem::path sound_dir;  // default: "assets" beside the program
    QString program_dir;              // where the user guide is looked for; default: the program's folder
};

// Owns and wires the running client: settings, cache, main window, cards, sounds, tray and
// the two background bridges. Every event is stored on the receiver thread before the UI
// thread hears of it; here it is listed and, when it is wanted and fresh, announced.
class VorantisApp : public QObject {
    Q_OBJECT

public:
    // Builds and wires everything and asks for the cached day; shows nothing and starts no
    // thread but the day's loader. Throws when the cache cannot be opened or its stored cursor
    // is damaged.
    explicit VorantisApp(QApplication& app, AppEnvironment environment = {});
    // Waits for the loader to finish the read it is in. The running client never gets here.
    ~VorantisApp() override;

    void start();
    void quit();
    void open_window();
    // A click on a card's body: the window raised on the card's event, its row selected in
    // the live list (the first late event of a summary card); a card without an event (a test
    // sample, the connection card) raises the window alone. Another day than the one viewed is
    // read first, and the row selected once it is on screen.
    void open_card(const Json& card);
    // The settings window, replacing an open one; `in_place`: where the open one is (a theme swap).
    void open_settings(bool in_place = false);
    // The user guide in the browser; a message says where it was looked for when it is missing.
    void open_guide();
    // That message while it is shown, else null.
    QMessageBox* guide_message() const;
    // The settings window's `changed`: take, save and apply the whole record.
    void apply_settings(const Settings& settings);
    // A real card and sound for a sample event; nothing is stored, listed or counted.
    void fire_test_alert(const std::string& event_type);
    // No alert sounds until the choice's end (cards still come); kept in the cache's meta so
    // that a restart does not end it. A choice not offered now changes nothing.
    void mute(MuteChoice choice);
    void unmute();
    // The end of the mute in force, if any.
    std::optional<Instant> muted_until() const { return muted_until_; }

    // The receiver thread's persist step (public for the bridge's callback and for tests):
    // stores the event, writes and raises the cursor, and says whether the event is new.
    bool persist_received(const Json& event);
    // The same for the events of one read of the stream, in one transaction. An event whose
    // texts had to be cut to be stored becomes the stored form; what was cut is said on the console.
    std::vector<bool> persist_batch(std::vector<Json>& events);
    std::vector<bool> persist_batch(const std::vector<Json>& events) {
        std::vector<Json> copy = events;
        return persist_batch(copy);
    }
    // The receiver thread's check between two connections: when the service's data set was
    // replaced, empties the cache and returns the cursor to go on from (0); when the cursor is
    // above the service's highest seq, drops the events above it and returns that seq.
    std::optional<std::int64_t> check_data_set(const std::string& server_url);

    // For tests and the start-up sequence.
    std::int64_t cursor() const { return cursor_.load(); }
    const Settings& settings() const { return settings_; }
    SignalWindow* window() const { return window_; }
    ToastManager* toasts() const { return toasts_.get(); }
    Tray* tray() const { return tray_; }
    SettingsWindow* settings_window() const { return settings_window_; }
    // The small window for address and token (first start without a token, a refused token).
    ConnectionDialog* connection_dialog() const;
    // No token is known: nothing is connected until one is given.
    bool awaiting_token() const { return awaiting_token_; }
    SoundPlayer* sound() const { return sound_.get(); }
    SignalCache& cache() const { return *cache_; }
    ReceiverBridge* bridge() const { return bridge_; }
    LinkWatch* link_watch() const { return link_watch_; }
    int backfill_count() const { return backfill_count_; }
    const std::string& viewing_date() const { return viewing_date_; }
    std::vector<std::string> available_dates() const;
    // The newest request's read of the day has not come back yet; once it has, its lists are
    // on screen (or, when it failed, the window is as it was).
    bool refresh_pending() const { return refresh_pending_; }

    // The window's status as last shown (display state, text): a new window starts with it.
    const QString& status_state() const { return status_state_; }
    const QString& status_text() const { return status_text_; }
    // Since when the stream has been down (display state not "connected"): from start-up when
    // it never connected; nothing while connected and before start.
    std::optional<Instant> down_since() const { return down_since_; }
    // Milliseconds until the outage card is looked at again; -1 when nothing is pending.
    int outage_check_ms() const;
    // The offset between the service's clock and the machine's, from heartbeats and Date headers.
    const ServerClock& server_clock() const { return server_clock_; }
    // The "now" freshness is judged at: the machine's instant, moved to the service's clock
    // while the machine's is off.
    Instant freshness_now() const;
    // When the receiver tries again, on this controller's clock; nothing while an attempt is
    // under way or the stream is connected.
    std::optional<Instant> retry_due() const { return retry_due_; }

public slots:
    // `is_new`: the cache did not hold the event before; only a new event is announced.
    void on_signal(const vorantis::Json& event, bool is_new = true);
    // The events of one read of the stream, each as on_signal takes it.
    void on_signals(const vorantis::StoredSignalsPtr& read);
    void on_status(const QString& state, const QString& detail);
    void on_heartbeat(const vorantis::Json& heartbeat);
    // The Date header of a stream's answer: one reading of the service's clock.
    void on_server_date(const QString& date);
    void on_candidate_snapshot(const vorantis::Json& snapshot);
    void step_date(int direction);
    // Back to today's events from another day.
    void show_today();
    void cleanup_expired_history();
    void announce_backfill();
    // The outage timer: a minute without a connection shows the quiet outage card, whose
    // minutes then follow the clock.
    void check_outage();
    // Ends a mute whose time has come, and tells the tray what the mute is now.
    void refresh_mute();
    // The keychain is asked again for a token it could not give at start.
    void retry_token();
    // The address-and-token window, replacing an open one.
    void open_connection_dialog(bool first_run);
    // Tests an address and a token off the UI thread; the findings go to `section`.
    void test_connection(ConnectionSection* section, const QString& server_url, const QString& token);
    // The open connections are most likely dead (the machine woke, the network came back or
    // changed): the stream and the candidate poll are reopened at once; `reason` goes to the console.
    void reconnect_now(const QString& reason);
    // The receiver pauses before its next attempt, due in `delay_ms`.
    void on_retry_scheduled(qint64 delay_ms);

signals:
    // Emitted on the receiver thread after it emptied the cache for a replaced data set
    // (`emptied`) or lowered a cursor that was above the service's highest seq.
    void data_set_replaced(bool emptied);

private:
    SignalWindow* make_window(const std::string& theme_key);
    void swap_theme(const std::string& theme_key);
    std::vector<std::string> strategies_to_offer() const;
    ReceiverBridge* make_bridge(std::int64_t cursor);
    void on_window_close();
    // app_connection.cpp: the stream and the candidate poll begin (once).
    void start_streaming();
    // A new address or token, saved already: the stream is reopened with it from the cursor.
    void apply_connection(bool server_changed, bool token_changed);
    // Offers the token entry in the window and the tray (empty text: none).
    void offer_token_entry(const QString& text);
    // Asks the loader thread to read the viewed date; its lists replace the window's when the
    // read of the newest request comes back; however many came meanwhile, only the newest is
    // read. Returns at once.
    void refresh_list();
    // Lists one event the cache has just taken in, as a rebuild from the cache would list it;
    // asks for a rebuild where one event cannot say what changes. While a load is on its way
    // the event is held and placed after the swap.
    void list_signal(const Json& event);
    // What the loader reads for one request, or how the read failed.
    struct DayLoad {
        std::uint64_t generation = 0;
        std::string date;
        std::string today;
        // The lists' records, made on the loader thread.
        std::vector<std::shared_ptr<const ListedEvent>> shown;
        std::map<std::string, std::vector<std::int64_t>> nameless_rows;
        std::vector<std::string> withdrawn;  // event_ids of the day a stored event withdraws
        Json candidates;
        std::vector<std::string> dates;
        std::exception_ptr error;
    };
    struct LoadRequest {
        std::uint64_t generation = 0;
        std::string date;
        std::string today;
        Settings settings;
    };
    // Shared with the loader thread.
    struct Loader {
        std::mutex mutex;
        std::condition_variable wake;
        std::optional<LoadRequest> request;  // the newest one not yet taken
        bool stop = false;
    };
    // The loader thread's body: the day of each request, read with the thread's own connection.
    static void run_loader(VorantisApp* app, std::shared_ptr<Loader> loader,
                           std::shared_ptr<SignalCache> cache);
    static DayLoad read_day(const SignalCache& cache, const LoadRequest& request);
    // UI thread: swaps in the newest request's day, then places the events held meanwhile.
    void on_day_loaded(const std::shared_ptr<DayLoad>& load);
    void dispatch_alert(const Json& event);
    // The summary card of `count` late events, naming the first of them for a click.
    Json backfill_card(int count) const;
    // The row a card asked for, once the lists hold its day.
    void select_pending();
    // The alert sound of a fresh event: none while muted, each kind once a second at most.
    void play_alert_sound(const std::string& event_type);
    // The mute kept in the cache at start, when it has not ended yet.
    void restore_mute();
    void schedule_history_cleanup();
    void persist_seq();
    bool detect_server_reset();
    // The decision for a health record, carried out on the cache and the in-memory cursor with
    // its console notice; the cursor to go on from when it changed.
    struct DataSetChange {
        std::int64_t cursor = 0;  // to go on from
        bool emptied = false;     // a reset (else a lowered cursor)
    };
    std::optional<DataSetChange> apply_data_set_check(const Json& health);
    void on_data_set_replaced(bool emptied);
    void set_window_status(const QString& state, const QString& text);
    // Every display state passes here: the outage begins when "connected" is left and ends,
    // closing its card, when it is reached.
    void track_outage(const QString& display_state);
    // One reading of the service's clock against the machine's; a new verdict is said on the
    // console once, and the status tooltip follows the estimate.
    void note_service_time(Instant service_time);

    QApplication& app_;
    AppEnvironment env_;
    std::shared_ptr<SettingsStore> store_;
    Settings settings_;
    std::shared_ptr<SignalCache> cache_;
    std::atomic<std::int64_t> cursor_{0};
    const Theme* theme_ = nullptr;
    SignalWindow* window_ = nullptr;
    std::unique_ptr<ToastManager> toasts_;
    std::unique_ptr<SoundPlayer> sound_;
    Tray* tray_ = nullptr;
    SettingsWindow* settings_window_ = nullptr;
    QPointer<QMessageBox> guide_message_;
    std::string viewing_date_;
    int backfill_count_ = 0;
    struct LateEvent {
        std::optional<std::int64_t> seq;
        std::string trade_date;
    };
    LateEvent first_late_;  // of the late events counted since the count was last 0
    struct Selection {
        std::string trade_date;
        std::int64_t seq = 0;
    };
    std::optional<Selection> pending_selection_;
    QTimer* backfill_timer_ = nullptr;
    QTimer* cleanup_timer_ = nullptr;
    ReceiverBridge* bridge_ = nullptr;
    CandidateBridge* candidates_ = nullptr;
    LinkWatch* link_watch_ = nullptr;
    bool refresh_pending_ = false;
    std::string listed_date_;  // the date whose events the lists hold
    std::shared_ptr<Loader> loader_ = std::make_shared<Loader>();
    std::thread loader_thread_;          // started by the first request
    std::uint64_t load_generation_ = 0;  // of the newest request
    // Live events that came while a load was on its way: the read may or may not hold them.
    std::vector<Json> held_events_;
    bool placing_held_ = false;
    // Seqs of listed rows stored without a name, by code: a later named event of the code
    // names them.
    std::map<std::string, std::vector<std::int64_t>> nameless_rows_;
    bool quitting_ = false;
    QString status_state_ = QStringLiteral("reconnecting");
    QString status_text_;
    std::string plain_http_note_;  // appended to the status while the token goes in clear
    QTimer* token_retry_timer_ = nullptr;
    int token_retry_ms_ = TOKEN_RETRY_FIRST_MS;
    QElapsedTimer last_token_retry_;  // invalid before the first
    std::optional<Instant> down_since_;
    bool outage_card_shown_ = false;  // for this outage: a card the user closed stays closed
    QTimer* outage_timer_ = nullptr;
    std::optional<Instant> retry_due_;  // the receiver's next attempt, while it pauses
    std::optional<Instant> muted_until_;
    QTimer* mute_timer_ = nullptr;
    SoundThrottle sound_throttle_;
    ServerClock server_clock_;
    QString clock_note_;  // the status tooltip's line on the clocks; empty while they agree
    bool streaming_ = false;
    bool awaiting_token_ = false;
    QString token_offer_;
    ConnectionTester* tester_ = nullptr;
    QPointer<ConnectionSection> testing_section_;
    QPointer<ConnectionDialog> connection_dialog_;
};

}  // namespace vorantis
