/*
 * Builds the main window's top band as one horizontal row: logo, title and build label on the
 * left, a stretch, then each step label followed by its StepButton. The constructor creates the
 * widgets and sets the buttons' first looks before calling ApplyTexts, which can be called again
 * whenever the text table changes. Button labels depend on the look each button shows, so
 * SetButtonLooks relabels both buttons after every look change.
 */
#include "shell/top_band.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>

#include "app/pictures.h"
#include "app/settings.h"
#include "app/text_ids.h"
#include "shell/button_looks.h"
#include "shell/picture_pixmap.h"
#include "shell/qt_text.h"
#include "shell/step_button.h"

namespace kestory::shell {
namespace {

const char* const kTopBandStyle =
    "#topBand { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fdfdfe,"
    " stop:1 #dfe8f5); border-bottom: 1px solid #b8c6da; }";
const char* const kTitleStyle = "font-size: 20px; font-weight: bold; color: #1f3f70;";
const char* const kBuildLabelStyle = "font-size: 20px; font-weight: bold; color: #d01c1c;";
const char* const kStepLabelStyle = "color: #2f6fc9; font-weight: bold;";
constexpr int kBandMarginX = 16;
constexpr int kBandMarginY = 8;
constexpr int kSpaceBetweenSteps = 24;
constexpr int kSpaceAfterLogo = 10;
constexpr int kSpaceAfterTitle = 18;

// Both the plain busy look and its mouse-over variant count, since a hovered button shows
// kLookBusyOver after asking for kLookBusy.
bool IsBusy(int look) {
  return look == kLookBusy || look == kLookBusyOver;
}

}  // namespace

TopBand::TopBand(QWidget* parent) : QWidget(parent) {
  // This name is what the "#topBand" selector in kTopBandStyle matches.
  setObjectName(QStringLiteral("topBand"));
  // Without this attribute a plain QWidget does not paint the stylesheet's background and border.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QString::fromLatin1(kTopBandStyle));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(kBandMarginX, kBandMarginY, kBandMarginX, kBandMarginY);

  logo_ = new QLabel(this);
  logo_->setObjectName(QStringLiteral("logo"));
  QPixmap logo_picture = PicturePixmap(kPictureLogo);
  logo_->setPixmap(logo_picture);
  // A null logo pixmap hides the label instead of leaving an empty box in the row.
  logo_->setVisible(!logo_picture.isNull());
  title_label_ = new QLabel(this);
  title_label_->setStyleSheet(QString::fromLatin1(kTitleStyle));
  build_label_ = new QLabel(this);
  build_label_->setObjectName(QStringLiteral("stBuildType"));
  build_label_->setStyleSheet(QString::fromLatin1(kBuildLabelStyle));

  step1_label_ = new QLabel(this);
  step2_label_ = new QLabel(this);
  for (QLabel* label : {step1_label_, step2_label_})
    label->setStyleSheet(QString::fromLatin1(kStepLabelStyle));
  scan_button_ = new StepButton(this);
  scan_button_->setObjectName(QStringLiteral("imgScan"));
  restore_button_ = new StepButton(this);
  restore_button_->setObjectName(QStringLiteral("imgUndelete"));
  // Nothing is found before the first scan, so there is nothing to restore yet.
  scan_button_->SetLook(kLookReady);
  restore_button_->SetLook(kLookDisabled);

  layout->addWidget(logo_);
  layout->addSpacing(kSpaceAfterLogo);
  layout->addWidget(title_label_);
  layout->addSpacing(kSpaceAfterTitle);
  layout->addWidget(build_label_);
  // The stretch takes all spare width, pushing both steps to the right edge.
  layout->addStretch(1);
  layout->addWidget(step1_label_);
  layout->addWidget(scan_button_);
  layout->addSpacing(kSpaceBetweenSteps);
  layout->addWidget(step2_label_);
  layout->addWidget(restore_button_);

  // Runs after both SetLook calls, so ApplyButtonTexts labels the buttons by the looks they
  // already show.
  ApplyTexts();
}

void TopBand::ApplyTexts() {
  title_label_->setText(ToQt(ProgramTitle()));
  build_label_->setText(ToQt(BuildLabelText()));
  // Visibility is set again on every call, so a change of BuildLabelShown takes effect here.
  build_label_->setVisible(BuildLabelShown());
  step1_label_->setText(QtText(text::kStepLabel, "1"));
  step2_label_->setText(QtText(text::kStepLabel, "2"));
  ApplyButtonTexts();
}

void TopBand::SetButtonLooks(int scan_look, int restore_look) {
  scan_button_->SetLook(scan_look);
  restore_button_->SetLook(restore_look);
  ApplyButtonTexts();
}

void TopBand::ApplyButtonTexts() {
  // Reads the look shown, not the one asked for, and IsBusy accepts both busy variants.
  scan_button_->setText(QtText(IsBusy(scan_button_->Look()) ? text::kStopScan : text::kStartScan));
  restore_button_->setText(
      QtText(IsBusy(restore_button_->Look()) ? text::kStop : text::kRecoverFile));
}

}  // namespace kestory::shell
