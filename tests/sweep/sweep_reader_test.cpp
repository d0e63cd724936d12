// The sweep's read-ahead: any order of requests (in order, jumps forward and back, requests across
// the blocks it read) gets exactly the device's bytes, and unreadable sectors come back as zeros
// with their ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "platform/device.h"
#include "sweep/sweep_reader.h"

namespace kestory {
namespace {

std::string Patterned(int64_t bytes) {
  std::string image(static_cast<size_t>(bytes), '\0');
  for (int64_t i = 0; i < bytes; ++i)
    image[static_cast<size_t>(i)] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
  return image;
}

TEST(SweepReader, AnyOrderOfRequestsGetsTheDevicesBytes) {
  const uint32_t sector_bytes = 512;
  const int64_t sectors = 40'000;  // 20 MB: several full blocks
  // The swept range begins 3 sectors into the image, so the reader's sector 0 is image byte 1,536.
  const int64_t base = 3 * 512;
  const std::string image = Patterned(base + sectors * sector_bytes);
  auto source = platform::MakeMemorySource(image, sector_bytes);
  SweepReader reader(*source, base, sector_bytes, sectors, [] { return false; });

  // A fixed seed makes each run take the same steps, so a failing step can be reproduced.
  std::mt19937 random(7);
  int64_t position = 0;
  for (int step = 0; step < 3000; ++step) {
    // One draw in ten jumps anywhere, forward or back; one moves up to 299 sectors ahead, leaving
    // a gap; the rest go on from the end of the last request.
    const int choice = static_cast<int>(random() % 10);
    if (choice == 0)
      position = static_cast<int64_t>(random() % static_cast<uint32_t>(sectors));  // anywhere
    else if (choice == 1)
      position += static_cast<int64_t>(random() % 300);  // a little ahead, unaligned
    // Draw 2 asks for 1 to 4,000 sectors, which can reach across the blocks the reader holds; the
    // others ask for 128; every count is cut at the last sector.
    const int64_t count =
        std::min<int64_t>(choice == 2 ? 1 + random() % 4000 : 128, sectors - position);
    // At or past the end, the walk starts over at sector 0.
    if (count <= 0) {
      position = 0;
      continue;
    }
    SweptChunk chunk = reader.Fetch(position, count);
    ASSERT_FALSE(chunk.stopped);
    ASSERT_FALSE(chunk.device_lost);
    ASSERT_TRUE(chunk.unreadable.empty());
    ASSERT_EQ(chunk.bytes.size(), static_cast<size_t>(count) * sector_bytes);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(chunk.bytes.data()), chunk.bytes.size()),
              image.substr(static_cast<size_t>(base + position * sector_bytes), chunk.bytes.size()))
        << "step " << step << " at " << position << " count " << count;
    position += count;
  }
}

TEST(SweepReader, UnreadableSectorsComeBackAsZerosWithTheirRanges) {
  const uint32_t sector_bytes = 4096;
  const int64_t sectors = 3000;
  const std::string image = Patterned(sectors * sector_bytes);
  platform::RegisterMemoryDevice("/test/sweep-reader", image, sector_bytes,
                                 {{100 * 4096 + 7, 1}, {2990 * 4096, 5 * 4096}});
  auto source = platform::OpenDevice("/test/sweep-reader");
  ASSERT_TRUE(source);
  SweepReader reader(*source, 0, sector_bytes, sectors, [] { return false; });
  std::vector<UnreadableSectors> ranges;
  std::string swept;
  // The sectors are swept in order in chunks of 128; the last chunk has 3,000 - 2,944 = 56
  // sectors.
  for (int64_t s = 0; s < sectors; s += 128) {
    SweptChunk chunk = reader.Fetch(s, std::min<int64_t>(128, sectors - s));
    ranges.insert(ranges.end(), chunk.unreadable.begin(), chunk.unreadable.end());
    swept.append(reinterpret_cast<const char*>(chunk.bytes.data()), chunk.bytes.size());
  }
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].first, 100);
  EXPECT_EQ(ranges[0].last, 100);
  EXPECT_EQ(ranges[1].first, 2990);
  EXPECT_EQ(ranges[1].last, 2994);
  std::string expected = image;
  // Each unreadable sector is expected to read back as 4,096 zeros.
  expected.replace(100 * 4096, 4096, 4096, '\0');
  expected.replace(2990 * 4096, 5 * 4096, 5 * 4096, '\0');
  EXPECT_TRUE(swept == expected);
  platform::UnregisterMemoryDevice("/test/sweep-reader");
}

// A memory source whose reads wait until it is opened.
class GatedSource : public platform::ByteSource {
 public:
  explicit GatedSource(std::string bytes) : bytes_(std::move(bytes)) {}
  // Each read first marks that reading has begun, wakes waiters, then blocks until Open is called.
  int64_t ReadAt(void* destination, size_t count, uint64_t offset) override {
    std::unique_lock lock(mutex_);
    reading_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
    // The copy is clamped to the bytes left, so a read past the end copies nothing.
    const size_t got = offset >= bytes_.size() ? 0 : std::min(count, bytes_.size() - offset);
    std::memcpy(destination, bytes_.data() + offset, got);
    return static_cast<int64_t>(got);
  }
  uint32_t SectorSize() const override { return 512; }
  uint64_t Size() const override { return bytes_.size(); }
  // Waits until a read has started (and waits at the gate).
  bool WaitForRead() {
    std::unique_lock lock(mutex_);
    // This gives up after 60 seconds and returns false if no read began by then.
    return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return reading_; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    // This releases every read waiting at the gate, including later ones.
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::string bytes_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reading_ = false;
  bool open_ = false;
};

// A request whose sectors are still being read ends with the stop, empty; once they are read, the
// same request gets them although the stop still stands.
TEST(SweepReader, AStopEndsAWaitingRequest) {
  const std::string image = Patterned(64 * 512);
  GatedSource source(image);
  std::atomic<bool> stop = false;
  // The reader's stop callback reads the atomic flag that the stopper thread sets.
  SweepReader reader(source, 0, 512, 64, [&stop] { return stop.load(); });

  std::thread stopper([&] {
    // The stopper sets the flag only once the reader's read is blocked at the gate, so the stop
    // reaches a request that is still waiting.
    if (!source.WaitForRead())
      ADD_FAILURE() << "no read started";
    stop = true;
  });
  const SweptChunk waiting = reader.Fetch(0, 64);  // returns only when stopped
  stopper.join();
  EXPECT_TRUE(waiting.stopped);
  EXPECT_TRUE(waiting.bytes.empty());

  // Opening the gate lets the blocked read finish although the stop still stands.
  source.Open();
  std::string held(64 * 512, '\0');
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The loop polls for up to 60 seconds until the reader holds all 64 sectors.
  while (!reader.CopyHeld(0, held.data(), 64 * 512) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(held == image) << "the read never finished";
  // Once the sectors are held, a request for them returns the bytes instead of reporting the stop.
  const SweptChunk read = reader.Fetch(0, 64);
  EXPECT_FALSE(read.stopped);
  EXPECT_TRUE(std::string(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size()) ==
              image);
}

}  // namespace
}  // namespace kestory
