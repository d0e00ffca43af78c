#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorantis {

// Bytes that are not valid UTF-8 become U+FFFD; valid text comes back unchanged.
std::string to_valid_utf8(std::string_view bytes);

// Length in Unicode code points. Safe on any bytes: each invalid sequence counts as the one
// U+FFFD it would be replaced by.
std::size_t code_point_count(std::string_view text);

// The code points [first, first + count), clipped at the end; always valid UTF-8 (invalid
// sequences come back as U+FFFD), never more than the text holds.
std::string code_point_slice(std::string_view text, std::size_t first, std::size_t count);

// At most `limit` code points of the text; a longer text is cut and ends with "…".
std::string bounded(std::string_view text, std::size_t limit);

// Control characters (C0, DEL, C1, and the Unicode line and paragraph separators) and the
// bidirectional controls (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) replaced by
// U+FFFD, so a text from outside stays on one line, cannot drive a terminal and cannot show
// its characters in another order than they have.
std::string printable(std::string_view text);

// Invisible characters removed: the format characters (Unicode category Cf: zero-width spaces
// and joiners, the bidirectional controls, the soft hyphen, the byte-order mark, ...), the
// control characters and the line and paragraph separators. Invalid bytes become U+FFFD.
std::string without_invisible(std::string_view text);

// Unicode white space removed at both ends (ASCII blanks, no-break and ideographic spaces).
// Text that is not valid UTF-8 is trimmed of its ASCII blanks only.
std::string_view trim(std::string_view text);

// An optionally signed decimal integer with white space around it allowed;
// nullopt for anything else, including values outside 64 bits.
std::optional<long long> parse_decimal_int(std::string_view text);

// A path as UTF-8 text (what SQLite and our own messages take), also on Windows.
std::string utf8_path(const std::filesystem::path& path);

// All trailing "/" removed.
std::string strip_trailing_slashes(std::string_view url);

}  // namespace vorantis
