// The default tuning on the volumes users have: kestory-cli scan in the deep and the raw mode, with
// existing files, lists on every fixture image (the build's fixture folder) and every shared
// test-data volume exactly what a sweep of every sector (--tune 0) lists; and --folder keeps a
// sweep to that folder, whose files are restored under their own paths. Run in-process as a new
// user would run it (a fresh settings folder, documented options only). Images that are not there
// are skipped with the reason.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/builtin_engines.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "cli/commands.h"
#include "disk/drives.h"
#include "platform/volumes.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"

namespace kestory {
namespace {

// One listed file, as the CSV listing gives it: every column but the list position and, for swept
// FAT entries (numbered in the order the sweep met them), the record number.
using Listing = std::vector<std::string>;

std::vector<std::string> SplitCsvLine(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

constexpr char kSweptFatKind[] = "4";

// Where the column called `name` is in the listing's header.
size_t Column(const std::vector<std::string>& header, const std::string& name) {
  const auto found = std::find(header.begin(), header.end(), name);
  EXPECT_NE(found, header.end()) << "no column " << name;
  return static_cast<size_t>(found - header.begin());
}

// The rows as "path|name|" followed by every other column but the position, sorted.
Listing ComparableRows(const std::string& csv) {
  Listing rows;
  std::istringstream lines(csv);
  std::string line;
  if (!std::getline(lines, line))
    return rows;
  const std::vector<std::string> header = SplitCsvLine(line);
  const size_t kind = Column(header, "kind");
  const size_t record = Column(header, "record_no");
  const size_t path = Column(header, "path");
  const size_t name = Column(header, "name");
  while (std::getline(lines, line)) {
    std::vector<std::string> fields = SplitCsvLine(line);
    if (fields.size() != header.size())
      continue;
    if (fields[kind] == kSweptFatKind)
      fields[record].clear();
    std::string row = fields[path] + "|" + fields[name] + "|";
    for (size_t i = 1; i < fields.size(); ++i) {
      if (i != path && i != name)
        row += fields[i] + "|";
    }
    rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

class SweepTuningUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
      setenv(variable, home_.path().c_str(), 1);
    RegisterBuiltInEngines();
  }
  void TearDown() override {
    for (EngineRole role :
         {EngineRole::Ntfs, EngineRole::Fat, EngineRole::Sweep, EngineRole::Smart})
      RegisterEngine(role, nullptr);
    platform::DetachAllImages();
    Drives.clear();
    ResetCatalogue();
    FolderFilter.reset();
  }

  // kestory-cli with these arguments; its standard output. A scan that lists nothing ends with
  // the "nothing found" status and a listing of its header alone.
  std::string Cli(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int code = cli::RunCli(args, out, err);
    platform::DetachAllImages();
    if (code == cli::kExitNothingFound)
      EXPECT_TRUE(ComparableRows(out.str()).empty()) << "nothing found, yet rows listed";
    else
      EXPECT_EQ(code, cli::kExitSuccess) << err.str();
    return out.str();
  }

  Listing Scan(const std::string& image, const std::string& mode, bool every_sector) {
    std::vector<std::string> args{"scan", "--image", image, "--mode", mode, "--existing", "--csv"};
    if (every_sector) {
      args.push_back("--tune");
      args.push_back("0");
    }
    return ComparableRows(Cli(args));
  }

  // The default tuning lists what a sweep of every sector lists, in both sweep modes; the sweep
  // of every sector lists at least deep_floor and raw_floor entries (what it lists today: a
  // comparison of two empty listings shows nothing).
  void ExpectDefaultListsEverything(const std::string& image, size_t deep_floor = 1,
                                    size_t raw_floor = 1) {
    for (const char* mode : {"deep", "raw"}) {
      SCOPED_TRACE(mode);
      const Listing every_sector = Scan(image, mode, true);
      EXPECT_GE(every_sector.size(), std::string(mode) == "deep" ? deep_floor : raw_floor);
      const Listing tuned = Scan(image, mode, false);
      EXPECT_EQ(tuned.size(), every_sector.size());
      EXPECT_EQ(tuned, every_sector);
    }
  }

  testing::TempDir home_;
};

// The images the fixture builders make (tests/fixtures/make_*.sh), with how many entries a sweep
// of every sector lists at least on each in the deep and the raw mode, existing files included
// (0: none yet; the listings are compared all the same).
struct FixtureImage {
  const char* name;
  size_t deep;
  size_t raw;
};
const FixtureImage kFixtureImages[] = {
    {"fat12", 21, 21},
    {"fat16", 21, 21},
    {"fat32", 23, 23},
    {"fat32_4k", 21, 21},
    {"fat_frag", 19, 19},
    {"ntfs", 29, 29},
    {"ntfs_extents", 5, 5},
    {"ntfs_default", 7, 7},
    {"ntfs_4k", 1, 1},
    {"mbr", 6, 6},
    {"gpt", 6, 6},
    {"mbr_logical", 6, 6},
    {"ntfs_reformatted", 27, 27},
    {"ntfs_reformatted_4k", 1, 1},
    {"fat32_reformatted", 11, 11},
    {"fat32_as_ntfs", 0, 14},
    {"ntfs_as_fat32", 0, 461},
    {"fat32_zeroed", 14, 14},
    {"shifted_partition", 27, 27},
    {"deleted_partition", 3, 3},
    {"smart_fat32", 29, 29},  // 47 when the shared samples are there
    {"smart_ntfs", 1, 1},
    {"preview_fat32", 13, 13},
    {"preview_ntfs", 1, 1},
};

// The shared test data's volumes (ntfs/ntfs-samples/ntfs.tgz, a 64 GiB volume of zeros around
// 110 MiB of data, is left out: a sweep of every sector of it is not a unit test's work).
// Test-data volumes and how many entries a sweep of every sector lists on each today in either
// mode, existing files included (0: none yet; the listings are compared all the same).
struct TestDataVolume {
  const char* stored;
  size_t lists;
};
const TestDataVolume kTestDataImages[] = {
    {"fat/dfir_ntfs/fat12.raw.gz", 0},
    {"fat/dfir_ntfs/fat16.raw.gz", 0},
    {"fat/dfir_ntfs/fat16_moved.raw.gz", 0},
    {"fat/dfir_ntfs/fat32_full_test.tgz", 3},
    {"fat/dfir_ntfs/fat32_loop.raw.gz", 2},
    {"fat/dfir_ntfs/fat32_small.raw.gz", 2},
    {"fat/dfir_ntfs/fat64.raw.gz", 0},
    {"fat/dfir_ntfs/fat_deleted_dir.raw.gz", 0},
    {"fat/dfir_ntfs/fat_deleted_dir_2.raw.gz", 0},
    {"fat/dfir_ntfs/fat_dir.raw.gz", 0},
    {"fat/dfir_ntfs/fat_lfn_test.raw.gz", 1},
    {"fat/dfir_ntfs/fat_noloop.raw.gz", 0},
    {"fat/dfir_ntfs/fat_unusual_cluster.raw.gz", 0},
    {"fat/dfir_ntfs/fat_unusual_label.raw.gz", 0},
    {"fat/fatcat/deleted.img.gz", 1},
    {"fat/fatcat/directory-loop.img.gz", 0},
    {"fat/fatcat/hello-world.img.gz", 2},
    {"fat/fatcat/infinite-file.img.gz", 2},
    {"fat/fatcat/repair.img.gz", 5},
    {"fat/fatcat/two-file-same-cluster.img.gz", 2},
    {"ntfs/dfir_ntfs/ntfs3.raw.gz", 0},
    {"ntfs/dfir_ntfs/ntfs3_attrlist.raw.gz", 0},
    {"ntfs/dfir_ntfs/ntfs_index.raw.gz", 5},
    {"ntfs/go-ntfs/charlie.dd.bz2", 3},
    {"ntfs/ntfs-rs/testfs1", 3},
    {"ntfs/ntfs-samples/ntfs-2m.raw.gz", 3},
    {"ntfs/ntfs-samples/ntfs-lastaccess.raw.gz", 5},
    {"ntfs/ntfs-samples/ntfs-ptrn.raw.gz", 7},
    {"ntfs/ntfs-samples/ntfs-ramslack.raw.gz", 5},
    {"ntfs/ntfs-samples/ntfs-si-vs-fn.raw.gz", 3},
};

bool Exists(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

class FixtureTuning : public SweepTuningUserTest,
                      public ::testing::WithParamInterface<FixtureImage> {};

TEST_P(FixtureTuning, DefaultTuneListsWhatEverySectorLists) {
  const std::string image = testing::FixturePath(std::string(GetParam().name) + ".img");
  if (!Exists(image))
    GTEST_SKIP() << image << " is not built (cmake -DKESTORY_FIXTURES=ON, target fixtures)";
  ExpectDefaultListsEverything(image, GetParam().deep, GetParam().raw);
}

INSTANTIATE_TEST_SUITE_P(Images, FixtureTuning, ::testing::ValuesIn(kFixtureImages),
                         [](const ::testing::TestParamInfo<FixtureImage>& info) {
                           return std::string(info.param.name);
                         });

class TestDataTuning : public SweepTuningUserTest,
                       public ::testing::WithParamInterface<TestDataVolume> {};

TEST_P(TestDataTuning, DefaultTuneListsWhatEverySectorLists) {
  const std::string stored = std::string(KESTORY_TESTDATA_DIR) + "/" + GetParam().stored;
  if (!Exists(stored))
    GTEST_SKIP() << stored << " is not there (the shared test data is optional)";
  const std::string image = testing::TestDataImage(GetParam().stored);
  ASSERT_FALSE(image.empty()) << "cannot decompress " << stored;
  ExpectDefaultListsEverything(image, GetParam().lists, GetParam().lists);
}

INSTANTIATE_TEST_SUITE_P(Volumes, TestDataTuning, ::testing::ValuesIn(kTestDataImages),
                         [](const ::testing::TestParamInfo<TestDataVolume>& info) {
                           std::string name = info.param.stored;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c)))
                               c = '_';
                           }
                           return name;
                         });

