#include "shell/preview_panel.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "app/text_ids.h"
#include "preview/preview_registry.h"
#include "shell/qt_text.h"

namespace kestory::shell {
namespace {

// The preview may use the scroll box's width less this (room for the vertical scroll bar).
constexpr int kScrollBoxWidthMargin = 30;
// While a preview is made the empty image is the scroll box's height less this.
constexpr int kScrollBoxHeightMargin = 10;
// The status line of a request in progress or of a failure stands on this background; an emptied
// line is transparent.
const char* const kStatusLineStyle = "background: #fff8d0; padding: 2px 4px;";

}  // namespace

PreviewPanel::PreviewPanel(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 0, 4, 4);
  layout->setSpacing(2);

  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(false);
  scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  scroll_->setBackgroundRole(QPalette::Base);
  image_ = new QLabel();
  image_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  image_->resize(0, 0);
  scroll_->setWidget(image_);
  scroll_->installEventFilter(this);
  layout->addWidget(scroll_, 1);

  auto* bottom = new QHBoxLayout();
  status_ = new QLabel(this);
  status_->setTextFormat(Qt::PlainText);
  hex_box_ = new QCheckBox(this);
  bottom->addWidget(status_, 1);
  bottom->addWidget(hex_box_);
  layout->addLayout(bottom);
  connect(hex_box_, &QCheckBox::clicked, this, &PreviewPanel::HexViewClicked);
  SetStatusText(QString());
}

void PreviewPanel::ApplyTexts() {
  hex_box_->setText(QtText(text::kEnableHexPreview));
}

int PreviewPanel::AvailableWidth() const {
  return std::max(scroll_->width() - kScrollBoxWidthMargin, 1);
}

void PreviewPanel::ShowGenerating() {
  image_->clear();
  image_->resize(0, std::max(scroll_->height() - kScrollBoxHeightMargin, 0));
  SetStatusText(QtText(text::kGeneratingPreview));
}

void PreviewPanel::ShowResult(int result, const QImage& image) {
  SetStatusText(ToQt(PreviewStatusText(static_cast<PreviewResult>(result))));
  if (result != kPreviewShown)
    return;
  if (image.isNull()) {
    image_->clear();
    image_->resize(0, 0);
    return;
  }
  image_->setPixmap(QPixmap::fromImage(image));
  image_->resize(image.size());
}

void PreviewPanel::Clear() {
  image_->clear();
  image_->resize(0, 0);
  SetStatusText(QString());
}

void PreviewPanel::SetHexView(bool hex_view) {
  QSignalBlocker quiet(hex_box_);
  hex_box_->setChecked(hex_view);
}

bool PreviewPanel::HexView() const {
  return hex_box_->isChecked();
}

bool PreviewPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_ && event->type() == QEvent::Resize) {
    int width = static_cast<QResizeEvent*>(event)->size().width();
    if (width != last_width_) {
      last_width_ = width;
      emit WidthChanged();
    }
  }
  return QWidget::eventFilter(watched, event);
}

void PreviewPanel::SetStatusText(const QString& text) {
  status_->setText(text);
  // An emptied line is transparent (the panel's own background shows).
  status_->setStyleSheet(text.isEmpty() ? QString() : QString::fromLatin1(kStatusLineStyle));
}

}  // namespace kestory::shell
