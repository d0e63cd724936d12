// Progress on stderr: the meter's rhythm and line on a simulated clock, and kestory-cli on a
// terminal (a pseudo-terminal made with forkpty) and into a pipe or file, with --progress and
// --quiet.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_test_volume.h"
#include "cli/progress_meter.h"

namespace kestory::testing {
namespace {

using cli::ProgressMeter;
using cli::ProgressStyle;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int64_t kGiB = int64_t{1} << 30;

// When each style shows a line: the times after the start (ms) and whether one is due then.
TEST(ProgressMeter, ShowsLinesAtItsStylesRhythm) {
  struct Case {
    ProgressStyle style;
    std::vector<std::pair<int, bool>> checks;
  };
  const Case cases[] = {
      {ProgressStyle::Redraw,
       {{0, true},
        {100, false},
        {249, false},
        {250, true},
        {400, false},
        {600, true},
        {20000, true}}},
      {ProgressStyle::Lines,
       {{0, false},
        {9999, false},
        {10000, true},
        {15000, false},
        {19999, false},
        {20000, true},
        {45000, true}}},
      {ProgressStyle::Off, {{0, false}, {10000, false}, {60000, false}}},
  };
  const auto start = ProgressMeter::Clock::time_point{} + seconds(1000);
  for (const Case& c : cases) {
    ProgressMeter meter(c.style);
    EXPECT_FALSE(meter.LineDue(start)) << "nothing before the start";
    meter.Start(100 * kGiB, start);
    EXPECT_FALSE(meter.LineDue(start)) << "nothing before the first report";
    for (const auto& [ms, due] : c.checks) {
      meter.Update(kGiB * ms / 1000, "files found: 1");
      EXPECT_EQ(meter.LineDue(start + milliseconds(ms)).has_value(), due)
          << static_cast<int>(c.style) << " at " << ms << " ms";
    }
  }
}

TEST(ProgressMeter, LineSaysPercentBytesRateTimeLeftAndCount) {
  const auto start = ProgressMeter::Clock::time_point{} + seconds(5);
  ProgressMeter meter(ProgressStyle::Lines);
  meter.Start(100 * kGiB, start);
  meter.Update(0, "files found: 0");
  EXPECT_EQ(meter.Line(start), "0% 0 B of 100.0 GiB, --/s, -- left, files found: 0");
  meter.Update(37 * kGiB, "files found: 12");
  EXPECT_EQ(meter.Line(start + seconds(10)),
            "37% 37.0 GiB of 100.0 GiB, 3.7 GiB/s, 0:17 left, files found: 12");
  meter.Update(kGiB / 2, "files found: 3");
  EXPECT_EQ(meter.Line(start + seconds(3600)),
            "0% 512.0 MiB of 100.0 GiB, 145.6 KiB/s, 199:00:00 left, files found: 3");
}

TEST(ProgressMeter, FormatsByteCountsAndDurations) {
  const std::pair<int64_t, const char*> bytes[] = {
      {0, "0 B"},        {1023, "1023 B"},          {1024, "1.0 KiB"},
      {1536, "1.5 KiB"}, {5 * kGiB / 2, "2.5 GiB"}, {int64_t{3} << 40, "3.0 TiB"}};
  for (const auto& [count, text] : bytes)
    EXPECT_EQ(cli::FormatByteCount(count), text);
  const std::pair<int64_t, const char*> durations[] = {
      {0, "0:00"}, {7, "0:07"}, {754, "12:34"}, {3723, "1:02:03"}, {-5, "0:00"}};
  for (const auto& [secs, text] : durations)
    EXPECT_EQ(cli::FormatDuration(secs), text);
}

const std::vector<CliTestFile> kFiles = {
    {"one.txt", "\\", 100, "1"},      {"two.txt", "\\", 100, "22"},
    {"three.txt", "\\", 100, "333"},  {"four.txt", "\\", 100, "4444"},
    {"five.txt", "\\", 100, "55555"},
};

class CliProgressTest : public CliVolumeTest {
 protected:
  void SetUp() override {
    CliTestFiles() = kFiles;
    CliVolumeTest::SetUp();
    // About 1.2 s of scanning, reported as it goes.
    CliTestEngineStep() = [](TScanThread* thread, size_t i) {
      for (int step = 0; step < 12; ++step) {
        std::this_thread::sleep_for(milliseconds(20));
        ReportProgress(thread, static_cast<int32_t>((i * 12 + step) * 100 / (kFiles.size() * 12)));
      }
    };
  }

