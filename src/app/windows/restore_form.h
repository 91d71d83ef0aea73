// The choice of what to take from a checked copy of the database: the whole database, or one
// record of it. The copy's summary (records, the newest save and programming dates) is shown
// first, so the user sees what they get before anything is replaced.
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

  RestoreForm(const QString& summary, int suggestedRecord, QWidget* parent = nullptr);

  Choice Chosen() const { return m_choice; }
  // The record asked for (kRecord), 0 when its text is not a number.
  int Record() const;

  QPushButton* WholeButton() const { return m_whole; }
  QPushButton* RecordButton() const { return m_takeRecord; }
  QLineEdit* RecordEdit() const { return m_record; }

 private:
  Choice m_choice = Choice::kNothing;
  QPushButton* m_whole = nullptr;
  QPushButton* m_takeRecord = nullptr;
  QLineEdit* m_record = nullptr;
};

}  // namespace q7::app
