// The INFO2 index of a Windows XP recycle bin (shared test data): four wide records, 1 to 4, of
// files that the bin held as Dc1.exe to Dc4.exe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "restore/recycle_bin.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"

namespace kestory {
namespace {

TEST(RecycleIndexOfWindowsXp, RecycledNamesGiveTheirFormerPaths) {
  if (!testing::NeedTestData())
    return;
  const std::string bytes =
      testing::ReadFileBytes(std::string(KESTORY_TESTDATA_DIR) + "/ntfs/recyclebin/INFO2");
  ASSERT_EQ(bytes.size(), 20u + 4 * 800);
  TRecycler recycler;
  recycler.LoadRecycleIndex(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  EXPECT_EQ(recycler.RecordSize(), 800u);
  const std::string desktop = "C:\\Documents and Settings\\Mr. Evil\\Desktop\\";
  EXPECT_EQ(recycler.LookupRecycledFile("Dc1.exe"), desktop + "lalsetup250.exe");
  EXPECT_EQ(recycler.LookupRecycledFile("_c2.exe"), desktop + "netstumblerinstaller_0_4_0.exe");
  EXPECT_EQ(recycler.LookupRecycledFile("Dc4.exe"), desktop + "ethereal-setup-0.10.6.exe");
  EXPECT_EQ(recycler.LookupRecycledFile("Dc5.exe"), "");
}

}  // namespace
}  // namespace kestory
