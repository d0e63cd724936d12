#include "cli/console_front_end.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "app/texts.h"
#include "catalogue/scan_session.h"
#include "cli/cli_text_ids.h"
#include "cli/record_writers.h"

namespace kestory::cli {
namespace {

void OnInterrupt(int) {
  if (StopRequested.load()) {
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
    return;
  }
  StopRequested.store(true);
}

// The answer that changes nothing: No to a yes/no question, Cancel where there is one.
MessageAnswer SafeAnswer(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::Ok:
      return MessageAnswer::Ok;
    case MessageButtons::YesNo:
      return MessageAnswer::No;
    case MessageButtons::OkCancel:
    case MessageButtons::YesNoCancel:
      return MessageAnswer::Cancel;
  }
  return MessageAnswer::Cancel;
}

}  // namespace

static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set from a signal handler");

void InstallStopOnInterrupt() {
  std::signal(SIGINT, OnInterrupt);
}

ConsoleFrontEnd::ConsoleFrontEnd(std::ostream& err)
    : err_(err), interactive_(&err == &std::cerr && isatty(STDERR_FILENO) != 0) {}

void ConsoleFrontEnd::EndTransientLine() {
  if (transient_) {
    err_ << "\r\033[K";
    transient_ = false;
  }
}

int ConsoleFrontEnd::AppendLogLine(const std::string& text, int, bool) {
  EndTransientLine();
  // One write per line: std::cerr is unbuffered and a restore logs a line per file.
  err_ << (PrintableText(text) + '\n');
  return line_count_++;
}

void ConsoleFrontEnd::DeleteLogLine(int) {
  // Printed lines stay; a terminal log cannot take a line back.
}

void ConsoleFrontEnd::SetStatusLine(const std::string& text) {
  if (!interactive_)
    return;
  err_ << "\r\033[K" << PrintableText(text) << std::flush;
  transient_ = true;
}

void ConsoleFrontEnd::SetProgress(int percent) {
  if (!interactive_ || percent <= 0)
    return;
  err_ << "\r\033[K[" << percent << "%]" << std::flush;
  transient_ = true;
}

MessageAnswer ConsoleFrontEnd::ShowMessage(const std::string& title, const std::string& text, int,
                                           MessageButtons buttons) {
  EndTransientLine();
  MessageAnswer answer = SafeAnswer(buttons);
  err_ << title << ": " << text;
  if (buttons != MessageButtons::Ok) {
    err_ << ' '
         << UiText(text::kCliMessageAnswered,
                   UiText(answer == MessageAnswer::Yes ? text::kCliYes : text::kCliNo));
  }
  err_ << '\n';
  return answer;
}

void ConsoleFrontEnd::RunOnMainThread(const std::function<void()>& work) {
  queue_.RunAndWait(work);
}

void ConsoleFrontEnd::WaitUntil(const std::function<bool()>& done) {
  // The worker wakes the wait when it queues a call and when it ends; the period is a safety net.
  queue_.WaitUntil(done, nullptr, std::chrono::milliseconds(20));
}

void ConsoleFrontEnd::WakeMainThread() {
  queue_.Wake();
}

void ConsoleFrontEnd::ProcessMessages() {
  queue_.RunPending();
}

}  // namespace kestory::cli
