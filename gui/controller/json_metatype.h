#pragma once

#include <QMetaType>

#include "common/json.h"

// Records cross from the background threads to the UI thread by value in queued signals.
Q_DECLARE_METATYPE(vorantis::Json)

namespace vorantis {

inline void register_json_metatype() { qRegisterMetaType<vorantis::Json>("vorantis::Json"); }

}  // namespace vorantis
