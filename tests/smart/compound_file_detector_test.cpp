// The Office compound-file detectors (DOC, XLS, PPT): the header test field by field, the stream
// names that tell the types apart, the size read from the allocation table, and the samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/settings.h"
#include "smart/detectors/detectors.h"
#include "smart/smart_filters.h"
#include "smart/smart_stream.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"

namespace kestory {
namespace {

// The type ids detection returns for the three Office formats; Detected gives 0 when nothing is
// detected.
constexpr int32_t kDoc = 6;
constexpr int32_t kXls = 7;
constexpr int32_t kPpt = 8;
// In binary 0xFC0 has bits 6 to 11 set, a range that includes the three type ids above.
constexpr int64_t kOfficeMask = 0xFC0;
// FAT entry values: a free sector, the last sector of a chain, and a sector that holds part of the
// FAT itself.
constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSectorMark = 0xFFFFFFFD;

// A compound file laid out by hand: the header sector, then sectors 0, 1, ... Sector 0 holds the
// FAT, sector 1 the directory, sectors 2 to used - 1 one stream; the FAT marks sectors 0 to
// used - 1 in use, so the file measures (used + 1) x S. sectors: room for more behind.
class CompoundBytes {
 public:
  // The sector size is 1 << shift: 9 gives 512 and 12 gives 4096. The buffer holds the header slot
  // plus max(used, sectors) sectors, and at least 4096 bytes: (9, 4) gives 5 x 512 = 2560, raised
  // to 4096, while (9, 10) gives 5632.
  CompoundBytes(uint16_t shift, uint32_t used, uint32_t sectors = 0)
      : sector_(size_t{1} << shift),
        // Detection reads 4096 bytes: a device goes on behind a small file.
        bytes_(std::max<size_t>((std::max(used, sectors) + 1) * sector_, 4096), 0) {
    const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(signature, signature + 8, bytes_.begin());
    // The test cases name these fields: minor version at 24, major version at 26 (4 with 4096-byte
    // sectors, else 3), byte order at 28, sector shift at 30, mini-sector shift at 32, mini-stream
    // cutoff at 56, first DIFAT sector at 68 and DIFAT sector count at 72.
    U16(24, 0x3E);
    U16(26, shift == 12 ? 4 : 3);
    U16(28, 0xFFFE);
    U16(30, shift);
    U16(32, 6);
    U32(40, shift == 12 ? 1 : 0);
    U32(44, 1);  // FAT sectors
    U32(48, 1);  // first directory sector
    U32(56, 4096);
    U32(60, kEndOfChain);
    U32(68, kEndOfChain);
    U32(72, 0);
    // The header's DIFAT holds 109 FAT sector numbers from offset 76; all are free except the
    // first, which names sector 0.
    for (size_t i = 0; i < 109; ++i)
      U32(76 + i * 4, kFree);
    U32(76, 0);
    FillFat(0);
    // Entry 0 marks the FAT sector and entry 1 ends the one-sector directory chain; entries 2 to
    // used - 1 chain one stream, so with used 4, entry 2 points to 3 and entry 3 ends the chain.
    Fat(0, 0, kFatSectorMark);
    Fat(0, 1, kEndOfChain);
    for (uint32_t s = 2; s < used; ++s)
      Fat(0, s, s + 1 < used ? s + 1 : kEndOfChain);
    // Entry 0 is the root, with object type 5; the tests add their stream entries from index 1.
    Entry(0, "Root Entry", 5);
  }
  void U8(size_t at, uint8_t value) { Put(at, value, 1); }
  void U16(size_t at, uint16_t value) { Put(at, value, 2); }
  void U32(size_t at, uint32_t value) { Put(at, value, 4); }
  // Sector s begins one sector past the header's slot: with 512-byte sectors, sector 0 is at 512
  // and sector 6 at 3584.
  size_t SectorAt(uint32_t s) const { return (size_t{s} + 1) * sector_; }
  void FillFat(uint32_t s) {
    for (size_t i = 0; i < sector_ / 4; ++i)
      U32(SectorAt(s) + i * 4, kFree);
  }
  void Fat(uint32_t fat_sector, size_t index, uint32_t value) {
    U32(SectorAt(fat_sector) + index * 4, value);
  }
  // Directory entry number index of the directory's first sector.
  void Entry(size_t index, const std::string& name, uint8_t type, bool name_length = true) {
    // Entries are 128 bytes each. The name is written in 16-bit units taken from its bytes, and
    // the length at offset 64 counts bytes including a terminating zero unit, 26 for
    // "WordDocument"; name_length false writes 0 there instead.
    const size_t at = SectorAt(1) + index * 128;
    for (size_t i = 0; i < name.size(); ++i)
      U16(at + i * 2, static_cast<uint8_t>(name[i]));
    U16(at + 64, name_length ? static_cast<uint16_t>((name.size() + 1) * 2) : 0);
    bytes_.at(at + 66) = type;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  // Little endian, each byte written through at(), which throws std::out_of_range rather than
  // writing past the buffer.
  void Put(size_t at, uint32_t value, size_t width) {
    for (size_t i = 0; i < width; ++i)
      bytes_.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
  }
  size_t sector_;
  std::vector<uint8_t> bytes_;
};

class CompoundFileDetectors : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterSmartDetectors();
    EnableSmartFilters(kOfficeMask);
    Settings.sdtex = false;
  }
  // Only the first 512 bytes go into the sector argument, zero-padded when the file is shorter.
  static int32_t Detected(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> sector(512, 0);
    std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), 512), sector.begin());
    SmartMemoryStream stream(bytes);
    SmartDetection detection;
    return DetectSmartType(stream, sector.data(), 512, detection) ? detection.TypeId : 0;
  }
  // The size the shared measure gives (0: rejected); the stream must stay where it was.
  static int64_t Measured(SmartStream& stream) {
    // The measure is always asked for kDoc; the size comes from the compound layout, so the same
    // call serves XLS and PPT files and the DOCX sample.
    const SmartMeasure measure = MeasureSmartFile(stream, kDoc, nullptr);
    EXPECT_EQ(stream.Position(), 0);
    return measure.Acceptance == kSmartAccepted ? measure.Size : 0;
  }
  static int64_t Measured(const std::vector<uint8_t>& bytes) {
    SmartMemoryStream stream(bytes);
    return Measured(stream);
  }
};

