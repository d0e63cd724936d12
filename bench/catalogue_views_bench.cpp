// The list's views of a large catalogue: fills it as catalogue_bench does (10,000,000 entries by
// default), then times each step the window takes on it: the categorisation after a scan,
// ShowFiles for every record, for one folder and for one category, the sorts by name and by size
// and the list rebuilt after them. Each step runs several rounds (a sort starts each round from
// the engines' order); the figures are seconds per round. Target: every step under 2 s.
//
//   catalogue_views_bench [--entries=N] [--rounds=N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_catalogue_fill.h"
#include "catalogue/catalogue.h"
#include "catalogue/categories.h"
#include "catalogue/show_files.h"
#include "catalogue/types_tree.h"
#include "disk/drive_info.h"

namespace kestory {
namespace {

constexpr double kTargetSeconds = 2.0;

struct StepResult {
  std::string name;
  std::vector<double> seconds;
  size_t rows = 0;
};

// Runs a step rounds times (prepare untimed before each) and prints its figures.
StepResult TimeStep(const std::string& name, int rounds, const std::function<void()>& prepare,
                    const std::function<void()>& step) {
  StepResult result{name, {}, 0};
  for (int round = 0; round < rounds; ++round) {
    if (prepare)
      prepare();
    auto start = std::chrono::steady_clock::now();
    step();
    result.seconds.push_back(bench::SecondsSince(start));
  }
  result.rows = ViewIndex.size();
  bool shows_rows = name.rfind("show", 0) == 0;
  double worst = *std::max_element(result.seconds.begin(), result.seconds.end());
  std::printf("%-28s", name.c_str());
  for (double seconds : result.seconds)
    std::printf(" %6.3f", seconds);
  std::printf(" s  ");
  if (shows_rows)
    std::printf("(rows %zu)  ", result.rows);
  std::printf("%s\n", worst < kTargetSeconds ? "PASS" : "MISS");
  std::fflush(stdout);
  return result;
}

// The category of the first extension the generator uses (".jpg": Photos and Images).
uint16_t PhotosCategoryKey() {
  for (size_t c = 0; c < CategoryList.size(); ++c) {
    for (const TypeEntry& type : CategoryList[c].Info.Types) {
      if (type.ExtensionText.find(".JPG,") != std::string::npos)
        return static_cast<uint16_t>(CategoryKeyBase + c);
    }
  }
  return kAllRecordsKey;
}

void Run(int32_t entries, int rounds) {
  DriveInfo drive;
  drive.Letter = bench::kFillLetter;
  drive.Label = "C:\\";
  drive.FsType = kFsNtfs;
  Drives = {drive};
  LoadCategories();

  auto start = std::chrono::steady_clock::now();
  bench::FillCatalogue(entries);
  std::printf("entries:                     %d (filled in %.2f s)\n", entries,
              bench::SecondsSince(start));
  std::printf("target:                      each round under %.1f s\n", kTargetSeconds);
  std::printf("%-28s seconds per round\n", "step");

  int32_t middle_folder = bench::kFirstFolderId + entries / bench::kFilesPerFolder / 2;
  TimeStep("categorize", rounds, nullptr, [] { CategorizeCatalogue(); });
  TimeStep("show all records", rounds, nullptr, [] { ShowFiles(0, '?', kAllRecordsKey); });
  TimeStep("show one folder", rounds, nullptr,
           [&] { ShowFiles(middle_folder, bench::kFillLetter, kAllRecordsKey); });
  uint16_t photos = PhotosCategoryKey();
  TimeStep("show one category", rounds, nullptr, [&] { ShowFiles(0, '?', photos); });
  TimeStep(
      "sort by name", rounds, [] { SortCatalogue(-1, 1); }, [] { SortCatalogue(0, 0); });
  TimeStep("sort by name, sorted input", rounds, nullptr, [] { SortCatalogue(0, 0); });
  TimeStep(
      "sort by size", rounds, [] { SortCatalogue(-1, 1); }, [] { SortCatalogue(3, 0); });
  TimeStep("show all records, sorted", rounds, nullptr, [] { ShowFiles(0, '?', kAllRecordsKey); });
  std::printf("peak resident (VmHWM):       %.1f MiB\n", bench::PeakResidentBytes() / 1048576.0);
  ResetCatalogue();
  Drives.clear();
}

int RoundsArgument(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0)
      return std::max(1, std::atoi(argv[i] + 9));
  }
  return 3;
}

}  // namespace
}  // namespace kestory

int main(int argc, char** argv) {
  int32_t entries = kestory::bench::EntriesArgument(argc, argv, 10'000'000);
  kestory::Run(entries, kestory::RoundsArgument(argc, argv));
  return 0;
}
