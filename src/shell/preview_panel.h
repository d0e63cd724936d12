// The preview panel of the main window's lower area: the preview image in a scroll box, the
// status line of the last request and the "Enable HEX Preview" box.
#pragma once

#include <QImage>
#include <QWidget>

class QCheckBox;
class QLabel;
class QScrollArea;

namespace kestory::shell {

class PreviewPanel : public QWidget {
  Q_OBJECT

 public:
  explicit PreviewPanel(QWidget* parent = nullptr);

  void ApplyTexts();
  // The width a preview may use: the scroll box's width minus 30.
  int AvailableWidth() const;
  // A request started: no picture, "Generating preview; please wait..." and the image as tall as
  // the scroll box minus 10.
  void ShowGenerating();
  // A request ended: the status line of the result (emptied on success) and, on success, the image.
  void ShowResult(int result, const QImage& image);
  // Clears the picture and the status line (a restore or scan starts).
  void Clear();
  // Sets the box without running its click action.
  void SetHexView(bool hex_view);
  bool HexView() const;

  QLabel& image_label() { return *image_; }
  QLabel& status_line() { return *status_; }
  QCheckBox& hex_box() { return *hex_box_; }
  QScrollArea& scroll_box() { return *scroll_; }

 signals:
  // The box was clicked (by the user: SetHexView does not send it).
  void HexViewClicked(bool hex_view);
  // The scroll box got a new width.
  void WidthChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetStatusText(const QString& text);

  QScrollArea* scroll_ = nullptr;
  QLabel* image_ = nullptr;
  QLabel* status_ = nullptr;
  QCheckBox* hex_box_ = nullptr;
  int last_width_ = -1;
};

}  // namespace kestory::shell
