// The crash reporter. The signal path runs in a process that may be in any state (a corrupted
// heap, a lock held by the faulting thread, an overflowed stack), so it only uses async-signal-safe
// calls: the folder path and the report's first lines are prepared at install time, the handler
// formats into fixed buffers, creates the folder and the file with mkdir/open, writes with write
// and lists the frames with backtrace_symbols_fd, which writes straight to the file. Then it puts
// the signal's default action back and raises the signal again, so the process ends as a crash.
//
// A report:
//   Crash report: <program> <version>
//   Time (UTC): 2026-12-13 14:56:41
//   Process: 4242
//   Signal: SIGSEGV (11), address 0x0        or   Unhandled exception (std::runtime_error): ...
//   Backtrace:
//   <one line per frame>
#include "platform/crash_report.h"

#include <cxxabi.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>
#include <typeinfo>

#include "platform/write_all.h"

namespace kestory::platform {
namespace {

constexpr size_t kPathCapacity = 4096;
constexpr size_t kHeaderCapacity = 1024;
constexpr size_t kCauseCapacity = 2048;
constexpr int kMaxFrames = 128;
// Room for the handler and backtrace() after the thread's own stack has overflowed.
constexpr size_t kAlternateStackBytes = 64 * 1024;

struct FatalSignal {
  int number;
  const char* name;
};
constexpr FatalSignal kFatalSignals[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
    {SIGILL, "SIGILL"},   {SIGABRT, "SIGABRT"},
};

// Text formatted into a fixed buffer, always zero-terminated; what does not fit is cut. It never
// allocates, so the signal handler can use it.
template <size_t Capacity>
class FixedText {
 public:
  void Append(std::string_view text) {
    size_t room = Capacity - 1 - length_;
    size_t count = text.size() < room ? text.size() : room;
    std::memcpy(text_ + length_, text.data(), count);
    length_ += count;
    text_[length_] = '\0';
  }
  void AppendDecimal(uint64_t value, int min_digits = 1) {
    char digits[24];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0 && count < 24);
    while (count < min_digits && count < 24)
      digits[count++] = '0';
    while (count > 0)
      Append(std::string_view(&digits[--count], 1));
  }
  void AppendHex(uintptr_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char digits[2 * sizeof(uintptr_t)];
    int count = 0;
    do {
      digits[count++] = kDigits[value & 0xF];
      value >>= 4;
    } while (value != 0);
    Append("0x");
    while (count > 0)
      Append(std::string_view(&digits[--count], 1));
  }
  void Clear() {
    length_ = 0;
    text_[0] = '\0';
  }
  const char* c_str() const { return text_; }
  std::string_view view() const { return {text_, length_}; }

