#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace vorantis {

// Keeps the client to one running instance per user: the first start listens on a local
// server name, a later start asks it to show its window and ends.
//
// Linux: the name is a socket in a folder nobody else can enter, because anyone may put a
// file, a link or a socket of theirs at a name in the shared temp folder first and so keep
// the client from starting. The folder is $XDG_RUNTIME_DIR when it is absolute and a folder of
// this user's with mode 0700; else <temp folder>/vorantis-<uid>, made 0700; else the settings
// folder. Each is used only while it is this user's own folder (not a link) with mode 0700:
// one another user made first is passed over. Only a socket of this user's at the name is
// connected to. Without any such folder, or with anything else at the name, the start goes on
// unguarded and says so on standard error: a second instance beats no client at all.
//
// Windows: a named pipe whose name carries the user's SID, so each user has a name of their
// own. Anyone may create a pipe of any name, though, so a server found there counts as an
// instance only when its process runs as this user.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr const char* SERVER_NAME = "VORANTIS-single-instance";
    static constexpr const char* PING = "show";
    static constexpr int CONNECT_TIMEOUT_MS = 500;

    explicit SingleInstance(const QString& name = QString::fromLatin1(SERVER_NAME),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this is the only instance (the start goes on); false when another instance
    // answered and was asked to show itself.
    bool try_acquire();
    // Stops listening and frees the name; nothing happens when nothing was taken.
    void release();

    // The name actually used: the socket's full path on Linux, the pipe's name (scoped to the
    // user) on Windows; empty when no private folder was found. A path too long for a socket
    // address is reached through the folder's descriptor: /proc/self/fd/N/<name>.
    const QString& server_name() const { return server_name_; }
    bool listening() const { return server_ != nullptr; }

signals:
    void activated();

private:
    bool listen();
    void on_new_connection();

    QString server_name_;
    QLocalServer* server_ = nullptr;
    // Linux, for a path too long for a socket address: the folder, open while the name is used.
    int folder_fd_ = -1;
};

// `name` made private to one user: a plain name is shared by every user of the machine.
QString user_scoped_server_name(const QString& name, const QString& user_id);
// The current user's id as used above: the numeric uid; the SID as text on Windows.
QString current_user_id();
// Linux: the folder the socket goes in (see SingleInstance), created when it is the one in the
// temp folder; empty when there is none. Windows: always empty (pipes have no folder).
QString private_socket_folder();

}  // namespace vorantis
