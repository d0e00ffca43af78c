// A client start as far as the guard goes: prints what try_acquire answered and then every
// activation, until killed.
//   single_instance_helper NAME          the guard on NAME
//   single_instance_helper --squat UID NAME
//                                        a plain server on the exact NAME, run as UID
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <cstdio>
#include <cstring>

#include "desktop/single_instance.h"

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 4 && std::strcmp(argv[1], "--squat") == 0) {
        if (::setuid(static_cast<uid_t>(std::atoi(argv[2]))) != 0) return 4;
        QCoreApplication app(argc, argv);
        QLocalServer server;
        if (!server.listen(QString::fromLocal8Bit(argv[3]))) return 5;
        QObject::connect(&server, &QLocalServer::newConnection, &server, [&] {
            QLocalSocket* s = server.nextPendingConnection();
            QObject::connect(s, &QLocalSocket::readyRead, s,
                             [s] { std::printf("received %s\n", s->readAll().constData()); });
        });
        std::printf("squatting\n");
        return app.exec();
    }
    if (argc != 2) return 2;
    QCoreApplication app(argc, argv);
    vorantis::SingleInstance guard(QString::fromLocal8Bit(argv[1]));
    QElapsedTimer timer;
    timer.start();
    const bool acquired = guard.try_acquire();
    const auto ms = timer.elapsed();
    if (!acquired) {
        std::printf("refused %lld\n", static_cast<long long>(ms));
        return 3;
    }
    int count = 0;
    QObject::connect(&guard, &vorantis::SingleInstance::activated, &guard,
                     [&] { std::printf("activated %d\n", ++count); });
    std::printf("acquired %lld %s\n", static_cast<long long>(ms),
                guard.listening() ? "listening" : "unguarded");
    return app.exec();
}
