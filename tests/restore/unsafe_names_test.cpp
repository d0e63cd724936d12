// Recovered names and folder names are outside input: whatever they hold, the output stays below
// the destination, and links planted in the destination are never followed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "restore/output_file.h"
#include "restore/output_path.h"
#include "support/recording_front_end.h"

namespace kestory {
namespace {

namespace fs = std::filesystem;

// Resolves the path with weakly_canonical, so a file that does not exist yet is still accepted,
// and the folder with canonical, so it must exist. Both resolve links. The path counts as inside
// when every component of the folder matches the path's leading components and the two are not
// equal. For example, /t/out0/_ lies inside /t/out0, but /t/escape.txt stops matching at out0 and
// is outside.
bool IsInside(const fs::path& path, const fs::path& folder) {
  fs::path real = fs::weakly_canonical(path);
  fs::path base = fs::canonical(folder);
  // Matching whole components rather than string prefixes keeps /t/out01 from counting as inside
  // /t/out0.
  auto [base_end, unused] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
  return base_end == base.end() && real != base;
}

// Slashes and backslashes inside a name become "_", so "../../escape.txt" stays one component,
// ".._.._escape.txt". Bare "." and ".." become "_" and "__", and an empty name becomes "_".
TEST(UnsafeNames, EveryCaseStaysInsideTheDestination) {
  struct Case {
    std::string catalogue_path;
    std::string name;
    std::string expected;  // relative to the destination
  };
  // Folders are split only at backslashes, so in "C:\\a/..\\" the forward slash turns into "_"
  // within the one folder "a_..". The NUL case gives its length of 12, because a plain literal
  // would end at the NUL.
  const Case cases[] = {
      {"C:\\", "../../escape.txt", ".._.._escape.txt"},
      {"C:\\", "..", "__"},
      {"C:\\", ".", "_"},
      {"C:\\", "", "_"},
      {"C:\\", "/etc/passwd", "_etc_passwd"},
      {"C:\\", std::string("nul\0byte.txt", 12), "nul_byte.txt"},
      {"C:\\", "tab\there\x7F.txt", "tab_here_.txt"},
      {"C:\\", "back\\slash.txt", "back_slash.txt"},
      {"C:\\..\\..\\", "up.txt", "__/__/up.txt"},
      {"C:\\.\\", "dot.txt", "_/dot.txt"},
      {"C:\\a/..\\", "mixed.txt", "a_../mixed.txt"},
      {"C:\\line\nbreak\\", "f.txt", "line_break/f.txt"},
  };
  testing::TempDir dir;
  int index = 0;
  for (const Case& c : cases) {
    // One destination per case, so that the cases' names do not meet.
    const std::string destination = dir.File("out" + std::to_string(index++));
    OutputFile file = CreateOutputFile(destination, c.catalogue_path, c.name, true);
    // The error code goes into the failure message, and the fd is asserted before the path is
    // compared.
    ASSERT_GE(file.fd, 0) << c.expected << ": " << file.error_code;
    close(file.fd);
    EXPECT_EQ(file.path, destination + "/" + c.expected);
    EXPECT_TRUE(IsInside(file.path, destination)) << file.path;
    // symlink_status inspects the entry itself, so a link standing where the file should be fails
    // this check.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file.path))) << file.path;
  }
  // Nothing appeared beside the destinations.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), index);
}

// report.txt points at an existing file and new.txt dangles. The test expects each to get a
// numbered name instead of being opened through the link.
TEST(UnsafeNames, PlantedFileLinkIsNotFollowed) {
  testing::TempDir dir;
  const std::string destination = dir.File("out");
  ASSERT_TRUE(CreateFolderTree(destination));
  testing::WriteFileBytes(dir.File("victim"), "untouched");
  ASSERT_EQ(symlink(dir.File("victim").c_str(), (destination + "/report.txt").c_str()), 0);
  // A dangling link must not be created through either.
  ASSERT_EQ(symlink(dir.File("created-outside").c_str(), (destination + "/new.txt").c_str()), 0);

  OutputFile linked = CreateOutputFile(destination, "C:\\", "report.txt", false);
  ASSERT_GE(linked.fd, 0);
  // Writing through the descriptor means that, had it landed on the victim, the read at the end
  // would see "data".
  ASSERT_EQ(write(linked.fd, "data", 4), 4);
  close(linked.fd);
  EXPECT_EQ(linked.path, destination + "/report(1).txt");
  EXPECT_EQ(testing::ReadFileBytes(dir.File("victim")), "untouched");

  OutputFile dangling = CreateOutputFile(destination, "C:\\", "new.txt", false);
  ASSERT_GE(dangling.fd, 0);
  close(dangling.fd);
  EXPECT_EQ(dangling.path, destination + "/new(1).txt");
  // symlink_status makes even a link named created-outside count as something that appeared.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.File("created-outside"))));
}

// The folder Users inside the destination is a link that leads out of it. The file must fail, and
// nothing, not even the Vov folder, may appear in the link's target.
TEST(UnsafeNames, PlantedFolderLinkFailsTheFileInsteadOfLeaving) {
  testing::TempDir dir;
  const std::string destination = dir.File("out");
  ASSERT_TRUE(CreateFolderTree(destination));
  ASSERT_TRUE(CreateFolderTree(dir.File("elsewhere")));
  ASSERT_EQ(symlink(dir.File("elsewhere").c_str(), (destination + "/Users").c_str()), 0);

  OutputFile file = CreateOutputFile(destination, "C:\\Users\\Vov\\", "secret.txt", true);
  EXPECT_EQ(file.fd, -1);
  EXPECT_NE(file.error_code, 0);
  EXPECT_TRUE(fs::is_empty(dir.File("elsewhere")));
}

// The destination itself is a link; the file is expected to land in the folder the link names.
TEST(UnsafeNames, DestinationGivenThroughALinkIsTheUsersChoice) {
  testing::TempDir dir;
  ASSERT_TRUE(CreateFolderTree(dir.File("real")));
  ASSERT_EQ(symlink(dir.File("real").c_str(), dir.File("chosen").c_str()), 0);
  OutputFile file = CreateOutputFile(dir.File("chosen"), "C:\\", "ok.txt", false);
  ASSERT_GE(file.fd, 0);
  close(file.fd);
  EXPECT_TRUE(fs::is_regular_file(dir.File("real/ok.txt")));
}

// The 300-byte folder name is expected to be cut to 255 bytes, the usual limit for one path
// component.
TEST(UnsafeNames, OverlongFolderNameIsCut) {
  testing::TempDir dir;
  std::string folder(300, 'f');
  OutputFile file = CreateOutputFile(dir.path(), "C:\\" + folder + "\\", "x.txt", true);
  ASSERT_GE(file.fd, 0) << file.error_code;
  close(file.fd);
  EXPECT_EQ(file.path, dir.path() + "/" + std::string(255, 'f') + "/x.txt");
}

// Any bytes at all: a component is never empty, ".", "..", never holds "/" or NUL, and fits.
TEST(UnsafeNames, RandomBytesAlwaysGiveOneFittingComponent) {
  // A fixed seed makes every round repeat identically from run to run.
  std::mt19937 random(20261213);
  for (int round = 0; round < 5000; ++round) {
    // Lengths run from 0 to 319, so many names are longer than 255 before they are fitted.
    std::string name(random() % 320, '\0');
    for (char& c : name)
      c = static_cast<char>(round % 3 == 0 ? "./\\\0a"[random() % 5] : random() % 256);
    std::string safe = SafeNameComponent(name);
    for (int64_t number : {0, 1, 12345}) {
      // Each safe name is fitted at three numbers with a limit of 255, and every result must pass
      // all the checks below.
      std::string fitted = NumberedName(SplitExtension(safe), number, 255);
      EXPECT_FALSE(fitted.empty());
      EXPECT_NE(fitted, ".");
      EXPECT_NE(fitted, "..");
      EXPECT_LE(fitted.size(), 255u);
      EXPECT_EQ(fitted.find('/'), std::string::npos);
      EXPECT_EQ(fitted.find('\0'), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace kestory
