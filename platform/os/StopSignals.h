#pragma once
// SIGINT and SIGTERM taken by a thread that waits for them, so the work they start never runs
// inside a signal handler. They are blocked before any other thread starts (threads inherit the
// mask), so none of those receives them instead.

namespace qv::os {

// Blocks SIGINT and SIGTERM on the calling thread and on every thread it starts from now on.
void BlockStopSignals();
// Returns when SIGINT or SIGTERM arrives; they must be blocked first (BlockStopSignals).
void WaitForStopSignal();

}  // namespace qv::os
