// ProgrammingRun: one programming run at a time, without widgets. It owns the chosen cable, the
// run's state (PrgActive, PrgRecord), the worker and the re-entry guard of Start and Stop; it
// applies the worker's hand-offs (progress, the result written to the record, the end of the
// run), shows the run's message boxes and tells the window by signals what to show.
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

#include "controllers/usb_thread.h"
#include "database/device_store.h"
#include "models/cable_chooser.h"
#include "models/record_grid_model.h"
#include "services/services.h"

namespace q7::app {

class ProgrammingRun : public QObject, public CableChooser {
  Q_OBJECT

 public:
  // `database` and `grid` are the record editor's and must outlive the run.
  ProgrammingRun(core::DeviceStore& database, RecordGridModel& grid, const Services& services,
                 QObject* parent = nullptr);
  ~ProgrammingRun() override;

  bool PrgActive() const { return m_prgActive; }
  int PrgRecord() const { return m_prgRecord; }
  // The worker of the current or last run; null before the first run and after Stop.
  TUSBThread* USBThread() const { return m_usbThread.get(); }
  bool CableKnown() const { return m_cableKnown; }
  const std::array<char, 64>& CableSerial() const { return m_cableSerial; }  // NUL-terminated
  // Inside Start or Stop: a box shown while they wait for the worker runs a nested event loop,
  // and nothing may start, stop or close meanwhile.
  bool InControl() const { return m_inControl; }
  // The last run's result is on its way to the database; Start waits for it.
  bool ResultInFlight() const { return m_resultInFlight; }

  // Start-up: the cable remembered from an earlier run, if any.
  void LoadChosenCable();

  // What Start needs of the window: the required controls, the editor's state and the grid row.
  struct StartRequest {
    bool requiredFieldsEmpty = false;
    bool editMode = false;
    int currentRecord = 0;
    int selectedRow = 0;
  };
  // The record checks, the cable choice, then a worker for the selected row's record.
  void Start(const StartRequest& request);
  // Ends the run (if any) and tells the user the device stayed unprogrammed.
  void Stop();
  // Asks the worker to stop, waits for it while applying its hand-offs, and deletes it.
  void EndWorker();

  // Applied on the main thread for every report of the worker (value 0, 15, 35, 45..85, 100).
  void ReportProgress(int value, std::uint16_t crc);
  void SetChosenCable(const QString& serial) override;

 signals:
  // A run started for `record`: it becomes the current record; the grid and the record controls
  // are locked.
  void started(int record);
  // The run is over: the grid is usable again.
  void ended();
  void progressChanged(int value);
  // The programming IDs of the record just programmed, as the ID controls show them.
  void idsChanged(std::uint16_t previous, std::uint16_t id);
  void cableChosen(const QString& serial);
  // The run's result went out to the database (true) or was answered (false).
  void resultInFlightChanged(bool on);

 private:
  void ApplyRunEnded();
  void ApplyOpenFailed();
  // Writes the result onto the newest version of the record; a version newer still, which the
  // window had not heard of, takes the result too, `retries` more times.
  void WriteResult(std::uint16_t crc, const std::string& dateText, int retries);
  void ResultWritten(const core::WriteResult& stored);

  core::DeviceStore& m_database;
  RecordGridModel& m_grid;
  MessageBoxes& m_boxes;
  Clock& m_clock;
  bool m_prgActive = false;
  int m_prgRecord = 0;
  std::int64_t m_runBase = core::kAnyVersion;  // the version of the record the run sent
  bool m_resultInFlight = false;
  bool m_cableKnown = false;
  std::array<char, 64> m_cableSerial{};
  std::unique_ptr<TUSBThread> m_usbThread;
  bool m_inControl = false;
};

}  // namespace q7::app
