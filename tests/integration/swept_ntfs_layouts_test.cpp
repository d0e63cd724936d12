// DeepScan and RawScan on NTFS layouts where the volume's clusters do not count from the swept
// area's start, run as kestory-cli by a new user (an empty settings folder):
// - a disk whose partition table is lost (the volume at 1 MiB, sector 0 zeroed) and a disk with
//   two volumes back to back and no table: every deleted file restores byte-identical under its
//   folder, as `tsk_recover -o OFFSET` restores it, and the two volumes' files and folders stay
//   apart although their record numbers are the same;
// - every NTFS fixture and public test volume (but the 1 GiB and 64 GiB samples): deep and raw
//   restore byte-identical every deleted file that the default scan restores and, with
//   --existing, every live file as icat reads it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/recording_front_end.h"
#include "support/shell_command.h"

namespace kestory {
namespace {

using testing::CommandOutput;
using testing::FixturePath;
using testing::Quoted;

// kestory-cli as a new user: private, empty settings, data and runtime folders, UTC.
std::string Cli() {
  static const testing::TempDir home;
  const std::string h = Quoted(home.path());
  return "TZ=UTC HOME=" + h + " XDG_CONFIG_HOME=" + h + "/config XDG_DATA_HOME=" + h +
         "/data XDG_RUNTIME_DIR=" + h + " " + KESTORY_CLI_PATH;
}

// SHA-256 of every non-empty file below a folder, with the path below it ("Photos/a.jpg").
std::multimap<std::string, std::string> RestoredFiles(const std::string& folder) {
  std::multimap<std::string, std::string> files;
  std::istringstream sums(CommandOutput(
      "cd " + Quoted(folder) + " && find . -type f -size +0 -print0 | xargs -0r sha256sum"));
  for (std::string line; std::getline(sums, line);) {
    if (line.size() > 68)
      files.emplace(line.substr(0, 64), line.substr(68));
  }
  return files;
}

std::string FileName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

// Restores everything a scan lists into a new folder; the files restored.
std::multimap<std::string, std::string> Recover(const std::string& image,
                                                const std::string& options) {
  testing::TempDir destination;
  CommandOutput(Cli() + " recover --image " + Quoted(image) + " " + options + " --all --to " +
                Quoted(destination.path()) + " >/dev/null 2>&1");
  return RestoredFiles(destination.path());
}

// The deleted, non-empty files of one volume of a fixture's manifest: path and SHA-256.
std::map<std::string, std::string> DeletedFiles(const std::string& image,
                                                const std::string& volume) {
  std::map<std::string, std::string> files;
  std::ifstream in(FixturePath(image + ".manifest"));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');)
      f.push_back(field);
    if (f.size() >= 7 && f[0] == "entry" && f[1] == volume && f[2] == "file" && f[4] != "0" &&
        f[6] == "yes")
      files[f[3]] = f[5];
  }
  return files;
}

bool FixtureMissing(const std::string& image) {
  struct stat info {};
  return stat(image.c_str(), &info) != 0;
}

// --- Volumes that do not start where the area does ---

struct LayoutCase {
  const char* image;
  const char* mode;
  std::vector<std::pair<const char*, int64_t>> volumes;  // manifest volume, byte offset
};

class SweptNtfsLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(SweptNtfsLayoutTest, EveryDeletedFileRestoresUnderItsFolderAsTheSleuthKitRestoresIt) {
  const LayoutCase& c = GetParam();
  const std::string image = FixturePath(std::string(c.image) + ".img");
  if (FixtureMissing(image))
    GTEST_SKIP() << image << " is missing (build the fixtures target)";
  if (!testing::HaveTools("tsk_recover"))
    GTEST_SKIP() << "tsk_recover (sleuthkit) is not installed";

  // Restored by path below the destination ("Photos/holiday.jpg"); the second volume's folders
  // have other names than the first's, so paths tell the volumes apart.
  std::map<std::string, std::string> ours;
  for (const auto& [sha, path] : Recover(image, std::string("--mode ") + c.mode + " --tune 0"))
    ours[path] = sha;

