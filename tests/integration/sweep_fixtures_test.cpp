// kestory-cli scan and recover in the deep and raw modes, as a program, on the damaged fixture
// images (volumes formatted again, zeroed tables, a partition entry 63 sectors off, a deleted
// partition): every old file whose record or directory entry survived the damage (the manifest
// says which) is listed with its name, size, time, kind, status and, where the old folders can be
// rebuilt, its folder path, and every one whose data also survived is restored byte-identical.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixture_manifest.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"

namespace kestory {
namespace {

using testing::CommandOutput;
using testing::FixturePath;
using testing::Quoted;

constexpr int kStatusCompressed = -2;
constexpr int kStatusUnknown = -4;
constexpr int kSweptFatEntry = 4;
constexpr int kSweptNtfsRecord = 5;

// One fixture: how it is scanned and what the scan must show of the manifest's old volume.
struct SweepCase {
  const char* image;
  const char* mode;    // "deep" or "raw"
  const char* drive;   // "#p1": that partition; "unallocated": the area of the drive list; "": all
  const char* volume;  // the manifest volume that holds the old entries
  int kind;            // kind of the entries: swept FAT or swept NTFS
  bool paths;          // the old folders can be rebuilt: files are listed under their folders
  bool restores;       // the old geometry can be told: intact files restore byte-identical
  int fat_status;      // status of swept FAT entries (100 when the tables could be read)
  // The volume is the file system now on the area: its live files are existing files, rated 100.
  // An old volume's live files are lost with it and rated as its deleted ones.
  bool current = false;
};

const SweepCase kCases[] = {
    {"ntfs_reformatted", "deep", "", "old", kSweptNtfsRecord, true, true, 0},
    {"ntfs_reformatted_4k", "deep", "", "old", kSweptNtfsRecord, true, true, 0},
    // A quick format rewrote the root: the folders are rebuilt from their "." and ".." slots, a
    // top folder whose entry went with the root below "Deleted N".
    {"fat32_reformatted", "deep", "", "old", kSweptFatEntry, true, true, 100},
    {"fat32_camera_reformatted", "deep", "", "old", kSweptFatEntry, true, true, 100},
    {"fat16_reformatted", "deep", "", "old", kSweptFatEntry, true, true, 100},
    {"fat16_reformatted", "raw", "", "old", kSweptFatEntry, true, true, 100},
    {"fat12_reformatted", "deep", "", "old", kSweptFatEntry, true, true, 100},
    {"fat32_zeroed", "raw", "", "old", kSweptFatEntry, true, true, 100},
    // mkntfs wrote over the FAT32 boot sector and its backup, and over the tables: the old
    // layout comes from the directories the sweep met, the files are taken as contiguous.
    {"fat32_as_ntfs", "raw", "", "old", kSweptFatEntry, false, true, kStatusUnknown},
    // mkfs.fat's tables covered the start of the old MFT (the root folder's record among them):
    // the files made later are listed under their folders, those of a lost folder below
    // "Deleted N".
    {"ntfs_as_fat32", "raw", "", "old", kSweptNtfsRecord, true, true, 100},
    {"shifted_partition", "raw", "#p1", "vol", kSweptNtfsRecord, true, true, 0, true},
    {"deleted_partition", "raw", "unallocated", "old2", kSweptFatEntry, true, true, 100},
};

// The image's name; with the mode when another case sweeps the same image.
std::string PrintCaseName(const ::testing::TestParamInfo<SweepCase>& info) {
  int same_image = 0;
  for (const SweepCase& c : kCases)
    same_image += std::string(c.image) == info.param.image ? 1 : 0;
  if (same_image > 1)
    return std::string(info.param.image) + "_" + info.param.mode;
  return info.param.image;
}

void PrintTo(const SweepCase& c, std::ostream* out) {
  *out << c.image;
}

using testing::ManifestFile;

// The sector size the manifest gives the image.
std::string SectorBytes(const std::string& image) {
  return std::to_string(testing::ReadManifest(FixturePath(image + ".manifest")).sector_bytes);
}

// The files of one volume whose directory entry or record survived (empty files are passed over
// by a sweep unless asked for), and the folders whose record is lost.
std::vector<ManifestFile> SurvivingFiles(const std::string& image, const std::string& volume,
                                         int* all_files, std::vector<std::string>* lost_folders) {
  std::vector<ManifestFile> files;
  *all_files = 0;
  for (const ManifestFile& entry :
       testing::ReadManifest(FixturePath(image + ".manifest")).entries) {
    if (entry.volume != volume)
      continue;
    if (entry.folder) {
      if (entry.Noted("record_lost"))
        lost_folders->push_back(entry.path + "/");
      continue;
    }
    ++*all_files;
    if (entry.size > 0 && !entry.Noted("record_lost"))
      files.push_back(entry);
  }
  return files;
}

// One object of kestory-cli's JSON array: keys to values (strings unescaped, numbers as text).
using JsonObject = std::map<std::string, std::string>;

std::vector<JsonObject> ParseJsonObjects(const std::string& text) {
  std::vector<JsonObject> objects;
  size_t i = 0;
  // A scan's listing is one object that holds the entries' array: the objects start inside it.
  if (text.rfind("{\"partial\": ", 0) == 0)
    i = text.find('[');
  auto read_string = [&]() {
    std::string value;
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] != '\\') {
        value += text[i];
        continue;
      }
      const char c = text[++i];
      if (c == 'n')
        value += '\n';
      else if (c == 't')
        value += '\t';
      else if (c == 'r')
        value += '\r';
      else if (c == 'u') {
        value += static_cast<char>(std::stoi(text.substr(i + 1, 4), nullptr, 16));
        i += 4;
      } else {
        value += c;
      }
    }
    ++i;
    return value;
  };
  for (; i < text.size(); ++i) {
    if (text[i] != '{')
      continue;
    JsonObject object;
    while (i < text.size() && text[i] != '}') {
      const size_t quote = text.find('"', i);
      const size_t close = text.find('}', i);
      if (quote == std::string::npos || close < quote) {
        i = close;
        break;
      }
      i = quote;
      const std::string key = read_string();
      i = text.find(':', i) + 1;
      while (text[i] == ' ')
        ++i;
      if (text[i] == '"') {
        object[key] = read_string();
      } else {
        const size_t end = text.find_first_of(",}", i);
        object[key] = text.substr(i, end - i);
        i = end;
      }
    }
    objects.push_back(object);
  }
  return objects;
}

