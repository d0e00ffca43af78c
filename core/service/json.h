#pragma once

#include <nlohmann/json.hpp>

namespace vorantis {

// Keeps key order and the integer/float distinction that number forms depend on.
using Json = nlohmann::ordered_json;

}  // namespace vorantis
