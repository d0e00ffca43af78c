// vorantis-snapshots [--] FOLDER
// Renders the GUI's windows in every theme to PNG files in FOLDER, on the offscreen
// platform, so that looks can be checked without a desktop.
#include <CLI/CLI.hpp>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dev_service.h"
#include "startup/application.h"
#include "state/strategy_groups.h"
#include "visual/conditions.h"
#include "visual/stacking.h"
#include "visual/theme.h"
#include "widgets/connection_section.h"
#include "widgets/icons.h"
#include "widgets/outage_card.h"
#include "widgets/qt_text.h"
#include "widgets/settings_window.h"
#include "widgets/toast.h"
#include "widgets/window.h"

namespace {

using vorantis::Json;
using vorantis::read_text;
using vorantis::qs;
using vorantis::SignalWindow;

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 760;
// The day the service loads and the header shows, and also the prefix of the event ids that
// card_samples looks up, such as "20260904-0001".
const std::string DEMO_DATE = "20260904";
constexpr std::size_t LONG_DAY = 10000;

// One copy of the day, filled once in main and passed to the picture functions by const reference,
// so changes made for one picture cannot leak into the next.
struct DemoDay {
    std::vector<Json> events;
    Json candidates;
};

// The development service's demo day, read from a real instance of it.
DemoDay demo_day() {
    // The service exists only during this call, so its events and candidates are stored in the
    // returned value.
    vorantis::dev::DevService service;
    service.load_demo_day(DEMO_DATE);
    DemoDay day;
    for (const auto& e : service.events()) day.events.push_back(e);
    day.candidates = service.candidates();
    return day;
}

// Names and writes the pictures. A failed write is remembered in ok_, which is never set back to
// true, so the run carries on with the other pictures and main can still report the failure at the
// end.
class Writer {
public:
    explicit Writer(QString folder) : folder_(std::move(folder)) {}
    // The name becomes the file name, so callers start it with the theme key to keep the themes
    // from overwriting each other. They ignore the result and rely on ok().
    bool save(const QPixmap& picture, const std::string& name) {
        const QString path = folder_ + QLatin1Char('/') + qs(name) + QStringLiteral(".png");
        if (!picture.save(path, "PNG")) {
            std::fprintf(stderr, "无法写入 %s\n", path.toLocal8Bit().constData());
            ok_ = false;
            return false;
        }
        std::printf("%s\n", path.toLocal8Bit().constData());
        return true;
    }
    bool ok() const { return ok_; }

private:
    QString folder_;
    bool ok_ = true;
};

std::vector<std::string> withdrawn_ids(const std::vector<Json>& events) {
    std::vector<std::string> out;
    for (const auto& e : events)
        if (std::string target = vorantis::withdrawn_target(e); !target.empty()) out.push_back(std::move(target));
    return out;
}

std::unique_ptr<SignalWindow> main_window(const std::string& theme) {
    auto window = std::make_unique<SignalWindow>(theme);
    window->show();
    // After the show, which fits the window to the (small) offscreen screen.
    window->resize(WIDTH, HEIGHT);
    return window;
}

// Runs the pending events before drawing the widget into a pixmap, because a change to a widget
// often only posts a layout or repaint request. Called after every change that a window picture
// must show.
QPixmap settle_and_grab(QWidget& widget) {
    // Layout requests travel one level per pass.
    for (int i = 0; i < 5; ++i) {
        // main never enters app.exec(), and processEvents() on its own leaves deleteLater()
        // requests waiting, so they are delivered by hand here. Otherwise widgets due for deletion
        // could still be in the picture.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    return widget.grab();
}

void main_window_pictures(Writer& out, const std::string& theme, const DemoDay& day) {
    auto window = main_window(theme);
    window->set_status(QStringLiteral("connected"), QStringLiteral("已连接 · 最后心跳 14:30:27"));
    window->set_date(DEMO_DATE, true, true, false);
    // As the client lists the day: the events its withdrawals name are marked.
    window->set_withdrawn(withdrawn_ids(day.events));
    window->set_signals(day.events);
    window->set_candidates(day.candidates);

    window->tabs()->setCurrentIndex(0);
    out.save(settle_and_grab(*window), theme + "-live");
    // The live list searched: the field with a text typed, the count of the rows it finds.
    window->search_field()->setText(QStringLiteral("利欧"));
    out.save(settle_and_grab(*window), theme + "-live-search");
    window->search_field()->clear();
    // Rows 2 and 3 selected to be copied, the keyboard on row 6, the list with the focus.
    {
        window->activateWindow();
        QListView* view = window->list_view(qs(vorantis::LIVE_LIST_KEY));
        QWidget* had_focus = QApplication::focusWidget();
        view->setFocus();
        auto* selection = view->selectionModel();
        selection->select(QItemSelection(view->model()->index(2, 0), view->model()->index(3, 0)),
                          QItemSelectionModel::ClearAndSelect);
        selection->setCurrentIndex(view->model()->index(6, 0), QItemSelectionModel::NoUpdate);
        view->scrollToTop();  // the list opens at its newest rows: up to the selected ones
        out.save(settle_and_grab(*window), theme + "-live-selected");
        selection->clear();
        // The other pictures as they were, without a keyboard's row.
        if (had_focus != nullptr) had_focus->setFocus();
        else view->clearFocus();
    }
    window->tabs()->setCurrentIndex(1);
    out.save(settle_and_grab(*window), theme + "-group");
    window->tabs()->setCurrentIndex(5);
    out.save(settle_and_grab(*window), theme + "-candidates");

    // A long day: every event listed, the list scrolled to its last rows.
    std::vector<Json> long_day;
    for (int i = 0; long_day.size() < LONG_DAY; ++i) {
        Json e = day.events[static_cast<std::size_t>(i) % day.events.size()];
        e["seq"] = i + 1;
        e["event_id"] = "long-" + std::to_string(i + 1);
        long_day.push_back(std::move(e));
    }
    window->set_signals(long_day);
    window->tabs()->setCurrentIndex(0);
    settle_and_grab(*window);
    window->list_view(qs(vorantis::LIVE_LIST_KEY))->scrollToBottom();
    out.save(settle_and_grab(*window), theme + "-live-long");

    // Scrolled up while three more events come: the list stays, the control counts them.
    QListView* live = window->list_view(qs(vorantis::LIVE_LIST_KEY));
    live->verticalScrollBar()->setValue(live->verticalScrollBar()->maximum() / 2);
    settle_and_grab(*window);
    for (int i = 0; i < 3; ++i) {
        Json e = long_day.back();
        e["seq"] = static_cast<int>(LONG_DAY) + i + 1;
        e["event_id"] = "new-" + std::to_string(i + 1);
        window->add_signal(std::move(e));
    }
    out.save(settle_and_grab(*window), theme + "-live-new-signals");

    // Another day on view: the day bar offers "回到今日" beside the date; the bar enlarged too.
    window->set_signals(day.events);
    window->set_date("20260903", false, true, true);
    window->tabs()->setCurrentIndex(0);
    window->list_view(qs(vorantis::LIVE_LIST_KEY))->scrollToTop();
    const QPixmap another_day = settle_and_grab(*window);
    out.save(another_day, theme + "-live-another-day");
    for (auto* button : window->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("回到今日") && button->parentWidget() != nullptr) {
            const QWidget* bar = button->parentWidget();
            const QPixmap cut = another_day.copy(QRect(bar->mapTo(window.get(), QPoint(0, 0)), bar->size()));
            out.save(cut.scaled(cut.size() * 2), theme + "-daybar-another-day");
        }

    // An earlier date without events: every group tab shows its empty state.
    window->set_date("20260903", false, false, true);
    window->set_signals({});
    window->tabs()->setCurrentIndex(3);
    out.save(settle_and_grab(*window), theme + "-group-empty");
    window->tabs()->setCurrentIndex(0);
    out.save(settle_and_grab(*window), theme + "-live-empty");

    window->set_candidates(Json::object());
    window->tabs()->setCurrentIndex(5);
    out.save(settle_and_grab(*window), theme + "-candidates-empty");

    // The header in the three looks of the status dot, enlarged so the dot can be judged.
    const std::pair<const char*, const char*> states[] = {
        {"connected", "已连接 · 最后心跳 14:30:27"},
        {"reconnecting", "重连中 · 连接超时（8 秒内没有数据）"},
        {"offline", "授权无效 · HTTP 401"},
    };
    for (const auto& [state, text] : states) {
        window->set_status(QString::fromUtf8(state), QString::fromUtf8(text));
        const QPixmap whole = settle_and_grab(*window);
        const QPixmap header = whole.copy(WIDTH - 560, 0, 560, 64);
        out.save(header.scaled(header.size() * 2), theme + "-status-" + state);
    }
    // A refused token, and no token at all: the status offers to enter one.
    const std::pair<const char*, const char*> offers[] = {
        {"授权无效 · 访问令牌无效或已过期 (HTTP 401)", "重新输入访问令牌…"},
        {"未连接 · 尚未填写访问令牌，请在“设置”里填写", "填写访问令牌…"},
    };
    int n = 0;
    for (const auto& [text, offer] : offers) {
        window->set_status(QStringLiteral("offline"), QString::fromUtf8(text));
        window->offer_token_entry(QString::fromUtf8(offer));
        const QPixmap whole = settle_and_grab(*window);
        const QPixmap header = whole.copy(WIDTH - 760, 0, 760, 64);
        out.save(header.scaled(header.size() * 2),
                 theme + (n++ == 0 ? "-status-token-refused" : "-status-no-token"));
    }
    window->offer_token_entry(QString());
}

// A 1366x768 laptop screen at 150 %: the window at the smallest size that screen's 911 x 512
// logical pixels allow, drawn at the screen's scale, with the desktop showing around it.
void laptop_picture(Writer& out, const std::string& theme, const DemoDay& day) {
    constexpr double SCALE = 1.5;
    const QRect laptop(0, 0, 911, 512);
    auto window = main_window(theme);
    window->set_status(QStringLiteral("reconnecting"), QStringLiteral("重连中 · 连接超时（8 秒内没有数据）"));
    window->set_date(DEMO_DATE, true, true, false);
    window->set_signals(day.events);
    window->set_candidates(day.candidates);
    window->fit_into(laptop);
    window->resize(window->minimumSize());
    settle_and_grab(*window);
    QPixmap screen(QSize(1366, 768));
    screen.setDevicePixelRatio(SCALE);
    screen.fill(QColor(0x3A, 0x4A, 0x5A));
    window->render(&screen);
    out.save(screen, theme + "-laptop-150");
}

// The settings window with the known strategies (two of them hidden), and without any.
void settings_window_pictures(Writer& out, const vorantis::Theme& theme) {
    vorantis::Settings settings;
    settings.theme = theme.key;
    settings.hidden_strategies = {"32A", "二波二板"};
    settings.autostart = true;
    for (const bool with_strategies : {true, false}) {
        const std::vector<std::string> none;
        vorantis::SettingsWindow window(theme, settings,
                                        with_strategies ? vorantis::ALL_KNOWN_STRATEGIES : none);
        window.show();
        window.adjustSize();
        out.save(settle_and_grab(window), theme.key + (with_strategies ? "-settings" : "-settings-empty"));
        // The opened list is taken in the first pass only; a second one would write to the same
        // file name.
        if (!with_strategies) continue;
        // The theme list opened, with the current theme selected.
        auto* themes = window.findChild<QComboBox*>();
        themes->showPopup();
        // A combo box opens its list in a top-level window of its own, which a grab of the
        // settings window would not contain, so the picture is taken from the window that holds
        // the view.
        QWidget* popup = themes->view()->window();
        out.save(settle_and_grab(*popup), theme.key + "-settings-themes");
        themes->hidePopup();
    }
}

// The connection section in its states, and the small connection windows.
void connection_pictures(Writer& out, const vorantis::Theme& theme) {
    using vorantis::ConnectionDialog;
    {
        vorantis::ConnectionSection section(theme, "signals.example.org", "tok-123");
        section.setObjectName(QStringLiteral("Root"));
        section.setStyleSheet(vorantis::qs(vorantis::build_qss(theme)));
        section.setAttribute(Qt::WA_StyledBackground, true);
        section.setFixedWidth(376);
        section.show();
        section.take_typed();  // the address's reason under it
        section.show_result(
            QStringLiteral(
                "服务可以连接。\n协议版本 1，本客户端支持（协议版本 1）。\n"
                "健康信息正常，服务端最新序号 1532。\n访问令牌无效或已过期：服务拒绝了它（HTTP 401）。"),
            false);
        section.adjustSize();
        out.save(settle_and_grab(section), theme.key + "-connection-problems");
        section.address_field()->setText(QStringLiteral("https://signals.example.org"));
        section.take_typed();
        section.reveal_button()->click();
        section.set_overridden(false, true);
        section.show_result(
            QStringLiteral("服务可以连接。\n协议版本 1，本客户端支持（协议版本 1）。\n"
                           "健康信息正常，服务端最新序号 1532。\n访问令牌有效，信号流可以打开。"),
            true);
        section.adjustSize();
        out.save(settle_and_grab(section), theme.key + "-connection-ok");
    }
    for (const auto purpose : {ConnectionDialog::Purpose::FirstRun, ConnectionDialog::Purpose::NewToken}) {
        const bool first = purpose == ConnectionDialog::Purpose::FirstRun;
        ConnectionDialog dialog(theme, purpose, "https://signals.example.org", first ? "" : "expired-token");
        dialog.show();
        out.save(settle_and_grab(dialog), theme.key + (first ? "-welcome" : "-new-token"));
        if (!first) continue;
        dialog.section()->show_testing();
        dialog.adjustSize();
        out.save(settle_and_grab(dialog), theme.key + "-welcome-testing");
    }
}

// Takes the event by value, so the caller's event keeps its old field and only the returned copy
// is changed.
Json with(Json event, const char* key, Json value) {
    event[key] = std::move(value);
    return event;
}

// One card of every kind, the look each event type gets.
std::vector<std::pair<std::string, Json>> card_samples(const DemoDay& day) {
    std::vector<std::pair<std::string, Json>> out;
    auto by_id = [&](const std::string& suffix) {
        for (const auto& e : day.events)
            if (read_text(e, "event_id") == DEMO_DATE + "-" + suffix) return e;
        return Json::object();
    };
    out.push_back({"buy", by_id("0001")});
    out.push_back({"sell-nameless", by_id("0006")});
    out.push_back({"near-with-conditions", by_id("0003")});
    out.push_back({"near-seal-only", by_id("0009")});
    out.push_back({"near-without-conditions", with(by_id("0003"), "extra", Json{{"current_pct", 9.87}, {"limit_pct", 10}})});
    out.push_back({"buy-withdrawn", by_id("0002")});  // marked: its cancel came
    out.push_back({"buy-cancel", by_id("0005")});
    out.push_back({"sell-revoke", by_id("0008")});
    out.push_back({"etf-open-long", by_id("0010")});
    out.push_back({"etf-close-long", by_id("0011")});
    out.push_back({"etf-open-short", by_id("0012")});
    out.push_back({"etf-close-short", by_id("0014")});
    out.push_back({"etf-revoke", by_id("0013")});
    out.push_back({"backfill", Json{{"event_type", "BACKFILL"}, {"occurred_at", "2026-09-04T14:35:02+08:00"},
                                    {"code", "补收 30 条"}, {"name", "点击查看列表"}, {"strategy", "历史信号"},
                                    {"extra", Json::object()}}});
    out.push_back({"unknown-type", with(by_id("0001"), "event_type", "NEW_KIND")});
    return out;
}

// Every card kind on one sheet, two columns.
void card_pictures(Writer& out, const vorantis::Theme& theme, const DemoDay& day) {
    const auto samples = card_samples(day);
    constexpr int GAP = 16;
    const int rows = static_cast<int>((samples.size() + 1) / 2);
    QPixmap sheet(2 * vorantis::TOAST_WIDTH + 3 * GAP, rows * (vorantis::TOAST_HEIGHT_TALL + GAP) + GAP);
    sheet.fill(QColor(QString::fromStdString(theme.bg)));
    QPainter painter(&sheet);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        vorantis::Toast card(theme, samples[i].second);
        if (samples[i].first == "buy-withdrawn") card.mark_withdrawn();
        const QPixmap picture = card.grab();
        painter.drawPixmap(GAP + static_cast<int>(i % 2) * (vorantis::TOAST_WIDTH + GAP),
                           GAP + static_cast<int>(i / 2) * (vorantis::TOAST_HEIGHT_TALL + GAP), picture);
        if (samples[i].first == "near-with-conditions" || samples[i].first == "buy" ||
            samples[i].first == "buy-withdrawn")
            out.save(picture, theme.key + "-card-" + samples[i].first);
    }
    painter.end();
    out.save(sheet, theme.key + "-cards");
    // Right after the copy button was pressed.
    vorantis::Toast copied(theme, samples.front().second);
    copied.copy_code();
    out.save(settle_and_grab(copied), theme.key + "-card-buy-copied");
}

// The stack as a user sees it: six alerts on a 1920x1080 screen without a taskbar, drawn
// where the manager puts them.
void stack_picture(Writer& out, const vorantis::Theme& theme, const DemoDay& day) {
    vorantis::ToastManager manager(theme);
    // A fixed area in place of the real screen, set before the first card is shown, so that the
    // card positions fit the 1920x1080 pixmap below.
    manager.set_area_provider([] { return QRect(0, 0, 1920, 1080); });
    int shown = 0;
    for (const auto& e : day.events) {
        // Counts the alerts handed to the manager, not the cards it displays; some may end up in
        // the overflow card drawn below.
        if (shown == 6) break;
        if (read_text(e, "event_type") == "BUY" || read_text(e, "event_type") == "SELL" ||
            read_text(e, "event_type") == "NEAR_LIMIT_UP") {
            manager.show(e);
            ++shown;
        }
    }
    QPixmap screen(1920, 1080);
    screen.fill(QColor(0x3A, 0x4A, 0x5A));
    QPainter painter(&screen);
    for (const vorantis::Toast* card : manager.cards())
        painter.drawPixmap(card->target(), const_cast<vorantis::Toast*>(card)->grab());
    // The pointer is null when there is no summary card, and then nothing is drawn.
    if (vorantis::OverflowCard* summary = manager.overflow_card()) painter.drawPixmap(summary->target(), summary->grab());
    painter.end();
    out.save(screen, theme.key + "-stack");
    manager.clear_all();
}

// The outage card alone (minutes; an outage since an earlier day, the longest line), and
// at the bottom of a stack with alerts above it, on a 1920x1080 screen.
void outage_pictures(Writer& out, const vorantis::Theme& theme, const DemoDay& day) {
    using namespace std::chrono;
    const vorantis::Instant since =
        time_point_cast<microseconds>(sys_days{year{2026} / 9 / 4} + hours{1} + minutes{35} + seconds{40});
    {
        // The receiver pauses: its next attempt counted down.
        const auto now = since + minutes{3} + seconds{10};
        vorantis::OutageCard card(theme, since, now, now + seconds{23});
        out.save(settle_and_grab(card), theme.key + "-card-outage");
    }
    {
        // An attempt under way.
        vorantis::OutageCard card(theme, since, since + minutes{3} + seconds{10});
        out.save(settle_and_grab(card), theme.key + "-card-outage-retrying");
    }
    {
        // The longest texts: an earlier day named, hours and minutes, the longest pause.
        const auto earlier = since - hours{11};
        const auto now = earlier + hours{23} + minutes{59};
        vorantis::OutageCard card(theme, earlier, now, now + seconds{60});
        out.save(settle_and_grab(card), theme.key + "-card-outage-long");
    }
    vorantis::ToastManager manager(theme);
    manager.set_area_provider([] { return QRect(0, 0, 1920, 1080); });
    manager.show_outage(since, since + minutes{12}, since + minutes{12} + seconds{8});
    int shown = 0;
    for (const auto& e : day.events) {
        if (shown == 4) break;
        if (read_text(e, "event_type") == "BUY" || read_text(e, "event_type") == "SELL") {
            manager.show(e);
            ++shown;
        }
    }
    QPixmap screen(1920, 1080);
    screen.fill(QColor(0x3A, 0x4A, 0x5A));
    QPainter painter(&screen);
    for (vorantis::Toast* card : manager.cards()) painter.drawPixmap(card->target(), settle_and_grab(*card));
    if (vorantis::OverflowCard* summary = manager.overflow_card()) painter.drawPixmap(summary->target(), summary->grab());
    painter.end();
    out.save(screen, theme.key + "-stack-outage");
    manager.clear_all();
}

// A stack built in another theme, then the theme changed to this one: every card drawn again
// in its place, the outage card and the summary of folded cards included.
void stack_after_theme_change_picture(Writer& out, const vorantis::Theme& theme, const DemoDay& day) {
    using namespace std::chrono;
    const vorantis::Theme& before =
        vorantis::THEMES[(&theme - vorantis::THEMES.data() + 1) % vorantis::THEMES.size()];
    vorantis::ToastManager manager(before);
    manager.set_area_provider([] { return QRect(0, 0, 1920, 1080); });
    const vorantis::Instant since =
        time_point_cast<microseconds>(sys_days{year{2026} / 9 / 4} + hours{1} + minutes{35} + seconds{40});
    manager.show_outage(since, since + minutes{5}, since + minutes{5} + seconds{16});
    int shown = 0;
    for (const auto& e : day.events) {
        if (shown == 6) break;
        const std::string type = read_text(e, "event_type");
        if (type == "BUY" || type == "SELL" || type == "NEAR_LIMIT_UP") {
            manager.show(e);
            ++shown;
        }
    }
    manager.set_theme(theme);
    QPixmap screen(1920, 1080);
    screen.fill(QColor(0x3A, 0x4A, 0x5A));
    QPainter painter(&screen);
    for (vorantis::Toast* card : manager.cards()) painter.drawPixmap(card->target(), settle_and_grab(*card));
    if (vorantis::OverflowCard* summary = manager.overflow_card())
        painter.drawPixmap(summary->target(), summary->grab());
    painter.end();
    out.save(screen, theme.key + "-stack-after-theme-change");
    manager.clear_all();
}

// The tray icon in its three states at 16, 32 and 64 px, and the same enlarged four times;
// `muted`: with the badge of muted sounds.
void icon_pictures(Writer& out, const vorantis::Theme& theme, bool muted) {
    const char* states[] = {"connected", "reconnecting", "offline"};
    const int sizes[] = {16, 32, 64};
    QPixmap sheet(3 * (64 * 4 + 16) + 16, 3 * (64 + 16) + 16 + 64 * 4 + 16);
    sheet.fill(QColor(QString::fromStdString(theme.bg)));
    QPainter painter(&sheet);
    for (int s = 0; s < 3; ++s) {
        const QString state = QString::fromUtf8(states[s]);
        for (int z = 0; z < 3; ++z) {
            const QImage image = vorantis::render_pixmap(theme, state, sizes[z], muted);
            painter.drawImage(QPoint(16 + s * (64 * 4 + 16), 16 + z * (64 + 16)), image);
        }
        const QImage big = vorantis::render_pixmap(theme, state, 16, muted).scaled(64 * 4, 64 * 4);
        painter.drawImage(QPoint(16 + s * (64 * 4 + 16), 3 * (64 + 16) + 16), big);
    }
    painter.end();
    out.save(sheet, theme.key + (muted ? "-tray-icons-muted" : "-tray-icons"));
}

// The front page's picture: the main window with a stack of cards beside it on a 1920x1080
// desktop, drawn at half size.
void overview_picture(Writer& out, const vorantis::Theme& theme, const DemoDay& day) {
    auto window = main_window(theme.key);
    window->set_status(QStringLiteral("connected"), QStringLiteral("已连接 · 最后心跳 14:30:27"));
    window->set_date(DEMO_DATE, true, true, false);
    window->set_signals(day.events);
    window->set_candidates(day.candidates);
    window->tabs()->setCurrentIndex(0);
    const QPixmap main = settle_and_grab(*window);
    vorantis::ToastManager manager(theme);
    manager.set_area_provider([] { return QRect(0, 0, 1920, 1080); });
    int shown = 0;
    for (const auto& e : day.events) {
        if (shown == 3) break;
        const std::string type = read_text(e, "event_type");
        if (type == "BUY" || type == "SELL" || type == "NEAR_LIMIT_UP") {
            manager.show(e);
            ++shown;
        }
    }
    QPixmap screen(1920, 1080);
    screen.fill(QColor(0x3A, 0x4A, 0x5A));
    QPainter painter(&screen);
    painter.drawPixmap(24, (1080 - HEIGHT) / 2, main);
    for (vorantis::Toast* card : manager.cards()) painter.drawPixmap(card->target(), settle_and_grab(*card));
    painter.end();
    out.save(screen.scaled(960, 540, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), theme.key + "-overview");
    manager.clear_all();
}

}  // namespace

