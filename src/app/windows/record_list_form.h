// "Список УОО": every record of the database in a table of its own beside the main window, over
// the same records whichever home holds them. A filter (any case, "ё" as "е", every word
// required, over the 26 fields of the search), quick filters (filled records, those that need
// programming, and in a team database those whose changes wait to be sent or wait for a
// choice), an order by any column, the columns the user chooses (remembered), and the rows shown
// exported as a table for a spreadsheet. Enter or a double click shows the record in the main
// window. It follows every change of the records while it is open. Built in code; it works from
// the keyboard alone: the filter has the focus, the arrows move through the rows from there,
// Escape closes.
#pragma once

#include <QDialog>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;

namespace q7::app {

class RecordEditor;
class RecordListModel;

class RecordListForm : public QDialog {
  Q_OBJECT

 public:
  explicit RecordListForm(RecordEditor& editor, QWidget* parent = nullptr);

  RecordListModel& Model() const { return *m_model; }
  // The record of the current row (0 when no row is shown).
  int CurrentRecord() const;
  // Shows `column` (a list column id) or takes it away, and remembers the choice.
  void ShowColumn(int column, bool shown);
  // The rows shown, as a table for a spreadsheet, to a file the user chooses.
  void Export();
  // The records a bulk change is for: the rows selected when more than one is, else every row
  // shown, in the list's order.
  std::vector<int> ChosenRecords() const;
  // Selects the rows of `records` (those shown), the first of them current.
  void SelectRecords(const std::vector<int>& records);

 signals:
  // The user wants `record` shown in the main window.
  void recordChosen(int record);
  // The user wants these records changed at once ("Изменить выбранные...").
  void bulkChangeRequested(const std::vector<int>& records);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The records changed: the rows are selected again once the changes of this turn are in.
  void ScheduleRefresh();
  void Refresh();
  void ApplyQuickFilters();
  void ChooseCurrent();
  void ShowCount();
  // The choices of the order (the columns shown), and which is taken, here and in the headings.
  void FillOrderChoices();
  void ShowOrder();
  void FillColumnMenu();
  // Each column as wide as its heading and the texts it usually holds.
  void SizeColumns();
  // Keeps the current record current, or makes the first row current.
  void KeepCurrent(int record);

  RecordEditor& m_editor;
  RecordListModel* m_model = nullptr;
  QLineEdit* m_filter = nullptr;
  QLabel* m_shown = nullptr;
  QCheckBox* m_filledOnly = nullptr;
  QCheckBox* m_needsProgramming = nullptr;
  QCheckBox* m_waiting = nullptr;    // a team database's only
  QCheckBox* m_conflicts = nullptr;  // a team database's only
  QComboBox* m_sortBy = nullptr;
  QCheckBox* m_descending = nullptr;
  QTableView* m_table = nullptr;
  QPushButton* m_columns = nullptr;
  QMenu* m_columnMenu = nullptr;
  QPushButton* m_export = nullptr;
  QPushButton* m_bulk = nullptr;
  QCheckBox* m_secrets = nullptr;
  bool m_refreshPending = false;
  bool m_showingOrder = false;
};

}  // namespace q7::app