// A name as listed matches the manifest's when equal, or, for a deleted file, when only the first
// character differs (a deleted 8.3 entry has lost it).
bool SameName(const std::string& listed, const ManifestFile& file) {
  const std::string name = file.Name();
  if (listed == name)
    return true;
  if (!file.deleted || listed.empty() || name.empty())
    return false;
  auto after_first = [](const std::string& text) {
    size_t n = 1;
    while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
      ++n;
    return text.substr(n);
  };
  return after_first(listed) == after_first(name);
}

// The folder path rebuilt for a file matches the manifest's: a folder whose record is lost is
// "Deleted N" (N its record number) below the root, and the folders above it are gone with it.
bool SameFolder(const std::string& listed, const std::string& folder,
                const std::vector<std::string>& lost_folders) {
  std::string lost;  // the deepest lost folder above the file
  for (const std::string& candidate : lost_folders) {
    if (folder.starts_with(candidate) && candidate.size() > lost.size())
      lost = candidate;
  }
  if (lost.empty())
    return listed == folder;
  const std::string prefix = "/Deleted ";
  if (!listed.starts_with(prefix))
    return false;
  size_t digits = prefix.size();
  while (digits < listed.size() && std::isdigit(static_cast<unsigned char>(listed[digits])))
    ++digits;
  return digits > prefix.size() && listed.substr(digits) == "/" + folder.substr(lost.size());
}

