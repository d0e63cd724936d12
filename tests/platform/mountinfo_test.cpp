/*
 * Checks that ParseMountInfo keeps only lines that have a " - " separator followed by a
 * file-system type and a source, and that it decodes backslash escapes in the mount point. Also
 * checks that DecodeMountField replaces an escape only when it is a backslash with three octal
 * digits that fit in a byte.
 */
#include "platform/mountinfo.h"

#include <gtest/gtest.h>

namespace kestory::platform {
namespace {

TEST(MountInfo, ReadsDeviceNumbersMountPointsAndTypes) {
  const char text[] =
      "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
      "88 27 8:17 / /media/user/My\\040Stick rw,nosuid shared:45 master:3 - vfat /dev/sdb1 rw\n"
      "89 27 8:18 /sub /mnt/back\\134slash\\011tab rw - fuseblk /dev/sdb2 rw\n"
      "broken line without separator\n"
      "90 27 8:19 / /mnt/x rw - \n";
  std::vector<MountEntry> entries = ParseMountInfo(text);
  // Three entries remain: the line with no separator and the line with nothing after " - " are
  // both dropped.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].device_number, "254:0");
  EXPECT_EQ(entries[0].mount_point, "/");
  EXPECT_EQ(entries[1].device_number, "8:17");
  EXPECT_EQ(entries[1].mount_point, "/media/user/My Stick");
  EXPECT_EQ(entries[1].fs_type, "vfat");
  EXPECT_EQ(entries[1].source, "/dev/sdb1");
  EXPECT_EQ(entries[2].root, "/sub");
  EXPECT_EQ(entries[2].mount_point, "/mnt/back\\slash\ttab");
  EXPECT_EQ(entries[2].fs_type, "fuseblk");
}

TEST(MountInfo, LeavesIncompleteEscapesAlone) {
  EXPECT_EQ(DecodeMountField("a\\04"), "a\\04");
  EXPECT_EQ(DecodeMountField("a\\0x1"), "a\\0x1");
  // Octal 400 is 256, which does not fit in a byte, so the escape stays as written.
  EXPECT_EQ(DecodeMountField("\\400"), "\\400");
  // Octal 012 is a newline, and decoding goes on after the three digits.
  EXPECT_EQ(DecodeMountField("\\012end"), "\nend");
}

}  // namespace
}  // namespace kestory::platform
