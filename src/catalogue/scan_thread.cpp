// The scan thread and the reporting path from an engine to the front end: every report is
// handed to the main thread, and the engine waits until the main thread has run it, so log lines,
// status lines and progress arrive in the order the engine sent them.
#include <string_view>
#include <thread>

#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/scan_session.h"
#include "platform/device.h"

namespace kestory {

namespace {

FrontEnd* installed_front_end = nullptr;
// The thread that installed the front end: the only one that may call it directly.
std::thread::id front_end_thread;
// The scan thread object whose engine runs on this thread (set by the thread body itself, so it
// is known before the std::thread object is even assigned).
thread_local const TScanThread* running_scan_thread = nullptr;

// Leading and trailing blanks and control characters go, as the status log shows lines.
std::string Trimmed(std::string_view text) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  size_t first = 0;
  while (first < text.size() && blank(text[first]))
    ++first;
  size_t end = text.size();
  while (end > first && blank(text[end - 1]))
    --end;
  return std::string(text.substr(first, end - first));
}

// Fills "%s: %s (%d)": the two %s in order, then the number.
std::string FormatOsErrorLine(std::string_view form, const std::string& text,
                              const std::string& system_text, int code) {
  std::string line;
  const std::string* texts[] = {&text, &system_text};
  size_t next_text = 0;
  for (size_t i = 0; i < form.size(); ++i) {
    if (form[i] == '%' && i + 1 < form.size()) {
      if (form[i + 1] == 's' && next_text < 2) {
        line += *texts[next_text++];
        ++i;
        continue;
      }
      if (form[i + 1] == 'd') {
        line += std::to_string(code);
        ++i;
        continue;
      }
    }
    line += form[i];
  }
  return line;
}

// Whether a report from this thread object has to travel to the main thread.
bool MustHandOver(const TScanThread* thread) {
  return thread != nullptr && installed_front_end != nullptr && thread->IsCurrentThread();
}

}  // namespace

std::atomic<bool> StopRequested{false};
bool LogSilenced = false;
bool ResetOnly = false;
std::optional<std::vector<std::string>> FolderFilter;

TScanThread::TScanThread(EngineEntry engine) : Engine(std::move(engine)) {}

TScanThread::~TScanThread() {
  Join();
}

void TScanThread::Join() {
  if (thread_.joinable())
    thread_.join();
}

void TScanThread::Start() {
  thread_ = std::thread([this] { Execute(); });
}

bool TScanThread::IsCurrentThread() const {
  return running_scan_thread == this;
}

void TScanThread::Execute() {
  running_scan_thread = this;
  // An engine that throws counts as one that could not read its volume.
  try {
    EngineResult = Engine ? Engine(this) : 0;
  } catch (...) {
    EngineResult = 0;
  }
  running_scan_thread = nullptr;
  terminated_ = true;
  // The main thread waits for this in WaitUntil: let it look at once.
  if (FrontEnd* front_end = installed_front_end)
    front_end->WakeMainThread();
}

void InstallFrontEnd(FrontEnd* front_end) {
  installed_front_end = front_end;
  front_end_thread = std::this_thread::get_id();
}

FrontEnd* CurrentFrontEnd() {
  return installed_front_end;
}

void ReportLog(TScanThread* thread, const std::string& text) {
  if (!MustHandOver(thread)) {
    LogLine(text, kDialogPlain, false);
    return;
  }
  thread->PendingText = text;
  installed_front_end->RunOnMainThread(
      [thread] { LogLine(thread->PendingText, kDialogPlain, false); });
}

void ReportStatus(TScanThread* thread, const std::string& text) {
  if (!MustHandOver(thread)) {
    SetStatusLine(text);
    return;
  }
  thread->PendingText = text;
  installed_front_end->RunOnMainThread([thread] { SetStatusLine(thread->PendingText); });
}

void ReportProgress(TScanThread* thread, int32_t percent) {
  if (installed_front_end == nullptr)
    return;
  if (!MustHandOver(thread)) {
    // An engine called directly on the main thread: show it and let the window repaint.
    installed_front_end->SetProgress(percent);
    installed_front_end->ProcessMessages();
    return;
  }
  // The engines report every so many records; most reports repeat the shown value.
  if (percent == thread->ShownProgress)
    return;
  thread->ShownProgress = percent;
  thread->PendingProgress = percent;
  installed_front_end->RunOnMainThread(
      [thread] { installed_front_end->SetProgress(thread->PendingProgress); });
}

// The sector reader logs its errors with LogLine from whatever thread reads, the scan thread
// included: a line from another thread is handed to the front end's thread like a report.
int LogLine(const std::string& text, int dialog_kind, bool show_dialog) {
  if (installed_front_end == nullptr || LogSilenced)
    return -1;
  if (std::this_thread::get_id() != front_end_thread) {
    int index = -1;
    installed_front_end->RunOnMainThread([&] {
      index = installed_front_end->AppendLogLine(Trimmed(text), dialog_kind, show_dialog);
    });
    return index;
  }
  return installed_front_end->AppendLogLine(Trimmed(text), dialog_kind, show_dialog);
}

void SetStatusLine(const std::string& text) {
  if (installed_front_end == nullptr || LogSilenced)
    return;
  if (std::this_thread::get_id() != front_end_thread) {
    installed_front_end->RunOnMainThread(
        [&] { installed_front_end->SetStatusLine(Trimmed(text)); });
    return;
  }
  installed_front_end->SetStatusLine(Trimmed(text));
}

void LogOsError(const std::string& text, int error_code) {
  if (error_code == 0)
    return;
  std::string form = RawText(10000 + text::kOsErrorForm, "%s: %s (%d)");
  LogLine(FormatOsErrorLine(form, text, platform::SystemErrorText(error_code), error_code),
          kDialogError, false);
}

std::string TotalScanTimeText(std::chrono::steady_clock::duration elapsed) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  return UiText(text::kTotalScanTime) + " " + std::to_string(seconds / 60) +
         UiText(text::kMinutesUnit) + std::to_string(seconds % 60) + UiText(text::kSecondsUnit);
}

}  // namespace kestory
