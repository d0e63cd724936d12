// The restore loop with test data routines: log lines of every result code, the success count
// and totals, progress, stop between files, failures mid-way, and the original timestamps.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/settings.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "disk/drive_info.h"
#include "restore/data_routines.h"
#include "restore/file_times.h"
#include "restore/restore_writer.h"
#include "support/recording_front_end.h"

namespace kestory {
namespace {

constexpr uint8_t kTestKind = 200;     // writes "data:<name>", result from RecordNo
constexpr uint8_t kUnservedKind = 77;  // no routine registered

// Writes the entry's name in 10-byte pieces (reporting progress after each) and returns the code
// kept in RecordNo.
RestoreResult TestRoutine(const FileInfo& entry, RestoreStream& output) {
  std::string data = "data:" + entry.Name.str();
  for (size_t at = 0; at < data.size(); at += 10) {
    std::string piece = data.substr(at, 10);
    if (output.Write(piece.data(), static_cast<int64_t>(piece.size())) <
        static_cast<int64_t>(piece.size())) {
      return kRestoreWriteFailed;
    }
    ReportRestoreProgress(output.Size());
  }
  return static_cast<RestoreResult>(entry.RecordNo);
}

class RestoreWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_settings_ = Settings;
    Settings = TProgramSettings{};
    Settings.path = dir_.File("out");
    ResetCatalogue();
    InstallFrontEnd(&front_);
    StopRequested = false;
    RegisterDataRoutine(kTestKind, TestRoutine);
    RestoreEntryProcessedHook = [this](int32_t position, const FileInfo& entry) {
      processed_.push_back(position);
      EXPECT_EQ(entry.Checked, 0);
    };
  }
  void TearDown() override {
    RegisterDataRoutine(kTestKind, nullptr);
    RestoreEntryProcessedHook = nullptr;
    InstallFrontEnd(nullptr);
    ResetCatalogue();
    StopRequested = false;
    Settings = saved_settings_;
  }

  FileInfo& AddEntry(const std::string& name, int64_t size, bool ticked = true,
                     int32_t code = kRestored, uint8_t kind = kTestKind) {
    FileInfo& entry = Catalogue.Prepare();
    entry.Kind = kind;
    entry.DriveIndex = 0;
    entry.DriveLetter = 'c';
    entry.Name = PoolName(name);
    entry.Path = PoolPath("C:\\Docs\\");
    entry.Size = size;
    entry.RecordNo = code;
    entry.Checked = ticked ? 1 : 0;
    Catalogue.Commit();
    return Catalogue[CatalogueCount - 1];
  }
  std::string Out(const std::string& relative) const { return Settings.path + "/" + relative; }

  testing::TempDir dir_;
  testing::RecordingFrontEnd front_;
  std::vector<int32_t> processed_;
  TProgramSettings saved_settings_;
};

TEST_F(RestoreWriterTest, EveryResultCodeHasItsLine) {
  struct Case {
    int32_t code;
    std::string line;  // "@" stands for the output path
    bool dialog;
  };
  const Case cases[] = {
      {0, "Restored successfully: @", false},
      {1, "Process interrupted: @", false},
      {2, "Cannot load MFT", true},
      {3, "Unable to write to \"@\". Disk full?", false},
      {6, "Error: Read Error: @", false},
      {7, "Cannot restore encrypted file: @", false},
      {8, "Disk open error", false},
      {9, "File record not found: @", false},
      {10, "File data not found: @", false},
      {11, "File record broken: @", false},
      {12, "The compressed file is corrupted: @", false},
      {13, "Cannot load ntdll module", false},
      {14, "File decompression is not supported: @", false},
      {15, "Corrupted file: @", false},
      {42, "Error: 42: @", false},  // no failure passes without a line
  };
  for (const Case& c : cases) {
    front_.lines.clear();
    std::string name = "code" + std::to_string(c.code) + ".bin";
    FileInfo& entry = AddEntry(name, 10, true, c.code);
    EXPECT_EQ(UndeleteFile(entry, true), c.code);
    ASSERT_EQ(front_.lines.size(), 1u) << c.code;
    std::string expected = c.line;
    if (size_t at = expected.find('@'); at != std::string::npos)
      expected.replace(at, 1, Out("Docs/" + name));
    EXPECT_EQ(front_.lines[0].text, expected);
    EXPECT_EQ(front_.lines[0].show_dialog, c.dialog) << c.code;
    EXPECT_EQ(front_.lines[0].dialog_kind, c.dialog ? kDialogError : kDialogPlain);
    // Only a restored file stays: a failed one leaves no partial file under its name.
    EXPECT_EQ(std::filesystem::exists(Out("Docs/" + name)), c.code == kRestored) << c.code;
  }
}

