/*
 * Keeps one user's files private through two implementations of the same functions, one built on
 * POSIX calls and one on the Windows API, chosen at compile time. On POSIX the folder is judged by
 * owner and mode, and files are checked on the open descriptor rather than by name, so what was
 * checked is what gets used. Writing goes through a temporary file beside the target: remove a
 * leftover, create, write, flush, close, rename. Callers prepare or check the folder first, since
 * the file functions do not look at its owner or mode. Failures end in a std::runtime_error,
 * except in private_dir_problem, which returns its reason as text.
 */
#include "common/private_file.h"

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "common/text.h"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vorantis {

namespace fs = std::filesystem;

namespace {

// The number is read as an errno value; GetLastError codes go through windows_words instead.
std::string system_words(int error) {
    return std::error_code(error, std::generic_category()).message();
}

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
    throw std::runtime_error(what + " " + utf8_path(path) + "（" + system_words(error) + "）");
}

// The suffix is appended, not swapped for the extension: "a.json" becomes "a.json.tmp". Staying in
// the target's folder keeps both names on one file system, which rename needs in order to replace
// the target in one step.
fs::path temporary_of(const fs::path& path) {
    fs::path tmp = path;
    tmp += ".tmp";
    return tmp;
}

// "a/b/" names the folder "a/b".
fs::path without_trailing_separator(const fs::path& dir) {
    // A bare root such as "/" has no relative part and stays as it is. For other paths the
    // separator matters on POSIX: lstat on "link/" follows the link, so the check on who owns the
    // link would see the target instead.
    return dir.has_relative_path() && !dir.has_filename() ? dir.parent_path() : dir;
}

}  // namespace

#ifndef _WIN32

namespace {

constexpr const char* NOT_PRIVATE = "，不能存放本用户的私人文件";

// Owns one descriptor and closes it on every way out, including the throws between open and
// return. Copying is deleted because two owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    // Closes now: the caller wants to know whether the close failed.
    int close() {
        const int result = ::close(fd_);
        // Cleared even when the close failed, so the destructor does not close the number again;
        // by then it may belong to a file another thread opened.
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// The mask drops the file type bits and leaves at most three octal digits, so the text fits the
// buffer: 040775 gives "775".
std::string octal(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%03o", mode & 0777u);
    return text;
}

bool is_link_error(int error) {
    return error == ELOOP || error == EMLINK;  // O_NOFOLLOW on a link: ELOOP (Linux), EMLINK (BSD)
}

[[noreturn]] void refuse_link(const fs::path& path) {
    throw std::runtime_error(utf8_path(path) + " 是符号链接：私人文件不经由链接打开");
}

// Makes the regular file of this user's at `path` 0600, creating it when asked; never through
// a link. Nothing happens when nothing is there and nothing is to be created.
void open_own_file(const fs::path& path, bool create) {
    // O_NONBLOCK keeps the open from waiting on a named pipe at this path; the regular-file test
    // below then turns the pipe away. The mode 0600 counts only when O_CREAT makes the file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0), 0600);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT && !create) return;
        if (is_link_error(error)) refuse_link(path);
        fail("无法打开", path, error);
    }
    Fd guard(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) fail("无法检查", path, errno);
    if (!S_ISREG(st.st_mode)) throw std::runtime_error(utf8_path(path) + " 不是普通文件");
    if (st.st_uid != ::geteuid())
        throw std::runtime_error(utf8_path(path) + " 属于其他用户（uid " + std::to_string(st.st_uid) + "）" +
                                 NOT_PRIVATE);
    // The mask includes the setuid, setgid and sticky bits, so 0644 and 04600 are both reset,
    // while a file already at 0600 is left untouched.
    if ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) fail("无法设置权限", path, errno);
}

