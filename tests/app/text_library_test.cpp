// The text library source: the first library of the program's name that exports GetMessage is
// kept, others are passed over, and long texts are fetched with a second, larger buffer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/builtin_texts.h"
#include "app/text_library.h"
#include "app/texts.h"
#include "support/recording_front_end.h"

namespace kestory {
namespace {

const std::string kLibraryFolder = KESTORY_TEST_TEXT_LIBRARY_DIR;

TEST(TextLibraryTest, TheFirstLibraryExportingGetMessageIsKept) {
  TextLibrary library;
  ASSERT_TRUE(library.Open(kLibraryFolder, "apptexts"));
  EXPECT_EQ(std::filesystem::path(library.Path()).filename(), "apptexts_b_messages.so");
  EXPECT_EQ(library.Text(10121), "library 10121");
  EXPECT_EQ(library.Text(10124), std::string(3000, 'L') + "end");  // longer than 1024 bytes
  EXPECT_EQ(library.Text(10010), "");
}

TEST(TextLibraryTest, LibrariesWithoutGetMessageAreSkipped) {
  TextLibrary library;
  EXPECT_FALSE(library.Open(kLibraryFolder, "apptexts_a"));
  EXPECT_FALSE(library.IsOpen());
  EXPECT_EQ(library.Text(10121), "");

  EXPECT_FALSE(OpenTextLibrary(kLibraryFolder, "apptexts_a"));
  EXPECT_EQ(RawText(10010), BuiltinText(10010));
  EXPECT_FALSE(OpenTextLibrary(kLibraryFolder, "nothing_of_that_name"));
  EXPECT_FALSE(OpenTextLibrary("/nonexistent", "apptexts"));
}

TEST(TextLibraryTest, ALibraryOthersCanWriteIsNotLoaded) {
  testing::TempDir dir;
  std::string copy = dir.File("apptexts_copy.so");
  std::filesystem::copy_file(kLibraryFolder + "/apptexts_b_messages.so", copy);
  ASSERT_EQ(::chmod(copy.c_str(), 0666), 0);
  TextLibrary library;
  EXPECT_FALSE(library.Open(dir.path(), "apptexts"));
  ASSERT_EQ(::chmod(copy.c_str(), 0644), 0);
  EXPECT_TRUE(library.Open(dir.path(), "apptexts"));
}

}  // namespace
}  // namespace kestory
