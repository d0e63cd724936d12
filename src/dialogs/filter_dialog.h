// The filter dialog: the name, date and size conditions and the two hide switches of the result
// filter. "Set Filter" stores the controls as the filter in use and rebuilds the file list;
// "Clear Filter" switches every condition off and does the same.
#pragma once

#include <QDate>
#include <QDialog>
#include <QString>

#include "catalogue/result_filter.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kestory::dialogs {

// A date box's text as a date: the locale's short form (with a four-digit year) or ISO form.
// Invalid, or earlier than the first date the dialog accepts (1980-01-01): a null date.
QDate ParseFilterDate(const QString& text);
// A date in the form the date boxes show.
QString FormatFilterDate(const QDate& date);
// Whole days as the filter stores them (days since 1899-12-30) and back.
DateTime FilterDayOf(const QDate& date);
QDate DateOfFilterDay(DateTime day);

class FilterDialog : public QDialog {
  Q_OBJECT

 public:
  explicit FilterDialog(QWidget* main_window);

  // Puts a filter into the controls (conditions that are off show their defaults).
  void LoadControls(const TCustomFilter& filter);
  // The filter the controls describe.
  TCustomFilter ControlsFilter() const;
  // The buttons.
  void SetFilterCommand();
  void ClearFilterCommand();
  void ApplyTexts();

  // Whether a date box shows its text as invalid (red).
  static bool ShowsInvalidDate(const QLineEdit& box);

  QCheckBox& name_check() { return *name_check_; }
  QLineEdit& name_edit() { return *name_edit_; }
  QCheckBox& date_check() { return *date_check_; }
  QComboBox& date_kind() { return *date_kind_; }
  QLineEdit& date_from() { return *date_from_; }
  QLineEdit& date_to() { return *date_to_; }
  QCheckBox& size_check() { return *size_check_; }
  QComboBox& size_kind() { return *size_kind_; }
  QSpinBox& size_box() { return *size_box_; }
  QCheckBox& hide_overwritten() { return *hide_overwritten_; }
  QCheckBox& hide_temporary() { return *hide_temporary_; }
  QPushButton& set_button() { return *set_button_; }
  QPushButton& cancel_button() { return *cancel_button_; }
  QPushButton& clear_button() { return *clear_button_; }

 signals:
  // A new filter is in use (after "Set Filter" or "Clear Filter").
  void FilterChanged();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ColourDateBox(QLineEdit* box);
  void TidyDateBox(QLineEdit* box);
  void EnableConditionControls();

  QWidget* main_window_;
  QCheckBox* name_check_ = nullptr;
  QLineEdit* name_edit_ = nullptr;
  QCheckBox* date_check_ = nullptr;
  QComboBox* date_kind_ = nullptr;
  QLabel* from_label_ = nullptr;
  QLineEdit* date_from_ = nullptr;
  QLabel* to_label_ = nullptr;
  QLineEdit* date_to_ = nullptr;
  QCheckBox* size_check_ = nullptr;
  QComboBox* size_kind_ = nullptr;
  QSpinBox* size_box_ = nullptr;
  QLabel* unit_label_ = nullptr;
  QCheckBox* hide_overwritten_ = nullptr;
  QCheckBox* hide_temporary_ = nullptr;
  QPushButton* set_button_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
  QPushButton* clear_button_ = nullptr;
};

}  // namespace kestory::dialogs
