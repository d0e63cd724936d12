// The result filter: each condition at its bounds, the records that never pass, and when the
// filter counts as active.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/result_filter.h"
#include "disk/drive_info.h"

namespace kestory {
namespace {

// DateTime counts days: a whole number is a midnight, and the fraction is the time of day, so kDay
// + 0.5 is noon.
constexpr DateTime kDay = 45000;  // a midnight

// The defaults describe a record that passes an empty filter: a file (drive index 0) on drive 'c',
// status 100, stamped at noon on kDay. Each case overrides only the fields it tests.
struct RecordSpec {
  std::string name = "file.txt";
  std::string path = "C:\\Docs\\";
  int64_t size = 100;
  int8_t status = 100;
  DateTime created = kDay + 0.5;
  DateTime modified = kDay + 0.5;
  char letter = 'c';
  int8_t drive_index = 0;
};

// what names a failing row; set turns on the condition under test in an otherwise default filter.
struct FilterCase {
  const char* what;
  std::function<void(TCustomFilter&)> set;
  RecordSpec record;
  bool passes;
};

// Builds a filter whose only active condition is the name text.
TCustomFilter Name(const std::string& text) {
  TCustomFilter filter;
  filter.NameOn = true;
  filter.NameText = text;
  return filter;
}

class ResultFilterTest : public ::testing::Test {
 protected:
  // Drive 'c' makes default records pass. A record lettered 'd' matches no listed drive and is
  // hidden. The '?' drive lets records on a drive without a letter pass.
  void SetUp() override {
    ResetCatalogue();
    Drives.assign(2, DriveInfo{});
    Drives[0].Letter = 'c';
    Drives[1].Letter = '?';
    CurrentFilter = TCustomFilter{};
  }
  void TearDown() override {
    ResetCatalogue();
    Drives.clear();
    CurrentFilter = TCustomFilter{};
  }
  // Copies a RecordSpec into a FileInfo, putting the name and path through the name and path
  // pools.
  static FileInfo Make(const RecordSpec& spec) {
    FileInfo record;
    record.Name = PoolName(spec.name);
    record.Path = PoolPath(spec.path);
    record.Size = spec.size;
    record.Status = spec.status;
    record.Created = spec.created;
    record.Modified = spec.modified;
    record.DriveLetter = spec.letter;
    record.DriveIndex = spec.drive_index;
    return record;
  }
};

TEST_F(ResultFilterTest, EachConditionAtItsBounds) {
  auto name = [](std::string text) {
    return [text](TCustomFilter& f) {
      f.NameOn = true;
      f.NameText = text;
    };
  };
  // Captures by value, so each returned setter keeps its own bounds after the helper returns.
  auto dates = [](uint8_t kind, DateTime from, DateTime to) {
    return [=](TCustomFilter& f) {
      f.DateOn = true;
      f.DateKind = kind;
      f.DateFrom = from;
      f.DateTo = to;
    };
  };
  auto size = [](uint8_t kind, int64_t limit) {
    return [=](TCustomFilter& f) {
      f.SizeOn = true;
      f.SizeKind = kind;
      f.SizeLimit = limit;
    };
  };
  auto hide_overwritten = [](TCustomFilter& f) { f.HideOverwritten = true; };
  auto hide_temporary = [](TCustomFilter& f) { f.HideTemporary = true; };
  auto none = [](TCustomFilter&) {};

  // The rows show these rules. Dates are exclusive at both ends: a stamp exactly at the From or To
  // midnight fails, From equal to To hides everything, and one minute before the To midnight
  // passes. Sizes are strict, so at least 0 hides empty files and at most 2048 hides 2048. The
  // name test is a case-insensitive substring, and empty text matches nothing. The date kind
  // chooses which stamp is compared.
  const std::vector<FilterCase> cases = {
      {"no filter", none, {}, true},
      {"not a file", none, {.drive_index = -1}, false},
      {"drive gone", none, {.letter = 'd'}, false},
      {"drive letter upper case", none, {.letter = 'C'}, true},
      {"drive without letter", none, {.letter = '?'}, true},

      {"name in any case", name("jpg"), {.name = "PHOTO.JPG"}, true},
      {"name inside", name("jpg"), {.name = "my.jpgfile.txt"}, true},
      {"name not contained", name("jpg"), {.name = "photo.jpeg"}, false},
      {"empty name text", name(""), {.name = "anything.txt"}, false},
      {"name text upper, name lower", name("PHOTO"), {.name = "photo.png"}, true},

      {"modified inside", dates(kFilterModifiedDate, kDay, kDay + 1), {}, true},
      {"from and to the same day", dates(kFilterModifiedDate, kDay, kDay), {}, false},
      {"stamped at the From midnight",
       dates(kFilterModifiedDate, kDay, kDay + 1),
       {.modified = kDay},
       false},
      {"stamped at the To midnight",
       dates(kFilterModifiedDate, kDay, kDay + 1),
       {.modified = kDay + 1},
       false},
      {"last minute of the From day",
       dates(kFilterModifiedDate, kDay, kDay + 1),
       {.modified = kDay + 1 - 1.0 / 1440},
       true},
      {"created date chosen",
       dates(kFilterCreatedDate, kDay, kDay + 1),
       {.created = kDay - 3, .modified = kDay + 0.5},
       false},
      {"created date inside",
       dates(kFilterCreatedDate, kDay, kDay + 1),
       {.created = kDay + 0.2, .modified = 0},
       true},

      {"at least 0 hides empty files", size(kFilterAtLeast, 0), {.size = 0}, false},
      {"at least 0 keeps one byte", size(kFilterAtLeast, 0), {.size = 1}, true},
      {"at least the exact bound", size(kFilterAtLeast, 2048), {.size = 2048}, false},
      {"at least above the bound", size(kFilterAtLeast, 2048), {.size = 2049}, true},
      {"at most 0 hides everything", size(kFilterAtMost, 0), {.size = 0}, false},
      {"at most the exact bound", size(kFilterAtMost, 2048), {.size = 2048}, false},
      {"at most below the bound", size(kFilterAtMost, 2048), {.size = 2047}, true},
      {"sizes beyond 32 bits",
       size(kFilterAtLeast, int64_t{1} << 32),
       {.size = (int64_t{1} << 32) + 1},
       true},

      {"overwritten hidden", hide_overwritten, {.status = 0}, false},
      {"unknown kept", hide_overwritten, {.status = -4}, true},
      {"error kept", hide_overwritten, {.status = -1}, true},
      {"poor kept", hide_overwritten, {.status = 1}, true},

      {"tmp name", hide_temporary, {.name = "~WRL0001.TMP"}, false},
      {"temp in the name", hide_temporary, {.name = "Contemplate.doc"}, false},
      {"temp folder",
       hide_temporary,
       {.name = "a.doc", .path = "C:\\Users\\x\\AppData\\Temp\\"},
       false},
      {"tmp in the path only", hide_temporary, {.name = "a.doc", .path = "C:\\tmp\\"}, true},
      {"ordinary file", hide_temporary, {.name = "letter.doc"}, true},
  };
  // Each case starts from a default filter, so only that case's condition is on, and its label is
  // printed if it fails.
  for (const FilterCase& c : cases) {
    TCustomFilter filter;
    c.set(filter);
    EXPECT_EQ(PassesFilter(Make(c.record), filter), c.passes) << c.what;
  }
}

// Conditions combine with AND. Size 1000 fails "at most 1000" even with a matching name, and
// status 0 fails when overwritten records are hidden.
TEST_F(ResultFilterTest, AllConditionsMustPass) {
  TCustomFilter filter = Name("report");
  filter.SizeOn = true;
  filter.SizeKind = kFilterAtMost;
  filter.SizeLimit = 1000;
  filter.HideOverwritten = true;

  EXPECT_TRUE(PassesFilter(Make({.name = "report.doc", .size = 999}), filter));
  EXPECT_FALSE(PassesFilter(Make({.name = "report.doc", .size = 1000}), filter));
  EXPECT_FALSE(PassesFilter(Make({.name = "other.doc", .size = 10}), filter));
  EXPECT_FALSE(PassesFilter(Make({.name = "report.doc", .size = 10, .status = 0}), filter));
}

// The one-argument PassesFilter reads the global CurrentFilter. SetUp resets it to an empty
// filter, so the first check passes.
TEST_F(ResultFilterTest, CurrentFilterIsTheOneInUse) {
  FileInfo record = Make({.name = "holiday.jpg"});
  EXPECT_TRUE(PassesFilter(record));
  CurrentFilter = Name("png");
  EXPECT_FALSE(PassesFilter(record));
}

// Each of the five switches alone makes the filter active.
TEST_F(ResultFilterTest, ActiveWhenAnySwitchIsOn) {
  const std::vector<std::function<void(TCustomFilter&)>> switches = {
      [](TCustomFilter& f) { f.NameOn = true; },
      [](TCustomFilter& f) { f.DateOn = true; },
      [](TCustomFilter& f) { f.SizeOn = true; },
      [](TCustomFilter& f) { f.HideOverwritten = true; },
      [](TCustomFilter& f) { f.HideTemporary = true; },
  };
  for (size_t i = 0; i < switches.size(); ++i) {
    TCustomFilter filter;
    switches[i](filter);
    EXPECT_TRUE(FilterActive(filter)) << i;
  }
  // Values without their switch do not count.
  TCustomFilter values_only;
  values_only.NameText = "x";
  values_only.SizeLimit = 5;
  values_only.DateTo = kDay;
  EXPECT_FALSE(FilterActive(values_only));

  // The link text follows CurrentFilter, which SetUp left empty, so it reads "FILTER" until a
  // switch is turned on.
  EXPECT_EQ(FilterLinkText(), "FILTER");
  CurrentFilter.HideTemporary = true;
  EXPECT_TRUE(FilterActive());
  EXPECT_EQ(FilterLinkText(), "FILTER ON");
}

}  // namespace
}  // namespace kestory
