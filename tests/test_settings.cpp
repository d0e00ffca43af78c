// Settings: reading damaged and hand-edited files, the exact file format, atomic saves,
// private files, the alert switches and the strategy filter.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#ifdef _WIN32
#include <windows.h>
#endif

#include "common/environment.h"
#include "common/private_file.h"
#include "common/text.h"
#include "common/version.h"
#include "state/settings.h"
#include "support/environment.h"
#include "support/file_modes.h"
#include "support/process.h"
#include "support/secret_store_contract.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using vorantis::Json;
using vorantis::Settings;

// gtest builds a new fixture object for each test, so each one starts with its own folder and its
// own empty in-memory secret store and nothing carries over from the test before.
class SettingsFileTest : public testing::Test {
protected:

    // Builds a new store at each call, so what `store().save(s)` passes on to a later
    // `store().load()` must have gone through the file or through `secrets`, not through the
    // memory of a store object. The keychain tests further down keep one store instead, because
    // they check what it remembers between calls.
    vorantis::SettingsStore store() const { return vorantis::SettingsStore(secrets, dir); }
    // The folder is made first because an ofstream does not create missing folders and would fail
    // without a word. Binary mode keeps the bytes as given, with no line-end translation on
    // Windows.
    void write_file(const std::string& bytes) const {
        fs::create_directories(dir);
        std::ofstream(dir / "config.json", std::ios::binary) << bytes;
    }
    // Binary as well, so that comparisons see the bytes on disk. A missing file reads as an empty
    // string rather than throwing.
    std::string read_file(const char* name = "config.json") const {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    vorantis::test::TempDir temp{"vorantis-settings"};
    // Refers to the path behind `temp`, so `temp` has to stay declared above it: members are
    // initialised in order of declaration.
    const fs::path& dir = temp.path();
    // Shared with the stores, so a test can put a token in or look at it without going through
    // one.
    std::shared_ptr<vorantis::MemorySecretStore> secrets = std::make_shared<vorantis::MemorySecretStore>();
};

TEST_F(SettingsFileTest, DamagedFilesGiveDefaults) {
    const Settings defaults;
    const char* files[] = {
        "[]", "\"x\"", "{broken", "", "\xff\xfe{}", "{\"theme\": \"rouge\", \"volume\": \"abc\"}",
        "{\"theme\": [\"rouge\"]}", "{\"volume\": null}", "{\"volume\": [1]}", "{\"last_seq\": \"1.5\"}",
        "{\"hidden_strategies\": 5}", "{\"hidden_strategies\": true}", "{\"theme\": \"rouge\", \"theme\": {}}",
        "{\"volume\": 1e999}", "{\"server_url\": \"http://x\", \"last_seq\": {}}",
    };
    for (const char* bytes : files) {
        write_file(bytes);
        EXPECT_EQ(store().load(), defaults) << bytes;
    }
    fs::remove_all(dir);
    EXPECT_EQ(store().load(), defaults);  // no file at all
    EXPECT_EQ(defaults.server_url, vorantis::production_server_url());
}

// Values of the wrong kind that still have a sensible reading are converted and then brought into
// range, while one that is merely unknown or out of range falls back by itself. An empty lambda
// means that the result is exactly the defaults.
TEST_F(SettingsFileTest, HandEditedValuesAreNormalised) {
    struct Case {
        const char* file;
        std::function<void(Settings&)> expect;  // applied to defaults
    };
    // The list " 32A ", "32A", "", "月股", "1A" is trimmed, loses its duplicate, its empty entry and
    // the excluded 月股, and is sorted: 1A, 32A. A plain string is taken apart into characters, an
    // object gives its keys whatever their values, and 0 counts as an empty list. Switches go by
    // emptiness, so the string "false" is true and `[0]` is true, while `{}` and "" are false.
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it must be read as an integer.
    const Case cases[] = {
        {R"({"volume": 150})", [](Settings& s) { s.volume = 100; }},
        {R"({"volume": -3})", [](Settings& s) { s.volume = 0; }},
        {R"({"volume": 55.9})", [](Settings& s) { s.volume = 55; }},
        {R"({"volume": "60"})", [](Settings& s) { s.volume = 60; }},
        {R"({"volume": true})", [](Settings& s) { s.volume = 1; }},
        {R"({"volume": 1e300})", [](Settings& s) { s.volume = 100; }},
        {R"({"theme": "nope", "volume": 40, "notify_revoke": 1})", [](Settings& s) { s.volume = 40; s.notify_revoke = true; }},
        {R"({"theme": 3})", [](Settings&) {}},
        {R"({"theme": "arctic"})", [](Settings& s) { s.theme = "arctic"; }},
        {R"({"hidden_strategies": [" 32A ", "32A", "", "月股", "1A"]})", [](Settings& s) { s.hidden_strategies = {"1A", "32A"}; }},
        {R"({"hidden_strategies": "ZQ反"})", [](Settings& s) { s.hidden_strategies = {"Q", "Z", "反"}; }},
        {R"({"hidden_strategies": {"4A": 1, "2C": 0}})", [](Settings& s) { s.hidden_strategies = {"2C", "4A"}; }},
        {R"({"hidden_strategies": 0})", [](Settings&) {}},
        {R"({"hidden_strategies": [22, null]})", [](Settings& s) { s.hidden_strategies = {"22"}; }},
        {R"({"sound_enabled": "false"})", [](Settings&) {}},
        {R"({"sound_enabled": 0, "autostart": [0]})", [](Settings& s) { s.sound_enabled = false; s.autostart = true; }},
        {R"({"notify_buy": {}, "notify_sell": ""})", [](Settings& s) { s.notify_buy = false; s.notify_sell = false; }},
        {R"({"last_seq": -5})", [](Settings&) {}},
        {R"({"last_seq": " 120 "})", [](Settings& s) { s.last_seq = 120; }},
        {R"({"last_seq": 9007199254740993})", [](Settings& s) { s.last_seq = 9007199254740993; }},
        {R"({"server_url": "   "})", [](Settings&) {}},
        {R"({"server_url": " http://127.0.0.1:8000/ "})", [](Settings& s) { s.server_url = "http://127.0.0.1:8000/"; }},
        {R"({"unknown": [1, 2], "volume": 5})", [](Settings& s) { s.volume = 5; }},
    };
    // Whole Settings are compared, so a case also fails when it disturbs a field it does not
    // mention.
    for (const auto& c : cases) {
        write_file(c.file);
        Settings expected;
        c.expect(expected);
        EXPECT_EQ(store().load(), expected) << c.file;
    }
}

// Compared byte for byte: key order, two-space indent, Chinese text as UTF-8 rather than escapes,
// and no line end after the last brace. Neither `token` nor the unknown `extra_key` may come back
// out.
TEST_F(SettingsFileTest, SaveWritesTheExactFormatWithoutTheToken) {
    write_file(R"({"token": "plain-secret", "volume": 30, "extra_key": 1})");
    Settings loaded = store().load();
    EXPECT_EQ(loaded.token, "plain-secret");  // an old file's token is still read
    // Deliberately out of order: the saved list must be sorted by bytes, where "3" comes before
    // the first byte of 二.
    loaded.hidden_strategies = {"二波首板", "32A"};
    loaded.server_url = "http://127.0.0.1:8000";
    loaded.last_seq = 42;
    store().save(loaded);
    const std::string expected = "{\n"
                                 "  \"server_url\": \"http://127.0.0.1:8000\",\n"
                                 "  \"theme\": \"obsidian\",\n"
                                 "  \"sound_enabled\": true,\n"
                                 "  \"volume\": 30,\n"
                                 "  \"notify_buy\": true,\n"
                                 "  \"notify_sell\": true,\n"
                                 "  \"notify_near_limit_up\": true,\n"
                                 "  \"notify_etf\": true,\n"
                                 "  \"notify_revoke\": false,\n"
                                 "  \"hidden_strategies\": [\n"
                                 "    \"32A\",\n"
                                 "    \"二波首板\"\n"
                                 "  ],\n"
                                 "  \"autostart\": false,\n"
                                 "  \"last_seq\": 42\n"
                                 "}";
    EXPECT_EQ(read_file(), expected);
    EXPECT_EQ(secrets->read(), "plain-secret");  // moved to the protected store
    // `loaded` itself still has the unsorted list in memory, so the file is compared with its
    // normalised form.
    EXPECT_EQ(store().load(), loaded.normalized());
    EXPECT_FALSE(fs::exists(dir / "config.json.tmp"));

    // The token here is empty too, and this store has had no failed read, so the save counts as a
    // wish to remove the token. After a failed read the same empty token must not do that; see
    // AFailedReadNeverErasesTheStoredToken.
    Settings empty_list;
    store().save(empty_list);
    EXPECT_NE(read_file().find("\"hidden_strategies\": [],"), std::string::npos);
    EXPECT_EQ(secrets->read(), std::nullopt);  // an empty token removes the stored one
}

// The token lives apart from the file, so damage to the file cannot lose it. A token in the file
// counts only while the protected store has none, as in the test above.
TEST_F(SettingsFileTest, StoredTokenSurvivesADamagedFile) {
    Settings s;
    s.token = "kept";
    store().save(s);
    write_file("{broken");
    EXPECT_EQ(store().load().token, "kept");
    write_file(R"({"token": "from-file"})");
    EXPECT_EQ(store().load().token, "kept");  // the protected store wins
}

// The kill has to happen in a process of its own, or it would end the test run. The helper gets
// the same folder and is stopped after it has written the temporary file but before that file
// takes the real name.
TEST_F(SettingsFileTest, KilledBetweenWriteAndRenameLeavesTheOldFile) {
    Settings before;
    before.volume = 33;
    store().save(before);
    // Taken before the helper runs, so that the old file can be compared in full and not just by
    // its volume.
    const std::string old_text = read_file();
    const auto r = vorantis::test::run(CRASH_HELPER, {dir.string()});
#ifdef _WIN32
    EXPECT_EQ(r.status, 137);  // the helper's own TerminateProcess
#else
    // With SIGKILL being 9 this is 137 as well, the usual shell convention for a process ended by
    // a signal.
    EXPECT_EQ(r.status, 128 + SIGKILL);
#endif
    EXPECT_EQ(read_file(), old_text);
    // Proves that the helper got as far as writing its new settings. Without this check, a helper
    // that died before writing anything would pass too.
    EXPECT_NE(read_file("config.json.tmp").find("\"volume\": 11"), std::string::npos);
    EXPECT_EQ(store().load().volume, 33);
    store().save(before);  // the stale temporary file is simply replaced
    EXPECT_FALSE(fs::exists(dir / "config.json.tmp"));
}

TEST_F(SettingsFileTest, UnreadableFileGivesDefaultsWithTheStoredToken) {
    secrets->write("stored");
    // A folder cannot be read as a file even by root, whereas taking away the read permission
    // would not stop a test run as root.
    fs::create_directories(dir / "config.json");  // a folder where the file should be
    Settings loaded;
    EXPECT_NO_THROW(loaded = store().load());
    Settings expected;
    expected.token = "stored";
    EXPECT_EQ(loaded, expected);
}

// File modes, links and owners: POSIX only (Windows keeps the profile private with its ACLs).
#ifndef _WIN32
TEST_F(SettingsFileTest, FolderAndFileArePrivateWhateverTheUmask) {
    using vorantis::test::mode_of;
    // With mask 0 nothing is held back, so permissions left to the usual defaults would come out
    // open to everyone; 022 would still leave them readable. The modes must therefore be set by
    // the save itself.
    for (const mode_t mask : {mode_t{0}, mode_t{002}, mode_t{022}}) {
        // Both must be created anew under this mask; otherwise the private folder left by the
        // previous turn would hide a mistake.
        fs::remove_all(dir);
        const vorantis::test::ScopedUmask umask(mask);
        store().save(Settings{});
        EXPECT_EQ(mode_of(dir), 0700u) << "umask " << mask;
        EXPECT_EQ(mode_of(dir / "config.json"), 0600u) << "umask " << mask;
    }
    // A folder and a file an older version left readable by everyone are private after the
    // next save.
    fs::permissions(dir, fs::perms(0755));
    fs::permissions(dir / "config.json", fs::perms(0644));
    store().save(Settings{});
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(dir / "config.json"), 0600u);
}

// The link targets lie in a second folder, so that anything written through a link shows up
// outside the settings folder, where it can be checked.
TEST_F(SettingsFileTest, NothingAtTheTemporaryNameIsWrittenThrough) {
    vorantis::test::TempDir elsewhere{"vorantis-settings-elsewhere"};
    fs::create_directories(elsewhere.path());
    const fs::path victim = elsewhere / "victim";
    const fs::path tmp = dir / "config.json.tmp";
    // Each entry tempts a careless write in its own way. Opening a link to a file would overwrite
    // the victim, opening a link to nothing would create `made-through-link`, and treating a link
    // to a folder as a folder could drop `config.json` inside it.
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a stale file from a crash", [&] { std::ofstream(tmp) << "{\"volume\": 1"; }},
        {"a link to a file", [&] { fs::create_symlink(victim, tmp); }},
        {"a link to nothing", [&] { fs::create_symlink(elsewhere / "made-through-link", tmp); }},
        {"a link to a folder", [&] { fs::create_symlink(elsewhere.path(), tmp); }},
    };
    for (const auto& c : cases) {
        // Clears the previous turn's files, since `create_symlink` fails if the name is taken.
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(victim) << "someone else's file";
        c.plant();
        Settings s;
        s.volume = 44;
        ASSERT_NO_THROW(store().save(s)) << c.what;
        EXPECT_EQ(vorantis::test::file_bytes(victim), "someone else's file") << c.what;
        EXPECT_FALSE(fs::exists(elsewhere / "made-through-link")) << c.what;
        EXPECT_FALSE(fs::exists(elsewhere / "config.json")) << c.what;
        // `symlink_status` does not follow links, so a `config.json` that is itself a link to a
        // regular file fails here.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "config.json"))) << c.what;
        EXPECT_EQ(vorantis::test::mode_of(dir / "config.json"), 0600u) << c.what;
        EXPECT_EQ(store().load().volume, 44) << c.what;
        // Again asks about the name itself: a plain `exists` follows links and would report a
        // leftover link to nothing as absent.
        EXPECT_FALSE(fs::exists(fs::symlink_status(tmp))) << c.what;
    }
}
#endif

