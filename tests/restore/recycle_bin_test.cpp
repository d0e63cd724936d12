// Recycle-bin names: the bin-path test, INFO/INFO2 indexes in both record layouts (built here as
// bytes), the lookup by recycled name, and the resolve through a mounted folder.
#include "restore/recycle_bin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/cat_string.h"
#include "support/recording_front_end.h"

namespace kestory {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes value little-endian into the four bytes from offset, so 1234 (0x04D2) becomes D2 04 00
// 00. The vector must already reach offset + 3.
void PutLe32(Bytes& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Makes a 20-byte header with the version at offset 0 and the record size at 12. The tests show
// versions 0 and 5 read while 4 gives nothing. A record size of 280 selects 280-byte records, and
// any other size selects 800-byte ones.
Bytes IndexHeader(uint32_t version, uint32_t record_size) {
  Bytes header(20, 0);
  PutLe32(header, 0, version);
  PutLe32(header, 4, 3);  // counters that the reader does not use
  PutLe32(header, 8, 9);
  PutLe32(header, 12, record_size);
  return header;
}

// A 280-byte record; the path is written without its terminator when it fills all 260 bytes.
Bytes NarrowRecord(const std::string& path, uint32_t number, uint32_t size) {
  // Layout: 8-bit path from offset 0, zero-padded up to 260 bytes. Record number at 260, drive at
  // 264, size at 276.
  Bytes record(280, 0);
  std::copy(path.begin(), path.end(), record.begin());
  PutLe32(record, 260, number);
  PutLe32(record, 264, 2);  // drive C
  PutLe32(record, 276, size);
  return record;
}

// An 800-byte record: the 8-bit path is what Windows wrote for a name it could not map ("?").
Bytes WideRecord(const std::u16string& path, uint32_t number, uint32_t size) {
  // The first 280 bytes reuse the 280-byte layout for number, drive and size. The UTF-16 path then
  // follows from offset 280 as little-endian code units of two bytes, so 260 units end exactly at
  // byte 800.
  Bytes record(800, 0);
  Bytes narrow = NarrowRecord("C:\\?", number, size);
  std::copy(narrow.begin(), narrow.end(), record.begin());
  for (size_t i = 0; i < path.size(); ++i) {
    record[280 + 2 * i] = static_cast<uint8_t>(path[i] & 0xFF);
    record[281 + 2 * i] = static_cast<uint8_t>(path[i] >> 8);
  }
  return record;
}

// Records are appended after the header in the given order, and no count in the header is updated.
Bytes Index(Bytes header, const std::vector<Bytes>& records) {
  for (const Bytes& record : records)
    header.insert(header.end(), record.begin(), record.end());
  return header;
}

// A new TRecycler for each call, so nothing loaded earlier carries over. Lines gives one
// "number=size,path" string per record read.
std::vector<std::string> LinesOf(const Bytes& index) {
  TRecycler recycler;
  recycler.LoadRecycleIndex(index);
  return recycler.Lines();
}

// Only a RECYCLER folder directly under the drive root counts, in any letter case, with or without
// its closing backslash. A path without ":" is checked from its first character. Deeper RECYCLER
// folders, similar names and bare roots do not count.
TEST(RecycleBinPath, OnlyTheBinFolderUnderTheDriveRootCounts) {
  const std::pair<const char*, bool> cases[] = {
      {"C:\\RECYCLER\\", true},
      {"C:\\RECYCLER\\S-1-5-21-1\\", true},
      {"e:\\recycler\\", true},
      {"C:\\RECYCLER", true},
      {"RECYCLER\\S-1-5-21-1\\", true},  // no ":": examined from the start
      {"C:\\Data\\RECYCLER\\", false},
      {"C:\\RECYCLED\\", false},
      {"C:\\RECYCLER.OLD\\", false},
      {"C:\\", false},
      {"C:", false},
      {"", false},
  };
  for (const auto& [path, expected] : cases)
    EXPECT_EQ(IsRecycleBinPath(path), expected) << path;
}

// Each record gives a "number=size,path" line in record order, with the 8-bit path as written.
TEST(RecycleIndex, NarrowRecordsGiveNumberSizeAndPathLines) {
  Bytes index = Index(IndexHeader(0, 280), {NarrowRecord("C:\\Docs\\report.txt", 6, 1234),
                                            NarrowRecord("C:\\old.doc", 13, 0)});
  EXPECT_EQ(LinesOf(index),
            (std::vector<std::string>{"6=1234,C:\\Docs\\report.txt", "13=0,C:\\old.doc"}));
}

// With 800-byte records the UTF-16 path replaces the "C:\?" 8-bit one and comes out as UTF-8: ü as
// C3 BC, € as E2 82 AC.
TEST(RecycleIndex, WideRecordsUseTheUtf16Path) {
  Bytes index =
      Index(IndexHeader(5, 800), {WideRecord(u"C:\\Dokumente\\Bericht \u00fc \u20ac.txt", 2, 4096),
                                  WideRecord(u"D:\\\u65e5\u672c.txt", 3, 7)});
  EXPECT_EQ(LinesOf(index),
            (std::vector<std::string>{"2=4096,C:\\Dokumente\\Bericht \xc3\xbc \xe2\x82\xac.txt",
                                      "3=7,D:\\\xe6\x97\xa5\xe6\x9c\xac.txt"}));
}

// The header's record size only picks the layout: 0 reads both records as 800-byte records.
TEST(RecycleIndex, AnyRecordSizeOtherThan280ReadsWideRecordsOf800Bytes) {
  // A record size of 0 must not make the reader stand still.
  Bytes index =
      Index(IndexHeader(5, 0), {WideRecord(u"C:\\a.txt", 1, 1), WideRecord(u"C:\\b", 2, 2)});
  EXPECT_EQ(LinesOf(index), (std::vector<std::string>{"1=1,C:\\a.txt", "2=2,C:\\b"}));
}

// A full 260-character path with no terminator is read to its field's end in both layouts.
TEST(RecycleIndex, PathsWithoutTerminatorStopAtTheirField) {
  std::string narrow_path(260, 'n');
  std::u16string wide_path(260, u'w');
  EXPECT_EQ(LinesOf(Index(IndexHeader(0, 280), {NarrowRecord(narrow_path, 4, 5)})),
            (std::vector<std::string>{"4=5," + narrow_path}));
  EXPECT_EQ(LinesOf(Index(IndexHeader(5, 800), {WideRecord(wide_path, 4, 5)})),
            (std::vector<std::string>{"4=5," + std::string(260, 'w')}));
}

TEST(RecycleIndex, UnusableFilesGiveNoLines) {
  Bytes one_record = Index(IndexHeader(5, 800), {WideRecord(u"C:\\x", 1, 1)});
  Bytes truncated =
      Index(IndexHeader(5, 800), {WideRecord(u"C:\\kept", 1, 1), WideRecord(u"C:\\cut", 2, 2)});
  // Dropping the last byte leaves the second record one byte short.
  truncated.resize(truncated.size() - 1);
  Bytes version_4 = one_record;
  // Only the version byte changes, so the rest of the index stays readable.
  version_4[0] = 4;

  EXPECT_TRUE(LinesOf(version_4).empty());
  EXPECT_TRUE(LinesOf(IndexHeader(5, 800)).empty());  // header only
  // 15 bytes is less than the 20-byte header.
  EXPECT_TRUE(LinesOf(Bytes(one_record.begin(), one_record.begin() + 15)).empty());
  EXPECT_TRUE(LinesOf(Bytes{}).empty());
  // A record cut short by the end of the file is left out; the ones before it stay.
  EXPECT_EQ(LinesOf(truncated), (std::vector<std::string>{"1=1,C:\\kept"}));
}

// The lookup takes a name starting with 'D' or '_' (any case), skips the second character, and
// reads the digits after it as the record number. Leading zeros are allowed, so "dc005" finds
// record 5, and the extension may be absent. Several records share number 12 and the first one
// wins. A missing record, no digits, a wrong first character, too short a name or a number too
// large all give "".
TEST(RecycleLookup, RecycledNamesAreLookedUpUnderTheirNumber) {
  TRecycler recycler;
  recycler.LoadRecycleIndex(
      Index(IndexHeader(5, 800),
            {WideRecord(u"C:\\Docs\\report.txt", 5, 10), WideRecord(u"C:\\a\\plan.doc", 12, 20),
             WideRecord(u"C:\\second match.doc", 12, 30)}));
  const std::pair<const char*, const char*> cases[] = {
      {"Dc5.txt", "C:\\Docs\\report.txt"},
      {"DC5.TXT", "C:\\Docs\\report.txt"},
      {"dc005.txt", "C:\\Docs\\report.txt"},
      {"_c12.doc", "C:\\a\\plan.doc"},  // first character lost; first match wins
      {"Dc12", "C:\\a\\plan.doc"},
      {"Dc6.txt", ""},      // no record 6
      {"desktop.ini", ""},  // no digits after the second character
      {"Xc5.txt", ""},      // not a recycled name
      {"D", ""},
      {"", ""},
      {"Dc99999999999999999999999999999999999.txt", ""},  // too large to be a number
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(recycler.LookupRecycledFile(name), expected) << name;
}

// A surrogate pair becomes one four-byte sequence (U+1F600 as F0 9F 98 80). A lone surrogate
// becomes "?" and leaves the following characters as they are.
TEST(WideToAnsiText, ConvertsUtf16ToUtf8) {
  EXPECT_EQ(WideToAnsi(u""), "");
  EXPECT_EQ(WideToAnsi(u"Gr\u00fc\u00dfe"),
            "Gr\xc3\xbc\xc3\x9f"
            "e");
  EXPECT_EQ(WideToAnsi(u"\U0001F600"), "\xf0\x9f\x98\x80");
  EXPECT_EQ(WideToAnsi(std::u16string(1, char16_t{0xD800}) + u"x"), "?x");
}

// The bin folder goes under the mount point with backslashes turned into slashes and INFO2
// appended, and a "/" mount point gives a single separator. An empty mount point, ".." components
// or a component holding "/" give an empty location.
TEST(RecycleIndexLocation, MapsTheFolderUnderTheMountPointAndRefusesEscapes) {
  EXPECT_EQ(RecycleIndexLocation("E:\\RECYCLER\\S-1-5-21-1\\", "/media/usb"),
            "/media/usb/RECYCLER/S-1-5-21-1/INFO2");
  EXPECT_EQ(RecycleIndexLocation("E:\\RECYCLER\\", "/"), "/RECYCLER/INFO2");
  EXPECT_EQ(RecycleIndexLocation("E:\\RECYCLER\\", ""), "");
  EXPECT_EQ(RecycleIndexLocation("E:\\RECYCLER\\..\\..\\etc\\", "/media/usb"), "");
  EXPECT_EQ(RecycleIndexLocation("E:\\RECYCLER\\a/b\\", "/media/usb"), "");
}

// Each test starts and ends with ResetRecycleCache(true), so an index held from another test
// cannot answer. bin_ sits under the temporary folder, which stands for drive E's mount point.
class ResolveRecycled : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRecycleCache(true);
    bin_ = dir_.path() + "/RECYCLER/S-1-5-21-1";
    std::filesystem::create_directories(bin_);
  }
  void TearDown() override { ResetRecycleCache(true); }

  void WriteIndex(const Bytes& index) {
    testing::WriteFileBytes(bin_ + "/INFO2", std::string(index.begin(), index.end()));
  }
  // Builds an entry as found in E's bin: the bin folder as path and the recycled name as name.
  FileInfo Entry(const std::string& name) {
    FileInfo entry;
    entry.DriveLetter = 'E';
    entry.Path = PoolPath("E:\\RECYCLER\\S-1-5-21-1\\");
    entry.Name = PoolName(name);
    return entry;
  }
  // Only E is mounted, and every other letter gets "".
  std::string MountPoint(char letter) const { return letter == 'E' ? dir_.path() : ""; }
  void Resolve(FileInfo& entry) {
    ResolveRecycledName(entry, [this](char letter) { return MountPoint(letter); });
  }

  testing::TempDir dir_;
  std::string bin_;
};

// "De5.txt" finds record 5 in the mounted INFO2. Its path splits into the folder "E:\Docs\",
// keeping its closing backslash, and the name "report.txt". Size stays 10.
TEST_F(ResolveRecycled, TakesTheFormerFolderAndNameFromTheMountedIndex) {
  WriteIndex(Index(IndexHeader(5, 800), {WideRecord(u"E:\\Docs\\report.txt", 5, 10)}));
  FileInfo entry = Entry("De5.txt");
  entry.Size = 10;
  Resolve(entry);
  EXPECT_EQ(entry.Path.view(), "E:\\Docs\\");
  EXPECT_EQ(entry.Name.view(), "report.txt");
  EXPECT_EQ(entry.Size, 10);
}

// The index read for a folder is held: after INFO2 is rewritten, the same name still resolves to
// first.txt. Only after ResetRecycleCache() is the file read again.
TEST_F(ResolveRecycled, HoldsOneFolderIndexUntilTheFolderChangesOrTheCacheIsReset) {
  WriteIndex(Index(IndexHeader(5, 800), {WideRecord(u"E:\\first.txt", 1, 1)}));
  FileInfo first = Entry("De1.txt");
  Resolve(first);
  EXPECT_EQ(first.Name.view(), "first.txt");

  WriteIndex(Index(IndexHeader(5, 800), {WideRecord(u"E:\\second.txt", 1, 1)}));
  FileInfo again = Entry("De1.txt");
  Resolve(again);
  EXPECT_EQ(again.Name.view(), "first.txt");  // the held index

  ResetRecycleCache();
  FileInfo after_reset = Entry("De1.txt");
  Resolve(after_reset);
  EXPECT_EQ(after_reset.Name.view(), "second.txt");
}

// In each case path and name stay unchanged: an unmounted letter F, INFO2 not yet written, version
// 4, and a name with no record number. ResetRecycleCache comes before each rewrite so the new
// INFO2 is read instead of what was held for this folder.
TEST_F(ResolveRecycled, EntriesStayAsFoundWhenTheIndexCannotHelp) {
  FileInfo unmounted = Entry("De5.txt");
  unmounted.Path = PoolPath("F:\\RECYCLER\\");
  Resolve(unmounted);
  EXPECT_EQ(unmounted.Path.view(), "F:\\RECYCLER\\");
  EXPECT_EQ(unmounted.Name.view(), "De5.txt");

  FileInfo no_index = Entry("De5.txt");  // INFO2 not written yet
  Resolve(no_index);
  EXPECT_EQ(no_index.Name.view(), "De5.txt");

  ResetRecycleCache();
  WriteIndex(Index(IndexHeader(4, 800), {WideRecord(u"E:\\x.txt", 6, 1)}));  // wrong version
  FileInfo wrong_version = Entry("De5.txt");
  Resolve(wrong_version);
  EXPECT_EQ(wrong_version.Name.view(), "De5.txt");

  ResetRecycleCache();
  WriteIndex(Index(IndexHeader(5, 800), {WideRecord(u"E:\\x.txt", 6, 1)}));
  FileInfo no_record = Entry("desktop.ini");
  Resolve(no_record);
  EXPECT_EQ(no_record.Path.view(), "E:\\RECYCLER\\S-1-5-21-1\\");
  EXPECT_EQ(no_record.Name.view(), "desktop.ini");

  // Without a drive enumeration no letter is mounted: the platform lookup finds nothing.
  ResetRecycleCache();
  FileInfo platform_lookup = Entry("De5.txt");
  ResolveRecycledName(platform_lookup);
  EXPECT_EQ(platform_lookup.Name.view(), "De5.txt");
}

}  // namespace
}  // namespace kestory
