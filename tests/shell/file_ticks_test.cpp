// The ticking rules of the file list: the running total follows only the marks that change,
// shift-click ranges run towards the last clicked row (row 0 when there was none), and the
// window's total label and select-all box follow every command.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTableView>

#include "app/text_ids.h"
#include "catalogue/catalogue.h"
#include "catalogue/show_files.h"
#include "shell/file_list_model.h"
#include "shell/file_ticks.h"
#include "shell/qt_text.h"
#include "shell_fixture.h"

namespace kestory::shell::testing {
namespace {

class TicksTest : public ShellTest {
 protected:
  // Records of the given sizes in the root folder of X:, all shown.
  void ShowSizes(const std::vector<int64_t>& sizes) {
    for (size_t i = 0; i < sizes.size(); ++i)
      AddRecord({"f" + std::to_string(i), sizes[i]});
    ShowFiles(0, '?', 0);
    ResetTicks();
  }
  // Gives one character per shown row in view order, 'x' for ticked and '.' for not. It reads
  // Catalogue through ViewIndex, so it checks the stored marks rather than what the model draws.
  std::string Marks() const {
    std::string marks;
    for (int32_t position : ViewIndex)
      marks += Catalogue[position].Checked ? 'x' : '.';
    return marks;
  }
};

// Rows 0 and 1 ticked give 10 + 5 = 15. Reversing flips all three rows, so the total becomes 15 -
// 10 - 5 + 7 = 7.
TEST_F(TicksTest, ReverseSelectionMovesTheTotalByTheChangedMarksOnly) {
  ShowSizes({10, 5, 7});
  window_->ClickFileRow(0, 0, false);
  window_->ClickFileRow(1, 0, false);
  EXPECT_EQ(SelectedTotal, 15);
  window_->ReverseFileTicks();
  EXPECT_EQ(Marks(), "..x");
  EXPECT_EQ(SelectedTotal, 7);
  EXPECT_FALSE(window_->total_label().isHidden());
  EXPECT_EQ(FromQt(window_->total_label().text()), UiText(text::kTotalFileSize, "7 b"));
  // Unticking the last ticked row brings the total to 0, which hides the label.
  window_->ClickFileRow(2, 0, false);
  EXPECT_EQ(SelectedTotal, 0);
  EXPECT_TRUE(window_->total_label().isHidden());
}

TEST_F(TicksTest, ShiftClickRanges) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, bool>> clicks;  // row, shift
    const char* marks;
  };
  // In the last case, rows 0 to 3 are ticked and row 3 was the last click. The shift-click on row
  // 1 unticks row 1, and the range 1..3 follows it, leaving only row 0.
  const Case cases[] = {
      {"first click with shift reaches row 0", {{3, true}}, "xxxx.."},
      {"downwards from the last clicked row", {{1, false}, {4, true}}, ".xxxx."},
      {"upwards to the last clicked row", {{4, false}, {2, true}}, "..xxx."},
      {"an unticked clicked row unticks the range",
       {{0, false}, {1, false}, {2, false}, {3, false}, {1, true}},
       "x....."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetCatalogue();
    ShowSizes({1, 2, 4, 8, 16, 32});
    for (auto [row, shift] : c.clicks)
      window_->ClickFileRow(row, 0, shift);
    EXPECT_EQ(Marks(), c.marks);
    // The total is recomputed from the marks. The sizes are powers of two, so every set of marks
    // has its own sum.
    int64_t expected = 0;
    for (int32_t position : ViewIndex)
      expected += Catalogue[position].Checked ? Catalogue[position].Size : 0;
    EXPECT_EQ(SelectedTotal, expected);
  }
}

TEST_F(TicksTest, SpaceTogglesTheCurrentRow) {
  ShowSizes({3, 4});
  // The current cell is in column 2, yet Space toggles the whole row's mark.
  window_->file_list().setCurrentIndex(window_->file_list_model().index(1, 2));
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  QCoreApplication::sendEvent(&window_->file_list(), &space);
  EXPECT_EQ(Marks(), ".x");
  EXPECT_EQ(SelectedTotal, 4);
  QCoreApplication::sendEvent(&window_->file_list(), &space);
  EXPECT_EQ(SelectedTotal, 0);
}

// Neither a plain click in column 2 nor a shift-click in column 1 changes a mark.
TEST_F(TicksTest, ClicksOutsideTheFirstColumnChangeNoMark) {
  ShowSizes({3, 4});
  window_->ClickFileRow(1, 2, false);
  window_->ClickFileRow(0, 1, true);
  EXPECT_EQ(Marks(), "..");
  EXPECT_EQ(SelectedTotal, 0);
}

// The fourth AddRecord field is the folder, so a1 and a2 sit in folder 20 and b1 in folder 30.
// Select-all ticks only the shown rows. The box clears on showing folder 30 because its row is
// unticked. Ticking it gives 100 + 200 + 1000 = 1300, and unticking leaves folder 20's 300.
TEST_F(TicksTest, SelectAllInOneFolderKeepsAnotherFoldersTicks) {
  AddRecord({"a1", 100, 100, 20});
  AddRecord({"a2", 200, 100, 20});
  AddRecord({"b1", 1000, 100, 30});
  ShowFiles(20, 'x', 0);
  window_->TickAllFiles(true);
  EXPECT_TRUE(window_->select_all_box().isChecked());
  ShowFiles(30, 'x', 0);
  EXPECT_FALSE(window_->select_all_box().isChecked());
  window_->TickAllFiles(true);
  EXPECT_EQ(SelectedTotal, 1300);
  window_->TickAllFiles(false);
  EXPECT_EQ(SelectedTotal, 300);
}

}  // namespace
}  // namespace kestory::shell::testing
