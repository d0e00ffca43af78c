#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorantis {

class SignalCache;

// The byte-order mark that tells spreadsheet programs the file is UTF-8 (else they read the
// Chinese names in the system's code page).
inline constexpr std::string_view CSV_BOM = "\xEF\xBB\xBF";

// One CSV cell: the text made inert for a spreadsheet (inert_cell_text), then quoted as RFC 4180
// asks when it holds a quote, a comma or a line break, and when it holds a semicolon or a tab.
std::string csv_cell(std::string_view text);

// The CSV text of one trade date's events as the cache holds them: the byte-order mark, a
// header row with the column names of the events table, then one row per event in the cache's
// order (seq), every column; lines end with CRLF.
std::string day_csv(const SignalCache& cache, const std::string& trade_date);

// Writes day_csv to `target` as write_export_file does: a failure leaves whatever was there
// before and no half file. Returns the number of events written. Throws std::runtime_error with
// a Chinese message naming the file on failure.
std::size_t export_day_csv(const SignalCache& cache, const std::string& trade_date,
                           const std::filesystem::path& target);

}  // namespace vorantis