TEST_F(CompoundFileDetectors, EachHeaderFieldRejectsWhenWrong) {
  CompoundBytes valid(9, 4);
  // A file with 512-byte sectors and one stream named WordDocument, which detects as DOC; each
  // case below changes one field of a copy.
  valid.Entry(1, "WordDocument", 2);
  ASSERT_EQ(Detected(valid.Bytes()), kDoc);
  struct Case {
    const char* name;
    size_t offset;
    size_t width;
    uint32_t value;
    int32_t type;
  };
  // Offset 7 is the last signature byte; the class id bytes 8 to 23 and the reserved bytes 34 to
  // 39 must be zero, the mini-stream cutoff must be 4096, and with no DIFAT sectors the first
  // DIFAT sector must be end of chain.
  const std::vector<Case> cases = {
      {"signature", 7, 1, 0xE0, 0},
      {"class id, first byte", 8, 1, 1, 0},
      {"class id, last byte", 23, 1, 1, 0},
      {"major version 2", 26, 2, 2, 0},
      {"major version 5", 26, 2, 5, 0},
      {"byte order", 28, 2, 0xFEFF, 0},
      {"sector shift 10", 30, 2, 10, 0},
      {"mini-sector shift 7", 32, 2, 7, 0},
      {"reserved, first byte", 34, 1, 1, 0},
      {"reserved, last byte", 39, 1, 1, 0},
      {"mini-stream cutoff", 56, 4, 4097, 0},
      {"no DIFAT sectors, first DIFAT sector not end of chain", 68, 4, 0, 0},
      // Not tested: minor version, version 4 with 512-byte sectors, a DIFAT start when counted.
      {"minor version", 24, 2, 0x21, kDoc},
      {"version 4 with 512-byte sectors", 26, 2, 4, kDoc},
      {"DIFAT sectors counted", 72, 4, 1, kDoc},
  };
  for (const Case& c : cases) {
    CompoundBytes file = valid;
    if (c.width == 1)
      file.U8(c.offset, static_cast<uint8_t>(c.value));
    else if (c.width == 2)
      file.U16(c.offset, static_cast<uint16_t>(c.value));
    else
      file.U32(c.offset, c.value);
    EXPECT_EQ(Detected(file.Bytes()), c.type) << c.name;
  }
}