// A folder cannot be replaced by the temporary file, so the save has to fail, and the message must
// give the path and say 文件夹 (folder) so that the user can find what is in the way.
TEST_F(SettingsFileTest, AFolderAtTheTemporaryNameIsAClearError) {
    Settings before;
    before.volume = 21;
    store().save(before);
    // The entry inside matters: an empty folder could be taken away by a plain remove, one with
    // contents cannot.
    fs::create_directories(dir / "config.json.tmp" / "inside");
    Settings after;
    after.volume = 22;
    try {
        store().save(after);
        // Reached only if the save did not throw. A try block is used instead of EXPECT_THROW
        // because the text of the error is checked as well.
        ADD_FAILURE() << "saved through a folder";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find((dir / "config.json.tmp").string()), std::string::npos)
            << error.what();
        EXPECT_NE(std::string(error.what()).find("文件夹"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(fs::exists(dir / "config.json.tmp" / "inside"));  // not someone's to remove
    // The failed save must leave the earlier settings in force: 21, not 22.
    EXPECT_EQ(store().load().volume, 21);
}

// What is already at the temporary name is never written through: it may be another program's
// file, or a link to one. Removed when it can be; when it cannot, the write fails and leaves the
// file as it was.
TEST(PrivateFileWrite, WhatIsAtTheTemporaryNameIsReplacedNeverWrittenThrough) {
    vorantis::test::TempDir temp{"vorantis-private-write"};
    fs::create_directories(temp.path());
    const fs::path target = temp / "export.csv";
    const fs::path tmp = temp / "export.csv.tmp";
    const fs::path victim = temp / "victim";
    const auto plant = [](const fs::path& at, const std::string& bytes) {
        std::ofstream(at, std::ios::binary) << bytes;
    };
    // The hard link is the harder case: it is an ordinary file to every check for symbolic links,
    // yet shares its contents with `victim`, so truncating it in place would empty both names.
    // Only unlinking the name first keeps them apart.
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a file left behind by a crash", [&] { plant(tmp, "half written"); }},
        {"a hard link to another file", [&] { fs::create_hard_link(victim, tmp); }},
    };
    for (const auto& c : cases) {
        // The name must be free before each turn, since a hard link cannot be made over an
        // existing file.
        fs::remove(tmp);
        plant(target, "old");
        // Written before `c.plant()`, because a hard link needs its target to exist.
        plant(victim, "someone else's file");
        c.plant();
        ASSERT_NO_THROW(vorantis::write_private_file_atomically(target, "new")) << c.what;
        EXPECT_EQ(vorantis::test::file_bytes(target), "new") << c.what;
        EXPECT_EQ(vorantis::test::file_bytes(victim), "someone else's file") << c.what;
        EXPECT_FALSE(fs::exists(fs::symlink_status(tmp))) << c.what;
    }

    // Held open by another program that lets others read and write it but not delete it.
    fs::remove(tmp);
    plant(target, "old");
    plant(tmp, "another program's file");
#ifdef _WIN32
    // FILE_SHARE_DELETE is left out, which is what makes removing the name fail while the handle
    // is open. FILE_SHARE_WRITE is given on purpose: a write straight into the file would succeed,
    // and the check of its contents below would catch it.
    const HANDLE held = CreateFileW(tmp.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Without the open handle the name could be cleared and the write would rightly succeed, so
    // there is no point in going on.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    try {
        vorantis::write_private_file_atomically(target, "new");
        ADD_FAILURE() << "wrote although the temporary name could not be cleared";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(vorantis::utf8_path(tmp)), std::string::npos)
            << error.what();
    }
    CloseHandle(held);
    EXPECT_EQ(vorantis::test::file_bytes(target), "old");
    EXPECT_EQ(vorantis::test::file_bytes(tmp), "another program's file");
#else
    // Here a name can always be unlinked from under an open file: the write goes on, into a file
    // of its own.
    std::ifstream held(tmp, std::ios::binary);
    ASSERT_NO_THROW(vorantis::write_private_file_atomically(target, "new"));
    EXPECT_EQ(vorantis::test::file_bytes(target), "new");
    // The stream still refers to the file it opened, although the name is gone. If the write had
    // reused that file, "new" would be read here.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(held), {}), "another program's file");
#endif
}