void sync_folder(const fs::path& dir) {
    // Makes a rename in it durable.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: the renamed file is already in place, so a folder that cannot be opened or
    // synced does not turn the write into a failure.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::optional<std::string> private_dir_problem(const fs::path& input) {
    const fs::path dir = without_trailing_separator(input);
    const std::string name = utf8_path(dir);
    struct stat entry {};
    // lstat looks at the entry itself, so a link's own owner can be judged before stat follows it
    // to the folder.
    if (::lstat(dir.c_str(), &entry) != 0) {
        if (errno == ENOENT) return "文件夹 " + name + " 不存在";
        return "无法检查文件夹 " + name + "（" + system_words(errno) + "）";
    }
    const uid_t me = ::geteuid();
    // The user's own link (or the system's) leads to the folder that is checked below; one that
    // another user made could be turned elsewhere at any time.
    if (S_ISLNK(entry.st_mode) && entry.st_uid != me && entry.st_uid != 0)
        return "文件夹 " + name + " 是其他用户建立的链接（uid " + std::to_string(entry.st_uid) + "）" + NOT_PRIVATE;
    struct stat st {};
    // A link whose target is gone passes lstat and fails here, so it is reported as a folder that
    // cannot be checked, not as a missing one.
    if (::stat(dir.c_str(), &st) != 0) return "无法检查文件夹 " + name + "（" + system_words(errno) + "）";
    if (!S_ISDIR(st.st_mode)) return name + " 不是文件夹";
    // Stricter than the rule for links: a link owned by root is accepted, but the folder it leads
    // to must belong to the effective user.
    if (st.st_uid != me)
        return "文件夹 " + name + " 属于其他用户（uid " + std::to_string(st.st_uid) + "）" + NOT_PRIVATE;
    // Only foreign write access is refused: 0755 passes, while 0775 has the group write bit (020)
    // set and fails. Read and search bits are left for ensure_private_dir to remove.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "文件夹 " + name + " 允许其他用户写入（权限 " + octal(st.st_mode) + "）" + NOT_PRIVATE +
               "；请用 chmod 700 收紧它的权限";
    return std::nullopt;
}

void check_private_dir(const fs::path& dir) {
    if (auto problem = private_dir_problem(dir)) throw std::runtime_error(*problem);
}

