#include "controllers/programming_run.h"

#include <QDeadlineTimer>
#include <cstring>

#include "database/store_texts.h"
#include "editor/save_record.h"
#include "programming/cable_list.h"
#include "programming/config_image.h"
#include "services/cp1251_qt.h"
#include "services/date_text.h"
#include "services/user_settings.h"
#include "text/texts.h"
#include "texts/app_texts.h"

namespace q7::app {

namespace {

// How often a result goes onto a newer version of its record before the write is given up.
constexpr int kResultRetries = 3;

}  // namespace

namespace {

// Holds the re-entry guard for the duration of Start or Stop.
class ControlGuard {
 public:
  explicit ControlGuard(bool& flag) : m_flag(flag) { m_flag = true; }
  ~ControlGuard() { m_flag = false; }
  ControlGuard(const ControlGuard&) = delete;
  ControlGuard& operator=(const ControlGuard&) = delete;

 private:
  bool& m_flag;
};

}  // namespace

ProgrammingRun::ProgrammingRun(core::DeviceStore& database, RecordGridModel& grid,
                               const Services& services, QObject* parent)
    : QObject(parent),
      m_database(database),
      m_grid(grid),
      m_boxes(*services.boxes),
      m_clock(*services.clock) {}

ProgrammingRun::~ProgrammingRun() {
  EndWorker();
}

void ProgrammingRun::LoadChosenCable() {
  m_cableKnown = ReadCableSerial(m_cableSerial);
  if (!m_cableKnown) return;
  m_cableSerial.back() = '\0';
  emit cableChosen(FromCp1251(m_cableSerial.data()));
}

void ProgrammingRun::Start(const StartRequest& request) {
  if (m_inControl || m_prgActive) return;
  // A device programmed without its result stored would carry an ID that nobody can look up.
  if (!m_database.MayWrite()) {
    m_boxes.Refuse({core::RefusalKind::kProgrammingRefused, core::kTextReadOnlyProgramming});
    return;
  }

  if (auto refusal = core::ProgrammingPreCheck(request.requiredFieldsEmpty, request.editMode,
                                               m_database, request.currentRecord)) {
    m_boxes.Refuse(*refusal);
    return;
  }

  core::SerialBuffers buffers;
  core::DWORD count = 0;
  const core::FT_STATUS status = core::ListCables(buffers, &count);
  const std::string_view chosen(m_cableSerial.data(),
                                strnlen(m_cableSerial.data(), m_cableSerial.size()));
  const core::CableDecision cable =
      core::ChooseCable(m_cableKnown, chosen, buffers, count, status, core::D2xxSerialGaps());
  if (const std::optional<core::Refusal> refusal = core::RefusalOf(cable)) {
    m_boxes.Refuse(*refusal);
    return;
  }

  // The record is programmed from the database image; without one there is nothing to send.
  if (m_database.Record(request.selectedRow) == nullptr) return;

  ControlGuard guard(m_inControl);
  m_prgActive = true;
  m_prgRecord = request.selectedRow;
  m_runBase = m_database.Version(m_prgRecord - 1);
  emit started(m_prgRecord);
  EndWorker();
  LinkHandoffs handoffs;
  handoffs.report = [this](int value, std::uint16_t crc) { ReportProgress(value, crc); };
  handoffs.runEnded = [this] { ApplyRunEnded(); };
  handoffs.openFailed = [this] { ApplyOpenFailed(); };
  // A cable lost in the middle of a run is told as one that could not be opened: the user
  // reconnects it and starts again.
  handoffs.cableLost = [this] { ApplyOpenFailed(); };
  m_usbThread = std::make_unique<TUSBThread>(std::move(handoffs), m_clock);
  const auto seed = static_cast<std::uint32_t>(m_clock.Now().toSecsSinceEpoch());
  const core::ConfigImage image =
      core::BuildConfigImage(m_database.Record(m_prgRecord), core::RandomTag(seed));
  m_usbThread->BuildFrame(image.bytes.data(), image.length, cable.serial.c_str());
  m_usbThread->start();
}

void ProgrammingRun::Stop() {
  if (m_inControl) return;
  ControlGuard guard(m_inControl);
  EndWorker();
  m_prgActive = false;
  emit ended();
  emit progressChanged(core::kProgressDone);
  m_boxes.AppMessageBox(Utf8(kTextProgrammingStopped), Utf8(kCaptionProgrammingFailed),
                        BoxButtons::kOk, BoxIcon::kWarning);
}

void ProgrammingRun::EndWorker() {
  if (!m_usbThread) return;
  m_usbThread->requestInterruption();
  // The worker may be blocked handing its result to this thread: keep applying its hand-offs
  // while waiting, never wait() alone.
  while (!m_usbThread->wait(QDeadlineTimer(5))) m_usbThread->DeliverHandoffs();
  m_usbThread->DeliverHandoffs();
  m_usbThread.reset();
}

void ProgrammingRun::ApplyRunEnded() {
  m_prgActive = false;
  emit ended();
}

void ProgrammingRun::ApplyOpenFailed() {
  ApplyRunEnded();
  m_boxes.AppMessageBox(Utf8(kTextCableOpenFailed), Utf8(kCaptionProgrammingEnded), BoxButtons::kOk,
                        BoxIcon::kWarning);
}

void ProgrammingRun::ReportProgress(int value, std::uint16_t crc) {
  emit progressChanged(value);
  if (value != core::kProgressDone) return;
  const std::uint8_t* slot = m_database.Record(m_prgRecord);
  if (slot == nullptr) return;
  const std::string dateText = DateTimeText(m_clock.Now());
  std::array<std::uint8_t, core::kSlotSize> result;
  std::memcpy(result.data(), slot, core::kSlotSize);
  const std::uint16_t previous = core::StoreProgrammingResult(result.data(), crc, dateText);
  emit idsChanged(previous, crc);
  m_grid.SetCell(m_prgRecord, RecordGridModel::kProgDateColumn,
                 FromCp1251(core::ReadText(result.data(), core::ProgDate)));
  WriteResult(crc, dateText, kResultRetries);
}

void ProgrammingRun::WriteResult(std::uint16_t crc, const std::string& dateText, int retries) {
  const int record = m_prgRecord;
  const std::uint8_t* slot = m_database.Record(record);
  if (slot == nullptr) return;
  // The result goes onto the newest version of the record; the history says which version the
  // device got. It is never dropped: should the write fail, memory keeps it as a change that did
  // not reach the database.
  core::SlotChange change;
  change.index = record - 1;
  change.kind = core::WriteKind::kProgramming;
  std::memcpy(change.bytes.data(), slot, core::kSlotSize);
  core::StoreProgrammingResult(change.bytes.data(), crc, dateText);
  change.expected = m_database.Version(record - 1);
  change.base = m_runBase;
  change.keepOnFailure = true;
  m_resultInFlight = true;
  emit resultInFlightChanged(true);
  m_database.Submit(change, [this, record, crc, dateText, retries](const core::WriteResult& r) {
    m_resultInFlight = false;
    if (r.outcome == core::WriteOutcome::kConflict && retries > 0 && record == m_prgRecord) {
      if (const std::uint8_t* newer = m_database.Record(record))
        m_grid.SetRowFromSlot(record, newer);
      WriteResult(crc, dateText, retries - 1);
      return;
    }
    emit resultInFlightChanged(false);
    if (const std::uint8_t* now = m_database.Record(record)) m_grid.SetRowFromSlot(record, now);
    ResultWritten(r);
  });
}

void ProgrammingRun::ResultWritten(const core::WriteResult& stored) {
  m_boxes.AppMessageBox(Utf8(kTextProgrammingDone), Utf8(kCaptionProgrammingDone), BoxButtons::kOk,
                        BoxIcon::kInformation);
  // The file holds the result only if the slot was written; otherwise the user must know that
  // the programming ID lives in memory alone until the next write of this record.
  if (!stored.Kept()) {
    m_boxes.Refuse(stored.refusal && stored.outcome == core::WriteOutcome::kWriteFailed
                       ? *stored.refusal
                       : *core::WriteResult::Failed().refusal);
  }
  if (const std::optional<core::Refusal> notice = m_database.TakeWriteNotice())
    m_boxes.Refuse(*notice);
}

void ProgrammingRun::SetChosenCable(const QString& serial) {
  const std::string bytes = ToCp1251(serial);
  // The dialog refuses longer serials; a cut one would name another cable.
  if (bytes.empty() || bytes.size() > core::kMaxCableSerial) return;
  m_cableKnown = true;
  m_cableSerial.fill('\0');
  std::memcpy(m_cableSerial.data(), bytes.data(), bytes.size());
  emit cableChosen(serial);
  WriteCableSerial(serial);
}

}  // namespace q7::app
