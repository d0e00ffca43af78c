#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace vorantis::test {

// Runs this thread's event loop until `done` holds or the time is up; whether it holds.
inline bool pump_until(const std::function<bool()>& done, int timeout_ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeout_ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

}  // namespace vorantis::test
