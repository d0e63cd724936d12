// The file output stream: buffered writes land as written, re-reading and overwriting work, the
// size can be cut and extended, and a refused write is reported as fewer bytes taken.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "restore/restore_stream.h"
#include "support/recording_front_end.h"

namespace kestory {
namespace {

// O_EXCL makes open return -1 if the file already exists, so each test writes into a new, empty
// file.
int CreateFile(const std::string& path) {
  return open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}

// Byte i is seed plus i mod 251, so neighbouring clusters differ and a misplaced cluster fails the
// final comparison; for example, seed 'L' at index 252 gives 'L'+1.
std::string Pattern(size_t size, char seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(seed + i % 251);
  return bytes;
}

TEST(RestoreFileStream, SmallAndLargeWritesLandInOrder) {
  testing::TempDir dir;
  RestoreFileStream output(CreateFile(dir.File("out")));
  std::string expected;
  // Clusters, then a write larger than the buffer, then clusters across the buffer's end.
  for (int i = 0; i < 100; ++i) {
    std::string cluster = Pattern(4096, static_cast<char>(i));
    ASSERT_EQ(output.Write(cluster.data(), 4096), 4096);
    expected += cluster;
  }
  // One and a half buffers, so this write cannot fit in the buffer; the clusters after it then
  // cross buffer boundaries again.
  std::string large = Pattern(3 * RestoreFileStream::kBufferBytes / 2, 'L');
  ASSERT_EQ(output.Write(large.data(), static_cast<int64_t>(large.size())),
            static_cast<int64_t>(large.size()));
  expected += large;
  for (int i = 0; i < 300; ++i) {
    std::string cluster = Pattern(4096, static_cast<char>(i + 7));
    ASSERT_EQ(output.Write(cluster.data(), 4096), 4096);
    expected += cluster;
  }
  // Size counts bytes still in the buffer: 400 clusters of 4096 plus the large write.
  EXPECT_EQ(output.Size(), static_cast<int64_t>(expected.size()));
  ASSERT_TRUE(output.Close());
  EXPECT_EQ(testing::ReadFileBytes(dir.File("out")), expected);
}

TEST(RestoreFileStream, StepBackReadAndOverwrite) {
  testing::TempDir dir;
  RestoreFileStream output(CreateFile(dir.File("out")));
  output.Write("AAAABBBBCCCC", 12);
  ASSERT_TRUE(output.Seek(4));
  char back[4] = {};
  // Position 4 lies within the twelve bytes still buffered, so the read must be served from the
  // buffer.
  ASSERT_EQ(output.Read(back, 4), 4);  // buffered bytes are readable
  EXPECT_EQ(std::string(back, 4), "BBBB");
  ASSERT_TRUE(output.Seek(4));
  output.Write("xxxxxxxxyy", 10);  // overwrites and extends
  // Ten bytes written from position 4 end at 14, past the old end of 12.
  EXPECT_EQ(output.Size(), 14);
  // Cutting to 6 keeps "AAAAxx" and moves the position to the new end, where the zero padding then
  // lands.
  ASSERT_TRUE(output.SetSize(6));  // cut
  EXPECT_EQ(output.Size(), 6);
  EXPECT_EQ(output.Position(), 6);
  EXPECT_EQ(output.WriteZeros(3), 3);  // pad
  ASSERT_TRUE(output.Close());
  EXPECT_EQ(testing::ReadFileBytes(dir.File("out")), std::string("AAAAxx\0\0\0", 9));
}

TEST(RestoreFileStream, RefusedWritesAreReported) {
  int fd = open("/dev/full", O_RDWR | O_CLOEXEC);
  if (fd < 0)
    GTEST_SKIP() << "no /dev/full";
  RestoreFileStream output(fd);
  std::string large(RestoreFileStream::kBufferBytes, 'x');
  // /dev/full refuses with ENOSPC; a write of a whole buffer is expected to reach it at once and
  // report 0 taken.
  EXPECT_EQ(output.Write(large.data(), static_cast<int64_t>(large.size())), 0);
  EXPECT_TRUE(output.Failed());
  EXPECT_EQ(output.ErrorCode(), ENOSPC);
  EXPECT_EQ(output.Write("a", 1), 0);  // and every later write
  EXPECT_FALSE(output.Close());
}

TEST(RestoreFileStream, RefusedBufferedWritesShowAtFlush) {
  int fd = open("/dev/full", O_RDWR | O_CLOEXEC);
  if (fd < 0)
    GTEST_SKIP() << "no /dev/full";
  RestoreFileStream output(fd);
  // Five bytes fit in the buffer, so they count as taken; the refusal only shows when Flush sends
  // them on.
  EXPECT_EQ(output.Write("small", 5), 5);  // buffered
  EXPECT_FALSE(output.Flush());
  EXPECT_FALSE(output.Close());
}

TEST(RestoreMemoryStream, WritesReadsAndCapacity) {
  RestoreMemoryStream output;
  output.SetCapacity(8);
  EXPECT_EQ(output.Write("123456", 6), 6);
  // Capacity 8 with 6 held leaves room for 2, so "789" is cut to "78".
  EXPECT_EQ(output.Write("789", 3), 2);  // the capacity takes two more
  EXPECT_EQ(output.Bytes(), "12345678");
  ASSERT_TRUE(output.Seek(2));
  char back[3] = {};
  EXPECT_EQ(output.Read(back, 3), 3);
  EXPECT_EQ(std::string(back, 3), "345");
  // Cutting to 4 drops "5678" and leaves the position at the new end.
  ASSERT_TRUE(output.SetSize(4));
  EXPECT_EQ(output.Position(), 4);
  EXPECT_EQ(output.Bytes(), "1234");
}

}  // namespace
}  // namespace kestory
