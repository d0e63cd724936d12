// SweepDevice: which path a drive opens, the copy of the last block read, and byte ranges read
// through whole sectors.
#include <gtest/gtest.h>

#include <string>

#include "disk/drive_info.h"
#include "platform/device.h"
#include "sweep/sweep_device.h"
#include "sweep/sweep_test_images.h"

namespace kestory {
namespace {

constexpr char kDevice[] = "/test/sweep-device";

// Byte i is i*7 plus i's sector index, cut to 8 bits, so equal offsets in different sectors hold
// different bytes and a read from the wrong sector shows up.
std::string Numbered(size_t bytes) {
  std::string image(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i)
    image[i] = static_cast<char>(i * 7 + i / 512);
  return image;
}

TEST(SweepDevicePath, RawPathThenDevicePathThenLetter) {
  DriveInfo drive;
  drive.Letter = 'e';
  drive.DevicePath = "/dev/sdb1";
  // A real drive letter gives the \\.\e: volume path even though a DevicePath is set.
  EXPECT_EQ(SweepDevicePath(drive), "\\\\.\\e:");
  // '?' counts as no letter, so the DevicePath is taken.
  drive.Letter = '?';
  EXPECT_EQ(SweepDevicePath(drive), "/dev/sdb1");
  // Once a RawDevicePath is set, it is taken before both the letter and the DevicePath.
  drive.RawDevicePath = "\\\\.\\PhysicalDrive1";
  EXPECT_EQ(SweepDevicePath(drive), "\\\\.\\PhysicalDrive1");
}

class SweepDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 8,192 bytes make 16 sectors of 512 bytes.
    image_ = Numbered(8192);
    // Sector 12 cannot be read.
    platform::RegisterMemoryDevice(kDevice, image_, 512, {{12 * 512, 512}});
    ASSERT_TRUE(OpenSweepDevice(testing::MemoryDrive(kDevice, 8192), SweepAccess::Sequential));
  }
  void TearDown() override {
    CloseSweepDevice();
    platform::UnregisterMemoryDevice(kDevice);
  }
  std::string image_;
};

TEST_F(SweepDeviceTest, RangesAreReadThroughWholeSectors) {
  std::string bytes(32, '\0');
  // The function reads the whole sectors that cover an unaligned range and copies out only the
  // asked-for slice.
  EXPECT_EQ(ReadDeviceRange(bytes.data(), 32, 1000), 32);
  EXPECT_EQ(bytes, image_.substr(1000, 32));
  // Across a sector border.
  bytes.assign(100, '\0');
  EXPECT_EQ(ReadDeviceRange(bytes.data(), 100, 1500), 100);
  EXPECT_EQ(bytes, image_.substr(1500, 100));
  // At the end only what is there.
  EXPECT_EQ(ReadDeviceRange(bytes.data(), 100, 8150), 42);
  EXPECT_EQ(bytes.substr(0, 42), image_.substr(8150, 42));
  // A range that starts past the end gives 0 bytes, not an error.
  EXPECT_EQ(ReadDeviceRange(bytes.data(), 100, 9000), 0);
  // A range in an unreadable sector fails.
  EXPECT_EQ(ReadDeviceRange(bytes.data(), 4, 12 * 512 + 8), -1);
  // A negative offset is refused with -1.
  EXPECT_EQ(ReadDeviceRange(bytes.data(), 4, -5), -1);
}

TEST_F(SweepDeviceTest, ReadCopyServesRepeatedReadsAndGoesWithTheDevice) {
  std::string first(512, '\0');
  ASSERT_EQ(ReadDeviceBytes(first.data(), 512, 1024), 512);
  std::string part(100, '\0');
  // The same block is asked for again, so the copy of the last block read can serve it.
  ASSERT_EQ(ReadDeviceBytes(part.data(), 100, 1024), 100);
  EXPECT_EQ(part, image_.substr(1024, 100));
  // Closing the device drops that copy along with it, so the read below fails rather than
  // returning held bytes.
  CloseSweepDevice();
  EXPECT_FALSE(SweepDeviceIsOpen());
  EXPECT_EQ(SweepDeviceSource(), nullptr);
  EXPECT_EQ(ReadDeviceBytes(part.data(), 100, 1024), -1);
}

TEST(SweepDeviceOpen, AFailedOpenLeavesNoDevice) {
  // Opening a path with no registered device fails, and any later read returns -1.
  EXPECT_FALSE(OpenSweepDevice(testing::MemoryDrive("/test/not-there", 0), SweepAccess::Normal));
  EXPECT_FALSE(SweepDeviceIsOpen());
  std::string bytes(4, '\0');
  EXPECT_EQ(ReadDeviceRange(bytes.data(), 4, 0), -1);
}

}  // namespace
}  // namespace kestory
