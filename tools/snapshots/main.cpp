// vorantis-snapshots FOLDER
// Renders the GUI's windows in every theme to PNG files in FOLDER, on the offscreen
// platform, so that looks can be checked without a desktop.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "application.h"
#include "dev_service.h"
#include "qt_text.h"
#include "settings_window.h"
#include "state/strategy_groups.h"
#include "visual/theme.h"
#include "window.h"

namespace {

using vorantis::Json;
using vorantis::qs;
using vorantis::SignalWindow;

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 760;
const std::string DEMO_DATE = "20260904";

struct DemoDay {
    std::vector<Json> events;
    Json candidates;
};

// The development service's demo day, read from a real instance of it.
DemoDay demo_day() {
    vorantis::dev::DevService service;
    service.load_demo_day(DEMO_DATE);
    DemoDay day;
    for (const auto& e : service.events()) day.events.push_back(e);
    day.candidates = service.candidates();
    return day;
}

class Writer {
public:
    explicit Writer(QString folder) : folder_(std::move(folder)) {}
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

std::unique_ptr<SignalWindow> main_window(const std::string& theme) {
    auto window = std::make_unique<SignalWindow>(theme);
    window->resize(WIDTH, HEIGHT);
    window->show();
    return window;
}

QPixmap settle_and_grab(QWidget& widget) {
    // Layout requests travel one level per pass: rows -> list -> scroll area.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    return widget.grab();
}

void main_window_pictures(Writer& out, const std::string& theme, const DemoDay& day) {
    auto window = main_window(theme);
    window->set_status(QStringLiteral("connected"), QStringLiteral("已连接 · 最后心跳 14:30:27"));
    window->set_date(DEMO_DATE, true, true, false);
    window->set_signals(day.events);
    window->set_candidates(day.candidates);

    window->tabs()->setCurrentIndex(0);
    out.save(settle_and_grab(*window), theme + "-live");
    window->tabs()->setCurrentIndex(1);
    out.save(settle_and_grab(*window), theme + "-group");
    window->tabs()->setCurrentIndex(5);
    out.save(settle_and_grab(*window), theme + "-candidates");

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
        if (!with_strategies) continue;
        // The theme list opened, with the current theme selected.
        auto* themes = window.findChild<QComboBox*>();
        themes->showPopup();
        QWidget* popup = themes->view()->window();
        out.save(settle_and_grab(*popup), theme.key + "-settings-themes");
        themes->hidePopup();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "用法：vorantis-snapshots 输出文件夹\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    vorantis::configure_application(app);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "无法创建文件夹 %s\n", argv[1]);
        return 1;
    }
    Writer out(folder);
    const DemoDay day = demo_day();
    for (const auto& theme : vorantis::THEMES) main_window_pictures(out, theme.key, day);
    for (const auto& theme : vorantis::THEMES) settings_window_pictures(out, theme);
    return out.ok() ? 0 : 1;
}
