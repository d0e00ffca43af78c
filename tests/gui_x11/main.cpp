#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>

#include "startup/application.h"
#include "support/xvfb.h"

// Tests where real window placement and the notification area matter: a private Xvfb
// server (1920x1080, no panel, no window manager), chosen free by the server itself.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const vorantis::test::Xvfb xvfb;
    if (!xvfb.running()) {
        std::fprintf(stderr, "cannot start Xvfb\n");
        return 1;
    }
    xvfb.use();
    int rc = 1;
    {
        QApplication app(argc, argv);
        vorantis::configure_application(app);
        rc = RUN_ALL_TESTS();
    }
    return rc;
}