// The Windows-made volume whose small MFT lies a third into it: the default tuning used to jump
// over all of it. Its three files, one a deleted one's folder, are listed.
TEST_F(SweepTuningUserTest, WindowsVolumeWithItsMftPastTheFirstJump) {
  const char* stored = "ntfs/go-ntfs/charlie.dd.bz2";
  if (!Exists(std::string(KESTORY_TESTDATA_DIR) + "/" + stored))
    GTEST_SKIP() << stored << " is not there (the shared test data is optional)";
  const std::string image = testing::TestDataImage(stored);
  ASSERT_FALSE(image.empty());
  const Listing listed = Scan(image, "deep", false);
  ASSERT_EQ(listed.size(), 3u);
  for (const char* name : {"|Nine.txt|", "|WPSettings.dat|", "|$Deleted|"}) {
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const std::string& row) {
      return row.find(name) != row.npos;
    })) << name;
  }
}

// A 256 MiB camera card quick-formatted by mkfs.fat: the camera made each folder after the previous
// one's photos, so the folders' directories lie 36 MiB apart with nothing but photo data between
// them. The directory that lists the folders names where each one is; the default tuning used to
// jump over all but the first (12 of the 48 photos).
TEST_F(SweepTuningUserTest, QuickFormattedCardWithFoldersMadeBetweenPhotos) {
  if (!testing::HaveTools("mkfs.fat mmd mcopy truncate fallocate"))
    GTEST_SKIP() << "needs dosfstools, mtools and util-linux";
  testing::TempDir work;
  const std::string image = work.File("card.img");
  // The photos hold a line of text and zeros; holes are dug into the image so it stays small.
  const std::string script =
      "set -e; export MTOOLS_SKIP_CHECK=1; img=" + testing::Quoted(image) +
      "; tmp=" + testing::Quoted(work.path()) +
      "; truncate -s 256M $img; mkfs.fat -F 32 $img >/dev/null; mmd -i $img ::DCIM; n=0; "
      "for d in 100CANON 101CANON 102CANON 103CANON; do mmd -i $img ::DCIM/$d; "
      "for i in 1 2 3 4 5 6 7 8 9 10 11 12; do n=$((n+1)); f=$tmp/IMG_$(printf %04d $n).JPG; "
      "printf 'photo %d\\n' $n >$f; truncate -s $((3145728 + n * 512)) $f; "
      "mcopy -i $img $f ::DCIM/$d/; rm $f; done; done; "
      "fallocate --dig-holes $img; mkfs.fat -F 32 $img >/dev/null; echo made";
  ASSERT_EQ(testing::CommandOutput("bash -c " + testing::Quoted(script) + " 2>&1"), "made\n");
  ExpectDefaultListsEverything(image);
  const Listing listed = Scan(image, "deep", false);
  std::vector<std::string> names;
  for (const std::string& row : listed)
    names.push_back(row.substr(row.find("|IMG_") + 1, 12));
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  ASSERT_EQ(names.size(), 48u);
  EXPECT_EQ(names.front(), "IMG_0001.JPG");
  EXPECT_EQ(names.back(), "IMG_0048.JPG");
}

