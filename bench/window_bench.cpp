// The main window with a large catalogue, on Qt's offscreen platform. A test engine registered for
// every role catalogues 10,000,000 entries (as catalogue_bench fills them, in 10,100 folders)
// through the normal scan pass: the window waits in its event loop while the engine runs, then
// builds the trees and shows every record. A 10 ms timer measures the longest gap between its
// ticks, the longest time the window could not answer. Then:
//   - FileListModel::data() for the first, middle and last row (nanoseconds per call, which must
//     not depend on the row);
//   - a click on the Filename header (Ttool::SortByColumn: sort by name and list refresh);
//   - a click on a folder and on a category.
// Targets: no event-loop stall above 100 ms during the scan pass; the sort and the clicks are
// timed (the sort blocks the window by design: hourglass cursor).
//
//   window_bench [--entries=N] [--scan-only]   (--scan-only: the scan pass alone, for profiling)
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "app/settings.h"
#include "bench_catalogue_fill.h"
#include "catalogue/catalogue.h"
#include "catalogue/categories.h"
#include "catalogue/scan_session.h"
#include "disk/drive_info.h"
#include "shell/file_list_model.h"
#include "shell/file_ticks.h"
#include "shell/main_window.h"
#include "shell/qt_front_end.h"

namespace kestory {
namespace {

constexpr int kTickMilliseconds = 10;
constexpr double kStallTargetMilliseconds = 100;
// Leaf folders hold the files (kFilesPerFolder each); every 100 leaves share a top folder.
constexpr int32_t kLeavesPerTopFolder = 100;
constexpr int32_t kFirstTopFolderId = 50'000'000;
constexpr int kDataCallsPerRow = 200'000;

// Measures how long the event loop was away: the largest gap between two ticks of a 10 ms timer.
class StallMeter {
 public:
  StallMeter() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  }
  void Start() {
    worst_ms_ = 0;
    worst_at_s_ = 0;
    long_gaps_.clear();
    clock_.start();
    last_ns_ = 0;
    timer_.start(kTickMilliseconds);
  }
  void Stop() {
    Tick();
    timer_.stop();
  }
  double worst_ms() const { return worst_ms_; }
  double worst_at_s() const { return worst_at_s_; }
  double seconds() const { return clock_.nsecsElapsed() / 1e9; }
  // Gaps above the target: (start of the gap in seconds since Start, length in ms).
  const std::vector<std::pair<double, double>>& long_gaps() const { return long_gaps_; }

