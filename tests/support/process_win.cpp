// Windows side of support/process.h: CreateProcessW with the child's standard output and error
// on pipes, read by a thread each (Windows cannot poll an anonymous pipe), CR LF read as '\n'.
#include <windows.h>

#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/process.h"

namespace vorantis::test {

namespace {

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// One argument as CommandLineToArgvW and the C runtime split it again: quotes around anything
// with a space or a quote, a quote escaped, backslashes doubled only before a quote.
std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    for (auto it = arg.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != arg.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == arg.end()) {
            out.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        out.push_back(*it);
    }
    out.push_back(L'"');
    return out;
}

bool same_name(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

// This process's environment with `changes` applied (names compare without case, as Windows
// does), as the double-NUL-terminated block CreateProcessW takes.
std::wstring environment_block(const std::map<std::string, std::optional<std::string>>& changes) {
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> wide_changes;
    for (const auto& [name, value] : changes)
        wide_changes.emplace_back(wide(name), value ? std::optional(wide(*value)) : std::nullopt);
    std::wstring block;
    wchar_t* const strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
        const std::wstring text(entry);
        // Entries such as "=C:=C:\work" keep the current folder per drive: their name starts with '='.
        const std::wstring name = text.substr(0, text.find(L'=', 1));
        bool changed = false;
        for (const auto& change : wide_changes) changed = changed || same_name(change.first, name);
        if (!changed) block += text + L'\0';
    }
    FreeEnvironmentStringsW(strings);
    for (const auto& [name, value] : wide_changes)
        if (value) block += name + L'=' + *value + L'\0';
    block += L'\0';
    return block;
}

// Ctrl+C reaches every process attached to a console, so the children get a console of this
// test process's own: never the console of whoever ran the tests. Done only when this process
// writes to a pipe or file (ctest, scripts); run by hand in a console window, it keeps that one
// so its output stays visible. A GUI child inherits it under Wine and attaches to it on Windows.
void use_own_console() {
    static std::once_flag once;
    std::call_once(once, [] {
        const auto console = [](DWORD which) {
            const HANDLE h = GetStdHandle(which);
            return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR;
        };
        if (!console(STD_OUTPUT_HANDLE) && !console(STD_ERROR_HANDLE)) {
            FreeConsole();
            if (AllocConsole()) {
                if (const HWND window = GetConsoleWindow()) ShowWindow(window, SW_HIDE);
            }
        }
        // The Ctrl+C meant for a child reaches this process too.
        SetConsoleCtrlHandler(
            [](DWORD kind) -> BOOL { return kind == CTRL_C_EVENT || kind == CTRL_BREAK_EVENT; }, TRUE);
    });
}

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    HANDLE* out() { return &h_; }
    void reset() {
        if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

}  // namespace

struct Process::Pipes {
    Handle process;
    Handle out_read;
    Handle err_read;
    std::thread readers[2];
    std::mutex mutex;
    std::condition_variable changed;
    std::string pending[2];
    bool done[2] = {false, false};
    DWORD reader_ids[2] = {0, 0};

    void read_all(int which) {
        {
            std::lock_guard lock(mutex);
            reader_ids[which] = GetCurrentThreadId();
        }
        const HANDLE pipe = which == 0 ? out_read.get() : err_read.get();
        char buf[4096];
        DWORD n = 0;
        // Read as text, as the C runtime reads a text stream: the child's CR LF is one '\n'.
        // A CR at the end of one read waits for the next.
        std::string carried;
        while (ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) {
            std::string text = carried + std::string(buf, n);
            carried.clear();
            if (text.back() == '\r') {
                carried = "\r";
                text.pop_back();
            }
            std::string lines;
            for (std::size_t i = 0; i < text.size(); ++i)
                if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
                    lines.push_back(text[i]);
            std::lock_guard lock(mutex);
            pending[which] += lines;
            changed.notify_all();
        }
        std::lock_guard lock(mutex);
        pending[which] += carried;
        done[which] = true;
        changed.notify_all();
    }
};

Process::Process(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::optional<std::string>>& env)
    : pipes_(std::make_unique<Pipes>()) {
    use_own_console();
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle out_write, err_write;
    if (!CreatePipe(pipes_->out_read.out(), out_write.out(), &inherit, 0) ||
        !CreatePipe(pipes_->err_read.out(), err_write.out(), &inherit, 0))
        throw std::runtime_error("CreatePipe failed");
    SetHandleInformation(pipes_->out_read.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(pipes_->err_read.get(), HANDLE_FLAG_INHERIT, 0);
    Handle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                           0, nullptr));

