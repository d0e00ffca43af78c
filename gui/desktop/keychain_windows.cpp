// The token in the Windows Credential Manager, through its own API: a generic credential of the
// current user, kept on this machine (not roaming), named "<service>/<key>". The credential's
// blob holds the token's UTF-8 bytes. Windows protects it with the user's log-on secrets; only
// processes of this user can read it.
#include "desktop/keychain.h"

#include <windows.h>
#include <wincred.h>

#include <QString>
#include <stdexcept>
#include <string>
#include <utility>

namespace vorantis {

namespace {

// What a credential's blob may hold since Windows Vista (5 * 512 bytes in the Windows SDK's
// wincred.h). MinGW's header still gives Windows XP's 512, which would refuse the longer tokens
// a service may hand out.
constexpr DWORD MAX_BLOB_BYTES = 5 * 512;

std::wstring target_name(const std::string& service, const std::string& key) {
    return QString::fromStdString(service + "/" + key).toStdWString();
}

std::string system_message(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = length > 0 && text != nullptr ? QString::fromWCharArray(text, static_cast<int>(length))
                                                    : QString();
    if (text != nullptr) LocalFree(text);
    message = message.trimmed();
    const std::string number = "错误 " + std::to_string(code);
    return message.isEmpty() ? number : message.toStdString() + "（" + number + "）";
}

// Frees what CredReadW handed out, whatever way the reading ends.
struct CredentialHandle {
    PCREDENTIALW credential = nullptr;
    ~CredentialHandle() {
        if (credential != nullptr) CredFree(credential);
    }
};

}  // namespace

KeychainSecretStore::KeychainSecretStore(std::string service, std::string key, int timeout_ms,
                                         std::filesystem::path folder)
    : service_(std::move(service)), key_(std::move(key)), timeout_ms_(timeout_ms), folder_(std::move(folder)) {}

// The Credential Manager is part of every Windows: there is no "without a keychain" here, and
// the token is never written to a file.
bool KeychainSecretStore::without_keychain() { return false; }

std::optional<std::string> KeychainSecretStore::read() {
    const std::wstring target = target_name(service_, key_);
    CredentialHandle handle;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &handle.credential)) {
        const DWORD error = GetLastError();
        if (error == ERROR_NOT_FOUND) return std::nullopt;
        throw std::runtime_error("无法读取访问令牌：" + system_message(error));
    }
    const PCREDENTIALW credential = handle.credential;
    if (credential->CredentialBlobSize == 0 || credential->CredentialBlob == nullptr) return std::nullopt;
    if (credential->CredentialBlobSize > MAX_BLOB_BYTES)
        throw std::runtime_error("无法读取访问令牌：凭据管理器中的条目过大");
    return std::string(reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize);
}

void KeychainSecretStore::write(const std::string& token) {
    const std::wstring target = target_name(service_, key_);
    if (token.empty()) {
        if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) {
            const DWORD error = GetLastError();
            if (error != ERROR_NOT_FOUND) throw std::runtime_error("无法删除访问令牌：" + system_message(error));
        }
        return;
    }
    if (token.size() > MAX_BLOB_BYTES)
        throw std::runtime_error("无法保存访问令牌：令牌过长（凭据管理器最多保存 " +
                                 std::to_string(MAX_BLOB_BYTES) + " 字节）");
    std::string blob = token;
    std::wstring user = QString::fromStdString(service_).toStdWString();
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = const_cast<wchar_t*>(target.c_str());
    credential.UserName = user.data();
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const bool written = CredWriteW(&credential, 0);
    const DWORD error = written ? ERROR_SUCCESS : GetLastError();
    SecureZeroMemory(blob.data(), blob.size());
    if (!written) throw std::runtime_error("无法保存访问令牌：" + system_message(error));
}

}  // namespace vorantis
