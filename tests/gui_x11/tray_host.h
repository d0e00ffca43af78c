#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTest>

#include "widgets/tray.h"

namespace vorantis::test {

// A tray host (trayer) holding the private server's notification area while the object lives.
class TrayHost {
public:
    TrayHost() : pid_(fork()) {
        if (pid_ == 0) {
            execlp("trayer", "trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel", "--width",
                   "200", "--heighttype", "pixel", "--height", "32", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~TrayHost() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    bool started() const { return pid_ > 0; }
    // Waits until the host has taken the notification area (at most 10 s).
    static bool wait_until_up() {
        return QTest::qWaitFor([] { return Tray::available(); }, 10000);
    }

private:
    pid_t pid_;
};

}  // namespace vorantis::test
