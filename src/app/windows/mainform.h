// TMainForm: the main window, a view over two controllers that own the state: the record editor
// (records, edit mode, save, deletion, search, export) and the programming run (the cable, the
// worker). The window builds its controls from its layout, shows what the controllers tell it
// and hands them what the user does. Its event handlers and the shared state (CurrentRecord,
// EditMode, PrgActive, ...) keep their names here, as thin forwarders to the controllers.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "controllers/programming_run.h"
#include "controllers/record_editor.h"
#include "records/record_fields.h"
#include "services/services.h"

namespace Ui {
class TMainForm;
}
class QButtonGroup;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QProgressDialog;
class QShortcut;

namespace q7::team {
class TeamStore;
}

namespace q7::app {

class ConflictsForm;
class UsersForm;
class RecordListForm;
class TDubleForm;
class TWaitingForm;
class TFTDIForm;

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // The database files live in `directory` ("" = the current directory); `services` stand in for
  // the platform and must outlive the window.
  explicit TMainForm(const Services& services = {}, const QString& directory = {},
                     QWidget* parent = nullptr);
  ~TMainForm() override;

  // Creates the three dialogs, in the order TDubleForm, TWaitingForm, TFTDIForm.
  void CreateDialogs();

  RecordEditor& Editor() const { return *m_editor; }
  ProgrammingRun& Run() const { return *m_run; }
  TDubleForm* DubleForm() const { return m_dubleForm; }
  TWaitingForm* WaitingForm() const { return m_waitingForm; }
  TFTDIForm* FTDIForm() const { return m_ftdiForm; }
  // The window of conflicts while it is open.
  ConflictsForm* ConflictsWindow() const;
  // The window of the team database's people while it is open.
  UsersForm* UsersWindow() const;
  // The list window while it is open.
  RecordListForm* ListWindow() const;

  // --- the shared state, kept by the controllers ---
  int CurrentRecord() const { return m_editor->CurrentRecord(); }
  bool EditMode() const { return m_editor->EditMode(); }
  bool FieldsReadOnly() const { return m_editor->FieldsReadOnly(); }
  std::int32_t FindRecord() const { return m_editor->FindRecord(); }
  std::uint32_t FindField() const { return m_editor->FindField(); }
  bool PrgActive() const { return m_run->PrgActive(); }
  int PrgRecord() const { return m_run->PrgRecord(); }
  bool CableKnown() const { return m_run->CableKnown(); }
  const std::array<char, 64>& CableSerial() const { return m_run->CableSerial(); }
  TUSBThread* USBThread() const { return m_run->USBThread(); }

  // --- start-up and shut-down ---
  void FormCreate();
  void FormClose();
  void FormDestroy();
  // True when any of the fourteen required controls is empty (it reads the controls).
  bool RequiredFieldsEmpty() const;

  // --- grid and display ---
  void FillGrid();
  void ShowRecord();
  int SelectedRow() const;  // the grid's selected row (1..9000)
  void SelectRow(int row);  // selects a row; raises InfoGridClick when the row changes
  void SetTopRow(int row);  // scrolls so that `row` is the first visible data row
  // Loop captions: plain, or with the delay and pass-through marks.
  void ShowLoopCaptions(bool delayShown, std::uint8_t delaySec, std::uint8_t passMask);
  // Radio index 0..3 of loop 1..6 (-1 when none is selected), and setting it.
  int LoopIndex(int loop) const;
  void SetLoopIndex(int loop, int index);

  // --- editor ---
  void SetFieldsReadOnly(bool lock) { m_editor->SetFieldsReadOnly(lock); }
  void LeaveEditMode() { m_editor->LeaveEditMode(); }
  bool DupParamsIncomplete() const;

  // --- options ---
  core::DupParams GetDupParams() const { return m_editor->GetDupParams(); }
  void SetDupParams(const core::DupParams& params) { m_editor->SetDupParams(params); }
  core::DelayParams GetDelayParams() const { return m_editor->GetDelayParams(); }
  void SetDelayParams(std::uint8_t delay, std::uint8_t mask) {
    m_editor->SetDelayParams(delay, mask);
  }

  // --- programming ---
  void ReportProgress(int value, std::uint16_t crc) { m_run->ReportProgress(value, crc); }