TEST_F(RestoreWriterTest, KindWithoutRoutineIsAnUnsupportedFileSystem) {
  FileInfo& entry = AddEntry("other.bin", 10, true, kRestored, kUnservedKind);
  EXPECT_EQ(UndeleteFile(entry, true), kRestoreUnsupportedKind);
  ASSERT_EQ(front_.LogTexts().size(), 1u);
  EXPECT_EQ(front_.LogTexts()[0], "Error: Unsupported File System");
}

TEST_F(RestoreWriterTest, FileThatCannotBeCreatedGivesCode4WithTheSystemText) {
  testing::WriteFileBytes(Settings.path, "a file where the destination folder should be");
  FileInfo& entry = AddEntry("x.txt", 10);
  EXPECT_EQ(UndeleteFile(entry, false), kRestoreCannotCreate);
  ASSERT_EQ(front_.LogTexts().size(), 1u);
  EXPECT_EQ(front_.LogTexts()[0], "Error: " + Out("x.txt") + ": Not a directory");
}

TEST_F(RestoreWriterTest, RestoresTickedEntriesInOrderWithCountsAndTotals) {
  AddEntry("one.txt", 100);
  AddEntry("skipped.txt", 1000, false);
  AddEntry("two.txt", 300, true, kRestoreReadError);
  AddEntry("three.txt", 600);
  bool running_seen = false;
  RegisterDataRoutine(kTestKind, [&](const FileInfo& entry, RestoreStream& output) {
    running_seen = RestoreRunning.load();
    return TestRoutine(entry, output);
  });

  UndeleteSelected();

  EXPECT_TRUE(running_seen);
  EXPECT_FALSE(RestoreRunning);
  EXPECT_EQ(front_.LogTexts(), (std::vector<std::string>{
                                   "Start undelete",
                                   "Restored successfully: " + Out("Docs/one.txt"),
                                   "Error: Read Error: " + Out("Docs/two.txt"),
                                   "Restored successfully: " + Out("Docs/three.txt"),
                                   "End undelete",
                               }));
  EXPECT_EQ(RestoreSuccessCount, 2);
  EXPECT_EQ(RestoreTotalBytes, 1000);
  EXPECT_EQ(RestoreBytesDone, 1000);
  EXPECT_EQ(RestoreCurrentFileBytes, 0);
  EXPECT_EQ(RestoreList.size(), 3u);
  EXPECT_EQ(processed_, (std::vector<int32_t>{0, 2, 3}));
  for (int32_t i = 0; i < CatalogueCount; ++i)
    EXPECT_EQ(Catalogue[i].Checked, 0) << i;
  EXPECT_EQ(testing::ReadFileBytes(Out("Docs/three.txt")), "data:three.txt");
  EXPECT_FALSE(std::filesystem::exists(Out("Docs/skipped.txt")));
  // Bar: 0 at the start, after each entry its share, 100 at the end.
  ASSERT_FALSE(front_.progress.empty());
  EXPECT_EQ(front_.progress.front(), 0);
  EXPECT_EQ(front_.progress.back(), 100);
  EXPECT_NE(std::find(front_.progress.begin(), front_.progress.end(), 10), front_.progress.end());
  EXPECT_NE(std::find(front_.progress.begin(), front_.progress.end(), 40), front_.progress.end());
}

