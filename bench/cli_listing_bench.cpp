// kestory-cli's catalogue listing at scale: fills the catalogue the way an engine does, then
// times writing it as lines, JSON and CSV into a file (the way "scan --json > out.json" writes).
//
//   cli_listing_bench [--entries=N] [--out=FILE] [--only=lines|json|csv]
//   (default 100,000 entries into /dev/null, all three formats)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "bench_catalogue_fill.h"
#include "cli/catalogue_listing.h"
#include "disk/drive_info.h"

namespace kestory {
namespace {

using bench::SecondsSince;

void TimeFormat(const char* name, cli::OutputFormat format, const std::string& path,
                int32_t entries) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  auto start = std::chrono::steady_clock::now();
  cli::WriteCatalogueListing(out, format);
  out.flush();
  double seconds = SecondsSince(start);
  std::printf("%-6s %.3f s (%.0f ns per entry)\n", name, seconds, seconds * 1e9 / entries);
}

}  // namespace
}  // namespace kestory

int main(int argc, char** argv) {
  using namespace kestory;
  const int32_t entries = bench::EntriesArgument(argc, argv, 100'000);
  std::string path = "/dev/null";
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--out=", 6) == 0)
      path = argv[i] + 6;
    if (std::strncmp(argv[i], "--only=", 7) == 0)
      only = argv[i] + 7;
  }
  DriveInfo drive;
  drive.Letter = bench::kFillLetter;
  Drives = {drive};
  bench::FillCatalogue(entries);
  std::printf("entries: %d\n", entries);
  const std::pair<const char*, cli::OutputFormat> formats[] = {
      {"lines", cli::OutputFormat::Lines},
      {"json", cli::OutputFormat::Json},
      {"csv", cli::OutputFormat::Csv},
  };
  for (const auto& [name, format] : formats) {
    if (only.empty() || only == name)
      TimeFormat(name, format, path, entries);
  }
  return 0;
}
