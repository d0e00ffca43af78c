#include "state/day_export.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "common/private_file.h"
#include "common/text.h"
#include "state/store.h"

namespace vorantis {

// Its own read-only connection: an export is a rare act of the UI thread, and the rows are
// read exactly as stored (extra as its stored text), which the cache's event objects are not.
DayTable read_day_table(const SignalCache& cache, const std::string& trade_date) {
    const auto& path = cache.path();
    // SQLite's no-link open refuses a link anywhere in the name; only the file must not be one.
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const auto file = std::filesystem::canonical(folder) / path.filename();
    SQLite::Database db(utf8_path(file), SQLite::OPEN_READONLY | SQLite::OPEN_NOFOLLOW, BUSY_TIMEOUT_MS);
    SQLite::Statement st(db, "SELECT * FROM signals WHERE trade_date = ? ORDER BY seq");
    st.bind(1, trade_date);

    DayTable table;
    const int columns = st.getColumnCount();
    for (int i = 0; i < columns; ++i) table.columns.emplace_back(st.getColumnName(i));
    while (st.executeStep()) {
        std::vector<DayCell> row(static_cast<std::size_t>(columns));
        for (int i = 0; i < columns; ++i) {
            const SQLite::Column column = st.getColumn(i);
            DayCell& cell = row[static_cast<std::size_t>(i)];
            if (column.isNull()) continue;
            cell.text = to_valid_utf8(column.getString());
            if (column.isInteger()) {
                cell.kind = DayCell::Kind::integer;
                cell.integer = column.getInt64();
            } else if (column.isFloat()) {
                cell.kind = DayCell::Kind::real;
                cell.real = column.getDouble();
            } else {
                cell.kind = DayCell::Kind::text;
            }
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

void write_export_file(const std::filesystem::path& target, std::string_view bytes) {
    try {
        // Written whole to "<target>.tmp", synced, then renamed over the target.
        write_private_file_atomically(target, bytes);
    } catch (const std::exception& error) {
        // Not every platform's writer removes its temporary file when it fails.
        std::filesystem::path tmp = target;
        tmp += ".tmp";
        std::error_code ignored;
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(tmp, ignored)))
            std::filesystem::remove(tmp, ignored);
        throw std::runtime_error("无法导出到 " + utf8_path(target) + "：" + error.what());
    }
}

DayTable read_day_for_export(const SignalCache& cache, const std::string& trade_date) {
    try {
        return read_day_table(cache, trade_date);
    } catch (const std::exception& error) {
        throw std::runtime_error("无法读取本地信号缓存 " + utf8_path(cache.path()) + "（" + error.what() +
                                 "）");
    }
}

}  // namespace vorantis
