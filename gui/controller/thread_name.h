#pragma once

#include <string>

namespace vorantis {

// Names the calling thread for debuggers and process lists. Linux keeps at most 15 bytes of a
// name, so there the name is cut; Windows keeps it whole.
void name_this_thread(const std::string& name);

}  // namespace vorantis
