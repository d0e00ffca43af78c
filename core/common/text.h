#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorantis {

// Bytes that are not valid UTF-8 become U+FFFD; valid text comes back unchanged.
std::string to_valid_utf8(std::string_view bytes);

// Length in Unicode code points of valid UTF-8 text.
std::size_t code_point_count(std::string_view text);

// The code points [first, first + count) of valid UTF-8 text; clipped at the end.
std::string code_point_slice(std::string_view text, std::size_t first, std::size_t count);

// White space removed at both ends (ASCII white space, as the wire format uses).
std::string_view trim(std::string_view text);

// An optionally signed decimal integer with white space around it allowed;
// nullopt for anything else, including values outside 64 bits.
std::optional<long long> parse_decimal_int(std::string_view text);

// A path as UTF-8 text (what SQLite and our own messages take), also on Windows.
std::string utf8_path(const std::filesystem::path& path);

// All trailing "/" removed.
std::string strip_trailing_slashes(std::string_view url);

}  // namespace vorantis