TEST_F(CompoundFileDetectors, StreamNamesTellTheTypesApart) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, uint8_t>> entries;  // name, object type
    int32_t type;
  };
  // Names must match whole and in case; an entry of object type 0 is passed over while type 1
  // counts like 2, and a file holding both the Word and the Excel name is DOC.
  const std::vector<Case> cases = {
      {"Word document", {{"WordDocument", 2}}, kDoc},
      {"Word table 0", {{"0Table", 2}}, kDoc},
      {"Word table 1", {{"1Table", 2}}, kDoc},
      {"Excel workbook", {{"Workbook", 2}}, kXls},
      {"PowerPoint document", {{"PowerPoint Document", 2}}, kPpt},
      {"PowerPoint current user", {{"Current User", 2}}, kPpt},
      {"a storage named like a stream", {{"Workbook", 1}}, kXls},
      {"Word is tested before Excel", {{"Workbook", 2}, {"WordDocument", 2}}, kDoc},
      {"unused entry", {{"WordDocument", 0}}, 0},
      {"longer name", {{"WordDocuments", 2}}, 0},
      {"shorter name", {{"Workboo", 2}}, 0},
      {"other case", {{"workbook", 2}}, 0},
      {"Excel 5 book", {{"Book", 2}}, 0},
  };
  for (const Case& c : cases) {
    CompoundBytes file(9, 4);
    for (size_t i = 0; i < c.entries.size(); ++i)
      file.Entry(i + 1, c.entries[i].first, c.entries[i].second);
    EXPECT_EQ(Detected(file.Bytes()), c.type) << c.name;
  }
  CompoundBytes unnamed(9, 4);
  unnamed.Entry(1, "WordDocument", 2, false);
  EXPECT_EQ(Detected(unnamed.Bytes()), 0) << "name length 0";
  // Shift 12 gives 4096-byte directory sectors with room for 32 entries of 128 bytes, so index 31
  // is the last.
  CompoundBytes version4(12, 4);
  version4.Entry(31, "PowerPoint Document", 2);
  EXPECT_EQ(Detected(version4.Bytes()), kPpt) << "last entry of a 4096-byte directory sector";
  CompoundBytes cut(9, 4);
  cut.Entry(1, "WordDocument", 2);
  // Cut to 4000 bytes, fewer than the 4096 that detection reads.
  const std::vector<uint8_t> header_only(cut.Bytes().begin(), cut.Bytes().begin() + 4000);
  EXPECT_EQ(Detected(header_only), 0) << "device shorter than 4096 bytes";
}

TEST_F(CompoundFileDetectors, SizeRunsToTheLastUsedSector) {
  struct Case {
    const char* name;
    CompoundBytes file;
    int64_t size;  // 0: rejected
  };
  std::vector<Case> cases;
  // The size is the header sector plus the sectors up to the last used FAT entry: used 10 gives 11
  // x 512 and used 3 gives 4 x 512; with used 2 only the FAT and the directory are in use, and the
  // file is rejected.
  cases.push_back({"512-byte sectors", CompoundBytes(9, 10), 11 * 512});
  cases.push_back({"4096-byte sectors, u = 10", CompoundBytes(12, 10), 10 * 4096 + 4096});
  cases.push_back({"u = 3", CompoundBytes(9, 3), 4 * 512});
  cases.push_back({"u = 2 (FAT and directory only)", CompoundBytes(9, 2), 0});
  {
    // Free sectors behind the last used one are not counted; free ones before it are.
    CompoundBytes file(9, 6, 12);
    // Freeing entry 3 leaves a gap below the used sector 5, so the size stays (5 + 2) x 512 =
    // 3584; the free sectors 6 to 11 are not counted.
    file.Fat(0, 3, kFree);
    cases.push_back({"free sectors inside and behind", file, 7 * 512});
  }
  {
    CompoundBytes file(9, 6);
    // Two FAT sectors counted, with the header DIFAT naming sector 0 twice.
    file.U32(44, 2);
    file.U32(80, 0);
    cases.push_back({"FAT sector listed twice", file, 0});
  }
  {
    CompoundBytes file(9, 6);
    file.U32(44, 2);
    // Two counted while only one header DIFAT entry names a sector.
    cases.push_back({"fewer FAT sectors than counted", file, 0});
  }
  {
    CompoundBytes file(9, 6);
    // None counted while the header still names sector 0.
    file.U32(44, 0);
    cases.push_back({"more FAT sectors than counted", file, 0});
  }
  {
    CompoundBytes file(9, 6);
    // Sector 100 would begin at 101 x 512, beyond the 4096-byte buffer.
    file.U32(76, 100);
    cases.push_back({"FAT sector beyond the device", file, 0});
  }
  {
    CompoundBytes file(9, 6);
    // The sector size would be 1 << 40.
    file.U16(30, 40);
    cases.push_back({"sector shift 40", file, 0});
  }
  {
    // The second FAT sector (7) is listed in a DIFAT sector (6); it marks entry 130 in use.
    CompoundBytes file(9, 6, 8);
    // Two FAT sectors: sector 0 from the header and sector 7 from the DIFAT sector 6, which 68
    // names as the first and 72 counts as the only one.
    file.U32(44, 2);
    file.U32(68, 6);
    file.U32(72, 1);
    file.FillFat(6);
    file.Fat(6, 0, 7);
    // The last of the 128 entries in a 512-byte DIFAT sector links to the next DIFAT sector; end
    // of chain closes the list.
    file.Fat(6, 127, kEndOfChain);
    file.FillFat(7);
    // The first FAT gives sector 6 an in-use value and sector 7 the FAT mark.
    file.Fat(0, 6, 0xFFFFFFFC);
    file.Fat(0, 7, kFatSectorMark);
    // Entry 2 of the second FAT sector is FAT entry 128 + 2 = 130, so the last used sector is 130,
    // giving (130 + 1) x 512 plus the header sector.
    file.Fat(7, 2, kEndOfChain);
    cases.push_back({"DIFAT chain", file, 131 * 512 + 512});
    CompoundBytes repeat = file;
    // The DIFAT now names sector 0, which the header already lists.
    repeat.Fat(6, 0, 0);
    cases.push_back({"DIFAT repeats a header FAT sector", repeat, 0});
    CompoundBytes loop = file;
    loop.Fat(6, 0, kFree);
    // The DIFAT sector links to itself with a count of 3, so the walk meets sector 6 again.
    loop.Fat(6, 127, 6);
    loop.U32(44, 1);
    loop.U32(72, 3);
    cases.push_back({"DIFAT chain in a loop", loop, 0});
  }
  for (const Case& c : cases)
    EXPECT_EQ(Measured(c.file.Bytes()), c.size) << c.name;
}

