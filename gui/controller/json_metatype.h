#pragma once

#include <QMetaType>

#include "common/json.h"

// Records cross from the background threads to the UI thread by value in queued signals.
Q_DECLARE_METATYPE(vorantis::Json)

// Qt asks whether `qDebug() << json` compiles. A Json converts from almost anything, so the answer
// goes through every QDebug overload, including those for Windows types that are only declared
// there (MSG), and the question itself fails to compile. Nothing prints a Json to QDebug.
template <>
struct QTypeTraits::has_ostream_operator<QDebug, vorantis::Json> : std::false_type {};
template <>
struct QTypeTraits::has_istream_operator<QDataStream, vorantis::Json> : std::false_type {};

namespace vorantis {

inline void register_json_metatype() { qRegisterMetaType<vorantis::Json>("vorantis::Json"); }

}  // namespace vorantis
