#pragma once

#include <QElapsedTimer>
#include <QNetworkInformation>
#include <QObject>
#include <QString>
#include <memory>

#include "service/wake_watch.h"

class QAbstractNativeEventFilter;
class QTimer;

namespace vorantis {

// Two wake reports this close together are one wake (Windows says it twice, and the clock
// check may see the same sleep after the power broadcast).
inline constexpr int WAKE_REPORT_COALESCE_MS = 10'000;

// Tells the controller when the open connections are most likely dead although no read has
// failed yet: the machine woke from sleep, or the network came back or changed. The receiver
// would find out by itself, but only after its silence limit; a reconnection at once loses
// nothing, since every connection resumes from the cursor.
//
// Sources: the sleep clocks, compared every few seconds on the UI thread; on Windows also the
// system's resume broadcast; and Qt's network information where a backend exists.
class LinkWatch : public QObject {
    Q_OBJECT

public:
    explicit LinkWatch(QObject* parent = nullptr, WakeWatch::Clocks clocks = WakeWatch::system_clocks());
    ~LinkWatch() override;

    // Starts the wake checks and the resume broadcast filter, and watches the network. Once.
    void start();
    // Loads the network information backend that knows reachability (or the one named: tests
    // name one that does not exist) and follows it. Without one, says so on a debug line and
    // does nothing more; false then.
    bool watch_network(const QString& backend = {});

public slots:
    // The sleep clocks are compared.
    void check_wake();
    // The system said it resumed from sleep.
    void on_resumed();
    void on_reachability_changed(QNetworkInformation::Reachability reachability);
    void on_transport_medium_changed(QNetworkInformation::TransportMedium medium);

signals:
    // Reopen the connections now, for this reason (one line of text for the console).
    void reconnect_wanted(QString reason);

private:
    void woke(const QString& reason);

    WakeWatch wake_;
    QTimer* wake_timer_ = nullptr;
    QElapsedTimer last_wake_;  // invalid before the first
    bool started_ = false;
    bool watching_network_ = false;
    QNetworkInformation::Reachability reachability_ = QNetworkInformation::Reachability::Unknown;
    QNetworkInformation::TransportMedium medium_ = QNetworkInformation::TransportMedium::Unknown;
    std::unique_ptr<QAbstractNativeEventFilter> power_filter_;  // Windows only
};

}  // namespace vorantis
