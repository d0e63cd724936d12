// One of the two big step buttons of the top band (scan and restore): it shows the picture of its
// look (260 + look) with its label on it, and follows the mouse with the mouse-over looks. The
// disabled look also disables the button, so it neither clicks nor takes the hand cursor.
#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QSize>
#include <array>

#include "shell/button_looks.h"

namespace kestory::shell {

class StepButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit StepButton(QWidget* parent = nullptr);

  // Asks for a state look (busy 0, ready 2, done 4, disabled 6); the look shown follows the look
  // rule, so a button under the mouse keeps its mouse-over variant.
  void SetLook(int state_look);
  // The look shown now, 0..6.
  int Look() const { return look_; }
  // Decodes the look pictures again (after the picture source changed).
  void ReloadPictures();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void ShowLook(int look);
  int TextWidth() const;
  // The size of the look pictures (the largest, should they differ).
  QSize PictureSize() const;

  int look_ = kLookReady;
  // The state look to come back to when the button is enabled again from outside SetLook.
  int look_before_disabled_ = kLookReady;
  std::array<QPixmap, kLookCount> pictures_;
};

}  // namespace kestory::shell
