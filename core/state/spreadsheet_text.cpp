#include "state/spreadsheet_text.h"

namespace vorantis {

namespace {

bool is_formula_start(char c) {
    return c == '=' || c == '+' || c == '-' || c == '@';
}

bool is_cell_break(char c) {
    return c == '\t' || c == ';' || c == '\r' || c == '\n';
}

}  // namespace

std::string inert_cell_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    if (!text.empty() && (is_formula_start(text.front()) || text.front() == '\t' || text.front() == '\r'))
        out += '\'';
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        // A break starts what a splitting program takes for a cell of its own.
        if (is_cell_break(text[i]) && i + 1 < text.size() && is_formula_start(text[i + 1])) out += '\'';
    }
    return out;
}

}  // namespace vorantis
