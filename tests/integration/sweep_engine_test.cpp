// kestory-cli recover --mode deep and --mode raw over an NTFS volume that was quick-formatted
// (mkntfs -Q -F over the fixture made by mkntfs with default options + ntfs-3g): the old records
// are found by the sweep and every file of the manifest comes back byte-identical (SHA-256),
// although the old records are still flagged in use: they are not the new volume's.
//
// Then, as a new user would meet it: a FAT32 card (mkfs.fat -F 32) and an NTFS volume (mkntfs,
// filled through ntfs-3g) with files in folders, quick-formatted with the same tool, one new file
// written after the format. DeepScan and RawScan without options give back every old file and
// not the new one; --existing adds the new live file and nothing else.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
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

// The SHA-256 of every file entry of a manifest.
std::vector<std::string> ManifestHashes(const std::string& manifest) {
  std::vector<std::string> hashes;
  for (const testing::ManifestFile& file : testing::ManifestFiles(manifest))
    hashes.push_back(file.sha256);
  return hashes;
}

TEST(SweepEngine, QuickFormattedNtfsVolumeComesBackByteIdentical) {
  testing::TempDir folder;
  const std::string image = folder.File("reformatted.img");
  ASSERT_EQ(
      std::system(("cp --sparse=always " + Quoted(FixturePath("ntfs_default.img")) + " " +
                   Quoted(image) + " && mkntfs -Q -F -q " + Quoted(image) + " >/dev/null 2>&1")
                      .c_str()),
      0);
  const std::vector<std::string> wanted = ManifestHashes(FixturePath("ntfs_default.manifest"));
  ASSERT_FALSE(wanted.empty());
  for (const char* mode : {"deep", "raw"}) {
    const std::string out = folder.File(std::string("out-") + mode);
    const std::string command = testing::FreshUserCli() + " recover --image " + Quoted(image) +
                                " --mode " + mode + " --tune 0 --all --to " + Quoted(out) +
                                " >/dev/null 2>" + Quoted(folder.File("err"));
    std::system(command.c_str());
    const std::string log = testing::ReadFileBytes(folder.File("err"));
    EXPECT_NE(
        log.find(std::string(mode) == "raw" ? "Using RawScan engine." : "Using DeepScan engine."),
        std::string::npos)
        << log;
    std::set<std::string> restored;
    std::stringstream sums(
        CommandOutput("find " + Quoted(out) + " -type f -exec sha256sum {} + | cut -c1-64"));
    for (std::string hash; std::getline(sums, hash);)
      restored.insert(hash);
    ASSERT_FALSE(restored.empty()) << mode << "\n" << log;
    for (const std::string& hash : wanted)
      EXPECT_TRUE(restored.count(hash) == 1) << mode << ": no restored file has " << hash;
  }
}

