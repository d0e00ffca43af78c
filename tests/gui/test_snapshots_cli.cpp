// vorantis-snapshots' command line: options are options, never the name of the output folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Runs in an empty folder of its own, so that whatever a run writes where it is started shows.
class SnapshotsCommandLine : public testing::Test {
protected:
    // The folder has to exist before the process can move into it, and the old working folder is
    // read before the move so that TearDown can go back to it.
    void SetUp() override {
        fs::create_directories(dir.path());
        previous = fs::current_path();
        fs::current_path(dir.path());
    }
    // gtest calls this before the fixture's members are destroyed, so the process has left the
    // folder by the time dir goes.
    void TearDown() override { fs::current_path(previous); }

    bool folder_is_empty() const { return fs::is_empty(dir.path()); }

    vorantis::test::TempDir dir{"vorantis-snapshots-cli"};
    fs::path previous;
};

TEST_F(SnapshotsCommandLine, HelpAndUsageErrorsWriteNothing) {
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--help"}, 0},
        {{"-h"}, 0},
        {{"--bogus"}, 2},
        {{"--bogus", "pictures"}, 2},
        {{"-x"}, 2},
        {{}, 2},
        {{"one", "two"}, 2},
        {{"--theme", "nosuch", "pictures"}, 2},
        {{"--theme"}, 2},
    };
    for (const auto& c : cases) {
        const std::string what = c.args.empty() ? "(none)" : c.args.front();
        const auto r = vorantis::test::run(SNAPSHOTS_EXE, c.args);
        EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
        if (c.status == 0) {
            EXPECT_NE(r.out.find("输出文件夹"), std::string::npos) << what << ": " << r.out;
            EXPECT_EQ(r.err, "") << what;
        } else {
            EXPECT_NE(r.err.find("用法：vorantis-snapshots"), std::string::npos) << what << ": " << r.err;
        }
        // Nothing is removed between runs, so a file left by one case fails the later ones too;
        // the first failure names the culprit.
        EXPECT_TRUE(folder_is_empty()) << what;
    }
}

TEST_F(SnapshotsCommandLine, AFolderNamedLikeAnOptionComesAfterTheMark) {
    const auto r = vorantis::test::run(SNAPSHOTS_EXE, {"--", "--pictures"}, {}, std::chrono::seconds(110));
    ASSERT_EQ(r.status, 0) << r.err;
    // Stops the test here if the folder is missing, because fs::is_empty throws on a path that
    // does not exist.
    ASSERT_TRUE(fs::is_directory(dir / "--pictures"));
    EXPECT_FALSE(fs::is_empty(dir / "--pictures"));
}

// One theme's pictures only, the front page's overview among them.
TEST_F(SnapshotsCommandLine, OneThemeDrawsThatThemeAlone) {
    const auto r =
        vorantis::test::run(SNAPSHOTS_EXE, {"--theme", "rouge", "pictures"}, {}, std::chrono::seconds(110));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "pictures"))
        names.push_back(entry.path().filename().string());
    // Without a single name the loop below would pass having checked nothing.
    ASSERT_FALSE(names.empty());
    for (const auto& name : names) EXPECT_TRUE(name.starts_with("rouge-")) << name;
    // Directory order is unspecified, so the names are searched for, not expected at a position.
    EXPECT_NE(std::find(names.begin(), names.end(), "rouge-overview.png"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "rouge-live.png"), names.end());
}

}  // namespace
