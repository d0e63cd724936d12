// HELP shows the program's own help text wherever the program runs from; "Open ..." hands the
// destination to the desktop and says in the status log when that fails or there is no folder.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>

#include "app/text_ids.h"
#include "shell/qt_text.h"
#include "shell_fixture.h"

namespace kestory::shell::testing {
namespace {

using HelpAndOpenTest = ShellTest;

TEST_F(HelpAndOpenTest, HelpShowsTheBuiltInHelpText) {
  window_->help_link().click();
  QDialog* help = window_->help_window();
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  auto* browser = help->findChild<QTextBrowser*>();
  ASSERT_NE(browser, nullptr);
  QString text = browser->toPlainText();
  EXPECT_TRUE(text.contains(QStringLiteral("finds and restores deleted files"))) << FromQt(text);
  EXPECT_TRUE(text.contains(QStringLiteral("kestory-cli")));
  // Clicking again brings the same window back rather than a second one.
  window_->help_link().click();
  EXPECT_EQ(window_->help_window(), help);
}

TEST_F(HelpAndOpenTest, OpenReportsWhatItCouldNotOpen) {
  kestory::testing::TempDir folder;
  std::vector<QUrl> opened;
  bool desktop_answers = true;
  window_->SetUrlOpener([&](const QUrl& url) {
    opened.push_back(url);
    return desktop_answers;
  });
  window_->destination_edit().setText(ToQt(folder.path()));
  window_->open_button().click();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(FromQt(opened[0].toLocalFile()), folder.path());
  EXPECT_TRUE(window_->StatusLines().filter(QStringLiteral("Cannot open")).isEmpty());

  desktop_answers = false;
  window_->open_button().click();
  EXPECT_TRUE(LogHas(UiText(text::kCannotOpen, folder.path())));

  const std::string missing = folder.File("not-there");
  window_->destination_edit().setText(ToQt(missing));
  window_->open_button().click();
  EXPECT_TRUE(LogHas(UiText(text::kFolderMissing, missing)));
  EXPECT_EQ(opened.size(), 2u);
}

}  // namespace
}  // namespace kestory::shell::testing
