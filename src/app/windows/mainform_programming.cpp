// The main window's side of programming: Start, Stop, progress and result, the cable dialog.
#include <QDeadlineTimer>
#include <QProgressBar>
#include <QTableView>
#include <QWidget>
#include <cstring>

#include "app_texts.h"
#include "controllers/usb_thread.h"
#include "models/record_grid_model.h"
#include "programming/cable_list.h"
#include "programming/config_image.h"
#include "services/cable_settings.h"
#include "services/cp1251.h"
#include "services/date_text.h"
#include "text/texts.h"
#include "ui_mainform.h"
#include "windows/ftdi_form.h"
#include "windows/mainform.h"

namespace q7::app {

namespace {

void Refuse(MessageBoxes& boxes, std::string_view text) {
  boxes.AppMessageBox(Utf8(text), Utf8(core::kCaptionProgrammingRefused), BoxButtons::kOk,
                      BoxIcon::kInformation);
}

QString IdText(std::uint16_t id) {
  return QString::asprintf("%04X", static_cast<unsigned>(id));
}

// Holds the re-entry guard for the duration of a programming control (Start, Stop): a box shown
// from a hand-off while waiting for the worker runs a nested event loop.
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

void ApplyRunEnded(TMainForm* form) {
  form->PrgActive = false;
  form->ui()->InfoGrid->setEnabled(true);
}

void ApplyOpenFailed(TMainForm* form) {
  ApplyRunEnded(form);
  form->Boxes().AppMessageBox(Utf8(kTextCableOpenFailed), Utf8(kCaptionProgrammingEnded),
                              BoxButtons::kOk, BoxIcon::kWarning);
}

void TMainForm::StartPrgBtnClick() {
  if (m_inProgrammingControl || PrgActive) return;

  if (auto refusal = core::ProgrammingPreCheck(RequiredFieldsEmpty(), EditMode,
                                               Database.Record(CurrentRecord))) {
    Refuse(*m_services.boxes, *refusal);
    return;
  }

  core::SerialBuffers buffers;
  core::DWORD count = 0;
  const core::FT_STATUS status = core::ListCables(buffers, &count);
  const std::string_view chosen(CableSerial.data(),
                                strnlen(CableSerial.data(), CableSerial.size()));
  const core::CableDecision cable =
      core::ChooseCable(CableKnown, chosen, buffers, count, status, core::D2xxUnreadableSerials());
  switch (cable.choice) {
    case core::CableChoice::kUse:
      break;
    case core::CableChoice::kNone:
      Refuse(*m_services.boxes, core::kTextNoCable);
      return;
    case core::CableChoice::kUnmatched:
      Refuse(*m_services.boxes, core::kTextCableNotConnected);
      return;
    case core::CableChoice::kUnreadable:
      Refuse(*m_services.boxes, core::kTextCableUnreadable);
      return;
    case core::CableChoice::kTooLong:
      m_services.boxes->AppMessageBox(
          Utf8(core::kTextCableSerialTooLong).arg(FromCp1251(cable.serial)),
          Utf8(core::kCaptionProgrammingRefused), BoxButtons::kOk, BoxIcon::kInformation);
      return;
  }

  // The record is programmed from the database image; without one there is nothing to send.
  if (Database.Record(SelectedRow()) == nullptr) return;

  ControlGuard guard(m_inProgrammingControl);
  PrgActive = true;
  CurrentRecord = SelectedRow();
  PrgRecord = CurrentRecord;
  m_ui->InfoGrid->setEnabled(false);
  SetFieldsReadOnly(true);
  EndWorker();
  USBThread = std::make_unique<TUSBThread>(this, *m_services.clock);
  const auto seed = static_cast<std::uint32_t>(m_services.clock->Now().toSecsSinceEpoch());
  const core::ConfigImage image =
      core::BuildConfigImage(Database.Record(PrgRecord), core::RandomTag(seed));
  USBThread->BuildFrame(image.bytes.data(), image.length, cable.serial.c_str());
  USBThread->start();
}

void TMainForm::StopPrgBtnClick() {
  if (m_inProgrammingControl) return;
  ControlGuard guard(m_inProgrammingControl);
  EndWorker();
  PrgActive = false;
  m_ui->InfoGrid->setEnabled(true);
  m_ui->PrgProgress->setValue(100);
  m_services.boxes->AppMessageBox(Utf8(kTextProgrammingStopped), Utf8(kCaptionProgrammingFailed),
                                  BoxButtons::kOk, BoxIcon::kWarning);
}

void TMainForm::ReportProgress(int value, std::uint16_t crc) {
  m_ui->PrgProgress->setValue(value);
  if (value != core::kProgressDone) return;
  std::uint8_t* slot = Database.Record(PrgRecord);
  if (slot == nullptr) return;

  const std::uint16_t previous = core::GetU16(slot, core::ProgId);
  core::SetU16(slot, core::PrevProgId, previous);
  m_ui->PredCRCSum->setText(IdText(previous));
  core::SetU16(slot, core::ProgId, crc);
  m_ui->CRCSum->setText(IdText(crc));
  core::WriteText(slot, core::ProgDate, DateTimeText(m_services.clock->Now()));
  if (m_gridModel != nullptr)
    m_gridModel->SetCell(PrgRecord, 5, FromCp1251(core::ReadText(slot, core::ProgDate)));
  // The file holds the result only if the slot was written; otherwise the user must know that
  // the programming ID lives in memory alone until the next write of this record.
  const bool stored = Database.FileOpen() && Database.WriteSlot(PrgRecord - 1);

  m_services.boxes->AppMessageBox(Utf8(kTextProgrammingDone), Utf8(kCaptionProgrammingDone),
                                  BoxButtons::kOk, BoxIcon::kInformation);
  if (!stored)
    m_services.boxes->AppMessageBox(Utf8(dbmsg::kWriteFailed), Utf8(core::kCaptionAttention));
}

void TMainForm::SetChosenCable(const QString& serial) {
  const std::string bytes = ToCp1251(serial);
  // The dialog refuses longer serials; a cut one would name another cable.
  if (bytes.empty() || bytes.size() > core::kMaxCableSerial) return;
  CableKnown = true;
  CableSerial.fill('\0');
  std::memcpy(CableSerial.data(), bytes.data(), bytes.size());
  m_ui->FTDILabel->setText(serial);
  WriteCableSerial(serial);
}

void TMainForm::FTDIButtonClick() {
  if (FTDIForm != nullptr) FTDIForm->exec();
}

void TMainForm::EndWorker() {
  if (!USBThread) return;
  USBThread->requestInterruption();
  // The worker may be blocked handing its result to this thread: keep applying its hand-offs
  // while waiting, never wait() alone.
  while (!USBThread->wait(QDeadlineTimer(5))) USBThread->DeliverHandoffs();
  USBThread->DeliverHandoffs();
  USBThread.reset();
}

}  // namespace q7::app
