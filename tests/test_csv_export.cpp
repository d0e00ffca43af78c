// The CSV and Excel exports of a day, read from a real SQLite cache and written to real files.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "state/csv_export.h"
#include "state/spreadsheet_text.h"
#include "state/store.h"
#include "support/temp_dir.h"
#ifdef VORANTIS_HAVE_XLSX
#include "state/xlsx_export.h"
#include "support/xlsx_read.h"
#endif

namespace {

namespace fs = std::filesystem;
using vorantis::Json;
using vorantis::SignalCache;

using Table = std::vector<std::vector<std::string>>;

// RFC 4180, strictly: fields quoted or not, "" inside quotes, CRLF between records. A stray
// quote or a bare LF fails the test.
Table parse_csv(const std::string& text) {
    // field holds the text of the current cell, record the finished cells of the current line, and
    // table the finished lines.
    Table table;
    std::vector<std::string> record;
    std::string field;
    std::size_t i = 0;
    // Ends the last cell and the line together. The clear calls matter because a moved-from string
    // or vector has an unspecified content.
    const auto end_record = [&] {
        record.push_back(std::move(field));
        field.clear();
        table.push_back(std::move(record));
        record.clear();
    };
    while (i < text.size()) {
        // A quote opens a quoted field only at its start. One that turns up after other text falls
        // through to the error branch below.
        if (text[i] == '"' && field.empty()) {
            ++i;
            // Commas, CR and LF are plain text in here; only a quote has a meaning.
            for (;; ++i) {
                if (i >= text.size()) throw std::runtime_error("unterminated quote");
                if (text[i] == '"') {
                    // Two quotes stand for one. The first is skipped by the ++i here and the
                    // second by the loop's own step: "a""b" gives a"b.
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i];
            }
            // After the closing quote only a comma, a CR or the end of the text may follow. The
            // field is not stored yet: the comma or CR does that on the next round, and an end
            // here is caught by the last check.
            if (i < text.size() && text[i] != ',' && text[i] != '\r') throw std::runtime_error("text after a quote");
            continue;
        }
        if (text[i] == ',') {
            record.push_back(std::move(field));
            field.clear();
            ++i;
        } else if (text[i] == '\r') {
            if (i + 1 >= text.size() || text[i + 1] != '\n') throw std::runtime_error("CR without LF");
            end_record();
            i += 2;
        } else if (text[i] == '\n' || text[i] == '"') {
            throw std::runtime_error("bare LF or quote in an unquoted field");
        } else {
            field += text[i++];
        }
    }
    // Every record, the last one too, must end with CRLF. Anything still held here was never
    // closed.
    if (!field.empty() || !record.empty()) throw std::runtime_error("last record without CRLF");
    return table;
}

// Binary mode keeps CRLF as it is in the file; text mode on Windows would turn it into LF and hide
// a wrong line end.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// trade_date must have eight digits, as it is cut up for the time stamp: "20260904" and "09:31:05"
// give "2026-09-04T09:31:05+08:00". The event_id combines day and seq, so the same seq on two days
// makes two events.
Json event(std::int64_t seq, const std::string& trade_date, const std::string& time, const std::string& code,
           const std::string& name) {
    return Json{{"seq", seq},
                {"event_id", trade_date + "-" + std::to_string(seq)},
                {"event_type", "BUY"},
                {"trade_date", trade_date},
                {"occurred_at", trade_date.substr(0, 4) + "-" + trade_date.substr(4, 2) + "-" + trade_date.substr(6, 2) +
                                    "T" + time + "+08:00"},
                {"code", code},
                {"name", name},
                {"strategy", "32A"}};
}

class CsvExportTest : public testing::Test {
protected:
    vorantis::test::TempDir temp{"vorantis-csv"};
    SignalCache cache{temp / "cache.sqlite3"};
    // The folder has a name outside ASCII, so each export to it also tries such a path.
    fs::path target = temp / "导出" / "VORANTIS-20260904.csv";

