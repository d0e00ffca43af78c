#pragma once

#include <QMetaType>
#include <memory>
#include <vector>

#include "common/json.h"

namespace vorantis {

// The events of one read of the stream as the cache stored them, on their way to the UI thread.
// `is_new[i]`: the cache did not hold `events[i]` before.
struct StoredSignals {
    std::vector<Json> events;
    std::vector<bool> is_new;
};
// Shared, so that a queued signal hands on the read without copying its events.
using StoredSignalsPtr = std::shared_ptr<const StoredSignals>;

}  // namespace vorantis

// Records cross from the background threads to the UI thread by value in queued signals.
Q_DECLARE_METATYPE(vorantis::Json)
Q_DECLARE_METATYPE(vorantis::StoredSignalsPtr)

// Qt asks whether `qDebug() << json` compiles. A Json converts from almost anything, so the answer
// goes through every QDebug overload, including those for Windows types that are only declared
// there (MSG), and the question itself fails to compile. Nothing prints a Json to QDebug.
template <>
struct QTypeTraits::has_ostream_operator<QDebug, vorantis::Json> : std::false_type {};
template <>
struct QTypeTraits::has_istream_operator<QDataStream, vorantis::Json> : std::false_type {};

namespace vorantis {

inline void register_json_metatype() {
    qRegisterMetaType<vorantis::Json>("vorantis::Json");
    qRegisterMetaType<vorantis::StoredSignalsPtr>("vorantis::StoredSignalsPtr");
}

}  // namespace vorantis