    // Only these three handles are inherited: a pipe end that leaked into another test's child
    // would keep that pipe open after this child ended.
    HANDLE inherited[] = {nul.get(), out_write.get(), err_write.get()};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributes_buffer(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes_buffer.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size) ||
        !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   sizeof inherited, nullptr, nullptr))
        throw std::runtime_error("cannot limit the inherited handles");

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nul.get();
    startup.StartupInfo.hStdOutput = out_write.get();
    startup.StartupInfo.hStdError = err_write.get();
    startup.lpAttributeList = attributes;

    const std::wstring application = std::filesystem::path(wide(program)).make_preferred().wstring();
    std::wstring command_line = quoted(application);
    for (const auto& arg : args) command_line += L' ' + quoted(wide(arg));
    std::wstring environment = environment_block(env);
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                        CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                                        environment.data(), nullptr, &startup.StartupInfo, &info);
    const DWORD error = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    if (!started)
        throw std::runtime_error("cannot start " + program + " (error " + std::to_string(error) + ")");
    CloseHandle(info.hThread);
    *pipes_->process.out() = info.hProcess;
    pid_ = static_cast<pid_t>(info.dwProcessId);
    // The child holds the write ends now; ours closed, its end is the pipe's end.
    out_write.reset();
    err_write.reset();
    for (int i = 0; i < 2; ++i) pipes_->readers[i] = std::thread([p = pipes_.get(), i] { p->read_all(i); });
}

Process::~Process() {
    if (!status_) {
        TerminateProcess(pipes_->process.get(), 137);
        WaitForSingleObject(pipes_->process.get(), 5000);
    }
    {
        // A grandchild that inherited a pipe end would keep its reader waiting: cancel the read.
        std::unique_lock lock(pipes_->mutex);
        while (!pipes_->changed.wait_for(lock, std::chrono::milliseconds(100),
                                         [&] { return pipes_->done[0] && pipes_->done[1]; })) {
            for (const DWORD id : pipes_->reader_ids) {
                if (const HANDLE thread = OpenThread(THREAD_TERMINATE, FALSE, id)) {
                    CancelSynchronousIo(thread);
                    CloseHandle(thread);
                }
            }
        }
    }
    for (auto& reader : pipes_->readers) reader.join();
}

bool Process::fill(std::chrono::milliseconds timeout) {
    if (out_eof_ && err_eof_) return false;
    std::unique_lock lock(pipes_->mutex);
    const auto news = [&] {
        return !pipes_->pending[0].empty() || !pipes_->pending[1].empty() || (pipes_->done[0] && !out_eof_) ||
               (pipes_->done[1] && !err_eof_);
    };
    if (!pipes_->changed.wait_for(lock, timeout, news)) return false;
    buffer_ += pipes_->pending[0];
    out_ += pipes_->pending[0];
    err_ += pipes_->pending[1];
    pipes_->pending[0].clear();
    pipes_->pending[1].clear();
    out_eof_ = pipes_->done[0];
    err_eof_ = pipes_->done[1];
    return true;
}

void Process::send_signal(int sig) {
    if (sig == SIGINT || sig == SIGTERM) {
        // Ctrl+C to every process on this test process's console (use_own_console).
        GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    } else {
        TerminateProcess(pipes_->process.get(), static_cast<UINT>(128 + sig));
    }
}

std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (WaitForSingleObject(pipes_->process.get(), 0) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(pipes_->process.get(), &code);
            status_ = static_cast<int>(code);
            // The pipes end with the child (unless a grandchild holds them): collect what is left.
            const auto drain_until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while ((!out_eof_ || !err_eof_) && std::chrono::steady_clock::now() < drain_until)
                fill(std::chrono::milliseconds(50));
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        // Take in what the child writes while waiting, so it can write and end.
        if (!fill(std::chrono::milliseconds(5))) WaitForSingleObject(pipes_->process.get(), 5);
    }
}

}  // namespace vorantis::test
