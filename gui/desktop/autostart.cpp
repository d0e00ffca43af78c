#include "desktop/autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <string_view>

#include "common/private_file.h"

namespace vorantis::autostart {

namespace {

QString current_executable() {
    return QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
}

#ifndef _WIN32
QString config_home() {
    // A relative XDG_CONFIG_HOME is invalid and must be ignored.
    QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) return {};
    return home + QStringLiteral("/.config");
}

// The entry counts when present and not switched off with Hidden=true.
bool entry_enabled(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    if (file.size() > qint64{64} * 1024) return false;  // not an entry this program wrote
    bool in_main_group = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        if (!in_main_group) continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0 || line.left(eq).trimmed() != "Hidden") continue;
        if (line.mid(eq + 1).trimmed() == "true") return false;
    }
    return true;
}
#endif

}  // namespace

QString quote(const QString& path) {
    if (path.contains(QLatin1Char(' ')) && !path.startsWith(QLatin1Char('"')))
        return QLatin1Char('"') + path + QLatin1Char('"');
    return path;
}

QString startup_command(const QString& executable) {
    return quote(executable.isEmpty() ? current_executable() : executable);
}

QString desktop_exec_value(const QString& executable) {
    // Quote rule first (the argument in double quotes, " ` $ \ escaped), then the file's
    // own string escapes (\\ \n \t \r) and the launcher's %%: a path with a backslash thus
    // needs four of them in the file.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : executable) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    QString value;
    for (const QChar c : quoted) {
        if (c == QLatin1Char('\\'))
            value += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            value += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            value += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            value += QStringLiteral("\\r");
        else if (c == QLatin1Char('%'))
            value += QStringLiteral("%%");
        else
            value += c;
    }
    return value;
}

QString desktop_entry_text(const QString& executable) {
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=VORANTIS\n"
               "Exec=") +
           desktop_exec_value(executable) +
           QStringLiteral(
               "\n"
               "Terminal=false\n"
               "X-GNOME-Autostart-enabled=true\n");
}

QString desktop_entry_path() {
#ifdef _WIN32
    return {};
#else
    const QString base = config_home();
    if (base.isEmpty()) return {};
    return base + QStringLiteral("/autostart/") + QLatin1String(DESKTOP_FILE_NAME);
#endif
}

#ifdef _WIN32

namespace {
QString run_key_path() {
    return QStringLiteral("HKEY_CURRENT_USER\\") + QLatin1String(RUN_KEY);
}
}  // namespace

bool is_enabled() {
    try {
        const QSettings run(run_key_path(), QSettings::NativeFormat);
        return run.status() == QSettings::NoError && run.contains(QLatin1String(VALUE_NAME));
    } catch (const std::exception&) {
        return false;
    }
}

bool set_enabled(bool enabled) {
    try {
        QSettings run(run_key_path(), QSettings::NativeFormat);
        if (enabled)
            run.setValue(QLatin1String(VALUE_NAME), startup_command());
        else
            run.remove(QLatin1String(VALUE_NAME));
        run.sync();
        if (run.status() != QSettings::NoError) return false;
        // Read back: the registry must now hold what was asked for.
        return run.contains(QLatin1String(VALUE_NAME)) == enabled;
    } catch (const std::exception&) {
        return false;
    }
}

#else

bool is_enabled() {
    try {
        const QString path = desktop_entry_path();
        return !path.isEmpty() && entry_enabled(path);
    } catch (const std::exception&) {
        return false;
    }
}

bool set_enabled(bool enabled) {
    try {
        const QString path = desktop_entry_path();
        if (path.isEmpty()) return false;
        if (!enabled) return !QFileInfo::exists(path) || QFile::remove(path);
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
        // Written through a temporary file, so a crash never leaves half an entry; a link at
        // the entry is replaced, never written through (it could lead anywhere).
        const QByteArray bytes = desktop_entry_text(current_executable()).toUtf8();
        write_private_file_atomically(std::filesystem::path(QFile::encodeName(path).toStdString()),
                                      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

#endif

}  // namespace vorantis::autostart
