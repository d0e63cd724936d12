// The catalogue at scale: fills it with millions of entries the way an engine does (names of
// 20-40 bytes, 1,000 files per folder, folders six levels deep), then prints the fill time and
// the memory per entry (peak resident set / entries). Target: at most 200 bytes per entry.
// Afterwards Google Benchmark times SortCatalogue on a smaller catalogue.
//
//   catalogue_bench [--entries=N] [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "catalogue/catalogue.h"

namespace kestory {
namespace {

constexpr int32_t kFilesPerFolder = 1000;
constexpr int kFolderLevels = 6;
constexpr int kFoldersPerLevel = 10;

// A small deterministic generator, so every run fills the same catalogue.
struct Random {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<uint32_t>(state >> 11);
  }
};

const char* const kStems[] = {"IMG_",           "DSC",     "Quarterly report ", "invoice-",
                              "holiday photo ", "backup_", "Thesis draft ",     "scan",
                              "setup-",         "track "};
const char* const kExtensions[] = {".jpg", ".docx", ".pdf", ".zip",
                                   ".txt", ".xlsx", ".png", ".mp3"};
const char* const kFolderNames[] = {"Users", "Documents", "Pictures", "Projects", "Archive",
                                    "Music", "Downloads", "Work",     "Private",  "Backup"};

// A file name of 20 to 40 bytes.
std::string FileName(Random& random, int32_t number) {
  std::string name = kStems[random.Next() % std::size(kStems)];
  name += std::to_string(20'000'000 + number);
  const char* extension = kExtensions[random.Next() % std::size(kExtensions)];
  size_t length = 20 + random.Next() % 21;
  size_t extension_length = std::strlen(extension);
  while (name.size() + extension_length < length)
    name += static_cast<char>('a' + random.Next() % 26);
  if (name.size() + extension_length > length)
    name.resize(length - extension_length);
  return name + extension;
}

// The path of folder k: six levels, each a name and a number.
std::string FolderPath(int64_t folder) {
  std::string path = "C:\\";
  for (int level = 0; level < kFolderLevels; ++level) {
    int64_t digit = folder % kFoldersPerLevel;
    folder /= kFoldersPerLevel;
    path += kFolderNames[(digit + level) % std::size(kFolderNames)];
    path += " " + std::to_string(level) + std::to_string(digit + folder * kFoldersPerLevel) + "\\";
  }
  return path;
}

// The same texts and values as FillCatalogue without storing them: the generator's own cost.
size_t GenerateOnly(int32_t entries) {
  Random random;
  std::string path;
  size_t bytes = 0;
  for (int32_t i = 0; i < entries; ++i) {
    if (i % kFilesPerFolder == 0)
      path = FolderPath(i / kFilesPerFolder);
    for (int value = 0; value < 4; ++value)
      bytes += random.Next() & 1;
    bytes += FileName(random, i).size() + path.size();
  }
  return bytes;
}

void FillCatalogue(int32_t entries) {
  Random random;
  std::string path;
  for (int32_t i = 0; i < entries; ++i) {
    if (i % kFilesPerFolder == 0)
      path = FolderPath(i / kFilesPerFolder);
    FileInfo& record = Catalogue.Prepare();
    record.DriveIndex = 0;
    record.Kind = NtfsRecord;
    record.DriveLetter = 'c';
    record.RecordNo = i;
    record.Size = random.Next() % 50'000'000;
    record.Status = static_cast<int8_t>(random.Next() % 105) - 4;
    record.Created = 40000.0 + random.Next() % 5000;
    record.Modified = record.Created + (random.Next() % 1000) / 10.0;
    record.Name = PoolName(FileName(random, i));
    record.Path = PoolPath(path);
    record.ParentId = 16 + i / kFilesPerFolder;
    Catalogue.Commit();
  }
}

int64_t PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0)
      return std::atoll(line.c_str() + 6) * 1024;
  }
  return -1;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void WholeRun(int32_t entries) {
  auto start = std::chrono::steady_clock::now();
  size_t generated = GenerateOnly(entries);
  double generate_seconds = SecondsSince(start);
  start = std::chrono::steady_clock::now();
  FillCatalogue(entries);
  double fill_seconds = SecondsSince(start);
  int64_t peak = PeakResidentBytes();
  std::printf("entries:                 %d\n", entries);
  std::printf("record size:             %zu bytes\n", sizeof(FileInfo));
  std::printf("string pool:             %.1f MiB\n", StringPoolBytes() / 1048576.0);
  std::printf("fill time:               %.2f s (%.0f ns per entry)\n", fill_seconds,
              fill_seconds * 1e9 / entries);
  std::printf("  of which test data:    %.2f s (%zu bytes generated)\n", generate_seconds,
              generated);
  std::printf("  catalogue alone:       %.0f ns per entry\n",
              (fill_seconds - generate_seconds) * 1e9 / entries);
  std::printf("peak resident (VmHWM):   %.1f MiB\n", peak / 1048576.0);
  std::printf("bytes per entry:         %.1f (target <= 200)\n",
              static_cast<double>(peak) / entries);

  start = std::chrono::steady_clock::now();
  SortCatalogue(0, 0);
  std::printf("sort by name:            %.2f s\n", SecondsSince(start));
  start = std::chrono::steady_clock::now();
  SortCatalogue(3, 0);
  std::printf("sort by size:            %.2f s\n", SecondsSince(start));
  start = std::chrono::steady_clock::now();
  SortCatalogue(-1, 1);
  std::printf("sort back by record no:  %.2f s\n", SecondsSince(start));
  std::fflush(stdout);
  ResetCatalogue();
}

constexpr int32_t kSortEntries = 200'000;

// Sorting a catalogue by one column; each iteration starts from the engines' order.
void BM_SortCatalogue(benchmark::State& state) {
  int column = static_cast<int>(state.range(0));
  ResetCatalogue();
  FillCatalogue(kSortEntries);
  for (auto _ : state) {
    state.PauseTiming();
    SortCatalogue(-1, 1);
    state.ResumeTiming();
    SortCatalogue(column, 0);
  }
  state.SetItemsProcessed(state.iterations() * kSortEntries);
  ResetCatalogue();
}
BENCHMARK(BM_SortCatalogue)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestory

int main(int argc, char** argv) {
  int32_t entries = 10'000'000;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--entries=", 10) == 0)
      entries = std::atoi(argv[i] + 10);
  }
  if (entries > 0)
    kestory::WholeRun(entries);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