void ensure_private_dir(const fs::path& input) {
    const fs::path dir = without_trailing_separator(input);
    struct stat entry {};
    if (::lstat(dir.c_str(), &entry) != 0 && errno == ENOENT) {
        std::error_code ec;
        // Missing parents get the default permissions under the umask; only the last folder is
        // made 0700.
        if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
        if (ec) fail("无法建立文件夹", dir.parent_path(), ec.value());
        if (::mkdir(dir.c_str(), 0700) == 0) {
            // The umask may only take bits away; this makes it exactly 0700.
            if (::chmod(dir.c_str(), 0700) != 0) fail("无法设置权限", dir, errno);
        } else if (errno != EEXIST) {
            // EEXIST means something appeared at the name after the lstat. It is not trusted as
            // ours but goes through the same check as a folder that was there from the start.
            fail("无法建立文件夹", dir, errno);
        }
    }
    check_private_dir(dir);
    // One an older version made readable by everyone is closed too: the folder is this program's.
    struct stat st {};
    // Runs after the check, which has already refused group or world write access, so only read
    // and search bits can remain: 0755 & 077 is 055, and the folder becomes 0700.
    if (::stat(dir.c_str(), &st) == 0 && (st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        fail("无法设置权限", dir, errno);
}

void write_private_file_atomically(const fs::path& path, std::string_view bytes,
                                   const std::function<void()>& before_rename) {
    const fs::path tmp = temporary_of(path);
    struct stat left {};
    // lstat also sees a dangling link, and unlink then removes the link itself, leaving its target
    // alone.
    if (::lstat(tmp.c_str(), &left) == 0) {
        if (S_ISDIR(left.st_mode))
            throw std::runtime_error("无法写入 " + utf8_path(path) + "：临时文件的位置 " + utf8_path(tmp) +
                                     " 被一个文件夹占用");
        // Left by a crash (or put there): removed, never written through.
        if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) fail("无法删除", tmp, errno);
    }
    // O_EXCL makes the open fail if the name exists again after the removal, so the bytes always
    // go into a file created by this call.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) fail("无法写入", tmp, errno);
    Fd file(fd);
    bool created_ok = ::fchmod(fd, 0600) == 0;  // the umask may have taken the owner's bits
    // write may take fewer bytes than asked, so the loop resumes at the offset reached: if 4096 of
    // 10000 bytes are taken, the next call offers 5904. An interrupted call is retried; a result
    // of 0 counts as failure, which keeps the loop from spinning. Empty input skips the loop and
    // yields an empty file.
    for (std::size_t done = 0; created_ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            created_ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // The order matters: data must be on disk before the rename, or a crash could leave the new
    // name on an incomplete file. The close is explicit because its failure also means the write
    // cannot be relied on. If an earlier step failed, the guard closes the descriptor when fail
    // throws.
    if (!created_ok || ::fsync(fd) != 0 || file.close() != 0) {
        // Saved first, because unlink may overwrite errno.
        const int error = errno;
        ::unlink(tmp.c_str());
        fail("无法写入", tmp, error);
    }
    // If this throws, the old file is untouched and the temporary one stays until the next write
    // removes it.
    if (before_rename) before_rename();
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(tmp.c_str());
        fail("无法写入", path, error);
    }
    // A bare file name has no parent path; its folder is the current one.
    sync_folder(path.has_parent_path() ? path.parent_path() : fs::path("."));
}

std::optional<std::string> read_private_file(const fs::path& path, std::size_t max_bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) return std::nullopt;
        if (is_link_error(error)) refuse_link(path);
        fail("无法读取", path, error);
    }
    Fd file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) fail("无法读取", path, errno);
    if (!S_ISREG(st.st_mode)) throw std::runtime_error(utf8_path(path) + " 不是普通文件");
    // Refuses an oversized file before reading any of it; a size equal to max_bytes is allowed.
    if (static_cast<std::uintmax_t>(st.st_size) > max_bytes)
        throw std::runtime_error(utf8_path(path) + " 过大（" + std::to_string(st.st_size) + " 字节）");
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("无法读取", path, errno);
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // Checked again while reading, because the file can grow after fstat. At most one buffer
        // beyond the limit is ever held.
        if (bytes.size() > max_bytes) throw std::runtime_error(utf8_path(path) + " 过大");
    }
    // An empty file gives an empty string, distinct from the nullopt of a missing one.
    return bytes;
}

void ensure_private_file(const fs::path& path) {
    open_own_file(path, true);
}

void tighten_private_file(const fs::path& path) {
    open_own_file(path, false);
}

bool remove_private_file(const fs::path& path) {
    if (::unlink(path.c_str()) == 0) return true;
    if (errno == ENOENT) return false;
    fail("无法删除", path, errno);
}

#else  // _WIN32

std::optional<std::string> private_dir_problem(const fs::path& input) {
    const fs::path dir = without_trailing_separator(input);
    std::error_code ec;
    // status follows links, so a link to a folder is accepted as that folder.
    const auto status = fs::status(dir, ec);
    if (!fs::exists(status)) return "文件夹 " + utf8_path(dir) + " 不存在";
    if (!fs::is_directory(status)) return utf8_path(dir) + " 不是文件夹";
    return std::nullopt;
}

void check_private_dir(const fs::path& dir) {
    if (auto problem = private_dir_problem(dir)) throw std::runtime_error(*problem);
}

void ensure_private_dir(const fs::path& input) {
    const fs::path dir = without_trailing_separator(input);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) fail("无法建立文件夹", dir, ec.value());
    check_private_dir(dir);
}

namespace {

// The system's words for a Windows error code, as UTF-8.
std::string windows_words(DWORD error) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the
    // pointer argument, hence the cast; LocalFree must release it.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring words = length > 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
    if (text != nullptr) LocalFree(text);
    // System messages end in a line break, which would split the one-line error text built around
    // them.
    while (!words.empty() && (words.back() == L'\r' || words.back() == L'\n' || words.back() == L' '))
        words.pop_back();
    return words.empty() ? "错误 " + std::to_string(error) : utf8_path(fs::path(words));
}

