// The main window's side of programming: Start, Stop, progress and result, the cable dialog.
#include <QDeadlineTimer>
#include <QProgressBar>
#include <QTableView>
#include <QWidget>
#include <cstring>

#include "models/record_grid_model.h"
#include "programming/cable_list.h"
#include "services/cable_settings.h"
#include "programming/config_image.h"
#include "windows/ftdi_form.h"
#include "controllers/usb_thread.h"
#include "services/app_seams.h"
#include "services/cp1251.h"
#include "services/date_text.h"
#include "windows/mainform.h"
#include "services/message_box.h"
#include "ui_mainform.h"

namespace {

QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void Refuse(std::string_view text) {
  AppMessageBox(Utf8(text), Utf8(prg::kRefusedCaption), mb::kOk, mb::kInformation);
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
  AppMessageBox(QStringLiteral("Не обнаружен FTDI кабель в USB разъеме компьютера. Переподключите "
                               "кабель в USB со стороны компьютера, затем подождите 15 секунд для "
                               "инициализации кабеля и заново начните программирование прибора."),
                QStringLiteral("Программирование прекращено"), mb::kOk, mb::kWarning);
}

void TMainForm::StartPrgBtnClick() {
  if (m_inProgrammingControl || PrgActive) return;

  if (auto refusal = prg::ProgrammingPreCheck(RequiredFieldsEmpty(), EditMode,
                                              Database.Record(CurrentRecord))) {
    Refuse(*refusal);
    return;
  }

  prg::SerialBuffers buffers;
  DWORD count = 0;
  const FT_STATUS status = prg::ListCables(buffers, &count);
  const std::string_view chosen(CableSerial.data(),
                                strnlen(CableSerial.data(), CableSerial.size()));
  const prg::CableDecision cable =
      prg::ChooseCable(CableKnown, chosen, buffers, count, status, D2xxUnreadableSerials());
  switch (cable.choice) {
    case prg::CableChoice::kUse:
      break;
    case prg::CableChoice::kNone:
      Refuse(prg::kNoCableMessage);
      return;
    case prg::CableChoice::kUnmatched:
      Refuse(prg::kUnmatchedMessage);
      return;
    case prg::CableChoice::kUnreadable:
      Refuse(prg::kUnreadableMessage);
      return;
    case prg::CableChoice::kTooLong:
      AppMessageBox(Utf8(prg::kTooLongMessage).arg(FromCp1251(cable.serial)),
                    Utf8(prg::kRefusedCaption), mb::kOk, mb::kInformation);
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
  USBThread = std::make_unique<TUSBThread>(this);
  const auto seed = static_cast<std::uint32_t>(seams::Now().toSecsSinceEpoch());
  const prg::ConfigImage image =
      prg::BuildConfigImage(Database.Record(PrgRecord), prg::RandomTag(seed));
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
  AppMessageBox(
      QStringLiteral("Программирование остановлено пользователем. Устройство УОО Q7 Twin осталось "
                     "незапрограммированым!\n\nПроверьте, что перемычка \"Прогр.\" установлена, а "
                     "1-й вывод кабеля FTDI соответствует 1-му контакту на плате УОО Q7, затем "
                     "передерните питание УОО Q7 и через 15 секунд повторите попытку "
                     "программирования."),
      QStringLiteral("Программирование завершено неудачно"), mb::kOk, mb::kWarning);
}

void TMainForm::ReportProgress(int value, std::uint16_t crc) {
  m_ui->PrgProgress->setValue(value);
  if (value != prglink::kProgressDone) return;
  std::uint8_t* slot = Database.Record(PrgRecord);
  if (slot == nullptr) return;

  const std::uint16_t previous = rec::GetU16(slot, rec::ProgId);
  rec::SetU16(slot, rec::PrevProgId, previous);
  m_ui->PredCRCSum->setText(IdText(previous));
  rec::SetU16(slot, rec::ProgId, crc);
  m_ui->CRCSum->setText(IdText(crc));
  rec::WriteText(slot, rec::ProgDate, DateTimeText(seams::Now()));
  if (m_gridModel != nullptr)
    m_gridModel->SetCell(PrgRecord, 5, FromCp1251(rec::ReadText(slot, rec::ProgDate)));
  // The file holds the result only if the slot was written; otherwise the user must know that
  // the programming ID lives in memory alone until the next write of this record.
  const bool stored = Database.FileOpen() && Database.WriteSlot(PrgRecord - 1);

  AppMessageBox(QStringLiteral("Устройство УОО Q7 было запрограммировано успешно!\n\nВыключите "
                               "УОО Q7 Twin и установите перемычки в рабочее положение."),
                QStringLiteral("Программирование завершено успешно"), mb::kOk, mb::kInformation);
  if (!stored)
    AppMessageBox(Utf8(dbmsg::kWriteFailed), QStringLiteral("Внимание"), mb::kOk, mb::kNoIcon);
}

void TMainForm::SetChosenCable(const QString& serial) {
  const std::string bytes = ToCp1251(serial);
  // The dialog refuses longer serials; a cut one would name another cable.
  if (bytes.empty() || bytes.size() > prg::kMaxCableSerial) return;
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
