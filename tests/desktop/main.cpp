#include <gtest/gtest.h>

#include <QCoreApplication>

// One application object for the whole binary: local sockets and keychain jobs need its loop.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
