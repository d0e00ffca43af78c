#pragma once

namespace vorantis {

// Switches standard output and standard error to UTF-8 where the platform needs it
// (a Chinese Windows console defaults to code page 936). Streams that are missing
// or refuse the change stay as they are.
void ensure_utf8_stdout();

}  // namespace vorantis
