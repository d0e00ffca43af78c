/*
 * Checks the headers of the three built WAV files, then how SoundPlayer maps signal types to them.
 * A player looks for its files in the folder given to its constructor, so the tests either point
 * it at the built assets or copy chosen files into a temporary folder first. Loading runs in the
 * background, so the tests wait for it before they rely on an effect.
 */
#include <gtest/gtest.h>

#include <QSoundEffect>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "desktop/sound.h"
#include "support/temp_dir.h"

namespace vorantis {
namespace {

namespace fs = std::filesystem;

const fs::path BUILT_ASSETS = VORANTIS_ASSETS_DIR;

// A file that can't be opened gives an empty string, which the caller's size check turns into a
// failure.
std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lowest byte first: 0x44 0xAC 0x00 0x00 gives 68 + 44032 = 44100. Where char is signed, a byte
// like 0xAC would spread its sign over the higher bits without the casts. The caller must make
// sure that at + 3 lies inside b.
std::uint32_t le32(const std::string& b, std::size_t at) {
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
           static_cast<std::uint8_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}

// Qt loads samples on a thread of its own; a player destroyed while one is still loading
// leaves Qt's loader with a file it never frees, so each test lets the loading end.
void let_load(const SoundPlayer& player) {
    for (const auto& type : player.available_types()) {
        QSoundEffect* e = player.effect(type);
        // An Error status ends the wait too, so a file that fails to load doesn't cost the full
        // ten seconds.
        EXPECT_TRUE(QTest::qWaitFor(
            [e] { return e->status() != QSoundEffect::Loading && e->status() != QSoundEffect::Null; }, 10000))
            << type;
    }
}

TEST(Sounds, BuiltFilesAreShortDistinctPcmThatLoad) {
    std::vector<std::string> contents;
    for (const char* name : {"buy.wav", "sell.wav", "near.wav"}) {
        const std::string b = bytes_of(BUILT_ASSETS / name);
        // A plain PCM header takes 44 bytes. The fixed offsets below reach up to byte 43, so a
        // shorter file has to stop the test here.
        ASSERT_GT(b.size(), 44u) << name;
        EXPECT_EQ(b.substr(0, 4), "RIFF") << name;
        EXPECT_EQ(b.substr(8, 8), "WAVEfmt ") << name;
        EXPECT_EQ(static_cast<std::uint8_t>(b[20]), 1) << name;   // PCM
        EXPECT_EQ(static_cast<std::uint8_t>(b[34]), 16) << name;  // bits per sample
        // Data size divided by bytes per second: 44100 bytes at 88200 per second would be 0.5 s.
        const double seconds = le32(b, 40) / static_cast<double>(le32(b, 28));
        EXPECT_GT(seconds, 0.2) << name;
        EXPECT_LT(seconds, 1.0) << name;
        contents.push_back(b);
    }
    EXPECT_NE(contents[0], contents[1]);
    EXPECT_NE(contents[0], contents[2]);
    EXPECT_NE(contents[1], contents[2]);

    SoundPlayer player(BUILT_ASSETS);
    for (const char* type : {"BUY", "SELL", "NEAR_LIMIT_UP"}) {
        QSoundEffect* effect = player.effect(type);
        ASSERT_NE(effect, nullptr) << type;
        EXPECT_TRUE(QTest::qWaitFor([&] { return effect->status() != QSoundEffect::Loading && effect->status() != QSoundEffect::Null; }, 10000))
            << type;
        // The wait also ends on Error, so this line is what proves that the file was decoded.
        EXPECT_EQ(effect->status(), QSoundEffect::Ready) << type;
    }
}

TEST(Sounds, TypesFilesAndMissingFiles) {
    test::TempDir dir("vorantis-sounds");
    fs::create_directories(dir.path());
    const std::set<std::string> all{"BUY", "SELL", "NEAR_LIMIT_UP", "ETF_OPEN_LONG", "ETF_CLOSE_SHORT",
                                    "ETF_CLOSE_LONG", "ETF_OPEN_SHORT"};
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::set<std::string> types;
    };
    const Case cases[] = {
        {"all three", {"buy.wav", "sell.wav", "near.wav"}, all},
        {"only buy", {"buy.wav"}, {"BUY", "ETF_OPEN_LONG", "ETF_CLOSE_SHORT"}},
        {"only sell and near", {"sell.wav", "near.wav"}, {"SELL", "ETF_CLOSE_LONG", "ETF_OPEN_SHORT", "NEAR_LIMIT_UP"}},
        {"none", {}, {}},
    };
    for (const auto& c : cases) {
        // copy_file throws if the target exists, and a file left from the previous row would add
        // types to this one. Removing a file that isn't there is no error.
        for (const char* f : {"buy.wav", "sell.wav", "near.wav"}) fs::remove(dir / f);
        for (const auto& f : c.files) fs::copy_file(BUILT_ASSETS / f, dir / f);
        SoundPlayer player(dir.path());
        let_load(player);
        EXPECT_EQ(player.available_types(), c.types) << c.name;
        for (const auto& type : all) EXPECT_EQ(player.play(type), c.types.count(type) == 1) << c.name << " " << type;
        // Types that have no sound whichever files exist; the lower-case "buy" shows that case
        // matters.
        for (const char* silent : {"BUY_CANCEL", "SELL_REVOKE", "ETF_REVOKE", "BACKFILL", "", "buy"})
            EXPECT_FALSE(player.play(silent)) << c.name << " " << silent;
    }
    // A folder where a file should be is no sound either.
    for (const char* f : {"buy.wav", "sell.wav", "near.wav"}) fs::remove(dir / f);
    fs::create_directories(dir / "buy.wav");
    EXPECT_TRUE(SoundPlayer(dir.path()).available_types().empty());
    EXPECT_TRUE(SoundPlayer(dir / "no-such-folder").available_types().empty());
}

TEST(Sounds, SharedFilesAreSeparateEffects) {
    SoundPlayer player(BUILT_ASSETS);
    let_load(player);
    QSoundEffect* buy = player.effect("BUY");
    QSoundEffect* etf = player.effect("ETF_OPEN_LONG");
    ASSERT_NE(buy, nullptr);
    ASSERT_NE(etf, nullptr);
    EXPECT_NE(buy, etf);
    // Two effect objects on one file: the types share the source but not the playing state.
    EXPECT_EQ(buy->source(), etf->source());
    EXPECT_EQ(player.effect("ETF_CLOSE_SHORT")->source(), buy->source());
    EXPECT_EQ(player.effect("ETF_CLOSE_LONG")->source(), player.effect("SELL")->source());
    EXPECT_NE(buy->source(), player.effect("SELL")->source());
}

TEST(Sounds, SwitchAndVolume) {
    SoundPlayer player(BUILT_ASSETS);
    let_load(player);
    EXPECT_TRUE(player.enabled());
    EXPECT_DOUBLE_EQ(player.volume(), 0.7);

    player.set_enabled(false);
    EXPECT_FALSE(player.play("BUY"));
    player.set_enabled(true);
    EXPECT_TRUE(player.play("BUY"));

    // Without an audio device a loaded effect reads its volume back from the null sink
    // (always 1.0), so each effect's volume change is watched instead of read back.
    std::map<std::string, std::unique_ptr<QSignalSpy>> changes;
    for (const auto& type : player.available_types())
        changes[type] = std::make_unique<QSignalSpy>(player.effect(type), &QSoundEffect::volumeChanged);
    ASSERT_EQ(changes.size(), 7u);
    // Percentages are clamped to 0..100 and divided by 100, so 250 gives 1.0 and -5 gives 0.0.
    // After clamping, each row differs from the one before it, and the first from the initial 0.7;
    // a repeated value would be no change and bring no signal, leaving the count behind step.
    const std::pair<int, double> volumes[] = {{250, 1.0}, {-5, 0.0}, {70, 0.7}, {100, 1.0}, {33, 0.33}, {0, 0.0}};
    int step = 0;
    for (const auto& [percent, expected] : volumes) {
        player.set_volume(percent);
        ++step;
        EXPECT_DOUBLE_EQ(player.volume(), expected) << percent;
        for (const auto& [type, spy] : changes) EXPECT_EQ(spy->count(), step) << percent << " " << type;
    }
    EXPECT_TRUE(player.play("SELL"));  // volume 0 still plays
}

}  // namespace
}  // namespace vorantis
