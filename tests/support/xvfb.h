#pragma once

#include <sys/types.h>

#include <string>

namespace vorantis::test {

// A private X server (one screen, 1920x1080 unless asked otherwise; no TCP, no window
// manager) whose display number the server itself picks free. Ended when this object goes.
class Xvfb {
public:
    Xvfb() : Xvfb(1920, 1080) {}
    Xvfb(int width, int height);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool running() const { return pid_ > 0; }
    // ":N", empty when the server did not start.
    const std::string& display() const { return display_; }
    // Points this process's Qt at the server: DISPLAY, the xcb platform, no Wayland.
    void use() const;

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace vorantis::test
