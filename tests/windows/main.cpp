// Test runner for the Windows desktop parts. One QCoreApplication for the process: QSettings and
// the program's own path (start at log-on) need it.
//
// Started as `vorantis_windows_tests --enable-autostart`, it only switches start at log-on on for
// its own path and ends (0 on success): the tests run copies of it from other folders.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstring>

#include "desktop/autostart.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--enable-autostart") == 0)
        return vorantis::autostart::set_enabled(true) ? 0 : 1;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
