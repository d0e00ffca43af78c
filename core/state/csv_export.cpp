#include "state/csv_export.h"

#include <stdexcept>

#include "state/day_export.h"
#include "state/spreadsheet_text.h"

namespace vorantis {

namespace {

// RFC 4180 quotes for a quote, a comma or a line break; a semicolon or a tab too, for the
// spreadsheets that split cells there: quoted, the cell stays one for them.
bool needs_quotes(std::string_view text) {
    return text.find_first_of("\",\r\n;\t") != std::string_view::npos;
}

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

std::string table_csv(const DayTable& table) {
    std::string out;
    out += CSV_BOM;
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        if (i > 0) out += ',';
        out += csv_cell(table.columns[i]);
    }
    out += "\r\n";
    for (const auto& row : table.rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) out += ',';
            const DayCell& cell = row[i];
            // A number is a number, "-3" included; only texts can carry a formula.
            if (cell.kind == DayCell::Kind::text)
                out += csv_cell(cell.text);
            else
                append_cell(out, cell.text);
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace

std::string csv_cell(std::string_view text) {
    std::string out;
    append_cell(out, inert_cell_text(text));
    return out;
}

std::string day_csv(const SignalCache& cache, const std::string& trade_date) {
    return table_csv(read_day_table(cache, trade_date));
}

std::size_t export_day_csv(const SignalCache& cache, const std::string& trade_date,
                           const std::filesystem::path& target) {
    const DayTable table = read_day_for_export(cache, trade_date);
    write_export_file(target, table_csv(table));
    return table.rows.size();
}

}  // namespace vorantis