    // The folder is made here because the export does not make it: a missing one is an error, as a
    // case further down checks.
    void SetUp() override { fs::create_directories(target.parent_path()); }
};

TEST(CsvCell, QuotesAndInertFormulas) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"", ""},
        {"600353", "600353"},
        {"旭光电子", "旭光电子"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"=1+2", "'=1+2"},
        {"+86", "'+86"},
        {"-1", "'-1"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1", "\"'\t'=1\""},
        {"\r=1", "\"'\r'=1\""},
        // A spreadsheet that splits at a semicolon or a tab sees the cell whole (quoted), and a
        // program that splits there regardless gets no bare formula either.
        {"x;=1+1", "\"x;'=1+1\""},
        {"x\t=1+1", "\"x\t'=1+1\""},
        {"a;b", "\"a;b\""},
        {"32A\t二波", "\"32A\t二波\""},
        {"=HYPERLINK(\"http://x\",\"点我\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"点我\"\")\""},
        {"a=b", "a=b"},  // only the first character counts
        {"'=1", "'=1"},  // already a text to a spreadsheet
    };
    for (const auto& c : cases) EXPECT_EQ(vorantis::csv_cell(c.in), c.out) << c.in;
}

TEST(InertCellText, AFormulaStartsNowhereASpreadsheetCouldStartACell) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"", ""},
        {"000001", "000001"},
        {"旭光电子", "旭光电子"},
        {"=2+2", "'=2+2"},
        {"=HYPERLINK(\"http://evil.invalid/\",\"旭光电子\")",
         "'=HYPERLINK(\"http://evil.invalid/\",\"旭光电子\")"},
        {"+86", "'+86"},
        {"-1", "'-1"},
        {"@A1", "'@A1"},
        {"\t", "'\t"},
        {"\r\n-1", "'\r\n'-1"},
        {"x;=1+1", "x;'=1+1"},
        {"x;;=1", "x;;'=1"},
        {"x\t@A1;+1", "x\t'@A1;'+1"},
        {"a\n=1", "a\n'=1"},
        {"a=b;c", "a=b;c"},  // a formula sign inside a cell's text is no formula
        {"x;", "x;"},
        {"'=1", "'=1"},  // already a text to a spreadsheet
        {"x;'=1", "x;'=1"},
    };
    for (const auto& c : cases) EXPECT_EQ(vorantis::inert_cell_text(c.in), c.out) << c.in;
}

TEST_F(CsvExportTest, OneDayWithEveryColumnInSeqOrder) {
    // Seq 7 occurred at 09:31:05, after seq 9 at 09:30:00, yet must come first: rows follow seq,
    // not time. It goes into the cache after seq 9 as well, so the order of insertion does not
    // help.
    Json with_extra = event(7, "20260904", "09:31:05", "600865", "百大集团");
    with_extra["event_type"] = "SELL";
    with_extra["extra"] = Json{{"price", 5.62}, {"sheet", "5MDATA"}};
    with_extra["revokes"] = "20260904-2";
    cache.add({
        event(9, "20260904", "09:30:00", "600353", "旭光电子"),  // occurred first, stored later
        with_extra,
        event(3, "20260903", "09:35:00", "002131", "利欧股份"),  // another day
        event(12, "20260904", "14:30:27", "688981", ""),
        event(14, "20260905", "09:35:00", "301396", "宏景科技"),
    });

    // The result counts events without the header line, so 3 here goes with 4 records in the file.
    EXPECT_EQ(vorantis::export_day_csv(cache, "20260904", target), 3u);
    const std::string text = read_file(target);
    // The file begins with the three bytes of the UTF-8 byte order mark. They are no part of the
    // first cell and are cut off before parsing.
    ASSERT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    // The file holds exactly the text day_csv builds, with no line end changed in writing.
    EXPECT_EQ(text, vorantis::day_csv(cache, "20260904"));
    const Table table = parse_csv(text.substr(3));
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[0], (std::vector<std::string>{"seq", "event_id", "event_type", "trade_date", "occurred_at", "code",
                                                  "name", "strategy", "revokes", "extra"}));
    EXPECT_EQ(table[1], (std::vector<std::string>{"7", "20260904-7", "SELL", "20260904", "2026-09-04T09:31:05+08:00",
                                                  "600865", "百大集团", "32A", "20260904-2",
                                                  R"({"price": 5.62, "sheet": "5MDATA"})"}));
    EXPECT_EQ(table[2][0], "9");
    EXPECT_EQ(table[2][6], "旭光电子");
    EXPECT_EQ(table[3][0], "12");
    EXPECT_EQ(table[3][6], "");  // stored without a name: exported as stored
    EXPECT_EQ(table[3][9], "{}");
    // The JSON text holds commas and quotes: quoted as one field.
    EXPECT_NE(text.find(R"("{""price"": 5.62, ""sheet"": ""5MDATA""}")"), std::string::npos);

    // A day without events: the header alone.
    const fs::path empty = temp / "导出" / "empty.csv";
    EXPECT_EQ(vorantis::export_day_csv(cache, "20200101", empty), 0u);
    EXPECT_EQ(parse_csv(read_file(empty).substr(3)), Table{table[0]});
}

