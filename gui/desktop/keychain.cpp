#include "desktop/keychain.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <type_traits>
#include <utility>

#include "common/private_file.h"
#include "common/text.h"

#ifdef VORANTIS_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#endif

namespace vorantis {

namespace {

// Process-wide: once no credential service was found, every store object of the run keeps its
// token in its token file, and the warning is given once.
struct KeychainState {
    std::mutex mutex;
    bool without_keychain = false;
    bool warned = false;
    int stuck_jobs = 0;
};

KeychainState& state() {
    static KeychainState instance;
    return instance;
}

void engage_fallback(const std::filesystem::path& token_file) {
    auto& f = state();
    std::lock_guard lock(f.mutex);
    f.without_keychain = true;
    if (!f.warned) {
        f.warned = true;
        std::fprintf(stderr, "警告：没有可用的系统钥匙串，访问令牌保存在 %s（仅本用户可读），未受钥匙串保护。\n",
                     utf8_path(token_file).c_str());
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
        auto& f = state();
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
        auto& f = state();
        {
            std::lock_guard lock(f.mutex);
            ++f.stuck_jobs;
        }
        QObject::connect(job, &QKeychain::Job::finished, job, [] {
            auto& fb = state();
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

KeychainSecretStore::KeychainSecretStore(std::string service, std::string key, int timeout_ms,
                                         std::filesystem::path folder)
    : service_(std::move(service)), key_(std::move(key)), timeout_ms_(timeout_ms), folder_(std::move(folder)) {}

bool KeychainSecretStore::without_keychain() {
    auto& f = state();
    std::lock_guard lock(f.mutex);
    return f.without_keychain;
}

std::optional<std::string> KeychainSecretStore::read_token_file() const {
    // No folder yet: nothing was ever stored here.
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(folder_, ec))) return std::nullopt;
    // A file in a folder others may write to could be theirs.
    if (auto problem = private_dir_problem(folder_)) throw std::runtime_error("无法读取访问令牌：" + *problem);
    auto bytes = read_private_file(token_file(), MAX_TOKEN_FILE_BYTES);
    if (!bytes || bytes->empty()) return std::nullopt;
    return bytes;
}

void KeychainSecretStore::write_token_file(const std::string& token) const {
    if (token.empty()) {
        remove_private_file(token_file());
        return;
    }
    ensure_private_dir(folder_);
    write_private_file_atomically(token_file(), token);
}

std::optional<std::string> KeychainSecretStore::adopt_token_file(std::optional<std::string> held) {
    std::optional<std::string> from_file;
    try {
        from_file = read_token_file();
    } catch (const std::exception&) {
        return held;  // a file that cannot be trusted or read is not moved anywhere
    }
    if (!from_file) return held;
    if (!held) {
        auto* job = new QKeychain::WritePasswordJob(QString::fromStdString(service_));
        job->setKey(QString::fromStdString(key_));
        job->setBinaryData(QByteArray::fromStdString(*from_file));
        const std::optional<Outcome> outcome = run_job(job, timeout_ms_);
        // Not moved this time: the file still holds the token, and the next start tries again.
        if (!outcome || outcome->error != QKeychain::NoError) return from_file;
        held = from_file;
    }
    try {
        remove_private_file(token_file());
    } catch (const std::exception&) {
        // Left behind: the keychain's token wins over it at every later read, which removes it.
    }
    return held;
}

std::optional<std::string> KeychainSecretStore::read() {
    if (without_keychain()) return read_token_file();

    auto* job = new QKeychain::ReadPasswordJob(QString::fromStdString(service_));
    job->setKey(QString::fromStdString(key_));
    const std::optional<Outcome> outcome = run_job(job, timeout_ms_);
    if (!outcome) throw std::runtime_error("无法读取访问令牌：系统钥匙串没有应答");
    if (outcome->error == QKeychain::NoError) {
        if (outcome->data.isEmpty()) return adopt_token_file(std::nullopt);
        return adopt_token_file(outcome->data.toStdString());
    }
    if (outcome->error == QKeychain::EntryNotFound) return adopt_token_file(std::nullopt);
    if (service_missing(*outcome)) {
        engage_fallback(token_file());
        return read_token_file();
    }
    throw std::runtime_error("无法读取访问令牌：" + describe(*outcome));
}

void KeychainSecretStore::write(const std::string& token) {
    if (without_keychain()) return write_token_file(token);

    std::optional<Outcome> outcome;
    if (token.empty()) {
        auto* job = new QKeychain::DeletePasswordJob(QString::fromStdString(service_));
        job->setKey(QString::fromStdString(key_));
        outcome = run_job(job, timeout_ms_);
        if (outcome && outcome->error == QKeychain::EntryNotFound) outcome->error = QKeychain::NoError;
    } else {
        auto* job = new QKeychain::WritePasswordJob(QString::fromStdString(service_));
        job->setKey(QString::fromStdString(key_));
        job->setBinaryData(QByteArray::fromStdString(token));
        outcome = run_job(job, timeout_ms_);
    }
    if (!outcome) throw std::runtime_error("无法保存访问令牌：系统钥匙串没有应答");
    if (outcome->error == QKeychain::NoError) {
        // The keychain holds the truth now: a token file left from a run without one would
        // otherwise be moved back in by the next read.
        remove_private_file(token_file());
        return;
    }
    if (service_missing(*outcome)) {
        engage_fallback(token_file());
        return write_token_file(token);
    }
    throw std::runtime_error("无法保存访问令牌：" + describe(*outcome));
}

}  // namespace vorantis
