#include "startup/run_gui.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSessionManager>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "controller/app.h"
#include "startup/application.h"
#include "common/console.h"
#include "common/text.h"
#include "common/toolkit_error.h"
#include "widgets/icons.h"
#include "desktop/idle_memory.h"
#include "desktop/keychain.h"
#include "widgets/qt_text.h"
#include "service/version_check.h"
#include "desktop/single_instance.h"
#include "state/settings.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vorantis {

namespace {

void toolkit_failed(const std::string& detail) {
    show_toolkit_error(toolkit_error_text(detail));
    std::fflush(stdout);
    std::_Exit(2);
}

// Ends the process with `status` without running destructors: the background threads are
// never joined and may still wait in a network read or a cache lock.
[[noreturn]] void finish(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

// The start ends with the error dialog and status 1, whatever failed.
[[noreturn]] void start_failed(const std::exception& error) {
    const QString text = QStringLiteral("启动失败：\n") + qs(printable(error.what()));
    std::fprintf(stderr, "%s\n", text.toStdString().c_str());
    QMessageBox box(QMessageBox::Critical, QStringLiteral("VORANTIS"), text, QMessageBox::Ok);
    box.exec();
    finish(1);
}

void show_dialog(QMessageBox::Icon icon, const QString& title, const VersionStatus& status) {
    QString text = qs(status.message());
    if (!status.download_url().empty()) text += QStringLiteral("\n\n下载：") + qs(status.download_url());
    QMessageBox box(icon, title, text, QMessageBox::Ok);
    box.exec();
}

#ifndef _WIN32
int signal_pipe[2] = {-1, -1};

void on_quit_signal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(signal_pipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP (the end of the desktop session, Ctrl+C in the terminal that
// started the program) end the client the way the tray's quit does.
void quit_on_signals(VorantisApp& controller) {
    if (::pipe(signal_pipe) != 0) return;
    ::fcntl(signal_pipe[1], F_SETFL, O_NONBLOCK);
    auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, &controller);
    QObject::connect(notifier, &QSocketNotifier::activated, &controller, [&controller] {
        char byte;
        [[maybe_unused]] const auto n = ::read(signal_pipe[0], &byte, 1);
        controller.quit();
    });
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}
#else
VorantisApp* console_quit_target = nullptr;

// Started from a console window the client shares that console (its lines go there): Ctrl+C,
// Ctrl+Break and closing the window would end it at once, without the cursor saved. They quit
// as the tray's quit does. The handler runs on a thread of its own.
BOOL WINAPI on_console_event(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
    if (VorantisApp* target = console_quit_target)
        QMetaObject::invokeMethod(target, [target] { target->quit(); }, Qt::QueuedConnection);
    // Windows ends the process once this returns from a close: leave the quit time to finish.
    if (type == CTRL_CLOSE_EVENT) Sleep(4000);
    return TRUE;
}

void quit_on_signals(VorantisApp& controller) {
    console_quit_target = &controller;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}
#endif

}  // namespace

int run_gui_client(const VorantisGuiOptions& options) {
    // 0. The libraries loaded so far stay for the process's life (before any other thread starts).
    note_permanent_files();
    // 1.-2. The toolkit and the application object.
    static int argc = 0;
    argc = options.argc;
    prefer_xwayland(options.argc, options.argv);
    const auto app = create_application(argc, options.argv, &toolkit_failed);
    configure_application(*app);

    // 3. One instance per user: a later start brings the first one's window to the front.
    SingleInstance guard;
    if (!guard.try_acquire()) {
        print_line("VORANTIS 已在运行，已将其窗口调到前台。");
        finish(0);
    }

    // 4. Stored settings with the command line's (or environment's) server and token.
    const auto store = std::make_shared<SettingsStore>(std::make_shared<KeychainSecretStore>());
    Settings settings = store->load();
    const bool server_overridden = options.server != nullptr && options.server[0] != '\0';
    if (server_overridden) settings.server_url = options.server;
    const bool token_overridden = options.token != nullptr && options.token[0] != '\0';
    if (token_overridden) settings.token = options.token;
    settings = settings.normalized();

    // 5. The window icon.
    QApplication::setWindowIcon(tray_icon(theme_or_default(settings.theme), QStringLiteral("connected")));

    // 6. The service's version record; a blocking one ends the start before anything is saved.
    const VersionStatus version = check_server_version(settings.server_url);
    if (version.blocking()) {
        std::fprintf(stderr, "%s\n", version.message().c_str());
        show_dialog(QMessageBox::Critical, QStringLiteral("VORANTIS 需要升级"), version);
        finish(1);
    }
    if (version.state() == "update")
        show_dialog(QMessageBox::Information, QStringLiteral("VORANTIS 更新"), version);

    // 7. The overrides are kept for every later start. The controller gets them directly, so
    //    a save that fails (or a keychain that does not answer) cannot cost this run its server
    //    or token.
    try {
        store->save(settings);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "保存设置失败：%s\n", printable(error.what()).c_str());
    }

    // 8. The controller.
    std::unique_ptr<VorantisApp> controller;
    try {
        AppEnvironment environment;
        environment.settings_store = store;
        environment.settings = settings;
        environment.token_overridden = token_overridden;
        environment.server_overridden = server_overridden;
        controller = std::make_unique<VorantisApp>(*app, std::move(environment));
    } catch (const std::exception& error) {
        start_failed(error);
    }

    // 9.-10. Later starts raise the window; then tray, connection and window.
    QObject::connect(&guard, &SingleInstance::activated, controller.get(), &VorantisApp::open_window);
    quit_on_signals(*controller);
    QObject::connect(app.get(), &QGuiApplication::commitDataRequest, controller.get(),
                     [&controller](QSessionManager&) { controller->quit(); });
    try {
        controller->start();
    } catch (const std::exception& error) {
        start_failed(error);
    }

    // 11. The event loop, until the tray's quit.
    const int status = app->exec();
    guard.release();
    finish(status);
}

}  // namespace vorantis
