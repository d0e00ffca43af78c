#include "desktop/single_instance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <cstdio>
#include <exception>

#include "common/private_file.h"
#include "common/text.h"
#include "state/settings.h"

#ifdef _WIN32
#include <windows.h>
#include <sddl.h>

#include <vector>
#else
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace vorantis {

namespace {

void warn_unguarded(const QString& why) {
    std::fprintf(stderr, "警告：%s，本次启动不检查 VORANTIS 是否已在运行。\n", why.toUtf8().constData());
    std::fflush(stderr);
}

#ifdef _WIN32

// The TOKEN_USER of `token`, in a buffer of its own; empty on failure.
std::vector<unsigned char> token_user(HANDLE token) {
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
    return buffer;
}

std::vector<unsigned char> own_token_user() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    auto user = token_user(token);
    ::CloseHandle(token);
    return user;
}

PSID sid_of(std::vector<unsigned char>& user) {
    return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

// Whether the process serving the pipe runs as this user. Anyone may create a pipe of any
// name; another user's process is normally not even ours to open, which also answers no.
bool peer_is_current_user(const QLocalSocket& socket) {
    const auto pipe = reinterpret_cast<HANDLE>(socket.socketDescriptor());
    ULONG pid = 0;
    if (pipe == INVALID_HANDLE_VALUE || !::GetNamedPipeServerProcessId(pipe, &pid)) return false;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return false;
    bool same = false;
    HANDLE token = nullptr;
    if (::OpenProcessToken(process, TOKEN_QUERY, &token)) {
        auto theirs = token_user(token);
        auto ours = own_token_user();
        same = !theirs.empty() && !ours.empty() && ::EqualSid(sid_of(theirs), sid_of(ours));
        ::CloseHandle(token);
    }
    ::CloseHandle(process);
    return same;
}

#else

// Whether the server behind a connected probe runs as this user.
bool peer_is_current_user(const QLocalSocket& socket) {
#if defined(__linux__)
    ucred cred{};
    socklen_t len = sizeof cred;
    const auto fd = static_cast<int>(socket.socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::geteuid();
#else
    Q_UNUSED(socket);
    return true;  // the folder is this user's alone
#endif
}

// This user's own folder, not a link, that nobody else may enter.
bool usable_socket_folder(const QString& dir) {
    struct stat st {};
    if (::lstat(QFile::encodeName(dir).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700;
}

enum class Entry { nothing, own_socket, other };

Entry entry_at(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return errno == ENOENT ? Entry::nothing : Entry::other;
    return S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid() ? Entry::own_socket : Entry::other;
}

#endif

}  // namespace

QString user_scoped_server_name(const QString& name, const QString& user_id) {
    return user_id.isEmpty() ? name : name + QLatin1Char('-') + user_id;
}

QString current_user_id() {
#ifdef _WIN32
    // The SID, not the account name: names repeat across domains and can be renamed.
    auto user = own_token_user();
    if (user.empty()) return {};
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(sid_of(user), &text)) return {};
    const QString id = QString::fromWCharArray(text);
    ::LocalFree(text);
    return id;
#else
    return QString::number(::geteuid());
#endif
}

QString private_socket_folder() {
#ifdef _WIN32
    return {};
#else
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && usable_socket_folder(runtime)) return QDir::cleanPath(runtime);

    const QString temp = QDir::tempPath() + QStringLiteral("/vorantis-") + current_user_id();
    const QByteArray encoded = QFile::encodeName(temp);
    // The umask may only take bits away: chmod makes a folder made here exactly 0700.
    if (::mkdir(encoded.constData(), 0700) == 0) ::chmod(encoded.constData(), 0700);
    if (usable_socket_folder(temp)) return temp;

    try {
        const auto settings = default_config_dir();
        ensure_private_dir(settings);
        const QString dir = QString::fromStdString(utf8_path(settings));
        if (usable_socket_folder(dir)) return dir;
    } catch (const std::exception&) {
        // Not private either: no folder at all.
    }
    return {};
#endif
}

SingleInstance::SingleInstance(const QString& name, QObject* parent) : QObject(parent) {
#ifdef _WIN32
    server_name_ = user_scoped_server_name(name, current_user_id());
#else
    const QString dir = private_socket_folder();
    if (dir.isEmpty()) return;
    server_name_ = dir + QLatin1Char('/') + name;
    // A socket address holds a path of 107 bytes, of which Qt takes 106 (Qt 6.4: a byte more is
    // refused as a name error); a deep temp or settings folder needs more. The folder's own
    // descriptor names it in a few bytes: the same folder, checked above.
    if (static_cast<std::size_t>(QFile::encodeName(server_name_).size()) + 2 > sizeof(sockaddr_un::sun_path)) {
        folder_fd_ = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder_fd_ >= 0)
            server_name_ = QStringLiteral("/proc/self/fd/%1/").arg(folder_fd_) + name;
    }
#endif
}

SingleInstance::~SingleInstance() {
    // The socket is removed through the name, which must still lead to the folder.
    release();
#ifndef _WIN32
    if (folder_fd_ >= 0) ::close(folder_fd_);
#endif
}

bool SingleInstance::try_acquire() {
    if (server_ != nullptr) return true;
    if (server_name_.isEmpty()) {
        warn_unguarded(QStringLiteral("找不到只属于本用户的文件夹来存放单实例套接字"));
        return true;
    }

#ifndef _WIN32
    // Only a socket of this user's is asked anything; whatever else is there stays untouched.
    switch (entry_at(server_name_)) {
        case Entry::nothing:
            return listen();
        case Entry::other:
            warn_unguarded(server_name_ + QStringLiteral(" 不是本用户的单实例套接字"));
            return true;
        case Entry::own_socket:
            break;
    }
#endif

    QLocalSocket probe;
    probe.connectToServer(server_name_);
    if (probe.waitForConnected(CONNECT_TIMEOUT_MS)) {
        if (!peer_is_current_user(probe)) {
            // Not ours, and not ours to replace: go on without a guard.
            probe.abort();
            return true;
        }
        // A failed write still means an instance answered: this start ends either way.
        probe.write(PING, 4);
        probe.flush();
        probe.waitForBytesWritten(CONNECT_TIMEOUT_MS);
        probe.disconnectFromServer();
        return false;
    }
    const auto error = probe.error();
    probe.abort();
    // Only a missing name or a refused connection proves no instance lives there. Listening
    // in any other case would take the name from a live but busy instance (a listen with
    // access options replaces an existing socket file), so this start goes on unguarded.
    if (error == QLocalSocket::ConnectionRefusedError)
        QLocalServer::removeServer(server_name_);  // left behind by a dead instance
    else if (error != QLocalSocket::ServerNotFoundError)
        return true;
    return listen();
}

bool SingleInstance::listen() {
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(server_name_)) {
        // Running unguarded beats not running: signals would otherwise be missed all day.
        delete server;
        return true;
    }
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::on_new_connection);
    server_ = server;
    return true;
}

void SingleInstance::release() {
    if (server_ == nullptr) return;
    // Closing removes the socket file; removing the name again could delete the socket of
    // an instance that started in between.
    server_->close();
    delete server_;
    server_ = nullptr;
}

void SingleInstance::on_new_connection() {
    if (server_ == nullptr) return;
    while (QLocalSocket* connection = server_->nextPendingConnection()) {
        connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
        // Whatever was sent, a connection is a request to show the window.
        emit activated();
    }
}

}  // namespace vorantis
