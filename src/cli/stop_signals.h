// SIGINT (Ctrl+C) and SIGTERM during a scan or a restore: the first one stops the work as the
// window's Stop button does (StopRequested), so that what was found or restored so far is kept
// and reported; a second one ends the program at once.
#pragma once

namespace kestory::cli {

// Forgets any earlier signal and installs the handlers for SIGINT and SIGTERM.
void InstallStopOnSignals();
// The signal that asked the work to stop (SIGINT or SIGTERM), 0 while none came.
int StopSignal();
// The exit status of a run that a signal stopped: 128 + the signal's number (130, 143).
int StoppedExitStatus(int signal_number);

}  // namespace kestory::cli
