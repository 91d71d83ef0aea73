// The history of one record as a team database keeps it: who changed it, when, what kind of
// change it was, and each field that changed with its old and new value, newest first. Built in
// code; it opens at once and fills when the database answers.
#pragma once

#include <QDialog>

#include "database/device_store.h"
#include "editor/record_view.h"

class QCheckBox;
class QLabel;
class QTableWidget;

namespace q7::app {

class HistoryForm : public QDialog {
  Q_OBJECT

 public:
  HistoryForm(int record, QWidget* parent = nullptr);

  int Record() const { return m_record; }
  // The database's answer.
  void Show(const core::HistoryReply& reply);

 private:
  void Fill();
  // A value as the table shows it: a secret masked unless asked for.
  QString Shown(const core::FieldChange& c, const std::string& value) const;

  int m_record;
  QLabel* m_state = nullptr;
  QTableWidget* m_table = nullptr;
  QCheckBox* m_showSecrets = nullptr;
  core::HistoryReply m_reply;
};

}  // namespace q7::app