TEST_F(RestoreWriterTest, RoutineProgressCountsTheCurrentFile) {
  // 2 entries of 20 bytes: the routine writes "data:a.txt" + "..." in 10-byte pieces.
  AddEntry("aaaaa.txt", 20);  // "data:aaaaa.txt" = 14 bytes: reports 10, 14
  AddEntry("bbbbb.txt", 20);
  UndeleteSelected();
  // 10/40 -> 25, 14/40 -> 35, entry done 20/40 -> 50, then 30/40 -> 75, 34/40 -> 85, 100.
  EXPECT_EQ(front_.progress, (std::vector<int>{0, 25, 35, 50, 75, 85, 100, 100}));
}

TEST_F(RestoreWriterTest, ProgressOutsideARestoreDoesNothing) {
  ReportRestoreProgress(12345);
  EXPECT_TRUE(front_.progress.empty());
}

TEST_F(RestoreWriterTest, ZeroSizeFilesKeepTheBarAtZeroUntilTheEnd) {
  AddEntry("empty1", 0);
  AddEntry("empty2", 0);
  UndeleteSelected();
  for (size_t i = 0; i + 1 < front_.progress.size(); ++i)
    EXPECT_EQ(front_.progress[i], 0);
  EXPECT_EQ(front_.progress.back(), 100);
  EXPECT_EQ(RestoreSuccessCount, 2);
}

TEST_F(RestoreWriterTest, NothingTickedShowsTheMessageAndLogsNothing) {
  AddEntry("unticked.txt", 5, false);
  UndeleteSelected();
  EXPECT_EQ(front_.messages,
            (std::vector<std::string>{"No file selected|Please select the files you want to "
                                      "recover."}));
  EXPECT_TRUE(front_.lines.empty());
  EXPECT_EQ(RestoreSuccessCount, 0);
}

// Routines may keep a volume open between the files of one run: it is let go once, at the end,
// however the run ends.
TEST_F(RestoreWriterTest, KeptVolumesAreReleasedOnceWhenTheRunEnds) {
  static int releases = 0;
  static bool registered = false;
  if (!registered) {
    RegisterRestoreRunEnd([] { ++releases; });
    registered = true;
  }
  releases = 0;
  AddEntry("first.txt", 10);
  AddEntry("second.txt", 10);
  int releases_during_run = -1;
  RegisterDataRoutine(kTestKind, [&](const FileInfo& entry, RestoreStream& output) {
    releases_during_run = releases;
    StopRequested = entry.Name.view() == "first.txt";  // Stop after the first file
    return TestRoutine(entry, output);
  });
  UndeleteSelected();
  EXPECT_EQ(releases_during_run, 0);
  EXPECT_EQ(releases, 1);
}

TEST_F(RestoreWriterTest, StopBetweenFilesKeepsTheRestTicked) {
  AddEntry("first.txt", 10);
  AddEntry("second.txt", 10);
  AddEntry("third.txt", 10);
  front_.on_process_messages = [] { StopRequested = true; };  // Stop pressed after the first
  UndeleteSelected();
  EXPECT_EQ(front_.LogTexts(), (std::vector<std::string>{
                                   "Start undelete",
                                   "Restored successfully: " + Out("Docs/first.txt"),
                                   "Undelete process interrupted",
                               }));
  EXPECT_EQ(Catalogue[0].Checked, 0);
  EXPECT_EQ(Catalogue[1].Checked, 1);
  EXPECT_EQ(Catalogue[2].Checked, 1);
  EXPECT_EQ(RestoreSuccessCount, 1);
  EXPECT_EQ(front_.progress.back(), 100);
  EXPECT_FALSE(RestoreRunning);
}

