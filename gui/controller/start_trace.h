#pragma once

class QWidget;

namespace vorantis {

// With VORANTIS_TRACE_START=1 in the environment, the start says on standard output when the
// main window was first painted and when it was first painted with the day's list, as
// "start-trace: <what> <steady-clock ns>" lines that the start benchmark reads. Without it
// these do nothing.
bool start_trace_enabled();
// Watches `window` until its first paint.
void trace_first_paint(QWidget* window);
// The day's `rows` were handed to `window`: says so now, and once more after the next paint.
// Only the first call counts.
void trace_list_set(QWidget* window, int rows);

}  // namespace vorantis
