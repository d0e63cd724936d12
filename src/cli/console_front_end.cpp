#include "cli/console_front_end.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>

#include "app/texts.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "cli/cli_text_ids.h"
#include "disk/drive_info.h"
#include "restore/restore_writer.h"

namespace kestory::cli {
namespace {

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

namespace {

ProgressStyle StyleFor(bool interactive, bool progress_lines, bool quiet) {
  if (quiet)
    return ProgressStyle::Off;
  return interactive && !progress_lines ? ProgressStyle::Redraw : ProgressStyle::Lines;
}

}  // namespace

ConsoleFrontEnd::ConsoleFrontEnd(std::ostream& err, bool progress_lines, bool quiet)
    : err_(err),
      interactive_(&err == &std::cerr && isatty(STDERR_FILENO) != 0),
      quiet_(quiet),
      meter_(StyleFor(interactive_, progress_lines, quiet)) {}

ConsoleFrontEnd::~ConsoleFrontEnd() {
  EndTransientLine();
}

void ConsoleFrontEnd::EndTransientLine() {
  if (transient_) {
    err_ << "\r\033[K";
    transient_ = false;
  }
}

int ConsoleFrontEnd::AppendLogLine(const std::string& text, int dialog_kind, bool) {
  if (quiet_ && dialog_kind != kDialogError)
    return line_count_++;
  EndTransientLine();
  // One write per line: std::cerr is unbuffered and a restore logs a line per file.
  err_ << (text + '\n');
  return line_count_++;
}

void ConsoleFrontEnd::DeleteLogLine(int) {
  // Printed lines stay; a terminal log cannot take a line back.
}

void ConsoleFrontEnd::SetStatusLine(const std::string& text) {
  if (meter_.style() != ProgressStyle::Redraw)
    return;
  err_ << "\r\033[K" << text << std::flush;
  transient_ = true;
}

void ConsoleFrontEnd::DriveScanStarted(int drive_index) {
  int64_t total = 0;
  if (drive_index >= 0 && drive_index < static_cast<int>(Drives.size())) {
    const DriveInfo& drive = Drives[static_cast<size_t>(drive_index)];
    total = drive.TotalBytes > 0 ? drive.TotalBytes : drive.EndOffset - drive.StartOffset;
  }
  meter_.Start(total, ProgressMeter::Clock::now());
}

void ConsoleFrontEnd::SetProgress(int percent) {
  if (meter_.style() == ProgressStyle::Off)
    return;
  if (RestoreRunning) {
    // The restore writer's bar: bytes of the ticked files, files processed of all.
    if (!restore_phase_) {
      restore_phase_ = true;
      meter_.Start(RestoreTotalBytes, ProgressMeter::Clock::now());
    }
    meter_.Update(RestoreBytesDone + RestoreCurrentFileBytes,
                  UiText(text::kCliProgressFilesDone, std::to_string(RestoreOutcomes.size()) + "/" +
                                                          std::to_string(RestoreList.size())));
  } else {
    if (!meter_.started() || percent < 0)
      return;
    meter_.Update(meter_.total_bytes() * std::min(percent, 100) / 100,
                  UiText(text::kCliProgressFilesFound, std::to_string(CatalogueCount)));
  }
  ShowProgressWhenDue();
}

void ConsoleFrontEnd::ShowProgressWhenDue() {
  std::optional<std::string> line = meter_.LineDue(ProgressMeter::Clock::now());
  if (!line)
    return;
  if (meter_.style() == ProgressStyle::Redraw) {
    err_ << "\r\033[K" << *line << std::flush;
    transient_ = true;
  } else {
    EndTransientLine();
    err_ << (*line + '\n') << std::flush;
  }
}

MessageAnswer ConsoleFrontEnd::ShowMessage(const std::string& title, const std::string& text,
                                           int kind, MessageButtons buttons) {
  MessageAnswer answer = SafeAnswer(buttons);
  if (quiet_ && kind != kDialogError)
    return answer;
  EndTransientLine();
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
  // Between the engine's reports the progress line keeps its rhythm (rate and time left move on).
  queue_.WaitUntil(
      done, [this] { ShowProgressWhenDue(); }, std::chrono::milliseconds(20));
}

void ConsoleFrontEnd::WakeMainThread() {
  queue_.Wake();
}

void ConsoleFrontEnd::ProcessMessages() {
  queue_.RunPending();
}

}  // namespace kestory::cli
