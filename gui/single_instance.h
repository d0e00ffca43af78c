#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace vorantis {

// Keeps the client to one running instance per user: the first start listens on a local
// server name, a later start asks it to show its window and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr const char* SERVER_NAME = "VORANTIS-single-instance";
    static constexpr const char* PING = "show";
    static constexpr int CONNECT_TIMEOUT_MS = 500;

    explicit SingleInstance(const QString& name = QString::fromLatin1(SERVER_NAME),
                            QObject* parent = nullptr);

    // True when this is the only instance (the start goes on); false when another instance
    // answered and was asked to show itself.
    bool try_acquire();
    // Stops listening and frees the name; nothing happens when nothing was taken.
    void release();

    // The name actually used: the given one scoped to the current user.
    const QString& server_name() const { return server_name_; }
    bool listening() const { return server_ != nullptr; }

signals:
    void activated();

private:
    void on_new_connection();

    QString server_name_;
    QLocalServer* server_ = nullptr;
};

// `name` made private to one user: a plain name is shared by every user of the machine.
QString user_scoped_server_name(const QString& name, const QString& user_id);
// The current user's id as used above (the numeric uid; the account name on Windows).
QString current_user_id();

}  // namespace vorantis