int main(int argc, char** argv) {
    const char* const USAGE = "用法：vorantis-snapshots [-h] [--theme 主题] [--] 输出文件夹\n";
    // Options are options: "--help" is a request for this text, never a folder to write into.
    std::string folder_arg;
    CLI::App cli{"把每个主题下的窗口和卡片画成 PNG 图片（offscreen 平台）", "vorantis-snapshots"};
    cli.set_help_flag("-h,--help", "显示帮助并退出");
    cli.add_option("folder", folder_arg, "输出文件夹（以 - 开头的名字写在 -- 之后）")->required();
    std::string only_theme;
    cli.add_option("--theme", only_theme, "只画这个主题（obsidian、rouge 或 arctic）");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(cli.help().c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "%svorantis-snapshots: 错误: %s\n", USAGE, e.what());
        return 2;
    }
    if (!only_theme.empty() && vorantis::find_theme(only_theme) == nullptr) {
        std::fprintf(stderr, "%svorantis-snapshots: 错误: 没有主题 %s\n", USAGE, only_theme.c_str());
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    int qt_argc = 1;  // the arguments were this program's own; none is left for the toolkit
    QApplication app(qt_argc, argv);
    vorantis::configure_application(app);
    const QString folder = QString::fromLocal8Bit(folder_arg.c_str());
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "无法创建文件夹 %s\n", folder_arg.c_str());
        return 1;
    }
    Writer out(folder);
    const DemoDay day = demo_day();
    for (const auto& theme : vorantis::THEMES) {
        if (!only_theme.empty() && theme.key != only_theme) continue;
        overview_picture(out, theme, day);
        main_window_pictures(out, theme.key, day);
        laptop_picture(out, theme.key, day);
        card_pictures(out, theme, day);
        stack_picture(out, theme, day);
        outage_pictures(out, theme, day);
        stack_after_theme_change_picture(out, theme, day);
        icon_pictures(out, theme, false);
        icon_pictures(out, theme, true);
        settings_window_pictures(out, theme);
        connection_pictures(out, theme);
    }
    return out.ok() ? 0 : 1;
}