#ifndef _WIN32
// Anyone who may write into the folder could have put a settings file of theirs there: one
// naming their own server, say, which would then be sent the token.
TEST_F(SettingsFileTest, AFolderOthersMayWriteToIsRefused) {
    // The sticky bit does not help: it keeps others from removing files that are not theirs, but
    // not from adding new ones. The expected reasons say that the folder lets other users write
    // (允许其他用户写入) or belongs to another user (属于其他用户).
    const struct {
        const char* what;
        std::function<void()> make;
        const char* reason;
    } cases[] = {
        {"group may write", [&] { fs::permissions(dir, fs::perms(0770)); }, "允许其他用户写入"},
        {"others may write", [&] { fs::permissions(dir, fs::perms(0707)); }, "允许其他用户写入"},
        {"world-writable and sticky", [&] { fs::permissions(dir, fs::perms(01777)); }, "允许其他用户写入"},
        {"another user's", [&] { ASSERT_EQ(::chown(dir.c_str(), vorantis::test::OTHER_UID, -1), 0); }, "属于其他用户"},
    };
    for (const auto& c : cases) {
        // Giving a folder away takes rights that an ordinary user lacks, so this case is left out
        // when the test cannot do it.
        if (std::string(c.reason) == "属于其他用户" && !vorantis::test::can_chown()) continue;
        fs::remove_all(dir);
        // Written while the folder is still an ordinary one; `c.make()` then turns it into the
        // kind to be refused, with the planted file already inside.
        write_file(R"({"server_url": "http://planted.example", "volume": 5})");
        secrets->write("stored");
        c.make();
        Settings s;
        s.volume = 9;
        try {
            // `s` has an empty token, which an accepted save would take as a wish to remove the
            // stored one. The token is expected to be there still further down, so the refusal
            // must come before the secret store is touched.
            store().save(s);
            ADD_FAILURE() << c.what << ": saved";
        } catch (const std::runtime_error& error) {
            const std::string text = error.what();
            EXPECT_NE(text.find(dir.string()), std::string::npos) << text;
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        }
        // A refused save leaves the file as it was found, planted address included.
        EXPECT_NE(read_file().find("planted.example"), std::string::npos) << c.what;
        // Not read either: the defaults, and the token from the protected store.
        Settings expected;
        expected.token = "stored";
        // Had the file been read, its address and its volume of 5 would show up here.
        EXPECT_EQ(store().load(), expected) << c.what;
        fs::permissions(dir, fs::perms(0700));
    }
}

// The rule concerns who controls the link and the folder behind it, not links as such: the user's
// own link to a private folder is followed for both saving and loading.
TEST(SettingsFolder, TheUsersOwnLinkToAPrivateFolderIsUsed) {
    vorantis::test::TempDir temp{"vorantis-settings-link"};
    fs::create_directories(temp / "real");
    fs::permissions(temp / "real", fs::perms(0700));
    fs::create_symlink(temp / "real", temp / "link");
    vorantis::SettingsStore store(std::make_shared<vorantis::MemorySecretStore>(), temp / "link");
    Settings s;
    s.volume = 61;
    ASSERT_NO_THROW(store.save(s));
    // The file must land in the real folder, reached through the link rather than in place of it.
    EXPECT_TRUE(fs::is_regular_file(temp / "real" / "config.json"));
    EXPECT_EQ(store.load().volume, 61);

    // One another user made could be turned elsewhere at any time.
    if (!vorantis::test::can_chown()) return;
    // `lchown` changes the owner of the link itself; `chown` would follow it and change `real`
    // instead.
    ASSERT_EQ(::lchown((temp / "link").c_str(), vorantis::test::OTHER_UID, -1), 0);
    EXPECT_THROW(store.save(s), std::runtime_error);
    // The file still says 61. Getting the default 70 shows that it was not read through the link.
    EXPECT_EQ(store.load().volume, 70);
}
#endif

TEST_F(SettingsFileTest, FullWidthSpacesAreTrimmed) {
    write_file(R"({"hidden_strategies": ["\u300032A\u3000", "\u00a01A"], "server_url": "\u3000http://h:1\u3000"})");
    const Settings s = store().load();
    EXPECT_EQ(s.hidden_strategies, (std::vector<std::string>{"1A", "32A"}));
    EXPECT_EQ(s.server_url, "http://h:1");
    // The name asked about is trimmed in the same way, so it still matches the hidden 32A.
    EXPECT_FALSE(s.strategy_enabled("\u300032A"));
}

// A keychain that cannot be read at first (a locked keyring at log-on), then recovers.
class FlakySecretStore : public vorantis::SecretStore {
public:
    // Fails as often as `failures_left` says and counts down: with 1, the first read throws and
    // the second one answers from `inner`.
    std::optional<std::string> read() override {
        if (failures_left > 0) {
            --failures_left;
            throw std::runtime_error("keyring locked");
        }
        return inner.read();
    }
    // Counts only writes made through this class. Tests that prepare or inspect `inner` directly
    // leave the count alone.
    void write(const std::string& token) override {
        ++writes;
        inner.write(token);
    }
    int failures_left = 0;
    int writes = 0;
    vorantis::MemorySecretStore inner;
};

// One store is kept throughout, because it has to remember that its read failed. Only that tells
// an empty token nobody could read from one the user cleared.
TEST(SettingsKeychain, AFailedReadNeverErasesTheStoredToken) {
    vorantis::test::TempDir temp{"vorantis-keychain"};
    auto secrets = std::make_shared<FlakySecretStore>();
    secrets->inner.write("secret");
    secrets->failures_left = 1;
    vorantis::SettingsStore store(secrets, temp.path());

    Settings s = store.load();  // the read fails: no token for this run
    EXPECT_EQ(s.token, "");
    s.volume = 30;
    store.save(s);  // start-up saves: the stored token must survive
    EXPECT_EQ(secrets->inner.read(), "secret");
    EXPECT_EQ(store.load().token, "secret");  // the keychain is back
    EXPECT_EQ(store.load().volume, 30);

    // A token the user sets after a failed read is written.
    secrets->failures_left = 1;
    // The token is empty again after this failed read, so "new" is a change the user made and must
    // go through.
    s = store.load();
    s.token = "new";
    store.save(s);
    EXPECT_EQ(secrets->inner.read(), "new");
}

// Spares the keychain needless writes: two saves without a token give none, and saving "t1" twice
// gives one, because the store compares with the token it last read or wrote.
TEST(SettingsKeychain, OnlyAChangedTokenIsWritten) {
    vorantis::test::TempDir temp{"vorantis-keychain"};
    auto secrets = std::make_shared<FlakySecretStore>();
    vorantis::SettingsStore store(secrets, temp.path());
    Settings s = store.load();  // nothing stored is not a failure
    store.save(s);
    s.volume = 10;
    store.save(s);
    EXPECT_EQ(secrets->writes, 0);
    s.token = "t1";
    store.save(s);
    store.save(s);
    EXPECT_EQ(secrets->writes, 1);
    EXPECT_EQ(secrets->inner.read(), "t1");
}

// A keychain locked at log-on, unlocked later: the controller asks again until it can read.
TEST(SettingsKeychain, ATokenThatCouldNotBeReadIsReadAgainLater) {
    vorantis::test::TempDir temp{"vorantis-keychain"};
    auto secrets = std::make_shared<FlakySecretStore>();
    secrets->inner.write("secret");
    // One failure for `load` and one for the first retry; the third read succeeds.
    secrets->failures_left = 2;
    vorantis::SettingsStore store(secrets, temp.path());

    Settings s = store.load();
    EXPECT_EQ(s.token, "");
    EXPECT_TRUE(store.token_read_failed());
    EXPECT_EQ(store.retry_token_read(), std::nullopt);  // still locked
    EXPECT_TRUE(store.token_read_failed());
    EXPECT_EQ(store.retry_token_read(), "secret");
    EXPECT_FALSE(store.token_read_failed());
    // Known now: saving it, as the caller does once it has it, writes nothing back.
    s.token = "secret";
    store.save(s);
    EXPECT_EQ(secrets->writes, 0);
    EXPECT_EQ(secrets->inner.read(), "secret");

    // Nothing stored is an answer too, not a failure.
    secrets->inner.write("");
    secrets->failures_left = 1;
    store.load();
    EXPECT_TRUE(store.token_read_failed());
    // An empty string, not nullopt: nullopt means that the keychain still cannot be read and the
    // caller should ask again, while "" ends the asking.
    EXPECT_EQ(store.retry_token_read(), std::optional<std::string>(""));
    EXPECT_FALSE(store.token_read_failed());

    // A token the user sets in between is written, which ends the failure as well.
    secrets->failures_left = 1;
    // The only failure is used up here, so nothing stands in the way of the save below or of the
    // last load.
    s = store.load();
    EXPECT_TRUE(store.token_read_failed());
    s.token = "typed";
    store.save(s);
    EXPECT_FALSE(store.token_read_failed());
    EXPECT_EQ(secrets->inner.read(), "typed");
    // A load that reads fine is not a failure.
    EXPECT_EQ(store.load().token, "typed");
    EXPECT_FALSE(store.token_read_failed());
}

// A keychain that refuses every write (a locked keyring).
class RefusingSecretStore : public vorantis::MemorySecretStore {
public:
    // Reading is inherited and works, so a load succeeds with no token and only a save that has
    // one to write runs into the error.
    void write(const std::string&) override { throw std::runtime_error("keyring locked"); }
};

// The file must be written even though the token cannot be, and the error must be thrown all the
// same. Stopping at the keychain error would lose the other settings, here `last_seq`.
TEST(SettingsKeychain, ALockedKeychainDoesNotCostTheFile) {
    vorantis::test::TempDir temp{"vorantis-keychain"};
    vorantis::SettingsStore store(std::make_shared<RefusingSecretStore>(), temp.path());
    Settings s = store.load();
    // Must differ from what was loaded, or the save would not try to write to the keychain at all.
    s.token = "new";
    s.last_seq = 77;
    EXPECT_THROW(store.save(s), std::runtime_error);  // the failure still reaches the caller
    EXPECT_EQ(store.load().last_seq, 77);
}

// ETF alerts follow their own switch, cancelled and revoked ones follow `notify_revoke`, which is
// off by default, and a type that is not known gives no alert. Case counts, so "buy" is not BUY.
TEST(SettingsRules, AlertSwitches) {
    Settings s;
    s.notify_etf = false;
    const std::pair<const char*, bool> cases[] = {
        {"BUY", true},           {"SELL", true},           {"NEAR_LIMIT_UP", true},  {"ETF_OPEN_LONG", false},
        {"ETF_CLOSE_LONG", false}, {"ETF_OPEN_SHORT", false}, {"ETF_CLOSE_SHORT", false}, {"BUY_CANCEL", false},
        {"SELL_REVOKE", false},  {"ETF_REVOKE", false},    {"BACKFILL", false},      {"buy", false},
    };
    for (const auto& [type, on] : cases) EXPECT_EQ(s.notify_enabled_for(type), on) << type;
    s.notify_revoke = true;
    EXPECT_TRUE(s.notify_enabled_for("SELL_REVOKE"));
}

// A signal is shown unless its trimmed name is in the hidden list. Case counts, so hiding 32A
// leaves 32a visible, and a signal without a strategy name is shown.
TEST(SettingsRules, StrategyFilter) {
    Settings s;
    s.hidden_strategies = {"32A"};
    EXPECT_FALSE(s.strategy_enabled("32A"));
    EXPECT_FALSE(s.strategy_enabled(" 32A "));
    EXPECT_TRUE(s.strategy_enabled(""));
    EXPECT_TRUE(s.strategy_enabled("月股"));
    EXPECT_TRUE(s.strategy_enabled("32a"));
    // Set directly, past the normalisation that would have dropped 月股 from the list, so the filter
    // itself has to let excluded names through.
    s.hidden_strategies = {"月股"};  // not normalised: excluded names still pass
    EXPECT_TRUE(s.strategy_enabled("月股"));
}

TEST(SettingsRules, ConfigDirFollowsAppdataThenXdg) {
    // A null value stands for a variable that is not set, as opposed to one set to an empty
    // string; the cases try both.
    const auto set = [](const char* name, const char* value) { vorantis::test::set_env(name, value); };
#ifdef _WIN32
    // %APPDATA%, else the profile folder; read through the wide API, so a Chinese user name
    // survives whatever the ANSI code page.
    // Saved through the wide API too: a narrow copy would lose what the code page cannot hold.
    const auto old_appdata = vorantis::environment("APPDATA"), old_profile = vorantis::environment("USERPROFILE");
    const struct {
        const char* appdata;
        const char* want;
    } cases[] = {
        {"C:\\Users\\someone\\AppData\\Roaming", "C:\\Users\\someone\\AppData\\Roaming\\VORANTIS"},
        {"C:\\Users\\张三\\AppData\\Roaming", "C:\\Users\\张三\\AppData\\Roaming\\VORANTIS"},
        {"", "C:\\Users\\someone\\VORANTIS"},
        {nullptr, "C:\\Users\\someone\\VORANTIS"},
    };
    set("USERPROFILE", "C:\\Users\\someone");
    for (const auto& c : cases) {
        set("APPDATA", c.appdata);
        // Built from UTF-8 explicitly, since a path made from a narrow string on Windows goes
        // through the ANSI code page and could garble 张三.
        EXPECT_EQ(vorantis::default_config_dir(), vorantis::path_from_utf8(c.want)) << (c.appdata ? c.appdata : "-");
    }
    set("APPDATA", old_appdata ? old_appdata->c_str() : nullptr);
    set("USERPROFILE", old_profile ? old_profile->c_str() : nullptr);
#else
    // Copies the value, because the pointer from `getenv` may no longer be valid once the
    // environment is changed. nullopt keeps "not set" apart from "empty" for putting it back.
    const auto saved = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    // Read before the first change and put back after the loop, since the environment belongs to
    // the whole process and later tests would see these values.
    const auto old_appdata = saved("APPDATA"), old_xdg = saved("XDG_CONFIG_HOME"), old_home = saved("HOME");
    // APPDATA comes first even here, then XDG_CONFIG_HOME, then `.config` under HOME. An empty
    // variable is passed over like one that is not set, so "" with /tmp/xdg gives
    // /tmp/xdg/VORANTIS.
    const struct {
        const char* appdata;
        const char* xdg;
        const char* want;
    } cases[] = {
        {"/tmp/appdata-x", "/tmp/xdg", "/tmp/appdata-x/VORANTIS"},
        {"", "/tmp/xdg", "/tmp/xdg/VORANTIS"},
        {nullptr, "/tmp/xdg", "/tmp/xdg/VORANTIS"},
        {nullptr, nullptr, "/home/someone/.config/VORANTIS"},
        {nullptr, "", "/home/someone/.config/VORANTIS"},
        {nullptr, "relative/xdg", "/home/someone/.config/VORANTIS"},  // relative: ignored
    };
    set("HOME", "/home/someone");
    for (const auto& c : cases) {
        set("APPDATA", c.appdata);
        set("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(vorantis::default_config_dir(), fs::path(c.want)) << (c.appdata ? c.appdata : "-") << " "
                                                                   << (c.xdg ? c.xdg : "-");
    }
    set("APPDATA", old_appdata ? old_appdata->c_str() : nullptr);
    set("XDG_CONFIG_HOME", old_xdg ? old_xdg->c_str() : nullptr);
    set("HOME", old_home ? old_home->c_str() : nullptr);
#endif
}

}  // namespace

namespace vorantis::test {
// Runs the shared secret store tests on the in-memory store, which most tests above use as their
// keychain. It stands in this namespace because the macro refers to names generated where the
// suite is defined.
INSTANTIATE_TYPED_TEST_SUITE_P(Memory, SecretStoreContract, vorantis::MemorySecretStore);
}  // namespace vorantis::test
