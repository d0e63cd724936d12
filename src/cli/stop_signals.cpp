#include "cli/stop_signals.h"

#include <csignal>

#include "catalogue/scan_session.h"

namespace kestory::cli {
namespace {

volatile std::sig_atomic_t stop_signal = 0;

static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set from a signal handler");

void OnStopSignal(int signal_number) {
  if (stop_signal != 0) {
    // The second request: the default action of the signal ends the process now.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    return;
  }
  stop_signal = signal_number;
  StopRequested.store(true);
}

}  // namespace

void InstallStopOnSignals() {
  stop_signal = 0;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Reads and writes of the engines go on where they were; the flag ends the work between steps.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int StopSignal() {
  return stop_signal;
}

int StoppedExitStatus(int signal_number) {
  return 128 + signal_number;
}

}  // namespace kestory::cli
