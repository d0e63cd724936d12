// RAR, ARJ and 7z archives (and the sample ZIP archives) through the detector registry: each is
// measured to the end its format states, or not reported.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/settings.h"
#include "smart/detectors/detectors.h"
#include "smart/smart_filters.h"
#include "smart/smart_stream.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"

namespace kestory {
namespace {

// The type ids the tests expect back from detection; SampleType maps file extensions onto the same
// numbers.
constexpr int32_t kZip = 15;
constexpr int32_t kArj = 16;
constexpr int32_t kRar = 17;
constexpr int32_t k7z = 18;
// In binary this mask has bits 15 to 18 set, the same numbers as the four type ids above; SetUp
// hands it to EnableSmartFilters.
constexpr int64_t kArchivesMask = 0x78000;

// Writes the low 16 bits, least significant byte first, so 0x1234 becomes the bytes 34 12; Le32
// and Le64 are built from two of the next smaller size in the same order.
std::string Le16(uint32_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

std::string Le32(uint32_t value) {
  return Le16(value & 0xFFFF) + Le16(value >> 16);
}

std::string Le64(uint64_t value) {
  return Le32(static_cast<uint32_t>(value)) + Le32(static_cast<uint32_t>(value >> 32));
}

// Bitwise CRC-32 over the reflected polynomial 0xEDB88320, starting from all ones and inverted at
// the end; the RAR block headers keep its low 16 bits, while the ARJ headers and the 7z start
// header keep all 32.
uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (char c : bytes) {
    crc ^= static_cast<uint8_t>(c);
    // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in only when a 1 bit is shifted out.
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

class ArchiveDetectors : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterSmartDetectors();
    EnableSmartFilters(kArchivesMask);
  }
  // Settings.sdtex is global and one test turns it on; clearing it here keeps it from reaching the
  // next test.
  void TearDown() override { Settings.sdtex = false; }
};

// A default Hit (TypeId 0, Start -1) means nothing was detected; a TypeId with Start -1 and Size 0
// means the candidate was detected but the measure rejected it or it exceeded the type's size
// limit.
struct Hit {
  int32_t TypeId = 0;
  int64_t Start = -1;
  int64_t Size = 0;
  bool Complete = true;
};

// Detects and measures the candidate at the stream's position.
Hit HitAt(SmartStream& stream, const std::string& device, int64_t m) {
  // The sector starts zeroed, so near the device end the bytes past the last real one read as 0; m
  // must stay below device.size().
  uint8_t sector[512] = {};
  std::memcpy(sector, device.data() + m, std::min<size_t>(512, device.size() - m));
  stream.Seek(m);
  SmartDetection detection;
  if (!DetectSmartType(stream, sector, 512, detection))
    return {};
  // Seek back because detection may have moved the stream; the measure starts at the candidate and
  // must leave the stream there, as the next check asserts.
  stream.Seek(m);
  const SmartMeasure measure = MeasureSmartFile(stream, detection.TypeId, nullptr);
  EXPECT_EQ(stream.Position(), m) << "the measure moved the stream";
  if (measure.Acceptance != kSmartAccepted || measure.Size > SmartMaxSize(detection.TypeId))
    return {detection.TypeId, -1, 0};
  // The start moves back by StartAdjust, for a file whose real start lies before the matched
  // bytes.
  return {detection.TypeId, m - measure.StartAdjust, measure.Size, measure.Complete};
}

Hit HitAtStart(const std::string& device) {
  SmartMemoryStream stream(device);
  return HitAt(stream, device, 0);
}

// The device's candidates sector by sector, as the sweep sees them: the first file measured.
Hit FirstHit(const std::string& device) {
  SmartMemoryStream stream(device);
  // Steps of 512 bytes as the sweep takes them, so an archive at 1024 is reached on the third
  // step; if no offset measures, the default Hit with TypeId 0 comes back.
  for (int64_t m = 0; m < stream.Size(); m += 512) {
    const Hit hit = HitAt(stream, device, m);
    if (hit.Start >= 0)
      return hit;
  }
  return {};
}

// --- RAR ---------------------------------------------------------------------------------------

const std::string kRarMarker("Rar!\x1A\x07\x00", 7);

// A RAR 4 block; data is the part that follows the header (counted by a long block's 32-bit
// field). The header CRC is right unless crc is given.
std::string RarBlock(uint8_t type, uint16_t flags, const std::string& fields,
                     const std::string& data = "", int32_t crc = -1) {
  // Flag 0x8000 marks a long block: a 32-bit count of the data behind the header follows the size
  // field and is counted in the header size.
  const bool long_block = (flags & 0x8000) != 0;
  // The size counts the 2-byte CRC, the type byte, 2 bytes of flags and 2 of size (7 in all), the
  // long block's 4 bytes and the fields; the end block without fields is 7 bytes, the main header
  // with its 6 zero bytes 13.
  const uint32_t size = 7 + (long_block ? 4 : 0) + static_cast<uint32_t>(fields.size());
  std::string header = std::string(1, static_cast<char>(type)) + Le16(flags) + Le16(size);
  if (long_block)
    header += Le32(static_cast<uint32_t>(data.size()));
  header += fields;
  // The CRC covers the header after the CRC field and not the data; passing crc replaces it so a
  // header fails its check.
  const uint32_t check = crc >= 0 ? static_cast<uint32_t>(crc) : Crc32(header) & 0xFFFF;
  return Le16(check) + header + data;
}

std::string RarMainHeader() {
  return RarBlock(0x73, 0, std::string(6, '\0'));
}

std::string RarFile(uint8_t unpack_version, const std::string& data) {
  const std::string name = "file.txt";
  // The long block's count already gives the data size and these fields start with the data size
  // again; only unpack_version varies between tests, 29 for a new archive and 20 for an old one.
  const std::string fields = Le32(static_cast<uint32_t>(data.size())) + std::string(1, '\2') +
                             Le32(0) + Le32(0) + std::string(1, static_cast<char>(unpack_version)) +
                             "0" + Le16(static_cast<uint32_t>(name.size())) + Le32(0x20) + name;
  return RarBlock(0x74, 0x8000, fields, data);
}

std::string RarEnd() {
  return RarBlock(0x7B, 0x4000, "");
}

TEST_F(ArchiveDetectors, RarBlockWalkEndsBehindTheEndBlock) {
  const std::string body = kRarMarker + RarMainHeader() + RarFile(29, std::string(300, 'd'));
  const std::string old_body = kRarMarker + RarMainHeader() + RarFile(20, std::string(300, 'd'));
  const std::string zeros(1024, '\0');
  // A volume's end block: flags for "more volumes", data CRC and volume number, 20 bytes.
  const std::string volume_end =
      RarBlock(0x7B, 0x400F, Le32(0x12345678) + Le16(1) + "\0\0\0\0\0\0\0");
  struct Case {
    const char* what;
    std::string device;
    int64_t size;  // 0: not measured
  };
  // Every case expects RAR to be detected, and a size of 0 means detected but not measured. The
  // header in "block of size 0" claims 0 bytes, below the 7 any header takes. The 70000 bytes of
  // file data run past 0x10000, the first read piece named in the ARJ test.
  const std::vector<Case> cases = {
      {"plain end block", body + RarEnd() + zeros, static_cast<int64_t>((body + RarEnd()).size())},
      {"volume end block", body + volume_end + zeros,
       static_cast<int64_t>((body + volume_end).size())},
      {"end block with a wrong CRC",
       body + RarBlock(0x7B, 0x400F, std::string(13, '\0'), "", 0x1111) + zeros, 0},
      {"file data across the first read piece",
       kRarMarker + RarMainHeader() + RarFile(29, std::string(70000, 'd')) + RarEnd() + zeros,
       static_cast<int64_t>(
           (kRarMarker + RarMainHeader() + RarFile(29, std::string(70000, 'd')) + RarEnd())
               .size())},
      {"block of size 0", kRarMarker + RarMainHeader() + std::string("\0\0\x74\0\0\0\0", 7) + zeros,
       0},
      {"unknown block type", body + RarBlock(0x50, 0, "") + RarEnd() + zeros, 0},
      {"new archive without end block", body + zeros, 0},
      {"new archive cut by the device end", body, 0},
      // Archives written before end blocks existed end after their last file block.
      {"old archive, free bytes behind", old_body + zeros, static_cast<int64_t>(old_body.size())},
      {"old archive at the device end", old_body, static_cast<int64_t>(old_body.size())},
      {"old archive whose last block runs past the device end",
       old_body.substr(0, old_body.size() - 10), 0},
      {"rar 5 marker", std::string("Rar!\x1A\x07\x01\x00", 8) + std::string(600, '\x05'), 0},
  };
  for (const Case& c : cases) {
    const Hit hit = HitAtStart(c.device);
    EXPECT_EQ(hit.TypeId, kRar) << c.what;
    EXPECT_EQ(hit.Size, c.size) << c.what;
  }
}

// --- ARJ ---------------------------------------------------------------------------------------

std::string ArjHeader(uint8_t file_type, const std::string& name, const std::string& data) {
  // A fixed part of 30 bytes: byte 0 holds its own size, byte 6 the file type, bytes 16 to 19 the
  // data size, and the rest stays zero.
  std::string basic(30, '\0');
  basic[0] = 30;  // first header size
  basic[1] = 11;  // archiver version
  basic[2] = 1;   // version needed
  basic[6] = static_cast<char>(file_type);
  basic.replace(16, 4, Le32(static_cast<uint32_t>(data.size())));
  // The name and an empty comment follow, each ended by a zero byte.
  const std::string header = basic + name + std::string(1, '\0') + std::string(1, '\0');
  // Each header starts with the two marker bytes and its size, and ends with the CRC-32 of the
  // header and a zero extended-header size; the data follows.
  return std::string("\x60\xEA", 2) + Le16(static_cast<uint32_t>(header.size())) + header +
         Le32(Crc32(header)) + Le16(0) + data;
}

// A main header (file type 2), one file of data_size bytes, and the end header: the marker with a
// size of 0, 4 bytes.
std::string ArjArchive(size_t data_size) {
  return ArjHeader(2, "TEST.ARJ", "") + ArjHeader(0, "DATA.BIN", std::string(data_size, 'a')) +
         std::string("\x60\xEA\x00\x00", 4);
}

TEST_F(ArchiveDetectors, ArjEndsAfterItsEndHeaderWhereverReadsSplitIt) {
  const int64_t border = 0x10000;                // the first read piece
  // bare is the archive's length with empty data and no end header; data added to the file moves
  // the end header by as much.
  const size_t bare = ArjArchive(0).size() - 4;  // without the end header
  // The end header starts e bytes before 0x10000: for 8 and 4 it lies wholly in the first piece,
  // for 3, 2 and 1 it straddles the border (3 leaves 1 byte before it), and for 0 it starts right
  // on the border.
  for (int64_t end_before_border : {8, 4, 3, 2, 1, 0}) {
    // The data size is chosen so that the archive without its end header is border - e bytes long,
    // which the assertion checks.
    const std::string arj = ArjArchive(static_cast<size_t>(border - end_before_border) - bare);
    ASSERT_EQ(static_cast<int64_t>(arj.size()) - 4, border - end_before_border);
    // The 600 bytes of 0x11 keep the archive away from the device end.
    const Hit hit = HitAtStart(arj + std::string(600, '\x11'));
    EXPECT_EQ(hit.TypeId, kArj);
    EXPECT_EQ(hit.Size, static_cast<int64_t>(arj.size())) << end_before_border;
  }
  const std::string without_end = ArjArchive(100);
  // Without its last 4 bytes the archive is detected but not measured.
  EXPECT_EQ(HitAtStart(without_end.substr(0, without_end.size() - 4)).Start, -1);
}

// A device whose clusters from `from` on are in use by the volume.
class PartlyAllocatedStream : public SmartMemoryStream {
 public:
  PartlyAllocatedStream(const std::string& bytes, int64_t from)
      : SmartMemoryStream(bytes), from_(from) {}
  // Allocation follows the stream's current position, so whatever the measure reads at or after
  // from_ counts as in use.
  bool IsAllocated() const override { return Position() >= from_; }