TEST_F(RestoreWriterTest, StopInsideAFileEndsWithItsInterruptedLine) {
  AddEntry("first.txt", 10);
  AddEntry("second.txt", 10);
  RegisterDataRoutine(kTestKind, [](const FileInfo&, RestoreStream& output) {
    output.Write("part", 4);
    StopRequested = true;  // the routine saw Stop while copying
    return kRestoreInterrupted;
  });
  UndeleteSelected();
  EXPECT_EQ(front_.LogTexts(), (std::vector<std::string>{
                                   "Start undelete",
                                   "Process interrupted: " + Out("Docs/first.txt"),
                                   "Undelete process interrupted",
                               }));
  EXPECT_FALSE(std::filesystem::exists(Out("Docs/first.txt")));  // no partial file
  EXPECT_EQ(Catalogue[1].Checked, 1);
  EXPECT_TRUE(StopRequested);  // the stop stays asked for
}

TEST_F(RestoreWriterTest, RoutineFailingMidWayIsReportedAndTheLoopGoesOn) {
  AddEntry("full.bin", 100);
  AddEntry("next.bin", 10);
  RegisterDataRoutine(kTestKind, [](const FileInfo& entry, RestoreStream& output) {
    if (entry.Name.view() == "full.bin") {
      output.Write("half", 4);
      return kRestoreWriteFailed;
    }
    return TestRoutine(entry, output);
  });
  UndeleteSelected();
  EXPECT_EQ(front_.LogTexts(),
            (std::vector<std::string>{
                "Start undelete",
                "Unable to write to \"" + Out("Docs/full.bin") + "\". Disk full?",
                "Restored successfully: " + Out("Docs/next.bin"),
                "End undelete",
            }));
  EXPECT_FALSE(std::filesystem::exists(Out("Docs/full.bin")));  // the partial file is removed
  EXPECT_EQ(RestoreSuccessCount, 1);
  EXPECT_EQ(RestoreOutcomes, (std::vector<RestoreResult>{kRestoreWriteFailed, kRestored}));
}

// The file-size limit makes the file system refuse the buffered bytes when they are flushed,
// after the routine has already returned 0.
TEST_F(RestoreWriterTest, BufferedBytesRefusedAtTheEndTurnSuccessIntoDiskFull) {
  constexpr rlim_t kLimit = 64 * 1024;
  AddEntry("big.bin", 200 * 1024);
  RegisterDataRoutine(kTestKind, [](const FileInfo& entry, RestoreStream& output) {
    std::string cluster(4096, 'z');
    for (int64_t done = 0; done < entry.Size; done += 4096)
      output.Write(cluster.data(), 4096);  // buffered: all taken
    return kRestored;
  });
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  auto saved_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  limited.rlim_cur = kLimit;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  RestoreResult result = UndeleteFile(Catalogue[0], true);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, saved_handler);

  EXPECT_EQ(result, kRestoreWriteFailed);
  ASSERT_EQ(front_.LogTexts().size(), 1u);
  EXPECT_EQ(front_.LogTexts()[0], "Unable to write to \"" + Out("Docs/big.bin") + "\". Disk full?");
  EXPECT_FALSE(std::filesystem::exists(Out("Docs/big.bin")));
}

// A failure after Stop was pressed is the stop's: the file ends as interrupted (no "Cannot load
// MFT" box answers a Stop), and the flag stays set.
TEST_F(RestoreWriterTest, FailureAfterAStopIsAnInterruption) {
  FileInfo& entry = AddEntry("stopped.bin", 10);
  RegisterDataRoutine(kTestKind, [](const FileInfo&, RestoreStream&) {
    StopRequested = true;
    return kRestoreCannotLoadMft;
  });
  EXPECT_EQ(UndeleteFile(entry, false), kRestoreInterrupted);
  EXPECT_TRUE(front_.messages.empty());
  EXPECT_TRUE(StopRequested);
  EXPECT_FALSE(std::filesystem::exists(Out("stopped.bin")));
}