 private:
  void Tick() {
    qint64 now = clock_.nsecsElapsed();
    double gap_ms = (now - last_ns_) / 1e6;
    if (gap_ms > worst_ms_) {
      worst_ms_ = gap_ms;
      worst_at_s_ = last_ns_ / 1e9;
    }
    if (gap_ms > kStallTargetMilliseconds)
      long_gaps_.emplace_back(last_ns_ / 1e9, gap_ms);
    last_ns_ = now;
  }

  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ns_ = 0;
  double worst_ms_ = 0;
  double worst_at_s_ = 0;
  std::vector<std::pair<double, double>> long_gaps_;
};

int32_t engine_entries = 0;
QElapsedTimer engine_clock;
std::atomic<qint64> engine_end_ns{0};

// Catalogues engine_entries records the way an engine does, with the folder table that holds them.
int32_t LargeCatalogueEngine(TScanThread* thread) {
  DriveInfo& drive = Drives[CurrentDrive];
  bench::Random random;
  std::string path;
  int32_t percent_step = std::max(1, engine_entries / 100);
  for (int32_t i = 0; i < engine_entries; ++i) {
    if (i % bench::kFilesPerFolder == 0) {
      if (StopRequested)
        break;
      path = bench::FolderPath(i / bench::kFilesPerFolder);
    }
    bench::FillRecord(Catalogue.Prepare(), random, i, path);
    Catalogue.Commit();
    if (i % percent_step == 0)
      ReportProgress(thread, static_cast<int32_t>(int64_t{i} * 100 / engine_entries));
  }
  int32_t leaves = (engine_entries + bench::kFilesPerFolder - 1) / bench::kFilesPerFolder;
  drive.FolderTable.clear();
  for (int32_t top = 0; top * kLeavesPerTopFolder < leaves; ++top) {
    FolderInfo folder;
    folder.FolderId = kFirstTopFolderId + top;
    folder.ParentId = RootFolderId;
    folder.Letter = drive.Letter;
    folder.FsCode = drive.FsType;
    folder.Name = std::string(bench::kFolderNames[top % std::size(bench::kFolderNames)]) + " " +
                  std::to_string(top);
    drive.FolderTable.push_back(std::move(folder));
  }
  for (int32_t leaf = 0; leaf < leaves; ++leaf) {
    FolderInfo folder;
    folder.FolderId = bench::kFirstFolderId + leaf;
    folder.ParentId = kFirstTopFolderId + leaf / kLeavesPerTopFolder;
    folder.Letter = drive.Letter;
    folder.FsCode = drive.FsType;
    folder.Name = "Folder " + std::to_string(leaf);
    drive.FolderTable.push_back(std::move(folder));
  }
  drive.FolderCount = static_cast<int32_t>(drive.FolderTable.size());
  ReportProgress(thread, 100);
  engine_end_ns = engine_clock.nsecsElapsed();
  return 1;
}

// Lets the window run its event loop for a while (paints, timers).
void Pump(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

void PrintStall(const char* what, const StallMeter& meter, bool with_target) {
  std::printf("%-34s %8.0f ms (at %.2f s)", what, meter.worst_ms(), meter.worst_at_s());
  if (with_target) {
    std::printf("  target <= %.0f ms  %s", kStallTargetMilliseconds,
                meter.worst_ms() <= kStallTargetMilliseconds ? "PASS" : "MISS");
  }
  std::printf("\n");
  for (const auto& [at, gap] : meter.long_gaps())
    std::printf("    stall at %7.2f s: %8.0f ms\n", at, gap);
  std::fflush(stdout);
}

// Nanoseconds per data() call for one row, over the six text columns.
double NanosecondsPerDataCall(shell::FileListModel& model, int row) {
  QElapsedTimer clock;
  clock.start();
  qint64 sink = 0;
  for (int call = 0; call < kDataCallsPerRow; ++call) {
    QModelIndex index = model.index(row, call % shell::kColumnFiller);
    sink += model.data(index, Qt::DisplayRole).toString().size();
  }
  double ns = static_cast<double>(clock.nsecsElapsed()) / kDataCallsPerRow;
  if (sink < 0)
    std::printf("unexpected\n");
  return ns;
}

// Times one window action with the stall meter running, and prints both figures.
template <typename Action>
void TimeWindowAction(const char* what, StallMeter& meter, Action action) {
  meter.Start();
  QElapsedTimer clock;
  clock.start();
  action();
  double seconds = clock.nsecsElapsed() / 1e9;
  Pump(200);
  meter.Stop();
  std::printf("%-34s %8.2f s, rows shown %zu\n", what, seconds, ViewIndex.size());
  PrintStall("  longest stall", meter, false);
}

void RunBench(shell::Ttool& window, int32_t entries, bool scan_only) {
  StallMeter meter;
  engine_entries = entries;
  std::printf("entries:                           %d\n", entries);

  // The scan pass, from the Start Scan command to the list showing every record.
  meter.Start();
  engine_clock.start();
  window.StartScanCommand();
  double scan_seconds = engine_clock.nsecsElapsed() / 1e9;
  double engine_seconds = engine_end_ns.load() / 1e9;
  Pump(300);
  meter.Stop();
  std::printf("scan pass through the window:      %8.2f s (engine %.2f s, after it %.2f s)\n",
              scan_seconds, engine_seconds, scan_seconds - engine_seconds);
  std::printf("rows shown:                        %zu\n", ViewIndex.size());
  PrintStall("longest event-loop stall (scan)", meter, true);
  if (scan_only)
    return;

  // Rows produced on demand: the same cost for any row of the view.
  shell::FileListModel& model = window.file_list_model();
  int rows = model.rowCount();
  if (rows > 0) {
    const int probe_rows[] = {0, rows / 2, rows - 1};
    for (int row : probe_rows) {
      std::printf("data() row %-10d              %8.0f ns per call\n", row,
                  NanosecondsPerDataCall(model, row));
    }
  }

  TimeWindowAction("sort by name (header click)", meter,
                   [&] { window.SortByColumn(shell::kColumnName, true); });
  TimeWindowAction("sort by name again, other way", meter,
                   [&] { window.SortByColumn(shell::kColumnName, false); });

  QTreeWidgetItem* computer = window.folder_tree().topLevelItem(0);
  QTreeWidgetItem* drive = computer != nullptr ? computer->child(0) : nullptr;
  QTreeWidgetItem* top = drive != nullptr ? drive->child(0) : nullptr;
  QTreeWidgetItem* leaf = top != nullptr ? top->child(0) : nullptr;
  if (leaf != nullptr) {
    TimeWindowAction("folder click (1,000 files)", meter,
                     [&] { window.folder_tree().setCurrentItem(leaf); });
  }
  QTreeWidgetItem* types_root = window.types_tree().topLevelItem(0);
  if (types_root != nullptr && types_root->childCount() > 0) {
    QTreeWidgetItem* category = types_root->child(0);
    std::string caption = category->text(0).toStdString();
    std::string what = "category click (" + caption + ")";
    TimeWindowAction(what.c_str(), meter, [&] { window.types_tree().setCurrentItem(category); });
  }
  if (computer != nullptr) {
    TimeWindowAction("all records click (My Computer)", meter,
                     [&] { window.folder_tree().setCurrentItem(computer); });
  }
  std::printf("peak resident (VmHWM):             %8.1f MiB\n",
              bench::PeakResidentBytes() / 1048576.0);
  std::fflush(stdout);
}

}  // namespace
}  // namespace kestory

