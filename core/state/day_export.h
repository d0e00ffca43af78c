#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vorantis {

class SignalCache;

// One stored value of an exported day, with the type SQLite holds it in.
struct DayCell {
    enum class Kind { null, integer, real, text };
    Kind kind = Kind::null;
    std::string text;  // valid UTF-8; a number as SQLite writes it
    std::int64_t integer = 0;
    double real = 0;
};

// The events of one trade date exactly as the cache stores them (extra as its stored text):
// every column of the events table under its own name, rows in seq order.
struct DayTable {
    std::vector<std::string> columns;
    std::vector<std::vector<DayCell>> rows;
};

// Read through a read-only connection of its own. Throws what SQLite throws.
DayTable read_day_table(const SignalCache& cache, const std::string& trade_date);

// Writes a finished export to `target` through a temporary file that replaces it only once it
// is complete, so a failure (a full disk, a folder that cannot be written) leaves whatever was
// there before and no half file. Throws std::runtime_error "无法导出到 <target>：<why>".
void write_export_file(const std::filesystem::path& target, std::string_view bytes);

// read_day_table for an export: a failure is std::runtime_error
// "无法读取本地信号缓存 <file>（<why>）".
DayTable read_day_for_export(const SignalCache& cache, const std::string& trade_date);

}  // namespace vorantis