 private:
  char text_[Capacity] = {};
  size_t length_ = 0;
};

// A calendar date and time of day in UTC.
struct UtcTime {
  int64_t year = 1970;
  unsigned month = 1;
  unsigned day = 1;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
};

// Seconds since 1970 to the proleptic Gregorian calendar, without the C library (gmtime is not
// async-signal-safe). Days to a date by the usual era arithmetic (eras of 400 years starting on
// March 1).
UtcTime UtcFromSeconds(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  UtcTime time;
  time.hour = static_cast<unsigned>(rest / 3600);
  time.minute = static_cast<unsigned>(rest % 3600 / 60);
  time.second = static_cast<unsigned>(rest % 60);
  days += 719468;  // days from 0000-03-01 to 1970-01-01
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t day_of_era = days - era * 146097;
  int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  int64_t month_from_march = (5 * day_of_year + 2) / 153;
  time.day = static_cast<unsigned>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
  time.month =
      static_cast<unsigned>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
  time.year = year_of_era + era * 400 + (time.month <= 2 ? 1 : 0);
  return time;
}

// Prepared at install time; read by the handlers.
std::atomic<bool> reports_enabled{false};
// Set by the first handler that writes a report: a crash writes one report, also when the
// terminate handler's abort() raises SIGABRT afterwards or two threads fail at once.
std::atomic<bool> report_started{false};
FixedText<kPathCapacity> report_folder;
FixedText<kHeaderCapacity> report_header;
std::terminate_handler previous_terminate = nullptr;
bool installed = false;
alignas(16) char alternate_stack[kAlternateStackBytes];

// mkdir -p with mode 0700 for every folder it creates.
void MakeFolders(std::string_view folder) {
  char path[kPathCapacity];
  if (folder.size() >= sizeof(path))
    return;
  std::memcpy(path, folder.data(), folder.size());
  path[folder.size()] = '\0';
  for (size_t i = 1; i < folder.size(); ++i) {
    if (path[i] != '/')
      continue;
    path[i] = '\0';
    mkdir(path, 0700);
    path[i] = '/';
  }
  mkdir(path, 0700);
}

template <size_t Capacity>
void AppendUtcTime(FixedText<Capacity>& text, const UtcTime& time, bool for_file_name) {
  text.AppendDecimal(static_cast<uint64_t>(time.year), 4);
  if (!for_file_name)
    text.Append("-");
  text.AppendDecimal(time.month, 2);
  if (!for_file_name)
    text.Append("-");
  text.AppendDecimal(time.day, 2);
  text.Append(for_file_name ? "T" : " ");
  text.AppendDecimal(time.hour, 2);
  if (!for_file_name)
    text.Append(":");
  text.AppendDecimal(time.minute, 2);
  if (!for_file_name)
    text.Append(":");
  text.AppendDecimal(time.second, 2);
  if (for_file_name)
    text.Append("Z");
}

// Writes one report: the prepared header, the time, the process, the cause and the backtrace.
void WriteReport(std::string_view cause) {
  if (report_folder.view().empty())
    return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  UtcTime time = UtcFromSeconds(now.tv_sec);
  pid_t pid = getpid();

  MakeFolders(report_folder.view());
  FixedText<kPathCapacity> path;
  path.Append(report_folder.view());
  path.Append("/crash-");
  AppendUtcTime(path, time, true);
  path.Append("-");
  path.AppendDecimal(static_cast<uint64_t>(pid));
  path.Append(".txt");
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return;

  FixedText<kPathCapacity> lines;
  lines.Append(report_header.view());
  lines.Append("Time (UTC): ");
  AppendUtcTime(lines, time, false);
  lines.Append("\nProcess: ");
  lines.AppendDecimal(static_cast<uint64_t>(pid));
  lines.Append("\n");
  WriteAll(fd, lines.view());
  WriteAll(fd, cause);
  WriteAll(fd, "\nBacktrace:\n");
  void* frames[kMaxFrames];
  int count = backtrace(frames, kMaxFrames);
  backtrace_symbols_fd(frames, count, fd);
  close(fd);
}

const char* SignalName(int number) {
  for (const FatalSignal& signal : kFatalSignals) {
    if (signal.number == number)
      return signal.name;
  }
  return "signal";
}

bool HasFaultAddress(int number) {
  return number == SIGSEGV || number == SIGBUS || number == SIGFPE || number == SIGILL;
}

void OnFatalSignal(int number, siginfo_t* info, void*) {
  if (reports_enabled.load() && !report_started.exchange(true)) {
    FixedText<kCauseCapacity> cause;
    cause.Append("Signal: ");
    cause.Append(SignalName(number));
    cause.Append(" (");
    cause.AppendDecimal(static_cast<uint64_t>(number));
    cause.Append(")");
    if (info != nullptr && HasFaultAddress(number) && info->si_code > 0) {
      cause.Append(", address ");
      cause.AppendHex(reinterpret_cast<uintptr_t>(info->si_addr));
    }
    WriteReport(cause.view());
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(number, &default_action, nullptr);
  // The signal stays blocked until the handler returns; then the default action ends the process
  // (a fault that is not raised again would recur at the same instruction anyway).
  raise(number);
}

// The type of the exception in flight, readable ("std::runtime_error").
std::string CurrentExceptionType() {
  std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr)
    return {};
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> readable(
      abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(type->name());
}

// "Unhandled exception (type): what()"; the terminate handler is an ordinary call, so it may
// allocate here.
std::string DescribeCurrentException() {
  std::exception_ptr current = std::current_exception();
  if (!current)
    return "Terminated without an active exception";
  std::string text = "Unhandled exception (" + CurrentExceptionType() + ")";
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& error) {
    text += ": ";
    text += error.what();
  } catch (...) {
  }
  return text;
}

[[noreturn]] void OnTerminate() {
  if (reports_enabled.load() && !report_started.exchange(true))
    WriteReport(DescribeCurrentException());
  if (previous_terminate != nullptr)
    previous_terminate();  // the C++ library's own message on stderr, then abort()
  std::abort();
}

// The handlers run on the alternate stack of the installing thread, so that a stack overflow
// there still gets its report. A stack that is already set (a sanitizer's) is kept.
void UseAlternateStack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0)
    return;
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof(alternate_stack);
  stack.ss_flags = 0;
  sigaltstack(&stack, nullptr);
}

}  // namespace

void InstallCrashReporter(const std::string& program_name, const std::string& version_text) {
  report_header.Clear();
  report_header.Append("Crash report: ");
  report_header.Append(program_name);
  report_header.Append(" ");
  report_header.Append(version_text);
  report_header.Append("\n");
  report_folder.Clear();
  report_folder.Append(CrashReportFolder());
  if (installed)
    return;
  installed = true;

  // backtrace() loads the unwinder on its first call, which allocates: do that now, not in a
  // handler.
  void* frame = nullptr;
  backtrace(&frame, 1);
  UseAlternateStack();
  for (const FatalSignal& signal : kFatalSignals) {
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(signal.number, &action, nullptr);
  }
  previous_terminate = std::set_terminate(OnTerminate);
}

void SetCrashReportsEnabled(bool enabled) {
  reports_enabled.store(enabled);
}

bool CrashReportsEnabled() {
  return reports_enabled.load();
}

std::string CrashReportFolder() {
  const char* state_home = std::getenv("XDG_STATE_HOME");
  if (state_home != nullptr && state_home[0] == '/')
    return std::string(state_home) + "/kestory";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/')
    return std::string(home) + "/.local/state/kestory";
  return {};
}

}  // namespace kestory::platform