// "C:\DOCS\Reports 2021\" -> "/DOCS/Reports 2021/" (the letter may be "?" for a drive without).
std::string SlashFolder(std::string path) {
  if (path.size() >= 2 && path[1] == ':')
    path.erase(0, 2);
  for (char& c : path) {
    if (c == '\\')
      c = '/';
  }
  return path;
}

// kestory-cli as a new user runs it, in UTC (the manifest's times).
std::string Cli() {
  return testing::FreshUserCli();
}

// The drive argument: the image's partition, or the unallocated area the drive list shows.
std::string DriveArgument(const SweepCase& c, const std::string& image) {
  const std::string drive = c.drive;
  if (drive.empty())
    return "";
  if (drive[0] == '#')
    return Quoted(image + drive);
  for (const auto& listed :
       ParseJsonObjects(CommandOutput(Cli() + " drives --json --image " + Quoted(image)))) {
    if (listed.at("label") == "Unallocated")
      return Quoted(listed.at("raw_device_path"));
  }
  return "no-unallocated-area";
}

class SweepFixtureTest : public ::testing::TestWithParam<SweepCase> {};

TEST_P(SweepFixtureTest, ListsAndRestoresTheSurvivingOldFiles) {
  const SweepCase& c = GetParam();
  const std::string image = FixturePath(std::string(c.image) + ".img");
  struct stat info {};
  if (stat(image.c_str(), &info) != 0)
    GTEST_SKIP() << image << " is missing (build the fixtures target)";

  int all_files = 0;
  std::vector<std::string> lost_folders;
  const std::vector<ManifestFile> expected =
      SurvivingFiles(c.image, c.volume, &all_files, &lost_folders);
  ASSERT_GT(all_files, 0) << "no old files in the manifest of " << c.image;

  testing::TempDir destination;
  const std::string source = " --image " + Quoted(image) + " " + DriveArgument(c, image) +
                             " --sector-size " + SectorBytes(c.image) + " --mode " + c.mode +
                             " --existing";
  const std::string log_file = destination.path() + ".log";
  const std::vector<JsonObject> listed =
      ParseJsonObjects(CommandOutput(Cli() + " scan" + source + " --json 2>" + Quoted(log_file)));
  const std::string command =
      Cli() + " recover" + source + " --all --to " + Quoted(destination.path());
  CommandOutput(command + " >>" + Quoted(log_file) + " 2>&1");
  const std::string log = testing::ReadFileBytes(log_file);
  std::remove(log_file.c_str());

  // Every surviving file is listed once, as an entry of the sweep, with its size and status.
  // Nothing else either: no file twice, no junk from the new file system or from other bytes.
  EXPECT_EQ(listed.size(), expected.size());
  std::vector<bool> taken(listed.size(), false);
  std::map<std::string, std::string> name_of_expected;  // manifest path -> listed name
  for (const ManifestFile& file : expected) {
    bool found = false;
    for (size_t i = 0; i < listed.size() && !found; ++i) {
      const JsonObject& entry = listed[i];
      if (taken[i] || !SameName(entry.at("name"), file) ||
          std::stoll(entry.at("size")) != file.size) {
        continue;
      }
      if (c.paths && !SameFolder(SlashFolder(entry.at("path")), file.Folder(), lost_folders))
        continue;
      taken[i] = found = true;
      name_of_expected[file.path] = entry.at("name");
      EXPECT_EQ(std::stoi(entry.at("kind")), c.kind) << file.path;
      int status = c.fat_status;
      if (c.kind == kSweptNtfsRecord) {
        // The small files written in bulk carry no note: NTFS keeps them in their records.
        const bool resident = file.Noted("resident") || file.note == "-";
        status = (!file.deleted && c.current) || resident ? 100
                 : file.Noted("compressed")               ? kStatusCompressed
                                                          : kStatusUnknown;
      }
      EXPECT_EQ(std::stoi(entry.at("status")), status) << file.path;
      std::string modified = file.modified;
      modified[10] = 'T';
      // The listing adds the UTC offset ("+01:00") to the local date-time.
      EXPECT_EQ(entry.at("modified").substr(0, modified.size()), modified) << file.path;
    }
    EXPECT_TRUE(found) << file.path << " (" << file.size << " bytes) is not listed"
                       << (c.paths ? " under its folder" : "");
  }
  // The files restored, by content.
  std::multimap<std::string, std::string> restored;  // SHA-256 -> file name
  std::istringstream sums(CommandOutput("cd " + Quoted(destination.path()) +
                                        " && find . -type f -print0 | xargs -0r sha256sum"));
  for (std::string line; std::getline(sums, line);) {
    if (line.size() > 66)
      restored.emplace(line.substr(0, 64), line.substr(line.rfind('/') + 1));
  }
  if (HasFailure())
    ADD_FAILURE() << "the log of " << command << ":\n" << log;
  if (!c.restores)
    return;
  // Restored under the listed name (numbered when taken), with the manifest's content.
  auto extension = [](const std::string& name) { return name.substr(name.rfind('.') + 1); };
  for (const ManifestFile& file : expected) {
    if (file.Noted("data_lost") || !name_of_expected.count(file.path))
      continue;
    bool same = false;
    auto [begin, end] = restored.equal_range(file.sha256);
    for (auto it = begin; it != end; ++it)
      same = same || extension(it->second) == extension(name_of_expected[file.path]);
    EXPECT_TRUE(same) << file.path << " is not restored byte-identical";
  }
  if (HasFailure())
    ADD_FAILURE() << "restored: " << restored.size() << " files";
}

