// Start at log-on on Windows (desktop/autostart.cpp): the value "VORANTIS" in the current user's
// Run key, read straight from the registry. A value the user had before the tests is put back.
#include <gtest/gtest.h>
#include <windows.h>

#include <QCoreApplication>
#include <QDir>
#include <filesystem>
#include <optional>
#include <string>

#include "desktop/autostart.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const wchar_t* const RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const VALUE = L"VORANTIS";

// The Run key's VORANTIS value; nullopt when there is none.
std::optional<std::wstring> run_value() {
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, RUN_KEY, VALUE, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
        ERROR_SUCCESS)
        return std::nullopt;
    std::wstring text(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, RUN_KEY, VALUE, RRF_RT_REG_SZ, nullptr, text.data(), &bytes) !=
        ERROR_SUCCESS)
        return std::nullopt;
    text.resize(bytes / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

void set_run_value(const std::optional<std::wstring>& value) {
    if (!value) {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, RUN_KEY, VALUE);
        return;
    }
    RegSetKeyValueW(HKEY_CURRENT_USER, RUN_KEY, VALUE, REG_SZ, value->c_str(),
                    static_cast<DWORD>((value->size() + 1) * sizeof(wchar_t)));
}

std::string utf8(const std::wstring& text) {
    return QString::fromStdWString(text).toStdString();
}

class RunKeyTest : public testing::Test {
protected:
    void SetUp() override { set_run_value(std::nullopt); }
    void TearDown() override { set_run_value(users_value_); }

private:
    const std::optional<std::wstring> users_value_ = run_value();
};

TEST_F(RunKeyTest, EnableWritesTheProgramsOwnPathAndDisableRemovesIt) {
    ASSERT_FALSE(vorantis::autostart::is_enabled());
    ASSERT_TRUE(vorantis::autostart::set_enabled(true));
    EXPECT_TRUE(vorantis::autostart::is_enabled());
    const QString program = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    EXPECT_EQ(run_value(), vorantis::autostart::quote(program).toStdWString());
    EXPECT_TRUE(program.endsWith(QStringLiteral("vorantis_windows_tests.exe"), Qt::CaseInsensitive))
        << program.toStdString();

    ASSERT_TRUE(vorantis::autostart::set_enabled(false));
    EXPECT_FALSE(vorantis::autostart::is_enabled());
    EXPECT_EQ(run_value(), std::nullopt);
    EXPECT_TRUE(vorantis::autostart::set_enabled(false));  // nothing to remove is no failure
}

// Windows splits a Run command at the first space unless the path is quoted: "C:\Program Files\x"
// would start C:\Program.
TEST_F(RunKeyTest, APathWithASpaceIsWrittenQuoted) {
    vorantis::test::TempDir temp{"vorantis-run-key"};
    const fs::path folder = temp.path() / fs::path(u8"VORANTIS 客户端");
    fs::create_directories(folder);
    const fs::path here = fs::path(QCoreApplication::applicationFilePath().toStdWString()).parent_path();
    fs::copy_file(QCoreApplication::applicationFilePath().toStdWString(), folder / "VORANTIS.exe");
    fs::copy_file(here / "vorantis-gui.dll", folder / "vorantis-gui.dll");

    const fs::path copy = folder / "VORANTIS.exe";
    const auto r = vorantis::test::run(QString::fromStdWString(copy.wstring()).toStdString(),
                                       {"--enable-autostart"}, {}, 60s);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::wstring want = L"\"" + fs::path(copy).make_preferred().wstring() + L"\"";
    EXPECT_EQ(run_value(), want) << utf8(run_value().value_or(L"(none)"));
    EXPECT_TRUE(vorantis::autostart::is_enabled());
}

// A value put there by someone else (an installer, the user) counts, and switching off removes it.
TEST_F(RunKeyTest, AValueWrittenElsewhereCountsAndIsRemoved) {
    set_run_value(L"\"C:\\Program Files\\VORANTIS\\VORANTIS.exe\"");
    EXPECT_TRUE(vorantis::autostart::is_enabled());
    ASSERT_TRUE(vorantis::autostart::set_enabled(false));
    EXPECT_EQ(run_value(), std::nullopt);
}

}  // namespace