 private:
  int64_t from_;
};

TEST_F(ArchiveDetectors, ArchiveRunningIntoAClusterInUseIsNotMeasured) {
  // The data runs to 0x30000 bytes, far past 0x10000 where the in-use area begins.
  const std::string arj = ArjArchive(0x30000);
  PartlyAllocatedStream stream(arj, 0x10000);
  EXPECT_EQ(HitAt(stream, arj, 0).Start, -1);
  Settings.sdtex = true;  // existing files are looked for too
  EXPECT_EQ(HitAt(stream, arj, 0).Size, static_cast<int64_t>(arj.size()));
}

// --- 7z ----------------------------------------------------------------------------------------

// A start header naming a next header; its own CRC is right unless start_crc is given.
std::string SevenZip(uint64_t next_offset, uint64_t next_size, uint32_t next_crc,
                     int64_t start_crc = -1) {
  // The next header's offset and size (8 bytes each) and its CRC (4 bytes): 20 bytes, all covered
  // by the start header's CRC.
  const std::string fields = Le64(next_offset) + Le64(next_size) + Le32(next_crc);
  const uint32_t crc = start_crc >= 0 ? static_cast<uint32_t>(start_crc) : Crc32(fields);
  // Eight bytes of signature and version, then the CRC and the fields: 32 bytes, which is also the
  // size of an empty archive.
  return std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8) + Le32(crc) + fields;
}

TEST_F(ArchiveDetectors, SevenZipEndsWithItsNextHeader) {
  // The device holds bytes of 01 behind the start header.
  const auto ones_crc = [](uint64_t size) { return Crc32(std::string(size, '\x01')); };
  struct Case {
    const char* what;
    std::string start_header;
    int64_t expected;  // 0: not measured
    bool complete;
  };
  // expected is 32 + offset + size: 32 + 1000 + 60 = 1092, and 32 + 3960 + 8 = 4000 for the header
  // that ends on the device end. A next header failing its CRC keeps the size but not Complete. An
  // offset of 4000 ends past the 4000-byte device, and the last two cases overflow 64 bits once
  // offset, size and 32 are added.
  const std::vector<Case> cases = {
      {"next header inside the device", SevenZip(1000, 60, ones_crc(60)), 1092, true},
      {"next header at the device end", SevenZip(4000 - 32 - 8, 8, ones_crc(8)), 4000, true},
      {"empty archive", SevenZip(0, 0, 0), 32, true},
      // The bytes where the next header should be are not it: cut, or overwritten.
      {"next header failing its CRC", SevenZip(1000, 60, ones_crc(60) ^ 1), 1092, false},
      {"start header failing its CRC", SevenZip(1000, 60, ones_crc(60), 0x12345678), 0, true},
      {"start header of zeros", SevenZip(1000, 60, ones_crc(60), 0), 0, true},
      {"next header beyond the device", SevenZip(4000, 8, ones_crc(8)), 0, true},
      {"offset that wraps", SevenZip(0xFFFFFFFFFFFFFF00, 0x200, 0), 0, true},
      {"size that wraps", SevenZip(10, 0xFFFFFFFFFFFFFFF0, 0), 0, true},
  };
  for (const Case& c : cases) {
    std::string device = c.start_header;
    // Pads to 4000 bytes of 0x01, so the bytes at the next header are the ones ones_crc summed.
    device.resize(4000, '\x01');
    const Hit hit = HitAtStart(device);
    EXPECT_EQ(hit.TypeId, k7z) << c.what;
    EXPECT_EQ(hit.Size, c.expected) << c.what;
    // Complete is checked only for a measured archive; a rejected Hit keeps the default true.
    if (c.expected > 0) {
      EXPECT_EQ(hit.Complete, c.complete) << c.what;
    }
  }
}

// --- Samples -----------------------------------------------------------------------------------

int32_t SampleType(const std::filesystem::path& path) {
  // An expected type of 0 means FirstHit finds no offset that measures, so the empty Hit comes
  // back; -1 leaves the file out.
  const std::string name = path.filename().string();
  if (name.find("rar5") != std::string::npos)
    return 0;  // RAR 5 is not measured
  const std::string ext = path.extension().string();
  if (ext == ".rar" || ext == ".cbr")
    return kRar;
  // Either .arj or any extension that begins with .a0.
  if (ext == ".arj" || ext.rfind(".a0", 0) == 0)
    return kArj;
  if (ext == ".7z")
    return k7z;
  if (ext == ".zip")
    return kZip;
  return -1;
}

TEST_F(ArchiveDetectors, SampleArchivesMeasureToTheirLength) {
  // When NeedTestData returns false, the test returns before checking anything.
  if (!testing::NeedTestData())
    return;
  const std::filesystem::path root =
      std::filesystem::path(KESTORY_TESTDATA_DIR) / "samples/archives";
  int64_t seen = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const int32_t type = SampleType(entry.path());
    if (!entry.is_regular_file() || type < 0)
      continue;
    ++seen;
    const std::string bytes = testing::ReadFileBytes(entry.path().string());
    // Alone on the device, and between a free sector and bytes of something else.
    for (const std::string& device :
         {bytes, std::string(1024, '\0') + bytes + std::string(4096, '\x37')}) {
      // The second device puts 1024 zero bytes in front, so FirstHit must step over two free
      // sectors, and 4096 bytes of 0x37 behind, so the measure must stop at the archive's own end.
      const int64_t start = device.size() == bytes.size() ? 0 : 1024;
      const Hit hit = FirstHit(device);
      EXPECT_EQ(hit.TypeId, type) << entry.path();
      // A RAR 5 sample only has to show that nothing was measured.
      if (type == 0)
        continue;
      EXPECT_EQ(hit.Start, start) << entry.path();
      EXPECT_EQ(hit.Size, static_cast<int64_t>(bytes.size())) << entry.path();
      EXPECT_TRUE(hit.Complete) << entry.path();
    }
    // A 7z whose last byte (in its next header) was written over is kept, but not as whole.
    if (type == k7z && bytes.size() > 32 && bytes[20] != 0) {
      std::string damaged = bytes;
      // The XOR changes the last byte, so the next header fails its CRC while the offset and size
      // still give the full length.
      damaged.back() = static_cast<char>(damaged.back() ^ 0x5A);
      const Hit hit = FirstHit(damaged);
      EXPECT_EQ(hit.Size, static_cast<int64_t>(bytes.size())) << entry.path();
      EXPECT_FALSE(hit.Complete) << entry.path();
    }
  }
  // Fails when the folder yields no sample, which would otherwise let the loop pass without
  // checking anything.
  EXPECT_GT(seen, 0) << "no samples under " << root;
}

}  // namespace
}  // namespace kestory
