// The crash reporter: while reports are enabled (the "log" setting), an unhandled C++ exception or
// a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) writes a text report with a backtrace
// to CrashReportFolder()/crash-<UTC date-time>-<pid>.txt. Nothing leaves the machine. The process
// still ends as it would have: the signal's default action runs, so the exit status stays a crash.
#pragma once

#include <string>

namespace kestory::platform {

// Installs the signal handlers (with an alternate signal stack for the calling thread, so that a
// stack overflow of that thread is reported too) and the terminate handler, and prepares
// everything the handlers need: the report folder's path and the report's first lines with the
// program name and version. Reports stay off until SetCrashReportsEnabled(true). A second call
// only takes the new texts and the folder again.
void InstallCrashReporter(const std::string& program_name, const std::string& version_text);

// Turns reports on or off; the setting may change while the program runs.
void SetCrashReportsEnabled(bool enabled);
bool CrashReportsEnabled();

// $XDG_STATE_HOME/kestory, or $HOME/.local/state/kestory when XDG_STATE_HOME is unset or not an
// absolute path; empty when neither gives a folder. Created (mode 0700) only when a report is
// written.
std::string CrashReportFolder();

}  // namespace kestory::platform