INSTANTIATE_TEST_SUITE_P(DamagedVolumes, SweepFixtureTest, ::testing::ValuesIn(kCases),
                         PrintCaseName);

// Two files grown in turns, a file between their rounds, then a one-cluster and a contiguous file,
// all deleted: the sweep places them as the FAT engine does, so a file rated Excellent restores
// byte-identical and the files whose clusters another took are rated below it.
TEST(SweptFilesWrittenInTurns, OnlyFilesRestoredIdenticalAreRatedExcellent) {
  const std::string image = FixturePath("fat_turns.img");
  struct stat info {};
  if (stat(image.c_str(), &info) != 0)
    GTEST_SKIP() << image << " is missing (build the fixtures target)";
  std::map<std::string, const ManifestFile*> by_name;
  const testing::Manifest manifest = testing::ReadManifest(FixturePath("fat_turns.manifest"));
  for (const ManifestFile& file : manifest.entries)
    by_name[file.Name()] = &file;
  ASSERT_EQ(by_name.size(), 5u);
  for (const char* mode : {"deep", "raw"}) {
    SCOPED_TRACE(mode);
    testing::TempDir destination;
    const std::string source = " --image " + Quoted(image) + " --mode " + mode;
    const std::vector<JsonObject> listed =
        ParseJsonObjects(CommandOutput(Cli() + " scan" + source + " --json 2>/dev/null"));
    CommandOutput(Cli() + " recover" + source + " --all --to " + Quoted(destination.path()) +
                  " >/dev/null 2>&1");
    ASSERT_EQ(listed.size(), by_name.size());
    int excellent = 0;
    for (const JsonObject& entry : listed) {
      const ManifestFile* file = by_name.at(entry.at("name"));
      const bool identical =
          testing::FileSha256(destination.path() + "/" + entry.at("name")) == file->sha256;
      if (std::stoi(entry.at("status")) == 100) {
        ++excellent;
        EXPECT_TRUE(identical) << file->path << " is rated Excellent but restores other bytes";
      }
      if (file->Noted("scattered")) {
        EXPECT_LT(std::stoi(entry.at("status")), 100) << file->path;
      }
    }
    EXPECT_EQ(excellent, 2);  // the one-cluster and the contiguous file
  }
}

}  // namespace
}  // namespace kestory