// A file of pseudo-random bytes (no two files alike, no run of zeros a sweep could take for free
// space).
std::string SampleBytes(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

struct SampleFile {
  std::string path;  // inside the volume, '/'-separated
  size_t size;
};

// Old files in folders, and the one written after the format: a small one, as a large one would
// take the first free clusters, where the old folders were (NTFS keeps it in its record).
const std::vector<SampleFile> kOldFiles = {
    {"DCIM/100CAM/IMG_0001.JPG", 181'000}, {"DCIM/100CAM/IMG_0002.JPG", 95'500},
    {"DCIM/101CAM/IMG_0101.JPG", 260'123}, {"Documents/report.pdf", 48'000},
    {"Documents/notes.txt", 3'000},
};
const SampleFile kNewFile = {"fresh.txt", 300};

class QuickFormattedVolume : public ::testing::Test {
 protected:
  // Writes the sample files into folder.File("files")/... and returns their hashes by path.
  void WriteSamples() {
    uint32_t seed = 1;
    for (const SampleFile& file : kOldFiles) {
      const std::string local = folder_.File("files/" + file.path);
      std::system(("mkdir -p " + Quoted(local.substr(0, local.rfind('/')))).c_str());
      testing::WriteFileBytes(local, SampleBytes(file.size, seed++));
      old_hashes_[Sha256(local)] = file.path;
    }
    testing::WriteFileBytes(folder_.File("files/" + kNewFile.path), SampleBytes(kNewFile.size, 99));
    new_hash_ = Sha256(folder_.File("files/" + kNewFile.path));
  }

  static std::string Sha256(const std::string& path) {
    return CommandOutput("sha256sum " + Quoted(path) + " | cut -c1-64 | tr -d '\\n'");
  }

  // The hashes of what a recover run as a new user restored (fresh settings, no options beyond
  // the mode and --existing), with the file names each hash came back under.
  std::map<std::string, std::set<std::string>> Recover(const std::string& image,
                                                       const std::string& mode, bool existing) {
    const std::string run = folder_.File("run-" + mode + (existing ? "-existing" : ""));
    const std::string out = run + "/out";
    std::system(("mkdir -p " + Quoted(run)).c_str());
    const std::string command = testing::FreshUserCli() + " recover --image " + Quoted(image) +
                                " --mode " + mode + (existing ? " --existing" : "") +
                                " --all --to " + Quoted(out) + " >/dev/null 2>" +
                                Quoted(run + "/err");
    std::system(command.c_str());
    std::map<std::string, std::set<std::string>> restored;
    std::stringstream sums(
        CommandOutput("cd " + Quoted(out) + " 2>/dev/null && find . -type f -exec sha256sum {} +"));
    for (std::string line; std::getline(sums, line);) {
      if (line.size() < 67)
        continue;
      const std::string path = line.substr(66);
      restored[line.substr(0, 64)].insert(Lower(path.substr(path.rfind('/') + 1)));
    }
    return restored;
  }

  static std::string Lower(std::string text) {
    for (char& c : text)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  // Deep and raw, without and with --existing, against the sample files.
  void ExpectOldFilesLostAndNewFileExisting(const std::string& image) {
    for (const char* mode : {"deep", "raw"}) {
      SCOPED_TRACE(mode);
      const auto lost = Recover(image, mode, false);
      ASSERT_FALSE(lost.empty()) << testing::ReadFileBytes(
          folder_.File(std::string("run-") + mode + "/err"));
      for (const auto& [hash, path] : old_hashes_) {
        ASSERT_TRUE(lost.contains(hash)) << path << " not restored byte-identical";
        const std::string name = Lower(path.substr(path.rfind('/') + 1));
        EXPECT_TRUE(lost.at(hash).contains(name)) << path << " restored under another name";
      }
      EXPECT_FALSE(lost.contains(new_hash_)) << "the live file is listed without --existing";

      const auto all = Recover(image, mode, true);
      std::set<std::string> added;
      for (const auto& [hash, names] : all) {
        if (!lost.contains(hash))
          added.insert(hash);
      }
      for (const auto& [hash, names] : lost)
        EXPECT_TRUE(all.contains(hash)) << "--existing dropped a file of " << *names.begin();
      EXPECT_EQ(added, std::set<std::string>{new_hash_});
    }
  }

  testing::TempDir folder_;
  std::map<std::string, std::string> old_hashes_;  // SHA-256 -> path in the volume
  std::string new_hash_;
};

TEST_F(QuickFormattedVolume, Fat32CardGivesBackTheOldFilesAsLost) {
  if (!testing::NeedTools("mkfs.fat mmd mcopy sha256sum"))
    return;
  WriteSamples();
  const std::string image = folder_.File("card.img");
  std::string script = "set -e; export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null; cd " +
                       Quoted(folder_.File("files")) + "; truncate -s 64M " + Quoted(image) +
                       "; mkfs.fat -F 32 " + Quoted(image) + " >/dev/null; mmd -i " +
                       Quoted(image) + " ::/DCIM ::/DCIM/100CAM ::/DCIM/101CAM ::/Documents; ";
  for (const SampleFile& file : kOldFiles)
    script += "mcopy -i " + Quoted(image) + " " + Quoted(file.path) + " ::/" + file.path + "; ";
  script += "mkfs.fat -F 32 " + Quoted(image) + " >/dev/null; mcopy -i " + Quoted(image) + " " +
            Quoted(kNewFile.path) + " ::/" + kNewFile.path;
  ASSERT_EQ(std::system(("bash -c " + Quoted(script)).c_str()), 0);
  ExpectOldFilesLostAndNewFileExisting(image);
}

TEST_F(QuickFormattedVolume, NtfsVolumeGivesBackTheOldFilesAsLost) {
  if (!testing::NeedTools("mkntfs ntfs-3g mountpoint umount sha256sum"))
    return;
  if (!std::ifstream("/dev/fuse"))
    GTEST_SKIP() << "needs FUSE (/dev/fuse)";
  WriteSamples();
  const std::string image = folder_.File("volume.img");
  const std::string mount = folder_.File("mnt");
  // ntfs-3g stays our child (no_detach) so that the unmount can wait for every write. The new
  // volume's MFT grows over the first old user records when the new file is written: scratch
  // files take those records first, and only the later ones are looked for.
  const std::string mount_steps = "ntfs-3g -o no_detach " + Quoted(image) + " " + Quoted(mount) +
                                  " & pid=$!; for i in $(seq 100); do mountpoint -q " +
                                  Quoted(mount) + " && break; sleep 0.1; done; mountpoint -q " +
                                  Quoted(mount) + "; ";
  const std::string unmount_steps = "sync; umount " + Quoted(mount) + "; wait $pid; ";
  std::string script =
      "set -e; mkdir -p " + Quoted(mount) + "; truncate -s 32M " + Quoted(image) + "; mkntfs -F " +
      Quoted(image) + " >/dev/null 2>&1; " + mount_steps + "mkdir " + Quoted(mount + "/Temp") +
      "; for i in $(seq 12); do echo $i > " + Quoted(mount + "/Temp") + "/$i.txt; done; cp -r " +
      Quoted(folder_.File("files")) + "/DCIM " + Quoted(folder_.File("files")) + "/Documents " +
      Quoted(mount) + "/; " + unmount_steps + "mkntfs -Q -F " + Quoted(image) +
      " >/dev/null 2>&1; " + mount_steps + "cp " + Quoted(folder_.File("files/" + kNewFile.path)) +
      " " + Quoted(mount) + "/; " + unmount_steps;
  ASSERT_EQ(std::system(("bash -c " + Quoted(script)).c_str()), 0);
  ExpectOldFilesLostAndNewFileExisting(image);
}

}  // namespace
}  // namespace kestory
