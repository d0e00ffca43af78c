#include <gtest/gtest.h>

#include <QApplication>

#include "startup/application.h"

// One application object for the whole binary, on the offscreen platform.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    vorantis::configure_application(app);
    return RUN_ALL_TESTS();
}
