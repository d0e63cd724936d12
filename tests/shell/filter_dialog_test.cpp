// The filter dialog over a small catalogue: the controls become the filter in use and the list
// keeps only the rows it passes, the FILTER link says whether a filter is on, the date boxes
// mark what they cannot read, and Cancel or a red date leaves the filter as it was.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <functional>

#include "app/text_ids.h"
#include "catalogue/catalogue.h"
#include "catalogue/show_files.h"
#include "dialogs/filter_dialog.h"
#include "shell/file_list_model.h"
#include "shell/qt_text.h"
#include "shell_fixture.h"

namespace kestory::shell::testing {
namespace {

using dialogs::FilterDayOf;
using dialogs::FilterDialog;
using dialogs::FormatFilterDate;
using dialogs::ParseFilterDate;

class FilterDialogTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The filter is global, so clearing it here keeps a filter from another test from hiding rows.
    CurrentFilter = {};
    AddRecord({"PHOTO.JPG", 4096, 100});
    AddRecord({"my.jpgfile.txt", 0, 0});
    AddRecord({"photo.jpeg", 1024, -4});
    AddRecord({"Contemplate.doc", 3000, 100});
    // The third field is the status: my.jpgfile.txt has 0, which the list shows as overwritten,
    // and photo.jpeg has -4. The last fields put notes.txt in X:\Temp\.
    AddRecord({"notes.txt", 500, 100, RootFolderId, 'x', "X:\\Temp\\"});
    // notes.txt was modified a day later than the others.
    Catalogue[4].Modified = FilterDayOf(QDate(2020, 1, 3)) + 0.5;
    ShowFiles(0, '?', 0);
  }
  void TearDown() override {
    // The filter is cleared again so that later tests start with every row shown.
    CurrentFilter = {};
    ShellTest::TearDown();
  }

  std::string FilterCaption() { return FromQt(window_->filter_link().text()); }
};

// Gives the catalogue order, which the list keeps when no filter is on.
const std::vector<std::string> kAllNames{"PHOTO.JPG", "my.jpgfile.txt", "photo.jpeg",
                                         "Contemplate.doc", "notes.txt"};

TEST_F(FilterDialogTest, ControlsBecomeTheFilterAndTheListKeepsWhatPasses) {
  struct Case {
    const char* what;
    std::function<void(FilterDialog&)> set;
    std::vector<std::string> rows;
  };
  // The name match ignores case and finds the text anywhere, so "PHOTO.JPG" and "my.jpgfile.txt"
  // pass while "photo.jpeg" does not. The date range ends at the start of 2020-01-03, so
  // notes.txt, at noon that day, is outside it. The others fall inside because they were modified
  // 2020-01-02 06:00 but created 2020-01-01, which is why the created case keeps nothing. The size
  // checks are strict both ways, so photo.jpeg at exactly 1024 bytes passes neither.
  const Case cases[] = {
      {"name contains jpg",
       [](FilterDialog& d) {
         d.name_check().setChecked(true);
         d.name_edit().setText("jpg");
       },
       {"PHOTO.JPG", "my.jpgfile.txt"}},
      {"modified on 2020-01-02 only",
       [](FilterDialog& d) {
         d.date_check().setChecked(true);
         d.date_from().setText(FormatFilterDate(QDate(2020, 1, 2)));
         d.date_to().setText(FormatFilterDate(QDate(2020, 1, 3)));
       },
       {"PHOTO.JPG", "my.jpgfile.txt", "photo.jpeg", "Contemplate.doc"}},
      {"created on 2020-01-02 only",
       [](FilterDialog& d) {
         d.date_check().setChecked(true);
         d.date_kind().setCurrentIndex(kFilterCreatedDate);
         d.date_from().setText(FormatFilterDate(QDate(2020, 1, 2)));
         d.date_to().setText(FormatFilterDate(QDate(2020, 1, 3)));
       },
       {}},
      {"at least 1 Kb (exactly 1024 bytes fails)",
       [](FilterDialog& d) {
         d.size_check().setChecked(true);
         d.size_box().setValue(1);
       },
       {"PHOTO.JPG", "Contemplate.doc"}},
      {"at most 1 Kb",
       [](FilterDialog& d) {
         d.size_check().setChecked(true);
         d.size_kind().setCurrentIndex(kFilterAtMost);
         d.size_box().setValue(1);
       },
       {"my.jpgfile.txt", "notes.txt"}},
      {"hide overwritten and temporary",
       [](FilterDialog& d) {
         d.hide_overwritten().setChecked(true);
         d.hide_temporary().setChecked(true);
       },
       {"PHOTO.JPG", "photo.jpeg"}},
  };
  FilterDialog& dialog = window_->filter_dialog();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from default controls so that earlier settings do not carry over.
    dialog.LoadControls(TCustomFilter{});
    c.set(dialog);
    // Set stores the controls as CurrentFilter and refilters the list.
    dialog.set_button().click();
    EXPECT_EQ(ColumnTexts(kColumnName), c.rows);
    EXPECT_EQ(FilterCaption(), UiText(text::kLinkFilterOn));
  }

  // The controls read back what was stored; Clear Filter brings every row back.
  dialog.LoadControls(CurrentFilter);
  // The last case left hide temporary on, and loading CurrentFilter shows it again.
  EXPECT_TRUE(dialog.hide_temporary().isChecked());
  dialog.clear_button().click();
  EXPECT_FALSE(FilterActive());
  EXPECT_FALSE(dialog.hide_overwritten().isChecked());
  EXPECT_EQ(ColumnTexts(kColumnName), kAllNames);
  EXPECT_EQ(FilterCaption(), UiText(text::kLinkFilter));
}

