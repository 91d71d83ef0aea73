// "Изменить выбранные...": new values of a few settings for the records chosen in the list
// window. Each field a bulk change may set has its box "изменить" and its new value (the
// duplication and delay values through the option dialogs, or all of them from a template);
// "Далее" shows what would happen before anything is written: how many records change, each
// changed field of the first few with its old and new value, and the records a save's check would
// refuse with its message. "Изменить" asks whether those are left out or nothing is written,
// then writes with progress and "Отмена" between records, and a box tells the outcome. Built in
// code.
#pragma once

#include <QDialog>
#include <array>
#include <vector>

#include "editor/bulk_change.h"
#include "editor/record_templates.h"
#include "models/option_dialogs_model.h"
#include "services/services.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace q7::app {

class RecordEditor;

class BulkChangeForm : public QDialog, public OptionDialogsModel {
  Q_OBJECT

 public:
  // `records`: the records chosen (1-based); `boxes` answers its questions.
  BulkChangeForm(RecordEditor& editor, MessageBoxes& boxes, std::vector<int> records,
                 QWidget* parent = nullptr);

  // The controls of one field: its box and, for a text or a port, its edit (null otherwise).
  QCheckBox* ChangeBox(core::BulkField id) const;
  QLineEdit* ValueEdit(core::BulkField id) const;
  // Every value of template `index` (of Templates()), each field ticked.
  void UseTemplate(int index);
  const std::vector<core::RecordTemplate>& Templates() const { return m_templates; }

  // The values read and the plan shown; false with a box when the values cannot be read.
  bool Preview();
  const core::BulkPlan& Plan() const { return m_plan; }
  // Writes the plan shown, as the user chooses for the records left out, then closes.
  void Write();
  // The records not written yet stay as they are: the writing stops after the record it is at.
  void CancelWrite() { m_cancelled = true; }

  // The option dialogs edit the new duplication and delay values.
  bool FieldsReadOnly() const override { return false; }
  core::DupParams GetDupParams() const override { return m_values.Duplication(); }
  void SetDupParams(const core::DupParams& params) override;
  core::DelayParams GetDelayParams() const override { return m_values.Delay(); }
  void SetDelayParams(std::uint8_t delay, std::uint8_t mask) override;

 signals:
  // A record was written (`done` of `total`): the progress shown.
  void progressed(int done, int total);

 private:
  struct Row {
    QCheckBox* change = nullptr;
    QLineEdit* edit = nullptr;
    QLabel* shown = nullptr;  // the option dialogs' values
  };
  // The values as typed into m_values; false with a box when one cannot be read.
  bool ReadValues();
  void ShowOptionValues();
  void ShowPlan();
  // A field's value in `slot` as the preview shows it.
  QString ValueText(const core::BulkFieldRow& row, const std::uint8_t* slot) const;

  RecordEditor& m_editor;
  MessageBoxes& m_boxes;
  std::vector<int> m_records;
  std::vector<core::RecordTemplate> m_templates;
  core::BulkValues m_values;
  core::BulkPlan m_plan;
  std::array<Row, core::kBulkFieldCount> m_rows{};
  QStackedWidget* m_pages = nullptr;
  QComboBox* m_template = nullptr;
  QLabel* m_summary = nullptr;
  QTableWidget* m_firstChanges = nullptr;
  QLabel* m_leftOutLabel = nullptr;
  QTableWidget* m_leftOut = nullptr;
  QPushButton* m_back = nullptr;
  QPushButton* m_next = nullptr;
  QPushButton* m_write = nullptr;
  bool m_cancelled = false;
};

}  // namespace q7::app
