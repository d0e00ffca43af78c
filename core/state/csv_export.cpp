#include "state/csv_export.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <stdexcept>
#include <system_error>

#include "common/private_file.h"
#include "common/text.h"
#include "state/store.h"

namespace vorantis {

namespace {

// A cell a spreadsheet would take for a formula (or, after a tab or a carriage return, the
// start of one) gets a leading single quote, as spreadsheet programs themselves write a text
// that only looks like a formula. The service's texts are outside input: "=HYPERLINK(...)" in a
// name must stay a text when a trader opens the file.
bool looks_like_formula(std::string_view text) {
    if (text.empty()) return false;
    switch (text.front()) {
        case '=':
        case '+':
        case '-':
        case '@':
        case '\t':
        case '\r':
            return true;
        default:
            return false;
    }
}

bool needs_quotes(std::string_view text) { return text.find_first_of("\",\r\n") != std::string_view::npos; }

void append_cell(std::string& out, std::string_view text) {
    if (!needs_quotes(text)) {
        out += text;
        return;
    }
    out += '"';
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

struct DayRows {
    std::string text;
    std::size_t rows = 0;
};

// Its own read-only connection: the export is a rare act of the UI thread, and the rows are
// read exactly as stored (extra as its stored text), which the cache's event objects are not.
DayRows read_day(const SignalCache& cache, const std::string& trade_date) {
    const auto& path = cache.path();
    // SQLite's no-link open refuses a link anywhere in the name; only the file must not be one.
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const auto file = std::filesystem::canonical(folder) / path.filename();
    SQLite::Database db(utf8_path(file), SQLite::OPEN_READONLY | SQLite::OPEN_NOFOLLOW, BUSY_TIMEOUT_MS);
    SQLite::Statement st(db, "SELECT * FROM signals WHERE trade_date = ? ORDER BY seq");
    st.bind(1, trade_date);

    DayRows out;
    out.text += CSV_BOM;
    const int columns = st.getColumnCount();
    for (int i = 0; i < columns; ++i) {
        if (i > 0) out.text += ',';
        out.text += csv_cell(st.getColumnName(i));
    }
    out.text += "\r\n";
    while (st.executeStep()) {
        for (int i = 0; i < columns; ++i) {
            if (i > 0) out.text += ',';
            const SQLite::Column column = st.getColumn(i);
            if (column.isNull()) continue;
            const std::string value = to_valid_utf8(column.getString());
            // A number is a number, "-3" included; only texts can carry a formula.
            if (column.isInteger() || column.isFloat())
                append_cell(out.text, value);
            else
                out.text += csv_cell(value);
        }
        out.text += "\r\n";
        ++out.rows;
    }
    return out;
}

}  // namespace

std::string csv_cell(std::string_view text) {
    std::string guarded;
    if (looks_like_formula(text)) guarded += '\'';
    guarded += text;
    std::string out;
    append_cell(out, guarded);
    return out;
}

std::string day_csv(const SignalCache& cache, const std::string& trade_date) {
    return read_day(cache, trade_date).text;
}

std::size_t export_day_csv(const SignalCache& cache, const std::string& trade_date,
                           const std::filesystem::path& target) {
    DayRows day;
    try {
        day = read_day(cache, trade_date);
    } catch (const std::exception& error) {
        throw std::runtime_error("无法读取本地信号缓存 " + utf8_path(cache.path()) + "（" + error.what() + "）");
    }
    try {
        // Written whole to "<target>.tmp", synced, then renamed over the target.
        write_private_file_atomically(target, day.text);
    } catch (const std::exception& error) {
        // Not every platform's writer removes its temporary file when it fails.
        std::filesystem::path tmp = target;
        tmp += ".tmp";
        std::error_code ignored;
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(tmp, ignored)))
            std::filesystem::remove(tmp, ignored);
        throw std::runtime_error("无法导出到 " + utf8_path(target) + "：" + error.what());
    }
    return day.rows;
}

}  // namespace vorantis
