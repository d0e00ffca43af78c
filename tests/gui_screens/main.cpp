#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QTemporaryFile>
#include <cstdio>

#include "startup/application.h"

// Widgets on two screens side by side (offscreen platform): a large desktop screen and, right of
// it, the logical area of a 1366x768 laptop screen at 150 %.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QTemporaryFile screens;
    if (!screens.open()) {
        std::fprintf(stderr, "cannot write the screen layout\n");
        return 1;
    }
    screens.write(R"({"screens": [
        {"name": "desktop", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "laptop", "x": 1920, "y": 0, "width": 911, "height": 512, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
    ]})");
    screens.flush();
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen:configfile=") + screens.fileName().toLocal8Bit());
    QApplication app(argc, argv);
    vorantis::configure_application(app);
    return RUN_ALL_TESTS();
}
