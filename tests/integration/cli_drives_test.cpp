// kestory-cli drives, dump-boot and scan run as a program on the fixture images.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/hex_dump.h"
#include "support/fixture_manifest.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"

namespace kestory {
namespace {

using testing::FixturePath;
using testing::Quoted;

// Holds one finished run of the program; status stays -1 when the program did not exit normally,
// for example when a signal ended it.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the command line through the shell with stdout and stderr sent to files in a temporary
// folder, then reads both back whole. The arguments reach the shell as written, so callers wrap
// paths in Quoted where the shell must not split or unescape them.
RunResult RunCliProgram(const std::string& arguments) {
  testing::TempDir dir;
  std::string command =
      testing::FreshUserCli() + " " + arguments + " >" + dir.File("out") + " 2>" + dir.File("err");
  // std::system returns a wait status, not the exit code; WIFEXITED and WEXITSTATUS unpack it
  // below.
  int raw = std::system(command.c_str());
  RunResult result;
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = testing::ReadFileBytes(dir.File("out"));
  result.err = testing::ReadFileBytes(dir.File("err"));
  return result;
}

// The region rows of a fixture manifest: name -> (offset, length).
std::map<std::string, std::pair<int64_t, int64_t>> ManifestRegions(const std::string& image) {
  // Region names are map keys, so a name that appears twice in the manifest keeps only its last
  // offset and length.
  std::map<std::string, std::pair<int64_t, int64_t>> regions;
  for (const testing::ManifestRegion& region :
       testing::ReadManifest(FixturePath(image + ".manifest")).regions)
    regions[region.name] = {region.offset, region.length};
  return regions;
}

// kestory-cli writes one JSON object per line: a flat map of its keys.
std::vector<std::map<std::string, std::string>> JsonObjects(const std::string& json) {
  std::vector<std::map<std::string, std::string>> objects;
  std::istringstream lines(json);
  std::string line;
  // Group 1 is the key, group 2 the whole value, and group 3 the inside of a quoted string with
  // its escapes left as written. Nested objects and arrays are not captured, so only flat fields
  // reach the map.
  const std::regex field(R"re("([a-z_]+)": ("((?:[^"\\]|\\.)*)"|[-0-9]+|true|false))re");
  while (std::getline(lines, line)) {
    // Lines with no brace, such as blank lines, are skipped so they add no empty objects.
    if (line.find('{') == std::string::npos)
      continue;
    std::map<std::string, std::string> object;
    for (std::sregex_iterator it(line.begin(), line.end(), field), end; it != end; ++it) {
      // A string value drops its quotes through group 3; numbers and true or false come from group
      // 2 as written. For example, "selected": true stores the text true.
      object[(*it)[1]] = (*it)[3].matched ? (*it)[3].str() : (*it)[2].str();
    }
    objects.push_back(object);
  }
  return objects;
}

int64_t Number(const std::map<std::string, std::string>& object, const std::string& key) {
  // at throws when the key is missing and stoll throws on text that is not a number; either
  // exception fails the test.
  return std::stoll(object.at(key));
}

TEST(CliDrives, MbrImageListsBothVolumesAndExactlyTheUnallocatedGapAndTail) {
  RunResult run = RunCliProgram("drives --json --image " + FixturePath("mbr.img"));
  ASSERT_EQ(run.status, 0) << run.err;
  auto drives = JsonObjects(run.out);
  auto regions = ManifestRegions("mbr");
  // Two lettered volumes first, then the gap between partitions and the tail after the last one.
  ASSERT_EQ(drives.size(), 4u) << run.out;

  EXPECT_EQ(drives[0].at("letter"), "C");
  EXPECT_EQ(drives[0].at("label"), "C:\\\\");
  EXPECT_EQ(drives[0].at("fs"), "FAT32");
  EXPECT_EQ(Number(drives[0], "fs_type"), 2);
  EXPECT_EQ(drives[1].at("letter"), "D");
  EXPECT_EQ(drives[1].at("fs"), "NTFS");
  EXPECT_EQ(Number(drives[1], "fs_type"), 3);
  // A volume's size is its clusters: at most its partition, and not much less.
  for (int i = 0; i < 2; ++i) {
    int64_t partition = regions.at(i == 0 ? "p1" : "p2").second;
    EXPECT_LE(Number(drives[i], "total_bytes"), partition);
    // With a 20 MiB partition, for example, the volume must report more than 18 MiB.
    EXPECT_GT(Number(drives[i], "total_bytes"), partition * 9 / 10);
    EXPECT_LT(Number(drives[i], "free_bytes"), Number(drives[i], "total_bytes"));
    EXPECT_GT(Number(drives[i], "cluster_size"), 0);
    EXPECT_EQ(drives[i].at("selected"), "true");  // image volumes count as removable
  }
  for (int i = 2; i < 4; ++i) {
    auto [offset, length] = regions.at(i == 2 ? "gap1" : "tail");
    EXPECT_EQ(drives[i].at("label"), "Unallocated");
    EXPECT_EQ(drives[i].at("letter"), "?");
    EXPECT_EQ(Number(drives[i], "start_offset"), offset);
    EXPECT_EQ(Number(drives[i], "end_offset"), offset + length);
    EXPECT_EQ(Number(drives[i], "total_bytes"), length);
    EXPECT_EQ(Number(drives[i], "media_kind"), 3);
    // In JSON each backslash is doubled, so the path must begin with the escaped form of
    // \\.\PhysicalDrive; rfind with position 0 tests only the prefix.
    EXPECT_EQ(drives[i].at("raw_device_path").rfind("\\\\\\\\.\\\\PhysicalDrive", 0), 0u);
  }
}

TEST(CliDrives, ImagesOfEachLayoutGiveTheirVolumes) {
  struct Case {
    std::string arguments;
    std::vector<std::string> file_systems;  // of the lettered volumes, in order
  };
  const std::vector<Case> cases = {
      {"--image " + FixturePath("fat12.img"), {"FAT12"}},
      {"--image " + FixturePath("fat16.img"), {"FAT16"}},
      {"--image " + FixturePath("ntfs.img"), {"NTFS"}},
      {"--image " + FixturePath("gpt.img"), {"FAT32", "NTFS"}},
      {"--image " + FixturePath("mbr_logical.img"), {"FAT16", "FAT16"}},
      {"--sector-size 4096 --image " + FixturePath("fat32_4k.img"), {"FAT32"}},
  };
  for (const auto& c : cases) {
    RunResult run = RunCliProgram("drives --json " + c.arguments);
    ASSERT_EQ(run.status, 0) << c.arguments << run.err;
    std::vector<std::string> file_systems;
    for (const auto& drive : JsonObjects(run.out)) {
      // The letter ? marks unallocated areas, which this test leaves out.
      if (drive.at("letter") != "?")
        file_systems.push_back(drive.at("fs"));
    }
    EXPECT_EQ(file_systems, c.file_systems) << c.arguments << "\n" << run.out;
  }
}

TEST(CliDrives, TableNamesEveryDrive) {
  RunResult run = RunCliProgram("drives --image " + FixturePath("mbr.img"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("C:\\"), std::string::npos);
  EXPECT_NE(run.out.find("D:\\"), std::string::npos);
  EXPECT_NE(run.out.find("Unallocated"), std::string::npos);
  EXPECT_NE(run.out.find("20.00 MB"), std::string::npos) << run.out;
}

TEST(CliDrives, UnallocatedRowsShowTheImagePathAndTheNamespaceFormStillNamesThem) {
  const std::string image = FixturePath("mbr.img");
  RunResult run = RunCliProgram("drives --image " + image);
  ASSERT_EQ(run.status, 0) << run.err;
  int areas = 0;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    // rfind from position 0 keeps only the rows that begin with Unallocated.
    if (line.rfind("Unallocated", 0) != 0)
      continue;
    ++areas;
    // The table row must end with the image path rather than a device name.
    EXPECT_EQ(line.substr(line.size() - image.size()), image) << line;
  }
  EXPECT_EQ(areas, 2) << run.out;
  // The table form never prints the device namespace name.
  EXPECT_EQ(run.out.find("PhysicalDrive"), std::string::npos) << run.out;

  RunResult named = RunCliProgram("drives --json --image " + image);
  ASSERT_EQ(named.status, 0);
  std::string raw_name;
  for (const auto& drive : JsonObjects(named.out)) {
    if (drive.at("label") == "Unallocated")
      raw_name = drive.at("raw_device_path");
  }
  ASSERT_FALSE(raw_name.empty());
  // A scan of the area named in the device namespace form is still understood.
  RunResult scan = RunCliProgram("scan --image " + image + " '\\\\.\\PhysicalDrive0'");
  EXPECT_EQ(scan.err.find("No such drive"), std::string::npos) << scan.err;
}

TEST(CliDrives, AFileWithoutLayoutIsADriveAndAnUnusableOneFailsWithTheReason) {
  testing::TempDir dir;
  // One MiB of zeros has no partition table or boot sector, so the whole file becomes one drive
  // whose fs_type is 0.
  testing::WriteFileBytes(dir.File("dump.bin"), std::string(1 << 20, '\0'));
  testing::WriteFileBytes(dir.File("empty.img"), "");
  // A directory named like an image, which cannot be read as a device.
  ASSERT_EQ(std::system(("mkdir " + Quoted(dir.File("folder.img"))).c_str()), 0);

  RunResult raw = RunCliProgram("drives --json --image " + Quoted(dir.File("dump.bin")));
  ASSERT_EQ(raw.status, 0) << raw.err;
  auto drives = JsonObjects(raw.out);
  ASSERT_EQ(drives.size(), 1u) << raw.out;
  EXPECT_EQ(Number(drives[0], "fs_type"), 0);
  EXPECT_EQ(Number(drives[0], "total_bytes"), 1 << 20);
  EXPECT_EQ(drives[0].at("selected"), "true");

  struct Case {
    std::string file;
    std::string reason;
  };
  // Each reason is the system's error text for that kind of file, printed after the path and a
  // colon.
  const Case cases[] = {{"folder.img", "Is a directory"}, {"empty.img", "No data available"}};
  for (const Case& c : cases) {
    for (const char* command : {"drives", "scan"}) {
      SCOPED_TRACE(std::string(command) + " " + c.file);
      RunResult run = RunCliProgram(std::string(command) + " --image " + Quoted(dir.File(c.file)));
      // Both commands fail with status 1, unlike the usage error tested below, which gives 2.
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find(dir.File(c.file) + ": " + c.reason), std::string::npos) << run.err;
    }
  }
}

TEST(CliDumpBoot, WritesTheVolumesFirstSectorRawAndAsHex) {
  testing::TempDir dir;
  auto regions = ManifestRegions("mbr");
  std::string image = testing::ReadFileBytes(FixturePath("mbr.img"));
  // The expected bytes are the first sector of partition p2, which is drive D: in the listing
  // above.
  std::string expected = image.substr(static_cast<size_t>(regions.at("p2").first), 512);

  RunResult raw = RunCliProgram("dump-boot D: --image " + FixturePath("mbr.img") + " --to " +
                                dir.File("boot.bin"));
  ASSERT_EQ(raw.status, 0) << raw.err;
  EXPECT_EQ(testing::ReadFileBytes(dir.File("boot.bin")), expected);

  // The same volume named instead by the image path with #p2 must give the same sector, written as
  // the hex dump text.
  RunResult hex = RunCliProgram("dump-boot " + FixturePath("mbr.img") + "#p2 --image " +
                                FixturePath("mbr.img") + " --hex --to " + dir.File("boot.txt"));
  ASSERT_EQ(hex.status, 0) << hex.err;
  EXPECT_EQ(testing::ReadFileBytes(dir.File("boot.txt")),
            HexDumpText(reinterpret_cast<const uint8_t*>(expected.data()), expected.size()));
}

TEST(CliDumpBoot, UnknownDriveIsAUsageError) {
  testing::TempDir dir;
  RunResult run = RunCliProgram("dump-boot Q: --image " + FixturePath("fat12.img") + " --to " +
                                dir.File("x.bin"));
  // An unknown drive letter is a usage error, status 2, while an unreadable image is a failure,
  // status 1.
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("Q:"), std::string::npos);
}

TEST(CliScan, MissingImageIsAFailureNotACrash) {
  RunResult run = RunCliProgram("scan --image /nonexistent/disk.img");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("/nonexistent/disk.img"), std::string::npos);
}

// No file-system engine reads ext4: the RawScan sweeps the volume instead.
TEST(CliScan, AVolumeNoFileSystemEngineReadsGetsTheRawScan) {
  testing::TempDir folder;
  const std::string image = folder.File("ext4.img");
  // The test builds its ext4 image with the truncate and mkfs.ext4 programs, which must be on the
  // path.
  ASSERT_EQ(std::system(
                ("truncate -s 8M " + Quoted(image) + " && mkfs.ext4 -q " + Quoted(image)).c_str()),
            0);
  RunResult run = RunCliProgram("scan --image " + Quoted(image));
  EXPECT_EQ(run.status, 3) << run.err;  // scanned, and nothing of FAT or NTFS found
  EXPECT_EQ(run.err.find("No scan engine can read drive"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Scan C:\\ ..."), std::string::npos) << run.err;
  // With no engine for ext4, the scan must still run and name the RawScan engine instead of
  // refusing the drive.
  EXPECT_NE(run.err.find("Using RawScan engine."), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Total scan time:"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace kestory