TEST_F(CsvExportTest, ServiceTextsAreQuotedAndFormulasMadeInert) {
    Json hostile = event(5, "20260904", "09:31:05", "+600353", "=HYPERLINK(\"http://x\",\"点我\")");
    hostile["strategy"] = "32A,二波";
    hostile["revokes"] = "-1";
    hostile["event_id"] = "@id \"quoted\"\r\nnext line";
    hostile["event_type"] = "BUY\nSELL";
    Json negative = event(-3, "20260904", "09:31:06", "600001", "x");  // a number, not a formula
    cache.add({hostile, negative});

    vorantis::export_day_csv(cache, "20260904", target);
    const Table table = parse_csv(read_file(target).substr(3));
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[1][0], "-3");
    const auto& row = table[2];
    ASSERT_EQ(row.size(), 10u);
    EXPECT_EQ(row[0], "5");
    EXPECT_EQ(row[1], "'@id \"quoted\"\r\nnext line");
    EXPECT_EQ(row[2], "BUY\nSELL");
    EXPECT_EQ(row[5], "'+600353");
    EXPECT_EQ(row[6], "'=HYPERLINK(\"http://x\",\"点我\")");
    EXPECT_EQ(row[7], "32A,二波");
    EXPECT_EQ(row[8], "'-1");

    // A cell that a semicolon or a tab would split is one quoted field, its parts inert.
    Json split = event(6, "20260904", "09:31:07", "x;=1+1", "旭光\t=1+1");
    cache.add({split});
    vorantis::export_day_csv(cache, "20260904", target);
    const std::string text = read_file(target);
    EXPECT_NE(text.find(",\"x;'=1+1\",\"旭光\t'=1+1\","), std::string::npos) << text;
    const Table again = parse_csv(text.substr(3));
    ASSERT_EQ(again.size(), 4u);
    EXPECT_EQ(again[3][5], "x;'=1+1");
}

#ifndef _WIN32
// Turns writes past `bytes` into EFBIG for this process, as a full disk fails a write part
// way: the signal that would end the process is ignored for the time. POSIX only: Windows has
// no per-process file size limit.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    sighandler_t old_handler_;
};
#endif

