/*
 * Prints steady-clock lines for start-up milestones when the environment asks for them. Each trace
 * function creates a PaintWatch, which filters the whole application's events until its window
 * paints, then prints and deletes itself from a zero timer.
 */
#include "controller/start_trace.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vorantis {

namespace {

void say(const char* what, int rows = -1) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    // An empty list still prints rows=0; only a negative count omits the field.
    if (rows >= 0)
        std::printf("start-trace: %s %lld rows=%d\n", what, static_cast<long long>(ns), rows);
    else
        std::printf("start-trace: %s %lld\n", what, static_cast<long long>(ns));
    std::fflush(stdout);
}

// Sees every paint of one window's widgets; the line is printed from the event loop's next
// turn, after the paint and its flush to the screen.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* window, const char* what, int rows)
        : QObject(window), window_(window), what_(what), rows_(rows) {
        // Child widgets get their own paint events, so filtering the window alone would miss them.
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_ && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window_) {
            seen_ = true;
            QCoreApplication::instance()->removeEventFilter(this);
            // With the watch as context, a window destroyed first takes the pending print with it.
            QTimer::singleShot(0, this, [this] {
                say(what_, rows_);
                deleteLater();
            });
        }
        // The paint goes on to its widget and to another watch still waiting.
        return false;
    }

private:
    QWidget* window_;
    const char* what_;
    int rows_;
    bool seen_ = false;
};

bool list_traced = false;

}  // namespace

bool start_trace_enabled() {
    // Read once; only exactly "1" enables tracing.
    static const bool enabled = [] {
        const char* value = std::getenv("VORANTIS_TRACE_START");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return enabled;
}

void trace_first_paint(QWidget* window) {
    if (start_trace_enabled()) new PaintWatch(window, "first-paint", -1);
}

void trace_list_set(QWidget* window, int rows) {
    if (!start_trace_enabled() || list_traced) return;
    list_traced = true;
    say("list-set", rows);
    // Installed after the list is set, so earlier paints don't count.
    new PaintWatch(window, "list-painted", rows);
}

}  // namespace vorantis
