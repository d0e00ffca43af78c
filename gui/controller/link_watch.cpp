/*
 * Turns signs of sleep and of network changes into one signal, reconnect_wanted. Clock checks on a
 * timer and, on Windows, the resume broadcast both end in woke(), which merges reports that come
 * close together. Network changes take their own path: each handler compares the new value with
 * the one stored before and emits directly, outside that merging. start() sets all sources going,
 * while watch_network() can also be called alone.
 */
#include "controller/link_watch.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QTimer>
#include <QtDebug>
#include <cmath>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vorantis {

namespace {

using Reachability = QNetworkInformation::Reachability;
using TransportMedium = QNetworkInformation::TransportMedium;

#ifdef _WIN32
// The resume broadcast reaches every top-level window; the main window is one of Qt's.
class PowerResumeFilter : public QAbstractNativeEventFilter {
public:
    explicit PowerResumeFilter(LinkWatch* watch) : watch_(watch) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "windows_generic_MSG" || message == nullptr) return false;
        const auto* msg = static_cast<const MSG*>(message);
        // Queued, so the receivers of reconnect_wanted run later from the event loop and not in
        // the middle of native message dispatch.
        if (msg->message == WM_POWERBROADCAST &&
            (msg->wParam == PBT_APMRESUMEAUTOMATIC || msg->wParam == PBT_APMRESUMESUSPEND))
            QMetaObject::invokeMethod(watch_, &LinkWatch::on_resumed, Qt::QueuedConnection);
        return false;  // every window still gets it
    }

private:
    LinkWatch* watch_;
};
#endif

}  // namespace

LinkWatch::LinkWatch(QObject* parent, WakeWatch::Clocks clocks) : QObject(parent), wake_(std::move(clocks)) {
    wake_timer_ = new QTimer(this);
    wake_timer_->setTimerType(Qt::VeryCoarseTimer);  // a few seconds late is fine; fewer wake-ups
    wake_timer_->setInterval(static_cast<int>(WAKE_CHECK_SECONDS * 1000));
    connect(wake_timer_, &QTimer::timeout, this, &LinkWatch::check_wake);
}

LinkWatch::~LinkWatch() {
    // The application object may already be gone when this runs, and then there is nothing to
    // remove the filter from.
    if (power_filter_ && QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeNativeEventFilter(power_filter_.get());
}

void LinkWatch::start() {
    if (started_) return;
    started_ = true;
    wake_timer_->start();
#ifdef _WIN32
    power_filter_ = std::make_unique<PowerResumeFilter>(this);
    QCoreApplication::instance()->installNativeEventFilter(power_filter_.get());
#endif
    watch_network();
}

bool LinkWatch::watch_network(const QString& backend) {
    // Set only after a backend was found, so a failed attempt can be repeated, while a second
    // success cannot connect the signals twice.
    if (watching_network_) return true;
    const bool loaded =
        backend.isEmpty()
            ? QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)
            : QNetworkInformation::loadBackendByName(backend);
    QNetworkInformation* info = loaded ? QNetworkInformation::instance() : nullptr;
    if (info == nullptr) {
        qDebug("network information unavailable: reconnecting after sleep and on read failures only");
        return false;
    }
    watching_network_ = true;
    // The current state is the baseline for the first change; without it that change would be
    // compared with Unknown and emit nothing.
    reachability_ = info->reachability();
    medium_ = info->transportMedium();
    connect(info, &QNetworkInformation::reachabilityChanged, this, &LinkWatch::on_reachability_changed);
    connect(info, &QNetworkInformation::transportMediumChanged, this,
            &LinkWatch::on_transport_medium_changed);
    return true;
}

void LinkWatch::check_wake() {
    if (const auto slept = wake_.check())
        woke(QString::fromUtf8("系统从睡眠中恢复（约 %1 秒），立即重新连接").arg(std::llround(*slept)));
}

void LinkWatch::on_resumed() {
    woke(QString::fromUtf8("系统从睡眠中恢复，立即重新连接"));
}

void LinkWatch::woke(const QString& reason) {
    // The window runs from the last report passed on, and dropped ones do not extend it: with
    // reports at 0, 4 and 12 seconds, the second is dropped and the third emitted.
    if (last_wake_.isValid() && last_wake_.elapsed() < WAKE_REPORT_COALESCE_MS) return;
    last_wake_.start();
    emit reconnect_wanted(reason);
}

void LinkWatch::on_reachability_changed(Reachability reachability) {
    const Reachability before = reachability_;
    // Stored even when nothing is emitted, so each step is judged against the one just before:
    // Disconnected, Local, Online emits once, at the last step, and Unknown to Online emits
    // nothing.
    reachability_ = reachability;
    // Back online after a known loss. Unknown before is the backend's first word, not a change.
    const bool back = reachability == Reachability::Online &&
                      (before == Reachability::Disconnected || before == Reachability::Local ||
                       before == Reachability::Site);
    if (back) emit reconnect_wanted(QString::fromUtf8("网络已恢复，立即重新连接"));
}

void LinkWatch::on_transport_medium_changed(TransportMedium medium) {
    const TransportMedium before = medium_;
    medium_ = medium;
    // Another network (Wi-Fi to cable, say): the open connection went out on the old one.
    const bool switched = before != TransportMedium::Unknown && medium != TransportMedium::Unknown &&
                          medium != before && reachability_ != Reachability::Disconnected;
    // While disconnected a new medium is only remembered; the return to Online then asks for the
    // reconnection.
    if (switched) emit reconnect_wanted(QString::fromUtf8("网络已切换，立即重新连接"));
}

}  // namespace vorantis
