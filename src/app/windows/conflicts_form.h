// The records whose changes, made without the server, met a colleague's change or a device code
// taken meanwhile: a list, the selected record's two versions side by side (the fields that
// differ marked), and the choices: keep one's own (over the server's version; a taken code asks
// for a new one here), take the server's, or edit one's own and save it. Built in code; it stays
// open beside the main window and follows the outbox as it changes.
#pragma once

#include <QDialog>
#include <vector>

#include "database/device_store.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace q7::app {

class RecordEditor;

class ConflictsForm : public QDialog {
  Q_OBJECT

 public:
  ConflictsForm(RecordEditor& editor, QWidget* parent = nullptr);

  // Reads the conflicts again; `record` (1-based) is selected when it is one of them.
  void Refresh(int record = 0);
  int SelectedRecord() const;

 signals:
  // The user wants to edit their own version of `record` before saving it.
  void editRequested(int record);

 private:
  void ShowSelected();
  void KeepOwn();
  void TakeServers();
  const core::WaitingConflict* Selected() const;

  RecordEditor& m_editor;
  std::vector<core::WaitingConflict> m_conflicts;
  QLabel* m_state = nullptr;
  QListWidget* m_list = nullptr;
  QLabel* m_what = nullptr;
  QTableWidget* m_table = nullptr;
  QLabel* m_codeLabel = nullptr;
  QLineEdit* m_code = nullptr;
  QPushButton* m_keep = nullptr;
  QPushButton* m_take = nullptr;
  QPushButton* m_edit = nullptr;
};

}  // namespace q7::app
