#pragma once

#include <map>
#include <string>

namespace vorantis::test {

// The entries of a ZIP archive by name, stored or deflated ones, read with zlib through the
// central directory. Anything else (a cut archive, another method) throws std::runtime_error.
std::map<std::string, std::string> unzip(const std::string& archive);

// One cell of a worksheet as the file holds it.
struct SheetCell {
    std::string type;   // the cell's t attribute: "s" (shared string), "inlineStr", "str"; "" for a number
    std::string value;  // the text (a shared string looked up, entities decoded) or the number as written
    std::string
        num_format;  // the number format id of the cell's style ("49" is text, "@"); "0" without a style
};

// The cells of a workbook's first sheet by reference ("A1", "F2").
std::map<std::string, SheetCell> first_sheet_cells(const std::string& xlsx);

}  // namespace vorantis::test
