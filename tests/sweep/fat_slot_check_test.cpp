// The slot test of the sweep (short entries, long-name chains, volume labels) and the detector
// that turns passing slots into swept FAT entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "sweep/fat_slot_check.h"
#include "sweep/fat_slot_detector.h"
#include "swept_fat_test_drive.h"

namespace kestory {
namespace {

using testing::FatDate;
using testing::FatEntryBytes;
using testing::FatTime;
using testing::LongNameEntries;
using testing::ShortEntry;
using testing::ShortEntryFields;

// Clusters numbered from this count upward lie past the volume and fail the slot test.
constexpr int64_t kClusterCount = 100'000;

FatSlotLimits Limits() {
  // ClusterBytes is left unset here, so sizes are not checked against the volume's end until a
  // test sets it.
  return {kClusterCount, testing::DateFloor(), testing::TestNow()};
}

// The REPORT.DOC slot: attribute 0x20, created 2003-05-10, first cluster 1,234, 51,200 bytes.
ShortEntryFields Report() {
  // The fields are base, extension, attributes, first cluster and size.
  ShortEntryFields fields{"REPORT", "DOC", 0x20, 1234, 51'200};
  fields.created_date = FatDate(2003, 5, 10);
  // The times keep ShortEntryFields' defaults, which the detector test reads back as 10:00:00
  // created and 11:30:04 modified.
  fields.modified_date = FatDate(2003, 5, 11);
  return fields;
}

// Slots are laid one after another, the first at offset 0, as in a directory.
std::vector<uint8_t> Slots(const std::vector<FatEntryBytes>& list) {
  std::vector<uint8_t> bytes;
  for (const FatEntryBytes& slot : list)
    bytes.insert(bytes.end(), slot.begin(), slot.end());
  return bytes;
}

// The long-name slots of a name, each with the checksum byte set.
std::vector<FatEntryBytes> LongSlots(const std::u16string& name, uint8_t checksum = 0x5A) {
  // Byte 0x0D of a long-name slot holds the short name's checksum; giving every slot the same
  // nonzero value makes the chain agree.
  std::vector<FatEntryBytes> slots = LongNameEntries(name);
  for (FatEntryBytes& slot : slots)
    slot[0x0D] = checksum;
  return slots;
}

struct SlotCase {
  const char* what;
  ShortEntryFields fields;
  int32_t result;
};

TEST(FatSlotCheck, ShortEntriesAndLabelsByTheirFields) {
  // Each case copies Report and changes one thing, so a refusal points at that change.
  auto with = [](auto change) {
    ShortEntryFields fields = Report();
    change(fields);
    return fields;
  };
  // FAT dates are (year - 1980) << 9 | month << 5 | day, and times are hour << 11 | minute << 5 |
  // seconds / 2. So (20 << 9) | (13 << 5) | 1 is month 13 of 2000, a created_time of 30 means
  // second 60, and (23 << 9) | (5 << 5) is 2003-05-00. Attributes 0x60 and 0xA0 add the 0x40 and
  // 0x80 bits to the archive bit.
  const std::vector<SlotCase> cases = {
      {"the REPORT.DOC example", Report(), kFatSlotShortEntry},
      {"read-only, hidden, system, archive", with([](auto& f) { f.attributes = 0x27; }),
       kFatSlotShortEntry},
      // Dates are judged by their encoding, never by how old or new they are.
      {"written 1998", with([](auto& f) { f.modified_date = FatDate(1998, 3, 1); }),
       kFatSlotShortEntry},
      {"written 1999-12-31", with([](auto& f) { f.modified_date = FatDate(1999, 12, 31); }),
       kFatSlotShortEntry},
      {"written after now", with([](auto& f) { f.modified_date = FatDate(2031, 1, 1); }),
       kFatSlotShortEntry},
      {"written 1980-01-01 by a clock never set", with([](auto& f) {
         // 1980-01-01 at 00:00:00 is the earliest a FAT stamp can encode, and it passes.
         f.modified_date = FatDate(1980, 1, 1);
         f.modified_time = 0;
         f.created_date = FatDate(1980, 1, 1);
         f.created_time = 0;
       }),
       kFatSlotShortEntry},
      {"no creation date or time", with([](auto& f) {
         // Zero in both creation fields passes, while a zero write date, in the next case, fails.
         f.created_date = 0;
         f.created_time = 0;
       }),
       kFatSlotShortEntry},
      {"invalid write date", with([](auto& f) { f.modified_date = 0; }), kFatSlotNone},
      {"write date in month 13", with([](auto& f) { f.modified_date = (20 << 9) | (13 << 5) | 1; }),
       kFatSlotNone},
      {"write date on February 30", with([](auto& f) { f.modified_date = FatDate(2004, 2, 30); }),
       kFatSlotNone},
      {"write time at hour 24", with([](auto& f) { f.modified_time = 24 << 11; }), kFatSlotNone},
      {"write time at minute 60", with([](auto& f) { f.modified_time = 60 << 5; }), kFatSlotNone},
      {"creation date on day 0", with([](auto& f) { f.created_date = (23 << 9) | (5 << 5); }),
       kFatSlotNone},
      {"creation time at second 60", with([](auto& f) { f.created_time = 30; }), kFatSlotNone},
      {"size 0", with([](auto& f) { f.size = 0; }), kFatSlotNone},
      {"cluster 0", with([](auto& f) { f.cluster = 0; }), kFatSlotNone},
      {"cluster at the count", with([](auto& f) { f.cluster = kClusterCount; }), kFatSlotNone},
      {"directory", with([](auto& f) { f.attributes = 0x10; }), kFatSlotNone},
      {"attribute 0x40", with([](auto& f) { f.attributes = 0x60; }), kFatSlotNone},
      {"attribute 0x80", with([](auto& f) { f.attributes = 0xA0; }), kFatSlotNone},
      {"lower case", with([](auto& f) { f.base = "Report"; }), kFatSlotNone},
      {"lower-case extension", with([](auto& f) { f.extension = "doc"; }), kFatSlotNone},
      {"deleted, rest upper case", with([](auto& f) {
         // 0xE5 as the first byte marks a deleted entry; the remaining characters are still held
         // to upper case.
         f.base =
             "\xE5"
             "EPORT";
       }),
       kFatSlotShortEntry},
      {"deleted, rest lower case", with([](auto& f) {
         // After the deleted mark, lower-case letters still fail.
         f.base =
             "\xE5"
             "eport";
       }),
       kFatSlotNone},
      {"lead-byte mark first", with([](auto& f) {
         // 0x05 as the first byte stands for a name whose first character is 0xE5, so it passes
         // there and nowhere else.
         f.base =
             "\x05"
             "EPORT";
       }),
       kFatSlotShortEntry},
      {"0x05 past the first byte", with([](auto& f) { f.base = "RE\x05ORT"; }), kFatSlotNone},
      {"end mark first", with([](auto& f) { f.base = std::string("\0EPORT", 6); }), kFatSlotNone},
      {"OEM letters", with([](auto& f) {
         // Bytes above 0x7F are code-page letters and pass like upper-case ASCII.
         f.base =
             "R\x8E"
             "SUM\x90";
       }),
       kFatSlotShortEntry},
      {"blank inside", with([](auto& f) { f.base = "RE PORT"; }), kFatSlotNone},
      {"blank first", with([](auto& f) { f.base = " REPORT"; }), kFatSlotNone},
      {"empty base", with([](auto& f) { f.base = ""; }), kFatSlotNone},
      {"no extension", with([](auto& f) { f.extension = ""; }), kFatSlotShortEntry},
      {"dot first", with([](auto& f) { f.base = ".REPORT"; }), kFatSlotNone},
      {"'+' in the base", with([](auto& f) { f.base = "RE+ORT"; }), kFatSlotNone},
      {"'?' in the extension", with([](auto& f) { f.extension = "D?C"; }), kFatSlotNone},
      {"'|' first", with([](auto& f) { f.base = "|EPORT"; }), kFatSlotNone},
      {"control byte", with([](auto& f) { f.base = "RE\x01ORT"; }), kFatSlotNone},
      {"0x14 second", with([](auto& f) { f.base = "R\x14PORT"; }), kFatSlotNone},
      {"volume label", with([](auto& f) {
         // A label passes with attribute 0x08, no cluster, size 0, no creation stamp and a write
         // date in 2010.
         f = {"MYDISK", "", 0x08, 0, 0};
         f.created_date = 0;
         f.created_time = 0;
         f.modified_date = FatDate(2010, 3, 4);
       }),
       kFatSlotVolumeLabel},
      {"label with a cluster", with([](auto& f) {
         // A label with a cluster number fails.
         f = {"MYDISK", "", 0x08, 7, 0};
         f.created_date = 0;
         f.created_time = 0;
       }),
       kFatSlotNone},
      {"label with a creation date", with([](auto& f) {
         // The creation fields keep ShortEntryFields' defaults here, and a label with a creation
         // date fails.
         f = {"MYDISK", "", 0x08, 0, 0};
       }),
       kFatSlotNone},
      {"label written 1999", with([](auto& f) {
         // A 1998 write date passes for a file, but a label written in 1999 is refused.
         f = {"MYDISK", "", 0x08, 0, 0};
         f.created_date = 0;
         f.created_time = 0;
         f.modified_date = FatDate(1999, 6, 1);
       }),
       kFatSlotNone},
  };
  for (const SlotCase& c : cases) {
    const FatEntryBytes slot = ShortEntry(c.fields);
    // Each case is one slot checked alone at offset 0.
    EXPECT_EQ(CheckFatEntry(slot, 0, Limits()).Result, c.result) << c.what;
  }
}

// Bytes beyond the name, dates and cluster that a format writes in a known way.
TEST(FatSlotCheck, FieldsAFormatWritesInAKnownWay) {
  // Each case overwrites one byte of the REPORT.DOC slot.
  struct PatchCase {
    const char* what;
    size_t offset;
    uint8_t value;
    int32_t result;
  };
  // Byte 0x0C's bits 0x08 and 0x10 mark a lower-case base and extension, byte 0x0D holds creation
  // hundredths (0–199), and bytes 0x12–0x13 hold the little-endian access date. 0x3041 is 2004,
  // month 2, day 1, while 0x3001 has month 0.
  const PatchCase cases[] = {
      {"lower-case flags of base and extension", 0x0C, 0x18, kFatSlotShortEntry},
      {"another bit in the case byte", 0x0C, 0x01, kFatSlotNone},
      {"creation hundredths 199", 0x0D, 199, kFatSlotShortEntry},
      {"creation hundredths 200", 0x0D, 200, kFatSlotNone},
      {"access date in month 0", 0x12, 0x01, kFatSlotNone},
      {"access date 2004-02-01", 0x12, 0x41, kFatSlotShortEntry},
  };
  for (const PatchCase& c : cases) {
    FatEntryBytes slot = ShortEntry(Report());
    slot[c.offset] = c.value;
    // The high byte 0x30 makes year 24 from 1980.
    if (c.offset == 0x12)
      slot[0x13] = 0x30;  // year 2004
    EXPECT_EQ(CheckFatEntry(slot, 0, Limits()).Result, c.result) << c.what;
  }

  // With the cluster size known, a size that runs past the volume's clusters is no file's.
  FatSlotLimits sized = Limits();
  // 51,200 / 4,096 = 12.5, so the file takes 13 clusters. From cluster 99,987 it ends within the
  // 100,000 clusters, but from 99,988 it runs one past them.
  sized.ClusterBytes = 4096;
  ShortEntryFields near_end = Report();  // 51,200 bytes: 13 clusters
  EXPECT_EQ(CheckFatEntry(ShortEntry(near_end), 0, sized).Result, kFatSlotShortEntry);
  near_end.cluster = kClusterCount - 13;
  EXPECT_EQ(CheckFatEntry(ShortEntry(near_end), 0, sized).Result, kFatSlotShortEntry);
  near_end.cluster = kClusterCount - 12;
  EXPECT_EQ(CheckFatEntry(ShortEntry(near_end), 0, sized).Result, kFatSlotNone);
}

TEST(FatSlotCheck, FolderEntriesShortAndLongNamed) {
  // A folder passes with attribute 0x10, size 0 and a cluster at or above 2.
  const FatEntryBytes folder = ShortEntry({"100CANON", "", 0x10, 77, 0});
  EXPECT_EQ(CheckFatEntry(folder, 0, Limits()).Result, kFatSlotFolder);
  EXPECT_EQ(SweptShortName(folder), "100CANON");
  // The deleted mark shows as '_' and the extension is joined with a dot.
  EXPECT_EQ(SweptShortName(ShortEntry({"\xE5OLD", "BAK", 0x10, 77, 0})), "_OLD.BAK");
  // Windows and mtools keep "backup.zip" as a short name with the lower-case flags (byte 12).
  auto lower_case =
      ShortEntry({"\xE5"
                  "ACKUP",
                  "ZIP", 0x20, 77, 10});
  // 0x18 sets both lower-case flags, so base and extension are shown in lower case, while the
  // deleted mark stays '_'.
  lower_case[12] = 0x18;
  EXPECT_EQ(SweptShortName(lower_case), "_ackup.zip");
  EXPECT_EQ(SweptShortName(ShortEntry({"README", "", 0x20, 77, 10})), "README");
  const struct {
    const char* what;
    ShortEntryFields fields;
  } refused[] = {
      {"\".\"", {".", "", 0x10, 77, 0}},
      {"\"..\"", {"..", "", 0x10, 77, 0}},
      {"with a size", {"DCIM", "", 0x10, 77, 4096}},
      {"cluster 1", {"DCIM", "", 0x10, 1, 0}},
      {"label bit", {"DCIM", "", 0x18, 77, 0}},
  };
  // The dot entries, a folder with a size, cluster 1 and the 0x08 label bit alongside 0x10 all
  // fail.
  for (const auto& c : refused)
    EXPECT_EQ(CheckFatEntry(ShortEntry(c.fields), 0, Limits()).Result, kFatSlotNone) << c.what;

  // "Holiday 2019" is 12 units, so it fits one long slot of 13 units.
  std::vector<FatEntryBytes> list = LongSlots(u"Holiday 2019");
  list.push_back(ShortEntry({"HOLIDA~1", "", 0x10, 88, 0}));
  const std::vector<uint8_t> bytes = Slots(list);
  const FatSlotMatch match = CheckFatEntry(bytes, 0, Limits());
  EXPECT_EQ(match.Result, kFatSlotLongFolder);
  EXPECT_EQ(match.LongName, "Holiday 2019");
  // ShortOffset is where the short slot begins, here 32, the byte after the single long slot.
  EXPECT_EQ(match.ShortOffset, bytes.size() - 32);
}

TEST(FatSlotCheck, LongNameAssembledInDirectoryOrder) {
  // 35 units need three 13-unit slots.
  const std::u16string name = u"Quarterly report for the board.docx";  // three slots
  std::vector<FatEntryBytes> list = LongSlots(name);
  ASSERT_EQ(list.size(), 3u);
  list.push_back(ShortEntry({"QUARTE~1", "DOC", 0x20, 77, 900}));
  const std::vector<uint8_t> bytes = Slots(list);

  const FatSlotMatch match = CheckFatEntry(bytes, 0, Limits());
  EXPECT_EQ(match.Result, kFatSlotLongEntry);
  EXPECT_EQ(match.LongName, "Quarterly report for the board.docx");
  // Three long slots of 32 bytes put the short slot at byte 96.
  EXPECT_EQ(match.ShortOffset, 96u);
  // The short slot on its own is a short entry.
  EXPECT_EQ(CheckFatEntry(bytes, 96, Limits()).Result, kFatSlotShortEntry);
}

TEST(FatSlotCheck, LongNameChainsThatFail) {
  const std::u16string name = u"Quarterly report for the board.docx";
  // A slot of another checksum in the middle breaks the chain: the slots before it give nothing,
  // the one next to the short slot gives the start of the name only.
  std::vector<FatEntryBytes> broken = LongSlots(name);
  broken[1][0x0D] = 0x33;
  broken.push_back(ShortEntry({"QUARTE~1", "DOC", 0x20, 77, 900}));
  const std::vector<uint8_t> bytes = Slots(broken);
  EXPECT_EQ(CheckFatEntry(bytes, 0, Limits()).Result, kFatSlotNone);
  // At byte 32, the slot with the other checksum starts the chain and fails.
  EXPECT_EQ(CheckFatEntry(bytes, 32, Limits()).Result, kFatSlotNone);
  const FatSlotMatch tail = CheckFatEntry(bytes, 64, Limits());
  EXPECT_EQ(tail.Result, kFatSlotLongEntry);
  EXPECT_EQ(tail.LongName, "Quarterly rep");

  // The short slot fails its own test.
  std::vector<FatEntryBytes> bad_short = LongSlots(u"Notes.txt");
  // A size of 0 fails the short slot, and the whole chain with it.
  bad_short.push_back(ShortEntry({"NOTES", "TXT", 0x20, 77, 0}));
  EXPECT_EQ(CheckFatEntry(Slots(bad_short), 0, Limits()).Result, kFatSlotNone);

  // Checksum 0 and a cluster word are no long-name slots.
  std::vector<FatEntryBytes> no_checksum = LongSlots(u"Notes.txt", 0);
  no_checksum.push_back(ShortEntry({"NOTES", "TXT", 0x20, 77, 10}));
  EXPECT_EQ(CheckFatEntry(Slots(no_checksum), 0, Limits()).Result, kFatSlotNone);

  // Slots that run to the end of the bytes: nothing is read past them.
  const std::vector<uint8_t> whole = Slots(LongSlots(name));
  // Every cut ends before or at the last long slot (32, 64, 96 bytes), so no short slot follows
  // and each fails.
  for (size_t cut = 32; cut <= whole.size(); cut += 32) {
    const std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut));
    EXPECT_EQ(CheckFatEntry(part, 0, Limits()).Result, kFatSlotNone) << cut;
  }
  // 31 bytes are less than one slot.
  EXPECT_EQ(CheckFatEntry(std::span<const uint8_t>(whole).first(31), 0, Limits()).Result,
            kFatSlotNone);
}

TEST(FatSlotCheck, LongNameOf256UnitsOrMoreIsRefused) {
  // 20 slots of the same checksum hold 260 units.
  std::vector<FatEntryBytes> list = LongSlots(std::u16string(260, u'a'));
  list.push_back(ShortEntry({"AAAAAA~1", "", 0x20, 77, 10}));
  EXPECT_EQ(CheckFatEntry(Slots(list), 0, Limits()).Result, kFatSlotNone);
}

class FatSlotDetectorTest : public ::testing::Test {
 protected:
  // A drive of 4,096 zero bytes with the geometry below and no boot sector.
  testing::SweptFatDrive drive_{std::string(4096, '\0'), Geometry()};