int main(int argc, char** argv) {
  int32_t entries = kestory::bench::EntriesArgument(argc, argv, 10'000'000);
  bool scan_only = false;
  for (int i = 1; i < argc; ++i)
    scan_only = scan_only || std::string(argv[i]) == "--scan-only";
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);

  // Settings in a temporary store, one NTFS drive c: that every engine role scans with the
  // large-catalogue engine.
  QTemporaryDir settings_folder;
  kestory::SetSettingsStorePath(settings_folder.filePath("Kestory.reg").toStdString());
  kestory::LoadSettings();
  kestory::LoadCategories();
  kestory::DriveInfo drive;
  drive.Letter = kestory::bench::kFillLetter;
  drive.Label = "C:\\";
  drive.FsType = kestory::kFsNtfs;
  drive.FsName = "NTFS";
  drive.MediaKind = kestory::kMediaRemovable;
  drive.Selected = true;
  drive.SizeMB = 1'000'000;
  kestory::Drives = {drive};
  kestory::RefreshDrivesHook = [] {};
  for (kestory::EngineRole role : {kestory::EngineRole::Ntfs, kestory::EngineRole::Fat,
                                   kestory::EngineRole::Sweep, kestory::EngineRole::Smart})
    kestory::RegisterEngine(role, kestory::LargeCatalogueEngine);
  kestory::shell::ResetTicks();

  kestory::shell::Ttool window;
  window.front_end().SetMessageHook(
      [](const std::string&, const std::string&, int, kestory::MessageButtons buttons) {
        return buttons == kestory::MessageButtons::YesNo ||
                       buttons == kestory::MessageButtons::YesNoCancel
                   ? kestory::MessageAnswer::No
                   : kestory::MessageAnswer::Ok;
      });
  window.FillDriveTree();
  window.show();
  QTimer::singleShot(0, [&] {
    kestory::RunBench(window, entries, scan_only);
    QApplication::quit();
  });
  application.exec();
  kestory::ResetCatalogue();
  return 0;
}
