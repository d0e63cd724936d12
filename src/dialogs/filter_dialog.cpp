/*
 * Edits the catalogue's custom filter in a modal dialog. showEvent loads CurrentFilter into the
 * controls each time the dialog opens, ControlsFilter reads them back into a TCustomFilter, and
 * SetFilterCommand applies it and emits FilterChanged. Dates are typed as text in the locale's
 * short form: ParseFilterDate reads them, the boxes turn red while unreadable, and FilterDayOf and
 * DateOfFilterDay convert between QDate and the filter's day count. Sizes are shown in kilobytes
 * and stored in bytes.
 */
#include "dialogs/filter_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPalette>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/show_files.h"
#include "shell/qt_text.h"

namespace kestory::dialogs {
namespace {

using shell::FromQt;
using shell::QtText;
using shell::ToQt;

constexpr int kNameMaxLength = 255;
constexpr int kSizeMaxKilobytes = 999999;  // six digits
constexpr int64_t kBytesPerKilobyte = 1024;
constexpr QPoint kOffsetFromMainWindow(300, 130);
const QDate kEarliestDate(1980, 1, 1);
// The origin of the filter's day count: FilterDayOf gives 0 for this day and 1 for the next.
const QDate kDayZero(1899, 12, 30);
// Red text marks an unreadable date box, and ShowsInvalidDate reads that colour back, so the
// colour doubles as the box's validity state.
const QColor kInvalidDateColour(Qt::red);

// The locale's short date form with the year written out, so that a date reads back the same.
QString ShortDateFormat() {
  QString format = QLocale().dateFormat(QLocale::ShortFormat);
  // This keeps the year to four digits when written and read; for example "dd.MM.yy" becomes
  // "dd.MM.yyyy". A format that already has yyyy is left as it is.
  if (!format.contains(QStringLiteral("yyyy")))
    format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
  return format;
}

}  // namespace

QDate ParseFilterDate(const QString& text) {
  QString trimmed = text.trimmed();
  // The locale form is tried first, then the ISO form (yyyy-MM-dd) as a second accepted spelling.
  QDate date = QLocale().toDate(trimmed, ShortDateFormat());
  if (!date.isValid())
    date = QDate::fromString(trimmed, Qt::ISODate);
  // A date before kEarliestDate is refused like an unreadable one, as an invalid QDate.
  if (!date.isValid() || date < kEarliestDate)
    return {};
  return date;
}

QString FormatFilterDate(const QDate& date) {
  return QLocale().toString(date, ShortDateFormat());
}

DateTime FilterDayOf(const QDate& date) {
  return static_cast<DateTime>(kDayZero.daysTo(date));
}

QDate DateOfFilterDay(DateTime day) {
  // Any part of a day beyond WholeDay(day) is dropped, so the box shows only the date.
  return kDayZero.addDays(static_cast<qint64>(WholeDay(day)));
}

FilterDialog::FilterDialog(QWidget* main_window) : QDialog(main_window), main_window_(main_window) {
  setModal(true);
  auto* layout = new QVBoxLayout(this);

  name_check_ = new QCheckBox(this);
  name_edit_ = new QLineEdit(this);
  name_edit_->setMaxLength(kNameMaxLength);
  layout->addWidget(name_check_);
  layout->addWidget(name_edit_);

  date_check_ = new QCheckBox(this);
  date_kind_ = new QComboBox(this);
  // Two placeholder items whose texts ApplyTexts sets by the kFilterModifiedDate and
  // kFilterCreatedDate indexes; the current index is what ControlsFilter stores as DateKind.
  date_kind_->addItems({QString(), QString()});
  from_label_ = new QLabel(this);
  date_from_ = new QLineEdit(this);
  to_label_ = new QLabel(this);
  date_to_ = new QLineEdit(this);
  auto* date_row = new QGridLayout();
  date_row->addWidget(date_kind_, 0, 0, 1, 2);
  date_row->addWidget(from_label_, 1, 0);
  date_row->addWidget(date_from_, 1, 1);
  date_row->addWidget(to_label_, 2, 0);
  date_row->addWidget(date_to_, 2, 1);
  layout->addWidget(date_check_);
  layout->addLayout(date_row);

  size_check_ = new QCheckBox(this);
  size_kind_ = new QComboBox(this);
  // Same pattern for kFilterAtLeast and kFilterAtMost, stored as SizeKind.
  size_kind_->addItems({QString(), QString()});
  size_box_ = new QSpinBox(this);
  size_box_->setRange(0, kSizeMaxKilobytes);
  unit_label_ = new QLabel(this);
  auto* size_row = new QHBoxLayout();
  size_row->addWidget(size_kind_);
  size_row->addWidget(size_box_, 1);
  size_row->addWidget(unit_label_);
  layout->addWidget(size_check_);
  layout->addLayout(size_row);

  hide_overwritten_ = new QCheckBox(this);
  hide_temporary_ = new QCheckBox(this);
  layout->addWidget(hide_overwritten_);
  layout->addWidget(hide_temporary_);

  set_button_ = new QPushButton(this);
  set_button_->setDefault(true);
  cancel_button_ = new QPushButton(this);
  clear_button_ = new QPushButton(this);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(set_button_);
  buttons->addWidget(cancel_button_);
  buttons->addStretch(1);
  buttons->addWidget(clear_button_);
  layout->addLayout(buttons);

  // Both boxes start on today's date; the text is set before the textChanged connections below, so
  // no colouring runs for it.
  QString today = FormatFilterDate(QDate::currentDate());
  date_from_->setText(today);
  date_to_->setText(today);
  size_box_->setValue(0);

  for (QCheckBox* check : {name_check_, date_check_, size_check_})
    connect(check, &QCheckBox::toggled, this, &FilterDialog::EnableConditionControls);
  for (QLineEdit* box : {date_from_, date_to_}) {
    connect(box, &QLineEdit::textChanged, this, [this, box] { ColourDateBox(box); });
    connect(box, &QLineEdit::editingFinished, this, [this, box] { TidyDateBox(box); });
  }
  connect(set_button_, &QPushButton::clicked, this, &FilterDialog::SetFilterCommand);
  connect(cancel_button_, &QPushButton::clicked, this, &FilterDialog::reject);
  connect(clear_button_, &QPushButton::clicked, this, &FilterDialog::ClearFilterCommand);
  // Called once here because the checkboxes start unchecked and toggled fires only on a change.
  ApplyTexts();
  EnableConditionControls();
}

void FilterDialog::ApplyTexts() {
  setWindowTitle(ToQt(ProgramTitle()) + QtText(text::kFilterTitleSuffix));
  name_check_->setText(QtText(text::kFilterNameCheck));
  date_check_->setText(QtText(text::kFilterDateCheck));
  date_kind_->setItemText(kFilterModifiedDate, QtText(text::kFilterModifiedDate));
  date_kind_->setItemText(kFilterCreatedDate, QtText(text::kFilterCreatedDate));
  from_label_->setText(QtText(text::kFilterFrom));
  to_label_->setText(QtText(text::kFilterTo));
  size_check_->setText(QtText(text::kFilterSizeCheck));
  size_kind_->setItemText(kFilterAtLeast, QtText(text::kFilterAtLeast));
  size_kind_->setItemText(kFilterAtMost, QtText(text::kFilterAtMost));
  unit_label_->setText(QtText(text::kFilterKilobytes));
  hide_overwritten_->setText(QtText(text::kFilterHideOverwritten));
  hide_temporary_->setText(QtText(text::kFilterHideTemporary));
  set_button_->setText(QtText(text::kFilterSet));
  cancel_button_->setText(QtText(text::kFilterCancel));
  clear_button_->setText(QtText(text::kFilterClear));
}

void FilterDialog::showEvent(QShowEvent* event) {
  ApplyTexts();
  if (main_window_ != nullptr)
    move(main_window_->frameGeometry().topLeft() + kOffsetFromMainWindow);
  // Reloading on every show means edits left behind by Cancel are gone the next time the dialog
  // opens.
  LoadControls(CurrentFilter);
  QDialog::showEvent(event);
}

void FilterDialog::LoadControls(const TCustomFilter& filter) {
  QString today = FormatFilterDate(QDate::currentDate());
  name_check_->setChecked(filter.NameOn);
  name_edit_->setText(filter.NameOn ? ToQt(filter.NameText) : QString());
  date_check_->setChecked(filter.DateOn);
  // A condition that is off shows defaults rather than its stored values: an empty name, today's
  // dates, the modified date, at least, and 0 kB.
  date_kind_->setCurrentIndex(filter.DateOn ? filter.DateKind : kFilterModifiedDate);
  date_from_->setText(filter.DateOn ? FormatFilterDate(DateOfFilterDay(filter.DateFrom)) : today);
  date_to_->setText(filter.DateOn ? FormatFilterDate(DateOfFilterDay(filter.DateTo)) : today);
  size_check_->setChecked(filter.SizeOn);
  size_kind_->setCurrentIndex(filter.SizeOn ? filter.SizeKind : kFilterAtLeast);
  // Bytes become whole kilobytes, rounding down: a limit of 1500 bytes shows as 1.
  size_box_->setValue(filter.SizeOn ? static_cast<int>(filter.SizeLimit / kBytesPerKilobyte) : 0);
  hide_overwritten_->setChecked(filter.HideOverwritten);
  hide_temporary_->setChecked(filter.HideTemporary);
  // setChecked emits toggled only when the state changes, so enabling is redone here explicitly.
  EnableConditionControls();
}

TCustomFilter FilterDialog::ControlsFilter() const {
  TCustomFilter filter;
  filter.NameOn = name_check_->isChecked();
  // Values are read even for conditions that are off; the On flags say which ones count.
  filter.NameText = FromQt(name_edit_->text());
  filter.DateOn = date_check_->isChecked();
  filter.DateKind = static_cast<uint8_t>(date_kind_->currentIndex());
  filter.DateFrom = FilterDayOf(ParseFilterDate(date_from_->text()));
  filter.DateTo = FilterDayOf(ParseFilterDate(date_to_->text()));
  filter.SizeOn = size_check_->isChecked();
  filter.SizeKind = static_cast<uint8_t>(size_kind_->currentIndex());
  // Kilobytes go back to bytes, so 2 kB is stored as 2048.
  filter.SizeLimit = static_cast<int64_t>(size_box_->value()) * kBytesPerKilobyte;
  filter.HideOverwritten = hide_overwritten_->isChecked();
  filter.HideTemporary = hide_temporary_->isChecked();
  return filter;
}

void FilterDialog::SetFilterCommand() {
  // A date condition needs two readable dates; the red box keeps the focus until it has one.
  if (date_check_->isChecked()) {
    for (QLineEdit* box : {date_from_, date_to_}) {
      // Only the red colour is checked, so validity is whatever ColourDateBox last set on a text
      // change.
      if (ShowsInvalidDate(*box)) {
        box->setFocus();
        return;
      }
    }
  }
  // ApplyFilter runs before FilterChanged is emitted, so receivers of the signal see the new
  // filter already in force.
  ApplyFilter(ControlsFilter());
  emit FilterChanged();
  accept();
}

void FilterDialog::ClearFilterCommand() {
  for (QCheckBox* check :
       {name_check_, date_check_, size_check_, hide_overwritten_, hide_temporary_})
    check->setChecked(false);
  date_kind_->setCurrentIndex(kFilterModifiedDate);
  size_kind_->setCurrentIndex(kFilterAtLeast);
  // With the date box now unchecked, SetFilterCommand skips the date check, so clearing always
  // applies and closes whatever the date boxes hold.
  SetFilterCommand();
}

bool FilterDialog::ShowsInvalidDate(const QLineEdit& box) {
  return box.palette().color(QPalette::Text) == kInvalidDateColour;
}

void FilterDialog::ColourDateBox(QLineEdit* box) {
  QPalette colours = box->palette();
  // A readable date takes back the dialog's own text colour, which also clears the red state.
  colours.setColor(QPalette::Text, ParseFilterDate(box->text()).isValid()
                                       ? palette().color(QPalette::Text)
                                       : kInvalidDateColour);
  box->setPalette(colours);
}

void FilterDialog::TidyDateBox(QLineEdit* box) {
  QDate date = ParseFilterDate(box->text());
  // An unreadable entry is left as typed so it can be corrected; a readable one, ISO included, is
  // rewritten in the locale's short form.
  if (date.isValid())
    box->setText(FormatFilterDate(date));
}

void FilterDialog::EnableConditionControls() {
  name_edit_->setEnabled(name_check_->isChecked());
  bool dates = date_check_->isChecked();
  // The labels are disabled along with their boxes, so the whole row greys out.
  for (QWidget* control :
       std::initializer_list<QWidget*>{date_kind_, from_label_, date_from_, to_label_, date_to_})
    control->setEnabled(dates);
  bool size = size_check_->isChecked();
  for (QWidget* control : std::initializer_list<QWidget*>{size_kind_, size_box_, unit_label_})
    control->setEnabled(size);
}

}  // namespace kestory::dialogs
