// The catalogue at scale: fills it with millions of entries the way an engine does (names of
// 20-40 bytes, 1,000 files per folder, folders six levels deep), then prints the fill time and
// the memory per entry (peak resident set / entries). Target: at most 200 bytes per entry.
// Afterwards Google Benchmark times SortCatalogue on a smaller catalogue.
//
//   catalogue_bench [--entries=N] [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "bench_catalogue_fill.h"
#include "catalogue/catalogue.h"

namespace kestory {
namespace {

using bench::FillCatalogue;
using bench::GenerateOnly;
using bench::PeakResidentBytes;
using bench::SecondsSince;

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
  int32_t entries = kestory::bench::EntriesArgument(argc, argv, 10'000'000);
  if (entries > 0)
    kestory::WholeRun(entries);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
