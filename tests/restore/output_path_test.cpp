// Where a restored file lands: folder structure kept or not, drive roots, numbered names, the
// destination's folders, and names cut to the file system's length.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "restore/output_file.h"
#include "restore/output_path.h"
#include "support/recording_front_end.h"

namespace kestory {
namespace {

// Creates the output file and returns its path relative to the destination ("" on failure).
std::string Restore(const std::string& destination, const std::string& catalogue_path,
                    const std::string& name, bool keep) {
  OutputFile file = CreateOutputFile(destination, catalogue_path, name, keep);
  if (file.fd < 0)
    return "";
  close(file.fd);
  std::string base = ExcludeTrailingSlash(destination);
  EXPECT_EQ(file.path.compare(0, base.size() + 1, base + "/"), 0) << file.path;
  return file.path.substr(base.size() + 1);
}

TEST(ExcludeTrailingSlash, DropsOneSlashOfEitherKind) {
  EXPECT_EQ(ExcludeTrailingSlash("/out/"), "/out");
  EXPECT_EQ(ExcludeTrailingSlash("E:\\Out\\"), "E:\\Out");
  EXPECT_EQ(ExcludeTrailingSlash("/out"), "/out");
  EXPECT_EQ(ExcludeTrailingSlash("/"), "");
  EXPECT_EQ(ExcludeTrailingSlash(""), "");
}

TEST(OutputPath, FolderStructureAndRoots) {
  struct Case {
    std::string catalogue_path;
    std::string name;
    bool keep;
    std::string expected;
  };
  const Case cases[] = {
      {"C:\\Users\\Vov\\Pictures\\", "a.jpg", true, "Users/Vov/Pictures/a.jpg"},
      {"C:\\Users\\Vov\\Pictures\\", "b.jpg", false, "b.jpg"},
      {"C:\\", "root.txt", true, "root.txt"},        // a root file goes straight in
      {"", "carved.jpg", true, "carved.jpg"},        // carved files have no path
      {"?:\\Docs\\", "x.doc", true, "Docs/x.doc"},   // a volume without letter
      {"C:\\A\\\\B\\", "y.txt", true, "A/B/y.txt"},  // an empty component is dropped
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    EXPECT_EQ(Restore(dir.path(), c.catalogue_path, c.name, c.keep), c.expected)
        << c.catalogue_path << c.name;
  }
  // A destination given with its trailing slash gives the same single separator.
  EXPECT_EQ(Restore(dir.path() + "/", "C:\\", "slash.txt", true), "slash.txt");
}

TEST(OutputPath, DestinationRootTakesOneSeparator) {
  // "/" as destination: the file goes to "/name". Checked on the path only: nothing is created
  // in the real root when the name is a folder there ("/tmp" exists as a folder).
  OutputFile file = CreateOutputFile("/", "C:\\", "tmp", false);
  EXPECT_EQ(file.fd, -1);
  EXPECT_EQ(file.path, "/tmp");
  EXPECT_EQ(file.error_code, EISDIR);
}

TEST(OutputPath, TakenNamesAreNumbered) {
  struct Case {
    std::string name;
    std::vector<std::string> expected;  // three restores of the same name
  };
  const Case cases[] = {
      {"photo.jpg", {"photo.jpg", "photo(1).jpg", "photo(2).jpg"}},
      {"README", {"README", "README(1)", "README(2)"}},
      {".profile", {".profile", "(1).profile", "(2).profile"}},
      {"archive.tar.gz", {"archive.tar.gz", "archive.tar(1).gz", "archive.tar(2).gz"}},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    for (const std::string& expected : c.expected)
      EXPECT_EQ(Restore(dir.path(), "C:\\", c.name, false), expected);
  }
}

TEST(OutputPath, FreedNumberIsTakenAgain) {
  testing::TempDir dir;
  for (int i = 0; i < 3; ++i)
    Restore(dir.path(), "C:\\", "a.txt", false);
  ASSERT_EQ(unlink(dir.File("a(1).txt").c_str()), 0);
  EXPECT_EQ(Restore(dir.path(), "C:\\", "a.txt", false), "a(1).txt");
  EXPECT_EQ(Restore(dir.path(), "C:\\", "a.txt", false), "a(3).txt");
}

TEST(OutputPath, ExistingFileIsNeverOpened) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir.File("keep.txt"), "original");
  EXPECT_EQ(Restore(dir.path(), "C:\\", "keep.txt", false), "keep(1).txt");
  EXPECT_EQ(testing::ReadFileBytes(dir.File("keep.txt")), "original");
}