 public slots:
  void InfoGridClick();
  void EditBtnClick();
  void SaveInfoBtnClick();
  void ClearBtnClick();
  void FindBitBtnClick();
  void SaveFileBtnClick();
  // The grid's context menu: a checked copy of the database, restored whole or one record of it.
  void RestoreAction();
  // The grid's context menu: the history of the selected record (a team database keeps it).
  void HistoryAction();
  // The window of records whose changes wait for a choice between versions (the count of
  // waiting changes, the grid's menu, or the edit button on such a record opens it).
  void ConflictsAction();
  // The grid's menu, on a team database: its people (logins, installers and viewers), for a
  // login that may create roles; anyone else is told why not.
  void UsersAction();
  // The list of all records beside the main window ("Список УОО", Ctrl+L); a record chosen there
  // is shown here as a click in the grid shows it, refused while editing or programming.
  void ListAction();
  void ShowFromList(int record);
  // The list window's "Изменить выбранные...": the bulk change's window over `records`.
  void BulkAction(const std::vector<int>& records);
  // The grid's menu: a new record with the current record's settings ("Создать по образцу").
  void SampleAction();
  // The grid's menu: the templates of settings ("Шаблоны...").
  void TemplatesAction();
  void StartPrgBtnClick();
  void StopPrgBtnClick();
  void FTDIButtonClick();
  void CheckMode0Click();
  void CheckMode7Click();
  void dParamButtonClick();
  void wParamButtonClick();

 public:
  // Close-query: false keeps the window open.
  bool FormCloseQuery();
  // Shows the restore dialog modally; tests answer it instead.
  std::function<void(class RestoreForm&)> restoreRunner;
  // Show the bulk change's and the templates' windows modally; tests answer them instead.
  std::function<void(class BulkChangeForm&)> bulkRunner;
  std::function<void(class TemplatesForm&)> templatesRunner;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // The grid's menu: the text export, the card in PDF, a restore from a copy, and a record's
  // history.
  void SetUpGridMenu();
  // The loops' button groups, and the record fields' controls by the fields' table.
  void SetUpRecordControls();
  // The keys of a desktop program, each doing what its button does, named in its hint.
  void SetUpKeys();
  // The grid's menu: the card in PDF of the selected record.
  void CardsAction();
  void ConnectHandlers();
  void ConnectControllers();
  void ShowEditMode(bool on);
  void ShowFieldsReadOnly(bool readOnly);
  void ShowSearchHit(int record, int step);
  // A load over the network: a progress window with "Отмена" while it lasts.
  void ShowLoadProgress(int done, int total);
  void ShowDatabaseLoaded();
  // A write on its way, or news of the team database, in the status line.
  void ShowWriteInFlight(bool on);
  void ShowEditedElsewhere(int record, const QString& by, const QString& at);
  void ShowHistory(int record, const core::HistoryReply& reply);
  void ShowLocation();
  // The team database reached or not, and the changes that wait to be sent.
  void ShowLink();
  void ShowOutbox();
  void ShowConflicts(int record);
  // The people's action is offered to a login the server lets create roles.
  void ShowUsersRight();
  // The status line: how many records need programming.
  void ShowProgrammingCount();
  core::SaveInput ReadSaveInput() const;
  // Editing on for the selected empty record (or the first empty one) with `settings`.
  bool CreateFromSettings(const core::SlotBytes& settings);

  Services m_services;
  CableBackendInstall m_cableInstall;
  std::unique_ptr<Ui::TMainForm> m_ui;
  RecordEditor* m_editor = nullptr;  // children of the window: they outlive its controls
  ProgrammingRun* m_run = nullptr;
  TDubleForm* m_dubleForm = nullptr;
  TWaitingForm* m_waitingForm = nullptr;
  TFTDIForm* m_ftdiForm = nullptr;
  std::array<QButtonGroup*, core::kLoopCount> m_loopGroups{};
  // The control of each row of the record fields' table; none for the two dates.
  std::array<QLineEdit*, core::kRecordFields.size()> m_fieldEdits{};
  bool m_destroyed = false;
  QShortcut* m_rollbackKey = nullptr;  // only while editing: Escape means nothing otherwise
  QProgressDialog* m_loadProgress = nullptr;
  // Gone with its window (it closes itself).
  QPointer<ConflictsForm> m_conflictsForm;
  // The team store, when the records are in a team database: its people can be managed.
  team::TeamStore* m_teamStore = nullptr;
  QAction* m_usersAction = nullptr;
  QPointer<UsersForm> m_usersForm;
  QPointer<RecordListForm> m_listForm;
  QLabel* m_programmingCount = nullptr;
  // Start was pressed while a write was on its way: it goes ahead once the write is answered.
  bool m_startPending = false;
};

}  // namespace q7::app
