/*
 * Creates and configures the Qt application object, and turns a platform that cannot start into a
 * call of the caller's failure function. While the QApplication constructor runs, a temporary
 * message handler holds Qt's messages in file-level state, so that a fatal one can be explained by
 * the warning before it. Once construction succeeds, the earlier handler is back and receives the
 * held messages in their order. prefer_xwayland takes effect only when called before
 * create_application, because Qt reads QT_QPA_PLATFORM during construction; configure_application
 * needs the finished object.
 */
#include "startup/application.h"

#include <QByteArray>
#include <QFont>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/text.h"
#include "widgets/fonts.h"

namespace vorantis {

namespace {

constexpr std::size_t DETAIL_MAX_CODE_POINTS = 400;

struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};

// File-level because a Qt message handler is a plain function and can carry no state of its own.
QtMessageHandler previous_handler = nullptr;
ToolkitFailure start_failure = nullptr;
std::vector<HeldMessage> held_messages;

std::string first_line(const QString& text) {
    const QString line = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    return line.toStdString();
}

void start_up_handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        std::string detail;
        // The platform plugin says what went wrong ("could not connect to display") in a
        // warning just before the generic fatal message.
        for (auto it = held_messages.rbegin(); it != held_messages.rend(); ++it) {
            // Newest first, passing over debug and info lines: a held warning "no display" and the
            // fatal text "no plugin" give "PlatformError: no display; no plugin".
            if (it->type == QtWarningMsg || it->type == QtCriticalMsg) {
                detail = first_line(it->text) + "; ";
                break;
            }
        }
        detail += first_line(text);
        detail = code_point_slice(to_valid_utf8(detail), 0, DETAIL_MAX_CODE_POINTS);
        start_failure("PlatformError: " + detail);
        std::_Exit(2);  // a failure handler that came back
    }
    // A null category becomes "", since a std::string cannot be built from a null pointer.
    held_messages.push_back({type, context.category != nullptr ? context.category : "", text});
}

bool platform_chosen(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return true;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr && (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0))
            return true;
    }
    return false;
}

}  // namespace

void prefer_xwayland(int argc, char** argv) {
#ifndef _WIN32
    if (platform_chosen(argc, argv)) return;
    // Both must be set: without DISPLAY there is no X server for xcb to reach.
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qEnvironmentVariableIsEmpty("DISPLAY")) return;
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
#else
    (void)argc;
    (void)argv;
#endif
}

std::unique_ptr<QApplication> create_application(int& argc, char** argv, ToolkitFailure fail) {
    start_failure = fail;
    held_messages.clear();
    previous_handler = qInstallMessageHandler(start_up_handler);
    auto app = std::make_unique<QApplication>(argc, argv);
    // Restored before the replay: a message logged during it would otherwise be appended to the
    // vector being walked.
    qInstallMessageHandler(previous_handler);
    for (const auto& m : held_messages) {
        const QMessageLogContext context(nullptr, 0, nullptr, m.category.c_str());
        if (previous_handler != nullptr) {
            previous_handler(m.type, context, m.text);
        } else {
            qt_message_output(m.type, context, m.text);
        }
    }
    held_messages.clear();
    return app;
}

void configure_application(QApplication& app) {
    QApplication::setApplicationName(QStringLiteral("VORANTIS"));
    install_font_fallbacks();
    QFont font(QStringLiteral("Microsoft YaHei UI"));
    font.setPointSize(10);
    QApplication::setFont(font);
    app.setQuitOnLastWindowClosed(false);
}

}  // namespace vorantis