  // Runs the scan in a child process whose stdin, stdout and stderr are a pseudo-terminal; what
  // the terminal received, the child's exit status and how long it ran.
  struct TerminalRun {
    std::string screen;
    int exit_status = -1;
    double seconds = 0;
  };
  TerminalRun RunOnTerminal(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"scan", "--image", image_};
    args.insert(args.end(), extra.begin(), extra.end());
    TerminalRun run;
    const auto started = std::chrono::steady_clock::now();
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
      const int status = cli::RunCli(args, std::cout, std::cerr);
      std::cout.flush();
      std::cerr.flush();
      _exit(status);
    }
    if (child < 0)
      return run;
    char buffer[4096];
    for (;;) {
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0)
        break;  // EIO once the child has closed the terminal
      run.screen.append(buffer, static_cast<size_t>(got));
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(master);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }
};

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// On a terminal the progress is one line redrawn in place, at most four times a second, saying
// how far, of how much and how many files; --progress writes plain lines instead (none in a run
// this short) and --quiet nothing but errors.
TEST_F(CliProgressTest, TerminalShowsOneRedrawnLine) {
  const TerminalRun plain = RunOnTerminal({});
  ASSERT_EQ(plain.exit_status, cli::kExitSuccess) << plain.screen;
  const std::string redraw = "\r\033[K";
  const size_t progress_lines = Count(plain.screen, " of 2.0 MiB, ");
  EXPECT_GE(progress_lines, 2u) << plain.screen;
  EXPECT_LE(static_cast<double>(progress_lines), plain.seconds * 4 + 2) << plain.screen;
  EXPECT_NE(plain.screen.find(redraw), std::string::npos);
  EXPECT_NE(plain.screen.find("files found: "), std::string::npos) << plain.screen;
  EXPECT_NE(plain.screen.find("test engine"), std::string::npos);
  EXPECT_NE(plain.screen.find("five.txt"), std::string::npos);

  for (const char* option : {"--progress", "--quiet"}) {
    const TerminalRun run = RunOnTerminal({option});
    ASSERT_EQ(run.exit_status, cli::kExitSuccess) << run.screen;
    EXPECT_EQ(run.screen.find(redraw), std::string::npos) << option << run.screen;
    EXPECT_EQ(run.screen.find(" of 2.0 MiB, "), std::string::npos) << option << run.screen;
    EXPECT_NE(run.screen.find("five.txt"), std::string::npos) << option;
    EXPECT_EQ(run.screen.find("test engine") == std::string::npos, std::string(option) == "--quiet")
        << option << run.screen;
  }
}

// Into a file or pipe nothing is redrawn: the log stays plain lines, --quiet leaves errors only.
TEST_F(CliProgressTest, FileGetsPlainLinesOnly) {
  ASSERT_EQ(Run({"scan"}), cli::kExitSuccess) << err_.str();
  EXPECT_EQ(err_.str().find('\r'), std::string::npos) << err_.str();
  EXPECT_EQ(err_.str().find('\033'), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("test engine\n"), std::string::npos) << err_.str();

  ASSERT_EQ(Run({"scan", "--quiet"}), cli::kExitSuccess);
  EXPECT_EQ(err_.str(), "");
  EXPECT_NE(out_.str().find("five.txt"), std::string::npos);
}

}  // namespace
}  // namespace kestory::testing
