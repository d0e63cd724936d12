// FAT images made by others (../shared/testdata, all made on Linux): deleted files in deleted and
// live folders, two deleted entries sharing a cluster, lone 0xE5 names. The scan lists the deleted
// files The Sleuth Kit lists, and an intact deleted file restores as icat reads it.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/recording_front_end.h"
#include "support/shell_command.h"

namespace kestory {
namespace {

using testing::CommandOutput;
using testing::Quoted;
using testing::TestDataImage;

// A deleted short name loses its first character: TSK shows "_", the scan shows "_" or, for a
// name of that one character, the character itself. Both sides are compared with it as "_".
std::string WithLostFirstCharacters(const std::string& path) {
  std::string result;
  std::istringstream parts(path);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part == "\xcf\x83")  // U+03C3, the code-page-437 character 0xE5
      part = "_";
    result += (result.empty() ? "" : "/") + part;
  }
  return result;
}

std::set<std::string> FlsDeletedFiles(const std::string& image) {
  std::set<std::string> files;
  std::istringstream listing(CommandOutput("fls -r -d -p " + Quoted(image) + " 2>/dev/null"));
  std::string line;
  while (std::getline(listing, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || !line.starts_with("r/r * "))
      continue;
    const std::string path = line.substr(tab + 1);
    if (!path.starts_with("$OrphanFiles/"))
      files.insert(WithLostFirstCharacters(path));
  }
  return files;
}

// The files a scan lists, after checking that it ran through the volume.
std::set<std::string> ScannedFiles(const std::string& image) {
  std::set<std::string> files;
  const testing::CommandResult scan =
      testing::RunCommand(testing::FreshUserCli() + " scan --zero-size --image " + Quoted(image));
  EXPECT_EQ(scan.status, 0) << scan.err;
  EXPECT_NE(scan.err.find("Scan Complete."), std::string::npos) << scan.err;
  std::istringstream listing(scan.out);
  std::string line;
  while (std::getline(listing, line)) {
    const size_t tab = line.rfind('\t');
    if (tab == std::string::npos || line.compare(tab + 2, 2, ":\\") != 0)
      continue;
    std::string path = line.substr(tab + 4);
    for (char& c : path)
      c = c == '\\' ? '/' : c;
    files.insert(WithLostFirstCharacters(path));
  }
  return files;
}

class FatTestData : public ::testing::TestWithParam<const char*> {};

TEST_P(FatTestData, ScanListsTheDeletedFilesTheSleuthKitLists) {
  if (!testing::NeedTools("fls"))
    return;
  const std::string image = TestDataImage(GetParam());
  if (image.empty())
    return;
  const std::set<std::string> expected = FlsDeletedFiles(image);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(ScannedFiles(image), expected);
}

INSTANTIATE_TEST_SUITE_P(SharedImages, FatTestData,
                         ::testing::Values("fat/fatcat/deleted.img.gz",
                                           "fat/fatcat/two-file-same-cluster.img.gz",
                                           "fat/dfir_ntfs/fat_deleted_dir.raw.gz"));

TEST(FatTestDataRestore, AnIntactDeletedFileRestoresAsIcatReadsIt) {
  if (!testing::NeedTools("icat"))
    return;
  const std::string image = TestDataImage("fat/fatcat/deleted.img.gz");
  if (image.empty())
    return;
  testing::TempDir destination;
  CommandOutput(testing::FreshUserCli() + " recover --image " + Quoted(image) + " --to " +
                Quoted(destination.path()) + " --name file.txt 2>/dev/null");
  const std::string restored = testing::ReadFileBytes(destination.File("deleted/file.txt"));
  EXPECT_FALSE(restored.empty());
  EXPECT_EQ(restored, CommandOutput("icat " + Quoted(image) + " 24"));
}

}  // namespace
}  // namespace kestory