  static SweepGeometry Geometry() {
    SweepGeometry geometry;
    geometry.FatClusterCount = kClusterCount;
    geometry.FatSectorsPerCluster = 8;
    geometry.FatDataStart = kClusterCount;  // the mark a volume label may lower
    return geometry;
  }
  // Runs the detector on one chunk of bytes with the given context.
  void Detect(const std::vector<uint8_t>& bytes, SweepContext& context) {
    DetectFatEntries(bytes, context);
  }
};

TEST_F(FatSlotDetectorTest, ReportDocBecomesOneEntryAndItsClusterIsClaimed) {
  SweepContext context = drive_.Context();
  ShortEntryFields other = Report();
  other.base = "COPY";
  // COPY.DOC names the same cluster 1,234 with the same write time as REPORT.DOC, so it does not
  // take the cluster over.
  Detect(Slots({ShortEntry(Report()), ShortEntry(other)}), context);

  ASSERT_EQ(CatalogueCount, 1);
  const FileInfo& entry = Catalogue[0];
  EXPECT_EQ(entry.Name.view(), "REPORT.DOC");
  EXPECT_EQ(entry.Kind, SweptFatEntry);
  EXPECT_EQ(entry.RecordNo, -1);
  EXPECT_EQ(entry.DataStart, 1234);
  EXPECT_EQ(entry.Size, 51'200);
  EXPECT_EQ(entry.Created, FatDateTime(FatDate(2003, 5, 10), FatTime(10, 0, 0)));
  EXPECT_EQ(entry.Modified, FatDateTime(FatDate(2003, 5, 11), FatTime(11, 30, 4)));
  EXPECT_EQ(entry.Status, kStatusUnknown);  // no boot sector: the tables are not consulted
  EXPECT_EQ(entry.DriveLetter, 'x');
  EXPECT_EQ(entry.ParentId, 0);
  EXPECT_TRUE(entry.Path.view().empty());
  EXPECT_FALSE(entry.Exists);
  EXPECT_EQ(entry.SweepSector, 0);  // the chunk's first sector held the slot
  EXPECT_EQ(context.NextFatStamp, -2);
  // at() throws if ClusterClaims is too short to hold cluster 1,234, so this also checks the
  // vector was sized.
  EXPECT_TRUE(drive_.drive().Sweep.ClusterClaims.at(1234));

  // A later chunk with the same first cluster adds nothing.
  Detect(Slots({ShortEntry(other)}), context);
  EXPECT_EQ(CatalogueCount, 1);
}

// Two slots naming one first cluster pass the same structural tests: the later write time tells
// whose data lies there. A cluster the tree walk claimed stays its entry's.
TEST_F(FatSlotDetectorTest, LaterWrittenSlotTakesAClaimedClusterOver) {
  SweepContext context = drive_.Context();
  ShortEntryFields older = Report();
  older.base = "OLDER";
  ShortEntryFields newer = Report();
  newer.base = "NEWER";
  newer.size = 4096;
  newer.modified_date = FatDate(1999, 1, 1);
  older.modified_date = FatDate(1998, 1, 1);
  ShortEntryFields oldest = Report();
  oldest.base = "OLDEST";
  oldest.modified_date = FatDate(1990, 1, 1);
  // OLDER (1998) is taken first, then NEWER (1999) replaces it in the same catalogue row, while
  // OLDEST (1990) does not.
  Detect(Slots({ShortEntry(older), ShortEntry(newer), ShortEntry(oldest)}), context);
  ASSERT_EQ(CatalogueCount, 1);
  EXPECT_EQ(Catalogue[0].Name.view(), "NEWER.DOC");
  EXPECT_EQ(Catalogue[0].Size, 4096);
  EXPECT_EQ(Catalogue[0].RecordNo, -1);
  EXPECT_EQ(Catalogue[0].SweepSector, 0);

  ShortEntryFields walked = Report();
  walked.cluster = 555;
  walked.modified_date = FatDate(2025, 1, 1);
  // The resize makes index 555 exist before it is set.
  drive_.drive().Sweep.ClusterClaims.resize(600);
  drive_.drive().Sweep.ClusterClaims[555] = true;  // as the tree walk leaves it
  // Written in 2025, later than any, yet the tree walk's claim holds.
  Detect(Slots({ShortEntry(walked)}), context);
  EXPECT_EQ(CatalogueCount, 1);
}

TEST_F(FatSlotDetectorTest, EntryTestsBeyondTheSlot) {
  SweepContext context = drive_.Context();
  ShortEntryFields old = Report();
  old.created_date = FatDate(1999, 12, 31);
  ShortEntryFields no_created = Report();
  no_created.cluster = 2000;
  no_created.created_date = 0;
  ShortEntryFields cluster_one = Report();
  cluster_one.cluster = 1;
  ShortEntryFields no_extension = Report();
  no_extension.cluster = 3000;
  no_extension.extension = "";
  // Cluster 1 is dropped, so the three kept entries are at clusters 1,234, 2,000 and 3,000, in
  // slot order.
  Detect(Slots({ShortEntry(old), ShortEntry(no_created), ShortEntry(cluster_one),
                ShortEntry(no_extension)}),
         context);
  // Created 1999 or without a creation date: kept all the same; cluster 1 is no data cluster.
  ASSERT_EQ(CatalogueCount, 3);
  EXPECT_EQ(Catalogue[0].DataStart, 1234);
  EXPECT_EQ(Catalogue[1].DataStart, 2000);
  EXPECT_EQ(Catalogue[1].Created, 0);
  EXPECT_EQ(Catalogue[2].Name.view(), "REPORT");  // no dot without an extension
}

TEST_F(FatSlotDetectorTest, DeletedShortEntryShowsItsLostFirstCharacterAsUnderscore) {
  SweepContext context = drive_.Context();
  ShortEntryFields deleted = Report();
  deleted.base =
      "\xE5"
      "EPORT";
  // The deleted mark becomes '_' in the catalogued name.
  Detect(Slots({ShortEntry(deleted)}), context);
  ASSERT_EQ(CatalogueCount, 1);
  EXPECT_EQ(Catalogue[0].Name.view(), "_EPORT.DOC");
}

TEST_F(FatSlotDetectorTest, LongNamedEntryThenItsShortSlotIsRefused) {
  SweepContext context = drive_.Context();
  std::vector<FatEntryBytes> list = LongSlots(u"Quarterly report for the board.docx");
  list.push_back(ShortEntry({"QUARTE~1", "DOC", 0x20, 77, 900}));
  // The short slot at byte 96 belongs to the long-named entry and is not catalogued again.
  Detect(Slots(list), context);
  ASSERT_EQ(CatalogueCount, 1);
  EXPECT_EQ(Catalogue[0].Name.view(), "Quarterly report for the board.docx");
  EXPECT_EQ(Catalogue[0].DataStart, 77);
}

TEST_F(FatSlotDetectorTest, VolumeLabelLowersTheDataStartWithoutBootSector) {
  ShortEntryFields label{"MYDISK", "", 0x08, 0, 0};
  label.created_date = 0;
  label.created_time = 0;
  std::vector<FatEntryBytes> list(40, FatEntryBytes{});
  // Slot 33 is at byte 33 × 32 = 1,056, in 512-byte sector 2, so the label lies at chunk sector 40
  // + 2 = 42.
  list[33] = ShortEntry(label);  // byte 1,056: the chunk's third sector
  SweepContext context = drive_.Context();
  context.ChunkSector = 40;
  Detect(Slots(list), context);
  // Lowered from the starting 100,000 to the label's sector.
  EXPECT_EQ(drive_.drive().Sweep.FatDataStart, 42);
  EXPECT_EQ(CatalogueCount, 0);

  // Never raised, and left alone when the boot sector gave the geometry.
  context.ChunkSector = 500;
  // Here the label's sector is 502, above 42, so the data start is not raised.
  Detect(Slots(list), context);
  EXPECT_EQ(drive_.drive().Sweep.FatDataStart, 42);
  drive_.drive().Sweep.FatBootFound = true;
  // Sector 12 would be lower, but FatBootFound leaves the data start alone.
  context.ChunkSector = 10;
  Detect(Slots(list), context);
  EXPECT_EQ(drive_.drive().Sweep.FatDataStart, 42);
}

TEST_F(FatSlotDetectorTest, VolumeLabelSectorCountsInTheVolumesSectors) {
  ShortEntryFields label{"MYDISK", "", 0x08, 0, 0};
  label.created_date = 0;
  label.created_time = 0;
  std::vector<FatEntryBytes> list(160, FatEntryBytes{});
  // 130 × 32 = 4,160 bytes; with 4,096-byte sectors that is sector 1, so chunk sector 40 + 1 = 41.
  list[130] = ShortEntry(label);  // byte 4,160: the chunk's second 4096-byte sector
  drive_.drive().Sweep.SectorBytes = 4096;
  SweepContext context = drive_.Context();
  context.ChunkSector = 40;
  Detect(Slots(list), context);
  EXPECT_EQ(drive_.drive().Sweep.FatDataStart, 41);
}

// A directory's first cluster as mkfs.fat writes it: "." naming the directory's own cluster, ".."
// its parent's (0 for the root).
std::vector<FatEntryBytes> DirectoryStart(uint32_t cluster, uint32_t parent = 0) {
  // "." and ".." are folder slots of attribute 0x10 and size 0.
  return {ShortEntry({".", "", 0x10, cluster, 0}), ShortEntry({"..", "", 0x10, parent, 0})};
}

TEST_F(FatSlotDetectorTest, DirectoryStartsAreNotedWithTheirSectorAndCluster) {
  // 80 slots of 32 bytes are 2,560 bytes, five 512-byte sectors of 16 slots each.
  std::vector<FatEntryBytes> list(80, FatEntryBytes{});  // five sectors
  auto put = [&list](size_t slot, const std::vector<FatEntryBytes>& slots) {
    std::copy(slots.begin(), slots.end(), list.begin() + static_cast<std::ptrdiff_t>(slot));
  };
  // Slot 0 starts sector 0, seen at chunk sector 1000 with its parent 7.
  put(0, DirectoryStart(0x12345, 7));             // sector 0 of the chunk
  put(16, {ShortEntry({".", "", 0x10, 99, 0})});  // "." without ".."
  // Slot 34 lies two slots into sector 2, so the pair is not noted.
  put(34, DirectoryStart(55));                    // not at a sector's start
  // Cluster 1 is no data cluster, so this pair is not noted.
  put(48, DirectoryStart(1));                     // no cluster number
  // Slot 64 starts sector 4, giving sector 1004.
  put(64, DirectoryStart(300));                   // sector 4
  SweepContext context = drive_.Context();
  context.ChunkSector = 1000;
  Detect(Slots(list), context);
  // Each sighting holds the sector, the "." cluster and the ".." parent.
  const std::vector<DirectorySighting> expected{{1000, 0x12345, 7}, {1004, 300, 0}};
  EXPECT_EQ(context.DirectorySightings, expected);
  EXPECT_EQ(CatalogueCount, 0);

  // With the list full, no more are kept; none in the NTFS mode.
  context.DirectorySightings.resize(kMaxDirectorySightings);
  Detect(Slots(list), context);
  EXPECT_EQ(context.DirectorySightings.size(), kMaxDirectorySightings);
  // A new context in the NTFS mode starts with an empty list and the detector adds nothing to it.
  SweepContext ntfs = drive_.Context(kSweepNtfs);
  Detect(Slots(list), ntfs);
  EXPECT_TRUE(ntfs.DirectorySightings.empty());
}

TEST_F(FatSlotDetectorTest, NothingInTheNtfsMode) {
  SweepContext context = drive_.Context(kSweepNtfs);
  // In the NTFS mode even the passing REPORT.DOC slot is not catalogued.
  Detect(Slots({ShortEntry(Report())}), context);
  EXPECT_EQ(CatalogueCount, 0);
}

}  // namespace
}  // namespace kestory