TEST(OutputPath, FolderOfTheNameIsNotAvoided) {
  testing::TempDir dir;
  ASSERT_EQ(mkdir(dir.File("name.txt").c_str(), 0755), 0);
  OutputFile file = CreateOutputFile(dir.path(), "C:\\", "name.txt", false);
  EXPECT_EQ(file.fd, -1);
  EXPECT_EQ(file.error_code, EISDIR);
  EXPECT_EQ(file.path, dir.File("name.txt"));
}

TEST(OutputPath, MissingDestinationIsCreated) {
  testing::TempDir dir;
  std::string destination = dir.File("new/deeper");
  EXPECT_EQ(Restore(destination, "C:\\Docs\\", "d.txt", true), "Docs/d.txt");
  EXPECT_TRUE(std::filesystem::is_regular_file(destination + "/Docs/d.txt"));
}

TEST(CreateFolderTree, CreatesEveryMissingParent) {
  testing::TempDir dir;
  EXPECT_FALSE(CreateFolderTree(""));
  EXPECT_TRUE(CreateFolderTree("/"));
  EXPECT_TRUE(CreateFolderTree(dir.File("a/b/c/")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("a/b/c")));
  EXPECT_TRUE(CreateFolderTree(dir.File("a/b")));  // exists already
  testing::WriteFileBytes(dir.File("file"), "x");
  EXPECT_FALSE(CreateFolderTree(dir.File("file/sub")));
  EXPECT_FALSE(CreateFolderTree(dir.File("file")));
}

TEST(NumberedName, LongNamesAreCutKeepingExtensionAndNumber) {
  const std::string long_base(300, 'a');
  std::string cut = NumberedName({long_base, ".jpg"}, 0, 255);
  EXPECT_EQ(cut.size(), 255u);
  EXPECT_EQ(cut.substr(251), ".jpg");
  std::string numbered = NumberedName({long_base, ".jpg"}, 12, 255);
  EXPECT_EQ(numbered.size(), 255u);
  EXPECT_EQ(numbered.substr(247), "(12).jpg");

  // "é" is two bytes: the cut never splits it.
  std::string accented;
  for (int i = 0; i < 200; ++i)
    accented += "\xC3\xA9";
  std::string fitted = NumberedName({accented, ".txt"}, 0, 255);
  EXPECT_LE(fitted.size(), 255u);
  EXPECT_EQ(fitted.size() % 2, 0u);  // whole characters plus the 4-byte extension
  EXPECT_EQ(fitted.substr(fitted.size() - 4), ".txt");

  // An extension too long to keep is cut with the rest; the number still closes the name.
  std::string long_extension = "." + std::string(250, 'x');
  std::string whole = NumberedName({"base", long_extension}, 3, 255);
  EXPECT_EQ(whole.size(), 255u);
  EXPECT_EQ(whole.substr(0, 5), "base.");
  EXPECT_EQ(whole.substr(252), "(3)");

  EXPECT_EQ(NumberedName({"short", ".txt"}, 0, 255), "short.txt");
}

TEST(OutputPath, OverlongNameIsRestoredUnderACutName) {
  testing::TempDir dir;
  std::string name = std::string(400, 'n') + ".jpg";
  std::string first = Restore(dir.path(), "C:\\", name, false);
  std::string second = Restore(dir.path(), "C:\\", name, false);
  EXPECT_EQ(first.size(), 255u);
  EXPECT_EQ(first.substr(251), ".jpg");
  EXPECT_EQ(second.size(), 255u);
  EXPECT_EQ(second.substr(248), "(1).jpg");
}

}  // namespace
}  // namespace kestory
