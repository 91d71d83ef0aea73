// TMainForm: the main window. It owns the database, the editor state, the chosen cable and at
// most one programming worker. Its handlers live beside their subsystem:
//   shell/mainform.cpp               construction, start-up and shut-down, control helpers
//   editor/mainform_display.cpp      record display and grid selection
//   editor/mainform_editor.cpp       edit mode, save, deletion, search, text export
//   dialogs/mainform_options.cpp     the duplication and delay options
//   programming/mainform_programming.cpp   Start, Stop, progress, the cable dialog
#pragma once

#include <QMainWindow>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

#include "database/device_database.h"
#include "services/services.h"

namespace Ui {
class TMainForm;
}
class QButtonGroup;
class QCloseEvent;
class QLineEdit;

namespace q7::app {

class RecordGridModel;
class TUSBThread;
class TDubleForm;
class TWaitingForm;
class TFTDIForm;

// Duplication parameters exchanged with the duplication dialog.
struct DupParams {
  std::array<std::uint8_t, 4> ip3{};  // IPServ3, first octet first
  std::uint16_t port3 = 0;            // PortServ3
  std::array<std::uint8_t, 4> ip4{};  // IPServ4
  std::uint16_t port4 = 0;            // PortServ4
  std::uint8_t mask = 0;              // DupAlarmMask
};

// Delay parameters exchanged with the delay dialog.
struct DelayParams {
  std::uint8_t delaySec = 0;  // DelaySec
  std::uint8_t passMask = 0;  // PassMask
};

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

  // --- state shared by the subsystems ---
  int CurrentRecord = 1;       // 1-based record the editor, dialogs and programming work on
  bool EditMode = false;       // editing switched on
  bool FieldsReadOnly = true;  // record controls locked; always !EditMode outside a run
  bool PrgActive = false;      // a programming run is in progress
  int PrgRecord = 0;           // record being programmed
  std::int32_t FindRecord = 0;
  std::uint32_t FindField = 0;
  bool CableKnown = false;
  std::array<char, 64> CableSerial{};  // NUL-terminated
  std::unique_ptr<TUSBThread> USBThread;
  TDeviceDatabase Database;

  TDubleForm* DubleForm = nullptr;
  TWaitingForm* WaitingForm = nullptr;
  TFTDIForm* FTDIForm = nullptr;

  // --- start-up and shut-down ---
  void FormCreate();
  void FormClose();
  void FormDestroy();
  bool RequiredFieldsEmpty() const;

  // --- grid and display ---
  void FillGrid();
  void ShowRecord();
  int SelectedRow() const;  // the grid's selected row (1..9000)
  void SelectRow(int row);  // selects a row; raises InfoGridClick when the row changes
  void SetTopRow(int row);  // scrolls so that `row` is the first visible data row
  RecordGridModel* GridModel() const { return m_gridModel; }
  // Loop captions: plain, or with the delay and pass-through marks.
  void ShowLoopCaptions(bool delayShown, std::uint8_t delaySec, std::uint8_t passMask);
  // Radio index 0..3 of loop 1..6 (-1 when none is selected), and setting it.
  int LoopIndex(int loop) const;
  void SetLoopIndex(int loop, int index);

  // --- editor ---
  void SetFieldsReadOnly(bool lock);
  void LeaveEditMode();
  bool DupParamsIncomplete() const;

  // --- options ---
  DupParams GetDupParams() const;
  void SetDupParams(const DupParams& params);
  DelayParams GetDelayParams() const;
  void SetDelayParams(std::uint8_t delay, std::uint8_t mask);

  // --- programming ---
  // Applied on the main thread for every report of the worker (value 0, 15, 35, 45..85, 100).
  void ReportProgress(int value, std::uint16_t crc);
  // The cable chosen in the cable dialog: remembered, shown and stored for the next start.
  void SetChosenCable(const QString& serial);

  MessageBoxes& Boxes() const { return *m_services.boxes; }

  // The window's controls (tests reach them by object name as well).
  Ui::TMainForm* ui() const { return m_ui.get(); }

 public slots:
  void InfoGridClick();
  void EditBtnClick();
  void SaveInfoBtnClick();
  void ClearBtnClick();
  void FindBitBtnClick();
  void SaveFileBtnClick();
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

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void ConnectHandlers();
  void ShowDatabaseMessage(const std::string& text);
  // Asks the worker to stop, waits for it while applying its hand-offs, and deletes it.
  void EndWorker();

  Services m_services;
  CableBackendInstall m_cableInstall;
  std::unique_ptr<Ui::TMainForm> m_ui;
  RecordGridModel* m_gridModel = nullptr;
  std::array<QButtonGroup*, 6> m_loopGroups{};
  bool m_destroyed = false;
  bool m_inProgrammingControl = false;  // guards Start/Stop/close against re-entry
  // Copies taken when editing is switched on, put back by a confirmed rollback.
  std::array<std::uint8_t, core::kSlotSize> m_editSlotCopy{};
  std::array<std::uint8_t, core::kSlotSize> m_editDefaultsCopy{};
};

}  // namespace q7::app