[[noreturn]] void fail_windows(const std::string& what, const fs::path& path, DWORD error) {
    throw std::runtime_error(what + " " + utf8_path(path) + "（" + windows_words(error) + "）");
}

bool write_all(HANDLE file, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        // WriteFile takes a 32-bit count, so each call is capped at 1 GiB; 2.5 GiB goes out as 1,
        // 1 and 0.5.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

}  // namespace

void write_private_file_atomically(const fs::path& path, std::string_view bytes,
                                   const std::function<void()>& before_rename) {
    const fs::path tmp = temporary_of(path);
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(tmp, ec)))
        throw std::runtime_error("无法写入 " + utf8_path(path) + "：临时文件的位置 " + utf8_path(tmp) +
                                 " 被一个文件夹占用");
    // One left by a crash is removed, never written through: in a folder others may write to
    // it could be theirs, or a link to a file of theirs. One that cannot be removed (open in
    // another program without delete sharing, say) makes the write fail.
    if (!DeleteFileW(tmp.c_str())) {
        const DWORD error = GetLastError();
        // No leftover is the normal case, so the two not-found errors are let through.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            fail_windows("无法删除", tmp, error);
    }
    // CREATE_NEW: this call makes the file, so it is this user's; a link put at the name in the
    // meantime is itself the name that exists and is not followed.
    const HANDLE file = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail_windows("无法写入", tmp, GetLastError());
    const bool written = write_all(file, bytes) && FlushFileBuffers(file) != 0;
    // Taken before CloseHandle, which may replace the last error. The first failure is the one
    // reported; the close error is used only when writing and flushing succeeded.
    const DWORD write_error = written ? ERROR_SUCCESS : GetLastError();
    // The handle was opened without sharing, so it has to be closed before the file can be renamed
    // or deleted.
    if (!CloseHandle(file) || !written) {
        const DWORD error = written ? GetLastError() : write_error;
        DeleteFileW(tmp.c_str());
        fail_windows("无法写入", tmp, error);
    }
    if (before_rename) before_rename();
    // REPLACE_EXISTING lets the move take the place of an existing file; WRITE_THROUGH makes the
    // call return only once the move is on disk.
    if (!MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        DeleteFileW(tmp.c_str());
        fail_windows("无法写入", path, error);
    }
}

std::optional<std::string> read_private_file(const fs::path& path, std::size_t max_bytes) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (!fs::exists(status)) return std::nullopt;
    // symlink_status does not follow links, so a link fails this test even when it leads to a
    // regular file.
    if (!fs::is_regular_file(status)) throw std::runtime_error(utf8_path(path) + " 不是普通文件");
    const auto size = fs::file_size(path, ec);
    if (ec) fail("无法读取", path, ec.value());
    if (size > max_bytes) throw std::runtime_error(utf8_path(path) + " 过大（" + std::to_string(size) + " 字节）");
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("无法读取", path, EIO);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) fail("无法读取", path, EIO);
    return bytes;
}

void ensure_private_file(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (!fs::exists(status)) {
        // Append mode creates the file but does not truncate one that appeared since the status
        // call.
        std::FILE* f = _wfopen(path.c_str(), L"ab");
        if (f == nullptr) fail("无法建立", path, errno);
        std::fclose(f);
        return;
    }
    if (!fs::is_regular_file(status)) throw std::runtime_error(utf8_path(path) + " 不是普通文件");
}

// Only the file type is checked here; no permissions are changed, and a missing file passes.
void tighten_private_file(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (fs::exists(status) && !fs::is_regular_file(status))
        throw std::runtime_error(utf8_path(path) + " 不是普通文件");
}

bool remove_private_file(const fs::path& path) {
    std::error_code ec;
    // remove reports a missing path as false without setting ec, so only real failures throw.
    const bool removed = fs::remove(path, ec);
    if (ec) fail("无法删除", path, ec.value());
    return removed;
}

#endif

}  // namespace vorantis