  for (const auto& [volume, offset] : c.volumes) {
    SCOPED_TRACE(volume);
    testing::TempDir peer;
    CommandOutput("tsk_recover -o " + std::to_string(offset / 512) + " " + Quoted(image) + " " +
                  Quoted(peer.path()) + " >/dev/null 2>&1");
    std::map<std::string, std::string> theirs;
    for (const auto& [sha, path] : RestoredFiles(peer.path()))
      theirs[path] = sha;
    const std::map<std::string, std::string> deleted = DeletedFiles(c.image, volume);
    for (const auto& [path, sha256] : deleted) {
      const std::string below_root = path.substr(1);
      SCOPED_TRACE(below_root);
      // Both sides restore it, with the manifest's bytes.
      ASSERT_TRUE(theirs.count(below_root)) << "tsk_recover did not restore it";
      EXPECT_EQ(theirs[below_root], sha256);
      EXPECT_TRUE(ours.count(below_root)) << "not restored under its folder";
      if (ours.count(below_root)) {
        EXPECT_EQ(ours[below_root], sha256) << "restored with other bytes";
      }
    }
    EXPECT_GE(deleted.size(), 4u) << "the manifest holds too few deleted files to compare";
  }
}

const LayoutCase kLayoutCases[] = {
    {"ntfs_lost_table", "deep", {{"lost", 1 << 20}}},
    {"ntfs_lost_table", "raw", {{"lost", 1 << 20}}},
    {"ntfs_two_volumes", "deep", {{"first", 1 << 20}, {"second", 17 << 20}}},
    {"ntfs_two_volumes", "raw", {{"first", 1 << 20}, {"second", 17 << 20}}},
};

std::string LayoutCaseName(const ::testing::TestParamInfo<LayoutCase>& info) {
  return std::string(info.param.image) + "_" + info.param.mode;
}

INSTANTIATE_TEST_SUITE_P(NoPartitionTable, SweptNtfsLayoutTest, ::testing::ValuesIn(kLayoutCases),
                         LayoutCaseName);

// --- Deep and raw restore what the default scan restores ---

struct VolumeCase {
  const char* image;      // a fixture name, or a stored path of the shared test data ("ntfs/...")
  const char* drive;      // "#p2": that partition of the image; "": the image's volumes
  int64_t volume_sector;  // where the NTFS volume starts in the image (for fls and icat)
};

// The live files of a volume as icat reads them: SHA-256 with the path, for every allocated
// regular file that is not a metadata file or a named stream, and not empty; a record with
// several names (hard links) once, under its first name.
std::multimap<std::string, std::string> LiveFiles(const std::string& image, int64_t sector) {
  std::multimap<std::string, std::string> files;
  std::set<std::string> records;
  const std::string volume = "-o " + std::to_string(sector) + " " + Quoted(image);
  std::istringstream listing(CommandOutput("fls -r -p " + volume + " 2>/dev/null"));
  for (std::string line; std::getline(listing, line);) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || !line.starts_with("r/r ") || line.find(" * ") < tab)
      continue;
    const std::string path = line.substr(tab + 1);
    if (path.starts_with("$") || path.find(':') != std::string::npos)
      continue;
    std::string address = line.substr(4, tab - 4);
    if (!address.empty() && address.back() == ':')
      address.pop_back();
    if (!records.insert(address.substr(0, address.find('-'))).second)
      continue;
    const std::string sha =
        CommandOutput("icat " + volume + " " + address + " 2>/dev/null | sha256sum").substr(0, 64);
    if (sha != "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855")
      files.emplace(sha, path);
  }
  return files;
}

class SweepRestoresWhatTheDefaultScanRestores : public ::testing::TestWithParam<VolumeCase> {};

// Deleted files as the default scan restores them, live ones as icat reads them: deep and raw
// (with --existing) restore each under its name with the same bytes.
TEST_P(SweepRestoresWhatTheDefaultScanRestores, DeepAndRawRestoreEveryFileByteIdentical) {
  const VolumeCase& c = GetParam();
  const std::string name = c.image;
  std::string image;
  if (name.starts_with("ntfs/")) {
    image = testing::TestDataImage(name);
    if (image.empty())
      GTEST_SKIP() << name << " is not in the shared test data (" << KESTORY_TESTDATA_DIR << ")";
  } else {
    image = FixturePath(name + ".img");
    if (FixtureMissing(image))
      GTEST_SKIP() << image << " is missing (build the fixtures target)";
  }
  if (!testing::HaveTools("fls icat"))
    GTEST_SKIP() << "fls and icat (sleuthkit) are not installed";
  const std::string drive = *c.drive != '\0' ? " " + Quoted(image + c.drive) : "";
  const auto deleted = Recover(image, drive);
  const auto live = LiveFiles(image, c.volume_sector);
  if (deleted.empty() && live.empty())
    GTEST_SKIP() << "the default scan restores no deleted file and icat reads no live one here";
  for (const char* mode : {"deep", "raw"}) {
    SCOPED_TRACE(mode);
    const auto swept = Recover(image, std::string("--existing --mode ") + mode + drive);
    int missing = 0;
    for (const auto* reference : {&deleted, &live}) {
      for (const auto& [sha, path] : *reference) {
        bool same = false;
        auto [begin, end] = swept.equal_range(sha);
        for (auto it = begin; it != end && !same; ++it)
          same = FileName(it->second) == FileName(path);
        if (!same && ++missing <= 10)
          ADD_FAILURE() << path << " is not restored byte-identical";
      }
    }
    EXPECT_EQ(missing, 0) << "of " << deleted.size() << " deleted files the default scan restores"
                          << " and " << live.size() << " live files icat reads";
  }
}

const VolumeCase kVolumeCases[] = {
    {"ntfs", "", 0},
    {"ntfs_extents", "", 0},
    {"ntfs_default", "", 0},
    {"ntfs_4k", "", 0},
    {"ntfs_far_mft", "", 0},
    {"mbr", "#p2", 112640},
    {"ntfs/ntfs-rs/testfs1", "", 0},
    {"ntfs/go-ntfs/charlie.dd.bz2", "", 0},
    {"ntfs/dfir_ntfs/ntfs_index.raw.gz", "", 0},
    {"ntfs/dfir_ntfs/ntfs3.raw.gz", "", 0},
    {"ntfs/ntfs-samples/ntfs-lastaccess.raw.gz", "", 128},
};

std::string VolumeCaseName(const ::testing::TestParamInfo<VolumeCase>& info) {
  std::string name = info.param.image;
  name = name.substr(name.rfind('/') + 1);
  name = name.substr(0, name.find('.'));
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch)))
      ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(NtfsVolumes, SweepRestoresWhatTheDefaultScanRestores,
                         ::testing::ValuesIn(kVolumeCases), VolumeCaseName);

}  // namespace
}  // namespace kestory
