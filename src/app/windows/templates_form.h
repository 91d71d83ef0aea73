// "Шаблоны...": the named templates of settings of this database. The current record's settings
// are saved under a name (a template of that name is replaced after a question), a template is
// deleted after a question, or one is applied to a new record: the main window then edits the
// selected empty record (or the first empty one) with the template's settings. Built in code.
#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "editor/record_templates.h"
#include "services/services.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace q7::app {

class RecordEditor;

class TemplatesForm : public QDialog {
  Q_OBJECT

 public:
  // `apply` makes a new record of the settings given; true when it did, and the window closes.
  TemplatesForm(RecordEditor& editor, std::function<bool(const core::SlotBytes&)> apply,
                QWidget* parent = nullptr);

  const std::vector<core::RecordTemplate>& Templates() const { return m_list; }
  QLineEdit* NameEdit() const { return m_name; }
  QListWidget* List() const { return m_view; }
  // The current record's settings under the name typed; false when not saved.
  bool SaveCurrent();
  // The template chosen in the list, deleted after a question.
  bool DeleteChosen();
  // A new record made from the template chosen in the list.
  bool ApplyChosen();

 private:
  void Reload();
  void ShowList(const QString& select = {});
  int Chosen() const;
  // Says why a change was refused, and shows the templates as they are now.
  bool Done(const std::optional<core::Refusal>& refused);

  RecordEditor& m_editor;
  MessageBoxes& m_boxes;
  std::function<bool(const core::SlotBytes&)> m_apply;
  std::vector<core::RecordTemplate> m_list;
  QListWidget* m_view = nullptr;
  QLineEdit* m_name = nullptr;
  QPushButton* m_save = nullptr;
};

}  // namespace q7::app