// A destination that runs out of space (a 64 KiB tmpfs; root only) ends the run at the file that
// did not fit: that file is removed, one line says why, and the rest stay ticked without getting
// an empty file each.
TEST_F(RestoreWriterTest, FullDestinationStopsTheRunWithOneLine) {
  testing::TempDir mount_point;
  const std::string command = "mount -t tmpfs -o size=64k kestory-full " + mount_point.path();
  if (geteuid() != 0 || std::system((command + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "needs root to mount a small tmpfs";
  struct Unmount {
    std::string path;
    ~Unmount() {
      if (std::system(("umount " + path).c_str()) != 0)
        ADD_FAILURE() << "umount " << path;
    }
  } unmount{mount_point.path()};
  Settings.path = mount_point.path();
  AddEntry("first.bin", 40 * 1024);
  AddEntry("second.bin", 40 * 1024);
  AddEntry("third.bin", 40 * 1024);
  AddEntry("fourth.bin", 40 * 1024);
  RegisterDataRoutine(kTestKind, [](const FileInfo& entry, RestoreStream& output) {
    const std::string cluster(4096, 'k');
    for (int64_t done = 0; done < entry.Size; done += 4096) {
      if (output.Write(cluster.data(), 4096) < 4096)
        return kRestoreWriteFailed;
    }
    return kRestored;
  });

  UndeleteSelected();

  EXPECT_EQ(front_.LogTexts(),
            (std::vector<std::string>{
                "Start undelete",
                "Restored successfully: " + Out("Docs/first.bin"),
                "Unable to write to \"" + Out("Docs/second.bin") + "\". Disk full?",
                "The destination is full: the restore stopped. Files not restored: 2",
            }));
  EXPECT_TRUE(RestoreDestinationFull);
  EXPECT_EQ(std::filesystem::file_size(Out("Docs/first.bin")), 40u * 1024);
  EXPECT_FALSE(std::filesystem::exists(Out("Docs/second.bin")));
  EXPECT_FALSE(std::filesystem::exists(Out("Docs/third.bin")));
  EXPECT_EQ(RestoreOutcomes.size(), 2u);
  EXPECT_EQ(Catalogue[2].Checked, 1);
  EXPECT_EQ(Catalogue[3].Checked, 1);
}

// Same-named files of one run take the next number of their name, remembered for the run: a
// number once used is not tried again even when its file has gone meanwhile, an existing file is
// never replaced, and a new run starts from the lowest free number again.
TEST_F(RestoreWriterTest, SameNamedFilesTakeTheNextNumberOfTheirName) {
  std::filesystem::create_directories(Settings.path);
  testing::WriteFileBytes(Out("same(2).txt"), "kept");
  for (int i = 0; i < 4; ++i)
    AddEntry("same.txt", 10);
  AddEntry("other.txt", 10);
  RegisterDataRoutine(kTestKind, [this](const FileInfo& entry, RestoreStream& output) {
    if (RestoreOutcomes.size() == 2)
      std::filesystem::remove(Out("same(1).txt"));  // gone before the third file
    return TestRoutine(entry, output);
  });
  Settings.kfs = false;
  UndeleteSelected();
  EXPECT_EQ(testing::ReadFileBytes(Out("same(2).txt")), "kept");
  for (const char* name : {"same.txt", "same(3).txt", "same(4).txt", "other.txt"})
    EXPECT_EQ(testing::ReadFileBytes(Out(name)),
              name == std::string("other.txt") ? "data:other.txt" : "data:same.txt")
        << name;
  EXPECT_FALSE(std::filesystem::exists(Out("same(1).txt")));

  AddEntry("same.txt", 10);
  RegisterDataRoutine(kTestKind, TestRoutine);
  UndeleteSelected();
  EXPECT_TRUE(std::filesystem::exists(Out("same(1).txt")));
}

TEST_F(RestoreWriterTest, OriginalTimesAreSetWhenAsked) {
  constexpr DateTime kModified = 44197.5;  // 2021-01-01 12:00 local
  FileInfo& entry = AddEntry("timed.txt", 10);
  entry.Modified = kModified;
  entry.Created = kModified - 30;
  Settings.rts = true;
  ASSERT_EQ(UndeleteFile(entry, false), kRestored);
  struct stat status {};
  ASSERT_EQ(stat(Out("timed.txt").c_str(), &status), 0);
  EXPECT_EQ(static_cast<int64_t>(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000,
            *LocalDateTimeToUnixMilliseconds(kModified));

  Settings.rts = false;
  ASSERT_EQ(UndeleteFile(entry, false), kRestored);
  ASSERT_EQ(stat(Out("timed(1).txt").c_str(), &status), 0);
  EXPECT_GT(status.st_mtim.tv_sec, *LocalDateTimeToUnixMilliseconds(kModified) / 1000 + 86400);
}

// A date the volume did not hold (0) is not stamped: the file keeps the time of its writing, not
// 1899-12-30 (which ext4 would clamp to 1901).
TEST_F(RestoreWriterTest, MissingDatesLeaveTheFileTimesAlone) {
  FileInfo& entry = AddEntry("undated.txt", 10);
  entry.Modified = kNoDate;
  entry.Created = kNoDate;
  Settings.rts = true;
  const auto before = std::chrono::system_clock::now() - std::chrono::seconds(5);
  ASSERT_EQ(UndeleteFile(entry, false), kRestored);
  struct stat status {};
  ASSERT_EQ(stat(Out("undated.txt").c_str(), &status), 0);
  EXPECT_GE(status.st_mtim.tv_sec, std::chrono::system_clock::to_time_t(before));
  EXPECT_FALSE(LocalDateTimeToUnixMilliseconds(kNoDate));
}

TEST(FileTimes, LocalDateTimeConversion) {
  int32_t saved_bias = TimeZoneBias;
  TimeZoneBias = 0;
  EXPECT_EQ(LocalDateTimeToUnixMilliseconds(25569.0), 0);
  EXPECT_EQ(LocalDateTimeToUnixMilliseconds(25569.5), 43200000);
  EXPECT_EQ(LocalDateTimeToUnixMilliseconds(25568.0), -86400000);
  TimeZoneBias = -60;  // local is UTC+1: local noon is 11:00 UTC
  EXPECT_EQ(LocalDateTimeToUnixMilliseconds(25569.5), 39600000);
  TimeZoneBias = 0;
  EXPECT_FALSE(LocalDateTimeToUnixMilliseconds(-200000.0));  // before 1601
  EXPECT_FALSE(LocalDateTimeToUnixMilliseconds(3000000.0));  // after 9999
  EXPECT_FALSE(LocalDateTimeToUnixMilliseconds(std::nan("")));
  TimeZoneBias = saved_bias;
}

TEST(FileTimes, CreationTimeIsSkippedSilentlyWhereUnsupported) {
  testing::TempDir dir;  // ext4 / tmpfs: no system.ntfs_crtime
  int fd = open(dir.File("f").c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  RestoreFileStream output(fd);
  output.Write("abc", 3);  // buffered until the times are set
  FileInfo entry;
  entry.Modified = 40000.25;
  entry.Created = 39000.0;
  EXPECT_TRUE(SetOriginalFileTimes(entry, output));
  ASSERT_TRUE(output.Close());
  struct stat status {};
  ASSERT_EQ(stat(dir.File("f").c_str(), &status), 0);
  EXPECT_EQ(status.st_size, 3);
  EXPECT_EQ(static_cast<int64_t>(status.st_mtim.tv_sec),
            *LocalDateTimeToUnixMilliseconds(40000.25) / 1000);
}

}  // namespace
}  // namespace kestory
