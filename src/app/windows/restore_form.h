// The choice of what to take from a checked copy of the database: the whole database, or one
// record of it. The database as it is now and the copy (records, the newest save and programming
// dates) are shown side by side, so the user sees what would be lost and what they get before
// anything is replaced. Enter takes "Отмена": nothing is replaced by a key pressed in haste.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace q7::app {

class RestoreForm : public QDialog {
  Q_OBJECT

 public:
  enum class Choice { kNothing, kWhole, kRecord };

  // `current`: the database as it is now; `summary`: the copy, with what the user should hear of.
  RestoreForm(const QString& current, const QString& summary, int suggestedRecord,
              QWidget* parent = nullptr);

  Choice Chosen() const { return m_choice; }
  // The record asked for (kRecord), 0 when its text is not a number.
  int Record() const;

  QPushButton* WholeButton() const { return m_whole; }
  QPushButton* RecordButton() const { return m_takeRecord; }
  QLineEdit* RecordEdit() const { return m_record; }
  QPushButton* CancelButton() const { return m_cancel; }

 private:
  Choice m_choice = Choice::kNothing;
  QPushButton* m_whole = nullptr;
  QPushButton* m_takeRecord = nullptr;
  QLineEdit* m_record = nullptr;
  QPushButton* m_cancel = nullptr;
};

}  // namespace q7::app
