#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace vorantis {

class SignalCache;

// The events of one trade date as an Excel workbook, for the traders who open the day in a
// spreadsheet: a CSV's bare "000001" is the number 1 there, a workbook's text cell stays
// "000001". One sheet, the columns of the events table under Chinese titles, one row per event
// in seq order; numbers are numbers, every text a text cell in a text-formatted column (so an
// edit keeps it text), widths fitted to the texts, the title row frozen. Texts are written as
// stored (a text cell is never run as a formula), cut at a cell's limit of 32,767 characters.
std::string day_xlsx(const SignalCache& cache, const std::string& trade_date);

// Writes day_xlsx to `target` as the CSV export does: through a temporary file, so a failure
// leaves whatever was there before and no half file. Returns the number of events written.
// Throws std::runtime_error with a Chinese message naming the file on failure.
std::size_t export_day_xlsx(const SignalCache& cache, const std::string& trade_date,
                            const std::filesystem::path& target);

}  // namespace vorantis
