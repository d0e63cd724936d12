#include "shell/step_button.h"

#include <QColor>
#include <QEnterEvent>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <algorithm>

#include "app/pictures.h"
#include "shell/picture_pixmap.h"

namespace kestory::shell {
namespace {

// The look pictures are 190x44: the left 44 pixels hold the glyph (and the rounded left end),
// the right 12 pixels the rounded right end; a wider button stretches only what lies between.
constexpr QSize kPictureSize(190, 44);
constexpr int kGlyphAreaWidth = 44;
constexpr int kRightEndWidth = 12;
constexpr int kTextPadding = 14;
constexpr int kLabelPixelSize = 15;
constexpr qreal kPlainCornerRadius = 8;

// Colours of the plain look drawn when a picture is missing, by look.
const char* const kPlainLookColours[kLookCount] = {"#c9452f", "#e05a3d", "#2f6fc9", "#3d82e0",
                                                   "#2e8a48", "#3a9c56", "#a4afbd"};
const char* const kLabelColour = "#ffffff";
const char* const kDisabledLabelColour = "#f0f3f7";

// Draws the picture over the target: as it is when the sizes match, else with both ends kept and
// the middle stretched.
void DrawStretched(QPainter& painter, const QRect& target, const QPixmap& picture) {
  QSize size = picture.deviceIndependentSize().toSize();
  if (target.size() == size) {
    painter.drawPixmap(target.topLeft(), picture);
    return;
  }
  qreal ratio = picture.devicePixelRatio();
  auto source = [ratio, &picture](int x, int width) {
    return QRectF(x * ratio, 0, width * ratio, picture.height());
  };
  int left = std::min(kGlyphAreaWidth, size.width() / 2);
  int right = std::min(kRightEndWidth, size.width() - left);
  int middle = size.width() - left - right;
  int target_middle = std::max(0, target.width() - left - right);
  painter.drawPixmap(QRectF(target.left(), target.top(), left, target.height()), picture,
                     source(0, left));
  painter.drawPixmap(QRectF(target.left() + left, target.top(), target_middle, target.height()),
                     picture, source(left, middle));
  painter.drawPixmap(
      QRectF(target.left() + left + target_middle, target.top(), right, target.height()), picture,
      source(left + middle, right));
}

void DrawPlainLook(QPainter& painter, const QRect& target, int look) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(kPlainLookColours[look]));
  painter.drawRoundedRect(QRectF(target).adjusted(0.5, 0.5, -0.5, -0.5), kPlainCornerRadius,
                          kPlainCornerRadius);
}

}  // namespace

StepButton::StepButton(QWidget* parent) : QAbstractButton(parent) {
  QFont label_font = font();
  label_font.setBold(true);
  label_font.setPixelSize(kLabelPixelSize);
  setFont(label_font);
  setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  // Reached with Tab only, so a mouse click leaves the focus where the user works.
  setFocusPolicy(Qt::TabFocus);
  ReloadPictures();
  ShowLook(look_);
}

void StepButton::SetLook(int state_look) {
  int look = LookForState(state_look, look_);
  if (look == kLookDisabled && look_ != kLookDisabled)
    look_before_disabled_ = LookOnLeave(look_);
  ShowLook(look);
  // The look is in place before the enabled state changes, so changeEvent sees nothing to do.
  setEnabled(look != kLookDisabled);
}

void StepButton::ReloadPictures() {
  for (int look = 0; look < kLookCount; ++look)
    pictures_[look] = PicturePixmap(kPictureButtonLookBase + look);
  updateGeometry();
  update();
}

int StepButton::TextWidth() const {
  return QFontMetrics(font()).horizontalAdvance(text());
}

QSize StepButton::PictureSize() const {
  QSize size;
  for (const QPixmap& picture : pictures_) {
    if (!picture.isNull())
      size = size.expandedTo(picture.deviceIndependentSize().toSize());
  }
  return size.isEmpty() ? kPictureSize : size;
}

QSize StepButton::sizeHint() const {
  QSize size = PictureSize();
  int needed = kGlyphAreaWidth + TextWidth() + kTextPadding;
  return QSize(std::max(size.width(), needed), size.height());
}

QSize StepButton::minimumSizeHint() const {
  return sizeHint();
}

void StepButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QPixmap& picture = pictures_[look_];
  QRect text_area = rect();
  if (picture.isNull()) {
    DrawPlainLook(painter, rect(), look_);
  } else {
    DrawStretched(painter, rect(), picture);
    text_area.setLeft(kGlyphAreaWidth);
  }
  painter.setFont(font());
  painter.setPen(QColor(look_ == kLookDisabled ? kDisabledLabelColour : kLabelColour));
  painter.drawText(text_area.adjusted(0, 0, -kTextPadding / 2, 0), Qt::AlignCenter, text());
  // The focus frame only after keyboard navigation, as the styles do for their buttons.
  if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
    painter.setPen(QPen(QColor(kLabelColour), 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(3.5, 3.5, -3.5, -3.5), kPlainCornerRadius - 3,
                            kPlainCornerRadius - 3);
  }
}

void StepButton::enterEvent(QEnterEvent* event) {
  ShowLook(LookOnEnter(look_));
  QAbstractButton::enterEvent(event);
}

void StepButton::leaveEvent(QEvent* event) {
  ShowLook(LookOnLeave(look_));
  QAbstractButton::leaveEvent(event);
}

void StepButton::changeEvent(QEvent* event) {
  // Disabled from outside SetLook (a parent, or setEnabled): show the disabled look, and the
  // state it had when enabled again.
  if (event->type() == QEvent::EnabledChange) {
    if (!isEnabled() && look_ != kLookDisabled) {
      look_before_disabled_ = LookOnLeave(look_);
      ShowLook(kLookDisabled);
    } else if (isEnabled() && look_ == kLookDisabled) {
      ShowLook(look_before_disabled_);
    }
  }
  QAbstractButton::changeEvent(event);
}

void StepButton::ShowLook(int look) {
  look_ = look;
  setCursor(CursorForLook(look) == ButtonCursor::Hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
  update();
}

}  // namespace kestory::shell
