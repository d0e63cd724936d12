// kestory-cli recover --mode deep and --mode raw over an NTFS volume that was quick-formatted
// (mkntfs -Q -F over the fixture made by mkntfs with default options + ntfs-3g): the old records
// are found by the sweep and every file of the manifest comes back byte-identical (SHA-256).
#include <gtest/gtest.h>

#include <fstream>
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

}  // namespace
}  // namespace kestory
