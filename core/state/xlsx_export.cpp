#include "state/xlsx_export.h"

#include <utf8.h>
#include <xlsxwriter.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/private_file.h"
#include "common/text.h"
#include "state/day_export.h"
#include "state/store.h"

namespace vorantis {

namespace {

constexpr std::size_t CELL_TEXT_LIMIT = 32767;  // Excel's own limit for one cell, in characters
constexpr double MIN_WIDTH = 8;
constexpr double MAX_WIDTH = 50;
// Beyond 2^53 a double no longer holds every integer: such a number is written as text.
constexpr std::int64_t EXACT_DOUBLE = std::int64_t{1} << 53;

const std::map<std::string_view, const char*>& column_titles() {
    static const std::map<std::string_view, const char*> titles{
        {"seq", "序号"},          {"event_id", "事件编号"},    {"event_type", "事件类型"},
        {"trade_date", "交易日"}, {"occurred_at", "发生时间"}, {"code", "股票代码"},
        {"name", "股票名称"},     {"strategy", "策略"},        {"revokes", "撤销的事件"},
        {"extra", "附加数据"},
    };
    return titles;
}

std::string column_title(const std::string& column) {
    const auto found = column_titles().find(column);
    return found != column_titles().end() ? found->second : column;
}

// Columns in the units a spreadsheet measures them in: a Chinese character is two.
double display_width(std::string_view text) {
    double width = 0;
    for (auto it = text.begin(); it != text.end() && width < MAX_WIDTH;) {
        const char32_t c = utf8::unchecked::next(it);
        width += c >= 0x1100 && (c <= 0x115F || c >= 0x2E80) ? 2 : 1;
    }
    return width;
}

// The sheet is named after the day when it is a YYYYMMDD date; a sheet name allows no
// brackets, slashes and the like, which a date from outside could hold.
std::string sheet_name(const std::string& trade_date) {
    const bool digits = trade_date.size() == 8 && std::all_of(trade_date.begin(), trade_date.end(),
                                                              [](char c) { return c >= '0' && c <= '9'; });
    return digits ? trade_date : "信号";
}

void check(lxw_error error, const char* what) {
    if (error != LXW_NO_ERROR) throw std::runtime_error(std::string(what) + "：" + lxw_strerror(error));
}

struct Workbook {
    explicit Workbook(const std::string& path) : book(workbook_new(path.c_str())) {
        if (book == nullptr) throw std::runtime_error("无法建立工作簿 " + path);
    }
    ~Workbook() {
        if (book != nullptr) lxw_workbook_free(book);  // given up: nothing more is written
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;
    // Writes the file and frees the workbook.
    void close() {
        lxw_workbook* done = book;
        book = nullptr;
        check(workbook_close(done), "工作簿无法写出");
    }
    lxw_workbook* book;
};

void write_sheet(lxw_workbook* book, const DayTable& table, const std::string& trade_date) {
    lxw_worksheet* sheet = workbook_add_worksheet(book, sheet_name(trade_date).c_str());
    if (sheet == nullptr) throw std::runtime_error("无法建立工作表");
    constexpr int TEXT_FORMAT = 49;  // the spreadsheets' built-in "@"
    lxw_format* text = workbook_add_format(book);
    format_set_num_format_index(text, TEXT_FORMAT);
    lxw_format* title = workbook_add_format(book);
    format_set_num_format_index(title, TEXT_FORMAT);
    format_set_bold(title);
    if (table.rows.size() >= LXW_ROW_MAX) throw std::runtime_error("当日信号超过工作表的行数上限");

    const std::size_t columns = table.columns.size();
    std::vector<double> widths(columns, MIN_WIDTH);
    std::vector<bool> numeric(columns, false);
    for (std::size_t c = 0; c < columns; ++c) {
        const std::string name = column_title(table.columns[c]);
        check(worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), name.c_str(), title),
              "标题无法写入");
        widths[c] = std::max(widths[c], display_width(name));
        // A column of numbers only (seq) is a number column; any text makes it a text column.
        bool any_number = false;
        bool any_text = false;
        for (const auto& row : table.rows) {
            any_number |= row[c].kind == DayCell::Kind::integer || row[c].kind == DayCell::Kind::real;
            any_text |= row[c].kind == DayCell::Kind::text;
        }
        numeric[c] = any_number && !any_text;
    }

    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const auto row_index = static_cast<lxw_row_t>(r + 1);
        for (std::size_t c = 0; c < columns; ++c) {
            const DayCell& cell = table.rows[r][c];
            const auto col = static_cast<lxw_col_t>(c);
            lxw_error error = LXW_NO_ERROR;
            const bool exact_integer = cell.kind == DayCell::Kind::integer && cell.integer > -EXACT_DOUBLE &&
                                       cell.integer < EXACT_DOUBLE;
            const bool finite_real = cell.kind == DayCell::Kind::real && std::isfinite(cell.real);
            if (exact_integer) {
                error =
                    worksheet_write_number(sheet, row_index, col, static_cast<double>(cell.integer), nullptr);
            } else if (finite_real) {
                error = worksheet_write_number(sheet, row_index, col, cell.real, nullptr);
            } else if (cell.kind != DayCell::Kind::null) {
                // Texts, and the numbers a spreadsheet cannot hold exactly, as text cells.
                const std::string value = bounded(cell.text, CELL_TEXT_LIMIT);
                error = worksheet_write_string(sheet, row_index, col, value.c_str(), text);
            }
            check(error, "单元格无法写入");
            widths[c] = std::max(widths[c], display_width(cell.text));
        }
    }
    for (std::size_t c = 0; c < columns; ++c) {
        const auto col = static_cast<lxw_col_t>(c);
        check(worksheet_set_column(sheet, col, col, std::min(widths[c], MAX_WIDTH) + 2,
                                   numeric[c] ? nullptr : text),
              "列宽无法设置");
    }
    worksheet_freeze_panes(sheet, 1, 0);
}

