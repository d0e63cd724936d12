// A catalogue filled the way an engine fills it, shared by the catalogue benchmarks: names of
// 20-40 bytes, 1,000 files per folder, folders six levels deep, all on drive c (position 0 in
// Drives), from a fixed seed so every run builds the same catalogue.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "catalogue/cat_string.h"
#include "catalogue/catalogue.h"

namespace kestory::bench {

constexpr int32_t kFilesPerFolder = 1000;
constexpr int kFolderLevels = 6;
constexpr int kFoldersPerLevel = 10;
// ParentId of the first folder; folder k holds the entries k * kFilesPerFolder onwards.
constexpr int32_t kFirstFolderId = 16;
constexpr char kFillLetter = 'c';

// A small deterministic generator (xorshift).
struct Random {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<uint32_t>(state >> 11);
  }
};

inline const char* const kStems[] = {"IMG_",           "DSC",     "Quarterly report ", "invoice-",
                                     "holiday photo ", "backup_", "Thesis draft ",     "scan",
                                     "setup-",         "track "};
inline const char* const kExtensions[] = {".jpg", ".docx", ".pdf", ".zip",
                                          ".txt", ".xlsx", ".png", ".mp3"};
inline const char* const kFolderNames[] = {"Users", "Documents", "Pictures", "Projects", "Archive",
                                           "Music", "Downloads", "Work",     "Private",  "Backup"};

// A file name of 20 to 40 bytes.
inline std::string FileName(Random& random, int32_t number) {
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
inline std::string FolderPath(int64_t folder) {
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
inline size_t GenerateOnly(int32_t entries) {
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

// Entry number i of the fill, into a prepared record.
inline void FillRecord(FileInfo& record, Random& random, int32_t i, const std::string& path) {
  record.DriveIndex = 0;
  record.Kind = NtfsRecord;
  record.DriveLetter = kFillLetter;
  record.RecordNo = i;
  record.Size = random.Next() % 50'000'000;
  record.Status = static_cast<int8_t>(random.Next() % 105) - 4;
  record.Created = 40000.0 + random.Next() % 5000;
  record.Modified = record.Created + (random.Next() % 1000) / 10.0;
  record.Name = PoolName(FileName(random, i));
  record.Path = PoolPath(path);
  record.ParentId = kFirstFolderId + i / kFilesPerFolder;
}

// Appends entries records to the catalogue.
inline void FillCatalogue(int32_t entries) {
  Random random;
  std::string path;
  for (int32_t i = 0; i < entries; ++i) {
    if (i % kFilesPerFolder == 0)
      path = FolderPath(i / kFilesPerFolder);
    FillRecord(Catalogue.Prepare(), random, i, path);
    Catalogue.Commit();
  }
}

inline int64_t PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0)
      return std::atoll(line.c_str() + 6) * 1024;
  }
  return -1;
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// --entries=N from the command line, else the default.
inline int32_t EntriesArgument(int argc, char** argv, int32_t default_entries) {
  int32_t entries = default_entries;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--entries=", 10) == 0)
      entries = std::atoi(argv[i] + 10);
  }
  return entries;
}

}  // namespace kestory::bench