// --folder on a sweep: only the files below the folder are listed, each under its own path, as
// many as a sweep without the folder lists there; and they are restored below the destination
// under those paths.
TEST_F(SweepTuningUserTest, FolderKeepsTheSweepToItAndRestoresUnderTheOwnPaths) {
  struct Case {
    const char* image;
    const char* mode;
    const char* folder;  // below the volume's root
  };
  for (const Case& c :
       {Case{"ntfs_reformatted", "deep", "Documents"}, Case{"fat32_zeroed", "raw", "DOCS"}}) {
    SCOPED_TRACE(c.image);
    const std::string image = testing::FixturePath(std::string(c.image) + ".img");
    if (!Exists(image)) {
      std::cout << "skipped " << c.image << ": not built\n";
      continue;
    }
    const Listing all = Scan(image, c.mode, false);
    std::string root;  // "C:\\", or "?:\\" for a volume without a letter
    Listing expected;
    // Rows are "path|name|...".
    auto field = [](const std::string& row, size_t index) {
      size_t from = 0;
      for (size_t i = 0; i < index; ++i)
        from = row.find('|', from) + 1;
      return row.substr(from, row.find('|', from) - from);
    };
    for (const std::string& row : all) {
      const std::string path = field(row, 0);
      root = path.substr(0, path.find('\\') + 1);
      const std::string prefix = root + c.folder + "\\";
      if (path.size() >= prefix.size() &&
          std::equal(prefix.begin(), prefix.end(), path.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
          }))
        expected.push_back(row);
    }
    ASSERT_FALSE(expected.empty()) << "no file below " << c.folder;
    ASSERT_LT(expected.size(), all.size());
    const std::string folder = root + c.folder;
    const Listing kept = ComparableRows(Cli(
        {"scan", "--image", image, "--mode", c.mode, "--existing", "--csv", "--folder", folder}));
    EXPECT_EQ(kept, expected);

    testing::TempDir destination;
    Cli({"recover", "--image", image, "--mode", c.mode, "--existing", "--folder", folder, "--all",
         "--to", destination.path()});
    for (const std::string& row : expected) {
      // "C:\Documents\Reports\" + name -> DESTINATION/Documents/Reports/name.
      std::string relative = field(row, 0).substr(root.size());
      std::replace(relative.begin(), relative.end(), '\\', '/');
      const std::string name = field(row, 1);
      EXPECT_TRUE(Exists(destination.path() + "/" + relative + name)) << relative << name;
      EXPECT_FALSE(Exists(destination.path() + "/" + name)) << name << " restored at the root";
    }
  }
}

}  // namespace
}  // namespace kestory
