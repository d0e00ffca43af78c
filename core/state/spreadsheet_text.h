#pragma once

#include <string>
#include <string_view>

namespace vorantis {

// A text from outside made inert for a spreadsheet cell, for every way of handing cells to one
// (a CSV file, a paste of tab-separated rows): a single quote goes before a formula start
// ('=', '+', '-', '@') where a spreadsheet could begin a cell: at the start of the text, and
// after each tab, semicolon, carriage return or line feed, since a program that splits cells
// there (a semicolon locale, the paste's remembered separators) would start a new cell with
// what follows. A tab or a carriage return at the very start counts as a formula start too, as
// spreadsheets skip it before they look. Everything else stays as it is: "'=1" is already text.
std::string inert_cell_text(std::string_view text);

}  // namespace vorantis
