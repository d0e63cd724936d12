// The file list fits its columns to their content on the first fill while no widths are stored,
// within the list's width; a cell whose text is cut off shows it whole as a tooltip; the window
// comes back with the size it was closed with.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

#include "app/settings.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "disk/drives.h"
#include "shell/cut_off_tooltips.h"
#include "shell/file_list_model.h"
#include "shell/qt_front_end.h"
#include "shell/qt_text.h"
#include "shell_fixture.h"

namespace kestory::shell::testing {
namespace {

const char kLongName[] = "A photo with a rather long name from the summer holidays 2019.jpg";
const char kLongPath[] = "X:\\Users\\Someone\\Pictures\\Holidays\\Summer 2019\\Beach\\";

int32_t LongNamesEngine(TScanThread*) {
  FileInfo& record = Catalogue.Prepare();
  record.Name = PoolName(kLongName);
  record.Path = PoolPath(kLongPath);
  record.ParentId = RootFolderId;
  record.Size = 1234;
  record.Status = 100;
  record.DriveLetter = 'x';
  record.DriveIndex = 0;
  record.Kind = FatEntry;
  Catalogue.Commit();
  return 1;
}

class ColumnFitTest : public ShellTest {
 protected:
  void TearDown() override {
    RegisterEngine(EngineRole::Fat, nullptr);
    ShellTest::TearDown();
  }
  // A window made afresh (it reads the stored widths and size), its questions answered Yes.
  void NewWindow() {
    window_.reset();
    window_ = std::make_unique<Ttool>();
    window_->front_end().SetMessageHook([](const std::string&, const std::string&, int,
                                           MessageButtons) { return MessageAnswer::Yes; });
  }
  void Scan() {
    RegisterEngine(EngineRole::Fat, LongNamesEngine);
    window_->StartScanCommand();
    ASSERT_EQ(window_->file_list_model().rowCount(), 1);
  }
  int ColumnsWidth() const {
    int total = 0;
    for (int column = 0; column < kColumnFiller; ++column)
      total += window_->file_list().horizontalHeader()->sectionSize(column);
    return total;
  }
  QString CutOff(int column) const {
    QTableView& list = window_->file_list();
    auto* delegate = qobject_cast<CutOffTextDelegate*>(list.itemDelegate());
    EXPECT_NE(delegate, nullptr);
    return delegate == nullptr ? QString()
                               : delegate->CutOffText(list, list.model()->index(0, column));
  }
};

TEST_F(ColumnFitTest, FirstFillFitsTheColumnsWithinTheListAndCutTextsGetTooltips) {
  struct Case {
    const char* name;
    int window_width;
    bool names_whole;  // Filename and Path fit their texts
  };
  const Case cases[] = {{"wide window", 1800, true}, {"narrow window", 900, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings.cw0 = TProgramSettings().cw0;
    Settings.cw1 = TProgramSettings().cw1;
    NewWindow();
    window_->resize(c.window_width, 600);
    window_->show();
    Scan();
    int list_width = window_->file_list().viewport()->width();
    EXPECT_LE(ColumnsWidth(), list_width);
    EXPECT_EQ(CutOff(kColumnName).isEmpty(), c.names_whole);
    EXPECT_EQ(CutOff(kColumnPath).isEmpty(), c.names_whole);
    if (!c.names_whole) {
      EXPECT_EQ(CutOff(kColumnName), QString::fromUtf8(kLongName));
      EXPECT_EQ(CutOff(kColumnPath), QString::fromUtf8(kLongPath));
    }
    // The short columns always show their text whole.
    for (int column : {kColumnStatus, kColumnSize, kColumnCreated, kColumnModified})
      EXPECT_TRUE(CutOff(column).isEmpty()) << column;
  }
}

TEST_F(ColumnFitTest, StoredWidthsAreKeptAndTheWindowComesBackWithItsSize) {
  Settings.cw0 = 90;
  Settings.cw1 = 70;
  SaveSettings(kSettingsGroupGeneral);
  NewWindow();
  window_->resize(1100, 700);
  window_->show();
  Scan();
  QHeaderView* header = window_->file_list().horizontalHeader();
  EXPECT_EQ(header->sectionSize(kColumnName), 90);
  EXPECT_EQ(header->sectionSize(kColumnPath), 70);
  EXPECT_FALSE(CutOff(kColumnName).isEmpty());
  window_->close();

  NewWindow();
  EXPECT_EQ(window_->size(), QSize(1100, 700));
}

}  // namespace
}  // namespace kestory::shell::testing
