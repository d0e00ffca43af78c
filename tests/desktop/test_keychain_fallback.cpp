#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// No session bus at all, as on a bare server or a desktop without a keyring.
TEST(KeychainWithoutService, KeepsTheTokenInMemoryAndWarnsOnce) {
    vorantis::test::TempDir home("vorantis-nobus");
    fs::create_directories(home.path());
    const std::string secret = "tok-clear-text-check-7f3a";
    const auto result = vorantis::test::run(
        KEYCHAIN_HELPER, {"read", "write:" + secret, "read", "write:", "read", "write:" + secret, "read"},
        {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
         {"DISPLAY", std::nullopt},
         {"WAYLAND_DISPLAY", std::nullopt},
         {"XDG_CURRENT_DESKTOP", std::nullopt},
         {"HOME", home.path().string()},
         {"XDG_CONFIG_HOME", (home / ".config").string()},
         {"XDG_DATA_HOME", (home / ".local/share").string()},
         {"XDG_RUNTIME_DIR", std::nullopt}});
    ASSERT_EQ(result.status, 0) << result.err;
    // Before anything was stored in this run, what the real keychain holds is unknown: the
    // read fails instead of saying "nothing stored".
    EXPECT_EQ(result.out,
              "error\nok\nvalue " + secret + "\nok\nnone\nok\nvalue " + secret + "\nmemory_only 1\n");
    EXPECT_EQ(count_of(result.err, "警告"), 1u) << result.err;
    EXPECT_NE(result.err.find("内存"), std::string::npos) << result.err;

    // Nothing anywhere in the home folder holds the token in clear.
    for (const auto& file : fs::recursive_directory_iterator(home.path())) {
        if (!file.is_regular_file()) continue;
        std::ifstream in(file.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find(secret), std::string::npos) << file.path();
    }
}

}  // namespace
