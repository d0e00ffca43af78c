/*
 * Checks the main window in a running toolkit and ends the process with the result. The calling
 * thread creates an application object if there is none, builds the window, feeds it one candidate
 * and inspects tabs and tree. Meanwhile a detached watchdog ends the process with status 4 if the
 * deadline passes first. Status 0 is a pass, 4 a failed check and 2 a toolkit that cannot start.
 */
#include "startup/gui_smoke.h"

#include <QApplication>
#include <QTabWidget>
#include <QTreeWidget>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "startup/application.h"
#include "common/smoke_result.h"
#include "widgets/qt_text.h"
#include "widgets/window.h"

namespace vorantis {

namespace {

// A check that has not ended by then has hung somewhere inside the toolkit.
constexpr auto SMOKE_DEADLINE = std::chrono::seconds(60);

const char* const EXPECTED_TABS[] = {"实时信号", "连板策略", "二波策略", "月股策略", "新股策略", "次日备选"};

bool window_passes(SignalWindow& window) {
    QTabWidget* tabs = window.tabs();
    // The count is compared first, so the loop below cannot index past EXPECTED_TABS; the order of
    // the tabs counts too.
    if (tabs == nullptr || tabs->count() != static_cast<int>(std::size(EXPECTED_TABS))) return false;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) != qs(EXPECTED_TABS[i])) return false;
    return window.candidate_tree() != nullptr && window.candidate_tree()->topLevelItemCount() == 1;
}

void watchdog() {
    static std::mutex mutex;
    static std::condition_variable never;
    std::unique_lock lock(mutex);
    // The predicate stays false, so a spurious wake-up resumes the wait and only the deadline ends
    // it.
    if (!never.wait_for(lock, SMOKE_DEADLINE, [] { return false; }))
        finish_gui_smoke(4, "widget verification failed: no result within 60 s");
}

}  // namespace

SmokeOutcome check_main_window(const WindowFactory& build) {
    try {
        std::unique_ptr<SignalWindow> window = build();
        if (!window) return {4, "widget verification failed: no window"};
        Json snapshot = Json::object();
        snapshot["source_date"] = "20260904";
        snapshot["items"] = Json::array({Json{{"strategy", "32A"}, {"code", "600865"}, {"name", "百大集团"}}});
        window->set_candidates(snapshot);
        QApplication::processEvents();
        // Taken while the window is still open; closing it and handling the resulting events must
        // not affect the verdict.
        const bool passed = window_passes(*window);
        window->close();
        QApplication::processEvents();
        return passed ? SmokeOutcome{0, "ok"} : SmokeOutcome{4, "widget verification failed"};
    } catch (const std::exception& error) {
        return {4, std::string("widget verification failed: ") + error.what()};
    } catch (...) {
        return {4, "widget verification failed: unknown error"};
    }
}

void run_gui_smoke() {
    // Started before the toolkit, so a hang while the application object is created is covered as
    // well.
    std::thread(watchdog).detach();
    // Static because QApplication keeps referring to argc and argv; the arguments are writable
    // arrays because Qt may edit the list.
    static int argc = 2;
    static char arg0[] = "VORANTIS";
    static char arg1[] = "--gui-smoke-test";
    static char* argv[] = {arg0, arg1, nullptr};
    std::unique_ptr<QApplication> owned;
    if (QApplication::instance() == nullptr) {
        // The lambda must stay without captures to convert to the plain function pointer
        // ToolkitFailure.
        owned = create_application(argc, argv, [](const std::string& detail) {
            finish_gui_smoke(2, "Qt import failed: " + detail);
        });
        configure_application(*owned);
    }
    const SmokeOutcome outcome =
        check_main_window([] { return std::make_unique<SignalWindow>("obsidian"); });
    finish_gui_smoke(outcome.code, outcome.detail);
}

}  // namespace vorantis