// Sorted, because a directory is listed in no fixed order and two listings are to be compared.
std::vector<std::string> folder_listing(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(CsvExportTest, AFailedWriteLeavesNoFileAndKeepsAnOldOne) {
    std::vector<Json> day;
    for (int i = 1; i <= 3000; ++i) day.push_back(event(i, "20260904", "09:31:05", std::to_string(600000 + i), "旭光电子"));
    cache.add(day);
    ASSERT_GT(vorantis::day_csv(cache, "20260904").size(), 200000u);

    const fs::path folder = target.parent_path();
    const fs::path old_file = folder / "old.csv";
    { std::ofstream(old_file, std::ios::binary) << "the export of yesterday"; }
    fs::create_directories(folder / "a-folder.csv");

    struct Case {
        const char* what;
        fs::path target;
        bool disk_full;
    };
    const Case cases[] = {
        {"a folder that does not exist", folder / "missing" / "day.csv", false},
        {"a folder in the file's place", folder / "a-folder.csv", false},
#ifndef _WIN32
        {"a full disk, new file", folder / "new.csv", true},
        {"a full disk, over an older export", old_file, true},
#endif
    };
    using Export = std::size_t (*)(const SignalCache&, const std::string&, const fs::path&);
    const std::pair<const char*, Export> exports[] = {
        {"CSV", vorantis::export_day_csv},
#ifdef VORANTIS_HAVE_XLSX
        {"Excel", vorantis::export_day_xlsx},
#endif
    };
    const auto before = folder_listing(folder);
    const auto cache_folder = folder_listing(temp.path());
    for (const auto& [format, run] : exports) {
        for (const auto& c : cases) {
            std::string message;
            try {
#ifndef _WIN32
                std::optional<FileSizeLimit> limit;
                if (c.disk_full) limit.emplace(64 * 1024);
#endif
                run(cache, "20260904", c.target);
            } catch (const std::runtime_error& error) {
                message = error.what();
            }
            EXPECT_NE(message.find("无法导出到 " + c.target.string()), std::string::npos)
                << format << ", " << c.what << ": " << message;
            EXPECT_EQ(folder_listing(folder), before) << format << ", " << c.what;
            // Nothing of the workbook's own left beside the cache either.
            EXPECT_EQ(folder_listing(temp.path()), cache_folder) << format << ", " << c.what;
        }
    }
    EXPECT_EQ(read_file(old_file), "the export of yesterday");
    EXPECT_TRUE(fs::is_directory(folder / "a-folder.csv"));

    // With room again, the same export goes through.
    EXPECT_EQ(vorantis::export_day_csv(cache, "20260904", old_file), 3000u);
    EXPECT_EQ(parse_csv(read_file(old_file).substr(3)).size(), 3001u);
#ifdef VORANTIS_HAVE_XLSX
    EXPECT_EQ(vorantis::export_day_xlsx(cache, "20260904", old_file), 3000u);
    const auto cells = vorantis::test::first_sheet_cells(read_file(old_file));
    EXPECT_EQ(cells.at("F3001").value, "603000");
    EXPECT_EQ(cells.count("A3002"), 0u);
#endif
}

#ifdef VORANTIS_HAVE_XLSX
// Reads the workbook back from its ZIP: the cells as a spreadsheet would load them.
TEST_F(CsvExportTest, WorkbookKeepsCodesAsTextAndNamesIntact) {
    // The workbook is made beside the cache: in a folder with a Chinese name, as a user's
    // profile may be.
    const fs::path cache_folder = temp / "信号 缓存";
    fs::create_directories(cache_folder);
    SignalCache cache(cache_folder / "cache.sqlite3");
    Json hostile =
        event(9, "20260904", "09:40:00", "=2+2", "=HYPERLINK(\"http://evil.invalid/\",\"旭光电子\")");
    hostile["extra"] = Json{{"price", 5.62}, {"note", "<b>&amp;</b>"}};
    Json odd =
        event(11, "20260904", "09:45:00", "600865", std::string("百大\x01集团\xff"));  // control, bad byte
    cache.add({
        event(2, "20260904", "09:31:05", "000001", "平安银行"),
        event(5, "20260904", "09:33:00", "002594", "比亚迪"),
        event(3, "20260903", "09:35:00", "300750", "宁德时代"),  // another day
        hostile,
        odd,
    });
    const fs::path file = temp / "导出" / "VORANTIS-20260904.xlsx";
    EXPECT_EQ(vorantis::export_day_xlsx(cache, "20260904", file), 4u);
    EXPECT_FALSE(fs::exists(cache_folder / "export.xlsx.part"));
    const std::string bytes = read_file(file);
    ASSERT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04", 4));
    const auto files = vorantis::test::unzip(bytes);
    const auto cells = vorantis::test::first_sheet_cells(bytes);

    // Chinese titles over the columns of the events table, in its order.
    const char* titles[] = {"序号",     "事件编号", "事件类型", "交易日",     "发生时间",
                            "股票代码", "股票名称", "策略",     "撤销的事件", "附加数据"};
    for (int c = 0; c < 10; ++c) {
        const std::string ref = std::string(1, static_cast<char>('A' + c)) + "1";
        EXPECT_EQ(cells.at(ref).value, titles[c]) << ref;
    }
    // Codes are text cells in a text format (49 is "@"): a leading zero stays, nothing is run.
    const std::pair<const char*, const char*> codes[] = {
        {"F2", "000001"}, {"F3", "002594"}, {"F4", "=2+2"}, {"F5", "600865"}};
    for (const auto& [ref, code] : codes) {
        const auto& cell = cells.at(ref);
        EXPECT_TRUE(cell.type == "s" || cell.type == "inlineStr") << ref << " has type '" << cell.type << "'";
        EXPECT_EQ(cell.value, code) << ref;
        EXPECT_EQ(cell.num_format, "49") << ref;
    }
    EXPECT_EQ(cells.at("G2").value, "平安银行");
    EXPECT_EQ(cells.at("G3").value, "比亚迪");
    EXPECT_EQ(cells.at("G4").value, "=HYPERLINK(\"http://evil.invalid/\",\"旭光电子\")");
    EXPECT_EQ(cells.at("G4").type, "s");
    EXPECT_EQ(cells.at("G5").value, "百大_x0001_集团\xEF\xBF\xBD");  // the sheet's own escape; U+FFFD
    EXPECT_EQ(cells.at("J4").value, R"({"price": 5.62, "note": "<b>&amp;</b>"})");
    EXPECT_EQ(cells.at("D2").value, "20260904");
    EXPECT_EQ(cells.at("D2").type, "s");
    // The seq is a number, the only one.
    EXPECT_EQ(cells.at("A2").type, "");
    EXPECT_EQ(cells.at("A2").value, "2");
    EXPECT_EQ(cells.at("A5").value, "11");
    EXPECT_EQ(cells.count("A6"), 0u);
    for (const auto& xml : files)
        EXPECT_EQ(xml.second.find("<f>"), std::string::npos) << xml.first;  // no formula

    // Every column has its width, the name column wide enough for the widest name, and the
    // sheet is named after the day.
    const std::string& sheet = files.at("xl/worksheets/sheet1.xml");
    for (int c = 1; c <= 10; ++c)
        EXPECT_NE(
            sheet.find("<col min=\"" + std::to_string(c) + "\" max=\"" + std::to_string(c) + "\" width=\""),
            std::string::npos)
            << "column " << c << " in " << sheet.substr(0, 1200);
    const std::string name_col = "<col min=\"7\" max=\"7\" width=\"";
    const std::size_t width = sheet.find(name_col);
    ASSERT_NE(width, std::string::npos);
    EXPECT_GE(std::stod(sheet.substr(width + name_col.size())), 40.0);
    EXPECT_NE(files.at("xl/workbook.xml").find("name=\"20260904\""), std::string::npos);

    // A day without events: the titles alone.
    const auto empty = vorantis::test::first_sheet_cells(vorantis::day_xlsx(cache, "20200101"));
    EXPECT_EQ(empty.size(), 10u);
    EXPECT_EQ(empty.at("F1").value, "股票代码");
}
#endif

}  // namespace
