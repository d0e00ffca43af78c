// The viewed day exported as the window asks, as CSV and as an Excel workbook: the controller with a real
// SQLite cache and real widgets on the offscreen platform, files written to a temporary folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "controller/app.h"
#include "gui_test_util.h"
#include "state/secret_store.h"
#include "support/dev_fixture.h"
#include "support/event_loop.h"
#include "support/temp_dir.h"
#include "support/xlsx_read.h"
#include "widgets/window.h"

namespace vorantis {
namespace {

namespace fs = std::filesystem;
using test::u;

Json stored(std::int64_t seq, const std::string& trade_date, const std::string& strategy) {
    return Json{{"seq", seq},
                {"event_id", "e" + std::to_string(seq)},
                {"event_type", "BUY"},
                {"trade_date", trade_date},
                {"occurred_at", trade_date.substr(0, 4) + "-" + trade_date.substr(4, 2) + "-" + trade_date.substr(6, 2) +
                                    "T09:35:00+08:00"},
                {"code", "600353"},
                {"name", "旭光电子"},
                {"strategy", strategy}};
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The event ids of an export, one per data line (ids are the second column and need no quotes).
std::vector<std::string> exported_ids(const std::string& csv) {
    std::vector<std::string> ids;
    std::size_t line = csv.find("\r\n");
    while (line != std::string::npos && line + 2 < csv.size()) {
        const std::size_t start = line + 2;
        const std::size_t comma = csv.find(',', start);
        ids.push_back(csv.substr(comma + 1, csv.find(',', comma + 1) - comma - 1));
        line = csv.find("\r\n", start);
    }
    return ids;
}

class DayExportTest : public test::DevServiceTest {
protected:
    void SetUp() override {
        DevServiceTest::SetUp();
        // Start at log-on is read from a folder of the test's own.
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_config_home = old;
        ::setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);
        fs::create_directories(temp / "config");
        store = std::make_shared<SettingsStore>(std::make_shared<MemorySecretStore>(), temp / "settings");
        cache = std::make_shared<SignalCache>(temp / "cache.sqlite3");
        settings.server_url = service->base_url();
        settings.token = test::TOKEN;
        settings.hidden_strategies = {"ZQ"};
        store->save(settings);
    }
    void TearDown() override {
        app.reset();
        if (old_config_home)
            ::setenv("XDG_CONFIG_HOME", old_config_home->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        DevServiceTest::TearDown();
    }
    void start_app() {
        AppEnvironment env;
        env.settings_store = store;
        env.cache = cache;
        // Before the morning clean-up: yesterday is still kept.
        env.time.local = [] { return make_local(2026, 9, 4, 8, 30, 0); };
        app = std::make_unique<VorantisApp>(*qApp, env);
        ASSERT_TRUE(test::pump_until([&] { return !app->refresh_pending(); }));
    }

    test::TempDir temp{"vorantis-day-export"};
    std::optional<std::string> old_config_home;
    std::shared_ptr<SettingsStore> store;
    std::shared_ptr<SignalCache> cache;
    Settings settings;
    std::unique_ptr<VorantisApp> app;
};

TEST_F(DayExportTest, TheViewedDayIsWrittenAndAFailureIsShown) {
    cache->add({stored(1, "20260904", "32A"), stored(2, "20260903", "32A"), stored(3, "20260904", "ZQ"),
                stored(4, "20260904", "")});
    start_app();
    SignalWindow* window = app->window();
    ASSERT_EQ(window->trade_date(), "20260904");

    fs::path chosen = temp / "今日导出.csv";  // a Chinese name, as the dialog may give
    QString offered;
    window->set_save_path_chooser([&](const QString& suggested) {
        offered = suggested;
        return QString::fromStdString(chosen.string());
    });
    window->export_day();
    EXPECT_TRUE(offered.endsWith(u("VORANTIS-20260904.csv")));
    // Every event the cache holds for the day, in seq order, a hidden strategy's too.
    const std::string today = read_file(chosen);
    ASSERT_EQ(today.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(today.substr(3, today.find("\r\n") - 3),
              "seq,event_id,event_type,trade_date,occurred_at,code,name,strategy,revokes,extra");
    EXPECT_EQ(exported_ids(today), (std::vector<std::string>{"e1", "e3", "e4"}));

    // The day before, once the window shows it.
    app->step_date(-1);
    ASSERT_TRUE(test::pump_until([&] { return !app->refresh_pending(); }));
    ASSERT_EQ(window->trade_date(), "20260903");
    chosen = temp / "yesterday.csv";
    window->export_day();
    EXPECT_EQ(exported_ids(read_file(chosen)), std::vector<std::string>{"e2"});

    // A folder that is not there: nothing written, the reason in a box of the window's.
    chosen = temp / "missing" / "day.csv";
    window->export_day();
    EXPECT_FALSE(fs::exists(temp / "missing"));
    auto* box = window->findChild<QMessageBox*>(QStringLiteral("ExportFailure"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().startsWith(u("无法导出到 ") + QString::fromStdString(chosen.string())))
        << box->text().toStdString();
    box->close();
}

TEST_F(DayExportTest, TheViewedDayGoesToAWorkbookWithItsCodesAsTexts) {
    Json shenzhen = stored(1, "20260904", "32A");
    shenzhen["code"] = "000001";
    shenzhen["name"] = "平安银行";
    Json byd = stored(2, "20260904", "32A");
    byd["code"] = "002594";
    byd["name"] = "比亚迪";
    cache->add({shenzhen, byd, stored(3, "20260903", "32A")});
    start_app();
    SignalWindow* window = app->window();
    ASSERT_EQ(window->trade_date(), "20260904");

    fs::path chosen = temp / "今日导出.xlsx";
    QString offered;
    window->set_save_path_chooser([&](const QString& suggested) {
        offered = suggested;
        return QString::fromStdString(chosen.string());
    });
    window->export_day(SignalWindow::ExportFormat::workbook);
    EXPECT_TRUE(offered.endsWith(u("VORANTIS-20260904.xlsx"))) << offered.toStdString();
    const auto cells = test::first_sheet_cells(read_file(chosen));
    EXPECT_EQ(cells.at("F1").value, "股票代码");
    EXPECT_EQ(cells.at("F2").type, "s");
    EXPECT_EQ(cells.at("F2").value, "000001");
    EXPECT_EQ(cells.at("F3").value, "002594");
    EXPECT_EQ(cells.at("G3").value, "比亚迪");
    EXPECT_EQ(cells.count("A4"), 0u);  // the day before is not in it

    // A folder that is not there: nothing written, the reason in a box of the window's.
    chosen = temp / "missing" / "day.xlsx";
    window->export_day(SignalWindow::ExportFormat::workbook);
    EXPECT_FALSE(fs::exists(temp / "missing"));
    auto* box = window->findChild<QMessageBox*>(QStringLiteral("ExportFailure"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().startsWith(u("无法导出到 ") + QString::fromStdString(chosen.string())))
        << box->text().toStdString();
    box->close();
}

}  // namespace
}  // namespace vorantis
