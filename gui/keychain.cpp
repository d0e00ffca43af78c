#include "keychain.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <utility>

#ifdef VORANTIS_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#endif

namespace vorantis {

namespace {

// Process-wide: once no credential service was found, every store object of the run shares
// one in-memory place, so a second object reads what the first wrote.
struct MemoryFallback {
    std::mutex mutex;
    bool active = false;
    bool warned = false;
    // Present once written during this run; the inner nullopt records a removal.
    std::map<std::pair<std::string, std::string>, std::optional<std::string>> tokens;
    int stuck_jobs = 0;
};

MemoryFallback& fallback() {
    static MemoryFallback instance;
    return instance;
}

void engage_fallback() {
    auto& f = fallback();
    std::lock_guard lock(f.mutex);
    f.active = true;
    if (!f.warned) {
        f.warned = true;
        std::fputs("警告：没有可用的系统钥匙串，访问令牌只保存在本次运行的内存中，不会写入磁盘。\n", stderr);
        std::fflush(stderr);
    }
}

// Whether any credential service could answer at all. A job error alone does not tell a
// missing service from a failing one.
bool credential_service_present() {
#ifdef VORANTIS_HAVE_QTDBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) return false;
    const QStringList names = {QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd5"),
                               QStringLiteral("org.kde.kwalletd6")};
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    for (const QString& name : names) {
        const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(name);
        if (registered.isValid() && registered.value()) return true;
        if (activatable.isValid() && activatable.value().contains(name)) return true;
    }
    return false;
#else
    return true;
#endif
}

struct Outcome {
    QKeychain::Error error = QKeychain::NoError;
    QString message;
    QByteArray data;
};

bool service_missing(const Outcome& outcome) {
    if (outcome.error == QKeychain::NoBackendAvailable || outcome.error == QKeychain::NotImplemented)
        return true;
    return outcome.error == QKeychain::OtherError && !credential_service_present();
}

std::string describe(const Outcome& outcome) {
    return outcome.message.isEmpty() ? std::to_string(static_cast<int>(outcome.error))
                                     : outcome.message.toStdString();
}

// Runs `job` to its end or until `timeout_ms` passed; a job that does not end is left to
// delete itself whenever it does, and later calls fail at once while it hangs: the
// keychain serves its jobs one after another, so they would all wait behind it.
template <typename Job>
std::optional<Outcome> run_job(Job* job, int timeout_ms) {
    if (QCoreApplication::instance() == nullptr) {
        // Without one no job ever finishes.
        delete job;
        throw std::logic_error("keychain used before the application object exists");
    }
    {
        auto& f = fallback();
        std::lock_guard lock(f.mutex);
        if (f.stuck_jobs > 0) {
            delete job;
            return std::nullopt;
        }
    }
    job->setAutoDelete(false);
    job->setInsecureFallback(false);  // never a clear-text copy in a settings file
    bool done = false;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    QTimer::singleShot(timeout_ms, &loop, [&] { loop.quit(); });
    job->start();
    if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!done) {
        auto& f = fallback();
        {
            std::lock_guard lock(f.mutex);
            ++f.stuck_jobs;
        }
        QObject::connect(job, &QKeychain::Job::finished, job, [] {
            auto& fb = fallback();
            std::lock_guard lock(fb.mutex);
            --fb.stuck_jobs;
        });
        job->setAutoDelete(true);
        return std::nullopt;
    }
    Outcome outcome{job->error(), job->errorString(), {}};
    if constexpr (std::is_same_v<Job, QKeychain::ReadPasswordJob>) outcome.data = job->binaryData();
    delete job;
    return outcome;
}

}  // namespace

KeychainSecretStore::KeychainSecretStore(std::string service, std::string key, int timeout_ms)
    : service_(std::move(service)), key_(std::move(key)), timeout_ms_(timeout_ms) {}

bool KeychainSecretStore::memory_only() {
    auto& f = fallback();
    std::lock_guard lock(f.mutex);
    return f.active;
}

std::optional<std::string> KeychainSecretStore::read() {
    auto from_memory = [this]() -> std::optional<std::string> {
        auto& f = fallback();
        std::lock_guard lock(f.mutex);
        const auto it = f.tokens.find({service_, key_});
        // Nothing written this run says nothing about what the real keychain holds.
        if (it == f.tokens.end()) throw std::runtime_error("无法读取访问令牌：没有可用的系统钥匙串");
        return it->second;
    };
    if (memory_only()) return from_memory();

    auto* job = new QKeychain::ReadPasswordJob(QString::fromStdString(service_));
    job->setKey(QString::fromStdString(key_));
    const std::optional<Outcome> outcome = run_job(job, timeout_ms_);
    if (!outcome) throw std::runtime_error("无法读取访问令牌：系统钥匙串没有应答");
    if (outcome->error == QKeychain::NoError) {
        if (outcome->data.isEmpty()) return std::nullopt;
        return outcome->data.toStdString();
    }
    if (outcome->error == QKeychain::EntryNotFound) return std::nullopt;
    if (service_missing(*outcome)) {
        engage_fallback();
        return from_memory();
    }
    throw std::runtime_error("无法读取访问令牌：" + describe(*outcome));
}

void KeychainSecretStore::write(const std::string& token) {
    auto to_memory = [&] {
        auto& f = fallback();
        std::lock_guard lock(f.mutex);
        f.tokens[{service_, key_}] = token.empty() ? std::nullopt : std::optional<std::string>(token);
    };
    if (memory_only()) return to_memory();

    std::optional<Outcome> outcome;
    if (token.empty()) {
        auto* job = new QKeychain::DeletePasswordJob(QString::fromStdString(service_));
        job->setKey(QString::fromStdString(key_));
        outcome = run_job(job, timeout_ms_);
        if (outcome && outcome->error == QKeychain::EntryNotFound) return;  // nothing to remove
    } else {
        auto* job = new QKeychain::WritePasswordJob(QString::fromStdString(service_));
        job->setKey(QString::fromStdString(key_));
        job->setBinaryData(QByteArray::fromStdString(token));
        outcome = run_job(job, timeout_ms_);
    }
    if (!outcome) throw std::runtime_error("无法保存访问令牌：系统钥匙串没有应答");
    if (outcome->error == QKeychain::NoError) return;
    if (service_missing(*outcome)) {
        engage_fallback();
        return to_memory();
    }
    throw std::runtime_error("无法保存访问令牌：" + describe(*outcome));
}

}  // namespace vorantis