// A stream whose device marks everything from a position on as in use.
class AllocatedFrom : public SmartMemoryStream {
 public:
  AllocatedFrom(const std::vector<uint8_t>& bytes, int64_t from)
      : SmartMemoryStream(bytes), from_(from) {}
  bool IsAllocated() const override { return Position() >= from_; }

 private:
  int64_t from_;
};

TEST_F(CompoundFileDetectors, DifatSectorInAnAllocatedClusterRejects) {
  // One FAT sector, plus a DIFAT sector 6 that holds only its end-of-chain link; the stream counts
  // everything from sector 6's offset, 3584, as in use.
  CompoundBytes file(9, 6, 8);
  file.U32(68, 6);
  file.U32(72, 1);
  file.FillFat(6);
  file.Fat(6, 127, kEndOfChain);
  AllocatedFrom stream(file.Bytes(), static_cast<int64_t>(file.SectorAt(6)));
  // Reading the DIFAT sector lands in the in-use area, so the file is rejected; with sdtex set it
  // is read, and sectors 0 to 5 give 7 x 512.
  EXPECT_EQ(Measured(stream), 0);
  Settings.sdtex = true;
  EXPECT_EQ(Measured(stream), 7 * 512);
  // Cleared here as well as in SetUp, so no later test starts with it set.
  Settings.sdtex = false;
}

// Every sample measures to its exact length; the password-protected DOCX is a compound file that
// holds none of the three types' streams (only "EncryptedPackage" and its description).
TEST_F(CompoundFileDetectors, SamplesThroughTheRegistry) {
  if (!testing::NeedTestData())
    return;
  const std::filesystem::path folder =
      std::filesystem::path(KESTORY_TESTDATA_DIR) / "samples" / "office";
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"exiftool-FlashPix.ppt", kPpt},
      {"msoffcrypto-plain.doc", kDoc},
      {"msoffcrypto-plain.xls", kXls},
      {"msoffcrypto-rc4cryptoapi_password.doc", kDoc},
      {"msoffcrypto-rc4cryptoapi_password.ppt", kPpt},
      {"msoffcrypto-rc4cryptoapi_password.xls", kXls},
      {"plaso-Document.doc", kDoc},
      {"testEXCEL.xls", kXls},
      {"testPPT.ppt", kPpt},
      {"testWORD.doc", kDoc},
      {"testWORD_various.doc", kDoc},
      {"msoffcrypto-example_password.docx", 0},
  };
  // Type and size are checked separately: the DOCX detects as no type yet still measures to its
  // full length.
  for (const auto& [file, type] : cases) {
    const std::string text = testing::ReadFileBytes((folder / file).string());
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    ASSERT_FALSE(bytes.empty()) << file;
    EXPECT_EQ(Detected(bytes), type) << file;
    EXPECT_EQ(Measured(bytes), static_cast<int64_t>(bytes.size())) << file;
  }
}

}  // namespace
}  // namespace kestory