TEST_F(FilterDialogTest, ControlsShowAStoredFilterAndDefaultsForConditionsThatAreOff) {
  TCustomFilter stored;
  stored.DateOn = true;
  stored.DateKind = kFilterCreatedDate;
  stored.DateFrom = FilterDayOf(QDate(2021, 3, 4));
  stored.DateTo = FilterDayOf(QDate(2021, 3, 9));
  stored.SizeOn = true;
  stored.SizeKind = kFilterAtMost;
  // The size box counts whole kilobytes, so 5220 bytes shows as 5. Reading the controls back gives
  // 5 * 1024 = 5120, dropping the extra 100.
  stored.SizeLimit = 5 * 1024 + 100;
  // The name condition is off, so the edit stays empty and disabled.
  stored.NameText = "ignored while the name condition is off";
  FilterDialog& dialog = window_->filter_dialog();
  dialog.LoadControls(stored);
  EXPECT_EQ(dialog.name_edit().text(), QString());
  EXPECT_FALSE(dialog.name_edit().isEnabled());
  EXPECT_TRUE(dialog.date_from().isEnabled());
  EXPECT_EQ(dialog.date_kind().currentIndex(), kFilterCreatedDate);
  EXPECT_EQ(ParseFilterDate(dialog.date_from().text()), QDate(2021, 3, 4));
  EXPECT_EQ(ParseFilterDate(dialog.date_to().text()), QDate(2021, 3, 9));
  EXPECT_EQ(dialog.size_kind().currentIndex(), kFilterAtMost);
  EXPECT_EQ(dialog.size_box().value(), 5);

  TCustomFilter round_trip = dialog.ControlsFilter();
  EXPECT_EQ(round_trip.DateFrom, stored.DateFrom);
  EXPECT_EQ(round_trip.DateTo, stored.DateTo);
  EXPECT_EQ(round_trip.SizeLimit, 5 * 1024);

  // Default controls load today's date, the modified kind, and size 0, with the size box disabled.
  dialog.LoadControls(TCustomFilter{});
  EXPECT_EQ(ParseFilterDate(dialog.date_from().text()), QDate::currentDate());
  EXPECT_EQ(dialog.date_kind().currentIndex(), kFilterModifiedDate);
  EXPECT_EQ(dialog.size_box().value(), 0);
  EXPECT_FALSE(dialog.size_box().isEnabled());
}

TEST_F(FilterDialogTest, DateBoxesMarkUnreadableDatesRedAndTidyReadableOnes) {
  struct Case {
    QString text;
    bool red;
  };
  // Dates from 1980-01-01 on are readable and 1979-12-31 is not. The ISO form is also accepted.
  // Impossible dates and an empty box are red.
  const Case cases[] = {
      {FormatFilterDate(QDate(2020, 1, 2)), false},
      {QStringLiteral("2020-01-02"), false},
      {FormatFilterDate(QDate(1980, 1, 1)), false},
      {FormatFilterDate(QDate(1979, 12, 31)), true},
      {QStringLiteral("2020-02-30"), true},
      {QStringLiteral("not a date"), true},
      {QString(), true},
  };
  FilterDialog& dialog = window_->filter_dialog();
  dialog.date_check().setChecked(true);
  QLineEdit& box = dialog.date_from();
  for (const Case& c : cases) {
    SCOPED_TRACE(FromQt(c.text));
    box.setText(c.text);
    EXPECT_EQ(FilterDialog::ShowsInvalidDate(box), c.red);
  }

  // Leaving the box rewrites a readable date in the short form, and leaves a red one alone.
  box.setText(QStringLiteral("2020-01-02"));
  // Emitting editingFinished runs the box's handler without moving focus.
  emit box.editingFinished();
  EXPECT_EQ(box.text(), FormatFilterDate(QDate(2020, 1, 2)));
  box.setText(QStringLiteral("garbage"));
  emit box.editingFinished();
  EXPECT_EQ(box.text(), QStringLiteral("garbage"));
}

// Cancel discards the ticked hide-temporary box. With a red to-date, Set stores nothing, so the
// filter stays off and every row stays listed.
TEST_F(FilterDialogTest, CancelAndRedDatesLeaveTheFilterAsItWas) {
  FilterDialog& dialog = window_->filter_dialog();
  dialog.hide_temporary().setChecked(true);
  dialog.cancel_button().click();
  EXPECT_FALSE(FilterActive());

  dialog.date_check().setChecked(true);
  dialog.date_to().setText(QStringLiteral("31.31.2020"));
  dialog.set_button().click();
  EXPECT_FALSE(FilterActive());
  EXPECT_EQ(ColumnTexts(kColumnName), kAllNames);
  EXPECT_EQ(FilterCaption(), UiText(text::kLinkFilter));
}

TEST_F(FilterDialogTest, DialogTextsComeFromTheTextTable) {
  FilterDialog& dialog = window_->filter_dialog();
  EXPECT_EQ(FromQt(dialog.windowTitle()), ProgramTitle() + UiText(text::kFilterTitleSuffix));
  EXPECT_EQ(FromQt(dialog.name_check().text()), UiText(text::kFilterNameCheck));
  EXPECT_EQ(FromQt(dialog.size_kind().itemText(kFilterAtMost)), UiText(text::kFilterAtMost));
  EXPECT_EQ(FromQt(dialog.clear_button().text()), UiText(text::kFilterClear));
  EXPECT_EQ(FromQt(window_->about_link().text()), UiText(text::kLinkAbout));
  EXPECT_EQ(FromQt(window_->help_link().text()), UiText(text::kLinkHelp));
}

}  // namespace
}  // namespace kestory::shell::testing
