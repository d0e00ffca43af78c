#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vorantis {

// An environment variable as UTF-8, read through the wide API on Windows (the ANSI code page
// cannot hold every path or token); nullopt when unset or empty.
std::optional<std::string> environment(const char* name);

// A path from UTF-8 text, wide on Windows.
std::filesystem::path path_from_utf8(const std::string& text);

}  // namespace vorantis
