#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/file_modes.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// No session bus at all, as on a bare server or a desktop without a keyring: the token lives in
// a file of the settings folder that only this user can read.
class KeychainWithoutService : public testing::Test {
protected:
    void SetUp() override { fs::create_directories(home.path()); }

    vorantis::test::RunResult helper(const std::vector<std::string>& steps) const {
        return vorantis::test::run(KEYCHAIN_HELPER, steps,
                                   {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                    {"DISPLAY", std::nullopt},
                                    {"WAYLAND_DISPLAY", std::nullopt},
                                    {"XDG_CURRENT_DESKTOP", std::nullopt},
                                    {"APPDATA", std::nullopt},
                                    {"HOME", home.path().string()},
                                    {"XDG_CONFIG_HOME", (home / ".config").string()},
                                    {"XDG_DATA_HOME", (home / ".local/share").string()},
                                    {"XDG_RUNTIME_DIR", std::nullopt}});
    }
    fs::path folder() const { return home / ".config" / "VORANTIS"; }
    fs::path token_file() const { return folder() / "token"; }

    vorantis::test::TempDir home{"vorantis-nobus"};
};

TEST_F(KeychainWithoutService, KeepsTheTokenInAPrivateFileAndWarnsOnce) {
    const std::string secret = "tok-clear-text-check-7f3a";
    const auto first = helper({"read", "write:" + secret, "read", "write:", "read", "write:" + secret, "read"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "none\nok\nvalue " + secret + "\nok\nnone\nok\nvalue " + secret + "\nwithout_keychain 1\n");
    EXPECT_EQ(count_of(first.err, "警告"), 1u) << first.err;
    EXPECT_NE(first.err.find(token_file().string()), std::string::npos) << first.err;
    EXPECT_NE(first.err.find("未受钥匙串保护"), std::string::npos) << first.err;

    EXPECT_EQ(vorantis::test::mode_of(folder()), 0700u);
    EXPECT_EQ(vorantis::test::mode_of(token_file()), 0600u);
    EXPECT_EQ(vorantis::test::file_bytes(token_file()), secret);
    // Nowhere else in the home folder, and no temporary file left beside it.
    for (const auto& file : fs::recursive_directory_iterator(home.path())) {
        if (!file.is_regular_file() || file.path() == token_file()) continue;
        EXPECT_EQ(vorantis::test::file_bytes(file.path()).find(secret), std::string::npos) << file.path();
    }
    EXPECT_FALSE(fs::exists(fs::path(token_file().string() + ".tmp")));

    // The next run finds it; removing the token removes the file.
    const auto second = helper({"read", "write:", "read"});
    EXPECT_EQ(second.out, "value " + secret + "\nok\nnone\nwithout_keychain 1\n") << second.err;
    EXPECT_FALSE(fs::exists(token_file()));
}

// A token file where others could have put it, or could read it, is not used.
TEST_F(KeychainWithoutService, AFileOthersCouldHavePutThereIsNotRead) {
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"folder others may write to",
         [&] {
             std::ofstream(token_file()) << "planted";
             fs::permissions(folder(), fs::perms(0777));
         }},
        {"a link in place of the file",
         [&] {
             std::ofstream(home / "elsewhere") << "planted";
             fs::create_symlink(home / "elsewhere", token_file());
         }},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder());
        fs::create_directories(folder());
        fs::permissions(folder(), fs::perms(0700));
        c.make();
        const auto result = helper({"read"});
        EXPECT_EQ(result.out, "error\nwithout_keychain 1\n") << c.what << "\n" << result.err;
    }
    // Written, a link is replaced and not written through.
    const auto written = helper({"write:mine", "read"});
    EXPECT_EQ(written.out, "ok\nvalue mine\nwithout_keychain 1\n") << written.err;
    EXPECT_EQ(vorantis::test::file_bytes(home / "elsewhere"), "planted");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(token_file())));
}

}  // namespace
