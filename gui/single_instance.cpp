#include "single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the macros
#endif
#include <windows.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace vorantis {

namespace {

// Whether the server behind a connected probe runs as this user. On Linux anyone can put a
// socket of any name in the shared temp folder; pinging such a squatter would end our start.
bool peer_is_current_user(const QLocalSocket& socket) {
#if defined(__linux__)
    ucred cred{};
    socklen_t len = sizeof cred;
    const auto fd = static_cast<int>(socket.socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::geteuid();
#else
    Q_UNUSED(socket);
    return true;  // the pipe's access list already admits only this user
#endif
}

}  // namespace

QString user_scoped_server_name(const QString& name, const QString& user_id) {
    return user_id.isEmpty() ? name : name + QLatin1Char('-') + user_id;
}

QString current_user_id() {
#ifdef _WIN32
    wchar_t buffer[257];
    DWORD size = sizeof buffer / sizeof buffer[0];
    if (!::GetUserNameW(buffer, &size) || size == 0) return {};
    return QString::fromWCharArray(buffer, static_cast<int>(size - 1));  // size counts the NUL
#else
    return QString::number(::geteuid());
#endif
}

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent), server_name_(user_scoped_server_name(name, current_user_id())) {}

bool SingleInstance::try_acquire() {
    if (server_ != nullptr) return true;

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