std::uint32_t le(std::string_view bytes, std::size_t at, int size) {
    if (at + static_cast<std::size_t>(size) > bytes.size()) throw std::runtime_error("工作簿文件不完整");
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// True when the XML text ends with the closing tag of its root element.
bool xml_complete(std::string_view xml) {
    std::size_t open = 0;
    while ((open = xml.find('<', open)) != std::string_view::npos && (xml.substr(open, 2) == "<?")) ++open;
    if (open == std::string_view::npos) return false;
    const std::size_t name_end = xml.find_first_of(" \t\r\n/>", open + 1);
    if (name_end == std::string_view::npos) return false;
    const std::string close = "</" + std::string(xml.substr(open + 1, name_end - open - 1)) + ">";
    while (!xml.empty() && (xml.back() == '\n' || xml.back() == '\r' || xml.back() == ' '))
        xml.remove_suffix(1);
    return xml.size() >= close.size() && xml.substr(xml.size() - close.size()) == close;
}

// The workbook library does not check its writes to its own temporary files: on a full
// temporary folder it packs cut parts into a workbook it calls written. Every XML part must
// end with its root's closing tag, or the workbook is not handed on.
void check_package(std::string_view zip) {
    const std::size_t end = zip.rfind(std::string_view("PK\x05\x06", 4));
    if (end == std::string_view::npos) throw std::runtime_error("工作簿文件不完整");
    const std::uint32_t entries = le(zip, end + 10, 2);
    std::size_t at = le(zip, end + 16, 4);
    for (std::uint32_t i = 0; i < entries; ++i) {
        if (le(zip, at, 4) != 0x02014b50) throw std::runtime_error("工作簿文件不完整");
        const std::uint32_t method = le(zip, at + 10, 2);
        const std::uint32_t packed = le(zip, at + 20, 4);
        const std::uint32_t size = le(zip, at + 24, 4);
        const std::uint32_t name_length = le(zip, at + 28, 2);
        const std::size_t local = le(zip, at + 42, 4);
        const std::string_view name = zip.substr(std::min(zip.size(), at + 46), name_length);
        at += 46 + name_length + le(zip, at + 30, 2) + le(zip, at + 32, 2);
        const std::size_t data = local + 30 + le(zip, local + 26, 2) + le(zip, local + 28, 2);
        if (data + packed > zip.size() || (method != 0 && method != Z_DEFLATED))
            throw std::runtime_error("工作簿文件不完整");
        std::string part(zip.substr(data, packed));
        bool whole = method == 0;
        if (method == Z_DEFLATED) {
            std::string packed_part = std::move(part);
            part.assign(size, '\0');
            z_stream z{};
            if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::runtime_error("工作簿文件无法检查");
            z.next_in = reinterpret_cast<Bytef*>(packed_part.data());
            z.avail_in = packed;
            z.next_out = reinterpret_cast<Bytef*>(part.data());
            z.avail_out = size;
            whole = inflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out == size;
            inflateEnd(&z);
        }
        const bool xml = name.ends_with(".xml") || name.ends_with(".rels");
        if (!whole || (xml && !xml_complete(part)))
            throw std::runtime_error("工作簿的 " + std::string(name) + " 没有写完整（临时文件夹已满？）");
    }
}

// The workbook library writes only to a named file: it is made in the cache's own folder, a
// private folder of this user's, read back and removed, and the bytes go to the target as any
// export's do.
std::string workbook_bytes(const DayTable& table, const std::string& trade_date,
                           const std::filesystem::path& scratch) {
    std::error_code ignored;
    std::filesystem::remove(scratch, ignored);
    struct Remove {
        const std::filesystem::path& path;
        ~Remove() {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    } remove_scratch{scratch};
    Workbook book(utf8_path(scratch));
    write_sheet(book.book, table, trade_date);
    book.close();
    // A day's workbook is small: a few dozen events, some thousands at most.
    constexpr std::size_t MAX_WORKBOOK_BYTES = std::size_t{512} << 20;
    auto bytes = read_private_file(scratch, MAX_WORKBOOK_BYTES);
    if (!bytes) throw std::runtime_error("工作簿文件不见了");
    check_package(*bytes);
    return std::move(*bytes);
}

std::filesystem::path scratch_of(const SignalCache& cache) {
    const auto& path = cache.path();
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    return folder / "export.xlsx.part";
}

}  // namespace

std::string day_xlsx(const SignalCache& cache, const std::string& trade_date) {
    return workbook_bytes(read_day_table(cache, trade_date), trade_date, scratch_of(cache));
}

std::size_t export_day_xlsx(const SignalCache& cache, const std::string& trade_date,
                            const std::filesystem::path& target) {
    const DayTable table = read_day_for_export(cache, trade_date);
    std::string bytes;
    try {
        bytes = workbook_bytes(table, trade_date, scratch_of(cache));
    } catch (const std::exception& error) {
        throw std::runtime_error("无法导出到 " + utf8_path(target) + "：" + error.what());
    }
    write_export_file(target, bytes);
    return table.rows.size();
}

}  // namespace vorantis
