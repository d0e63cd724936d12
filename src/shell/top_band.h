// The top band of the main window: the logo, the program title, the red build label (shown only
// when the branding asks for it), and the two steps, "Step 1" with the scan button and "Step 2"
// with the restore button.
#pragma once

#include <QWidget>

class QLabel;

namespace kestory::shell {

class StepButton;

class TopBand : public QWidget {
  Q_OBJECT

 public:
  explicit TopBand(QWidget* parent = nullptr);

  // Puts the texts (title, build label, step labels, button labels) from the text table.
  void ApplyTexts();
  // Asks both buttons for a state look (busy 0, ready 2, done 4, disabled 6) and labels them to
  // match: a busy scan button reads "Stop Scan", a busy restore button "Stop".
  void SetButtonLooks(int scan_look, int restore_look);

  StepButton& scan_button() { return *scan_button_; }
  StepButton& restore_button() { return *restore_button_; }
  QLabel& build_label() { return *build_label_; }
  QLabel& title_label() { return *title_label_; }
  QLabel& logo() { return *logo_; }

 private:
  void ApplyButtonTexts();

  QLabel* logo_ = nullptr;
  QLabel* title_label_ = nullptr;
  QLabel* build_label_ = nullptr;
  QLabel* step1_label_ = nullptr;
  QLabel* step2_label_ = nullptr;
  StepButton* scan_button_ = nullptr;
  StepButton* restore_button_ = nullptr;
};

}  // namespace kestory::shell
