// The duplication and delay options of the main window: what the two option dialogs read and
// store, the two mode boxes that switch the options on, and the buttons that open the dialogs.
// Everything here works on the in-memory image only; save writes it to the file.
#include <QCheckBox>
#include <QPushButton>
#include <QWidget>

#include "database/record_layout.h"
#include "windows/duble_form.h"
#include "windows/waiting_form.h"
#include "windows/mainform.h"
#include "ui_mainform.h"

namespace {

constexpr std::uint8_t kPassBits = 0x3E;  // PassMask bits 1..5 = loops 2..6

}  // namespace

DupParams TMainForm::GetDupParams() const {
  DupParams p;
  const std::uint8_t* record = Database.Record(CurrentRecord);
  const std::uint8_t* defaults = Database.Defaults();
  if (record == nullptr || defaults == nullptr) return p;
  // An empty record, or a filled one whose address was never set, offers the values confirmed
  // last for any record.
  const bool ownValues = rec::IsUsed(record) && record[rec::IPServ3.offset] != 0;
  const std::uint8_t* src = ownValues ? record : defaults;
  for (int i = 0; i < 4; ++i) {
    p.ip3[i] = src[rec::IPServ3.offset + i];
    p.ip4[i] = src[rec::IPServ4.offset + i];
  }
  p.port3 = rec::GetU16(src, rec::PortServ3);
  p.port4 = rec::GetU16(src, rec::PortServ4);
  p.mask = rec::GetU8(src, rec::DupAlarmMask);
  return p;
}

void TMainForm::SetDupParams(const DupParams& params) {
  std::uint8_t* record = Database.Record(CurrentRecord);
  std::uint8_t* defaults = Database.Defaults();
  if (record == nullptr || defaults == nullptr) return;
  for (std::uint8_t* slot : {record, defaults}) {
    for (int i = 0; i < 4; ++i) {
      slot[rec::IPServ3.offset + i] = params.ip3[i];
      slot[rec::IPServ4.offset + i] = params.ip4[i];
    }
    rec::SetU16(slot, rec::PortServ3, params.port3);
    rec::SetU16(slot, rec::PortServ4, params.port4);
    rec::SetU8(slot, rec::DupAlarmMask, params.mask);
  }
}

DelayParams TMainForm::GetDelayParams() const {
  DelayParams p;
  const std::uint8_t* record = Database.Record(CurrentRecord);
  const std::uint8_t* defaults = Database.Defaults();
  if (record == nullptr || defaults == nullptr) return p;
  const std::uint8_t* src = rec::IsUsed(record) ? record : defaults;
  p.delaySec = rec::GetU8(src, rec::DelaySec);
  p.passMask = rec::GetU8(src, rec::PassMask);
  return p;
}

void TMainForm::SetDelayParams(std::uint8_t delay, std::uint8_t mask) {
  std::uint8_t* record = Database.Record(CurrentRecord);
  std::uint8_t* defaults = Database.Defaults();
  if (record == nullptr || defaults == nullptr) return;
  mask &= kPassBits;
  rec::SetU8(record, rec::DelaySec, delay);
  rec::SetU8(record, rec::PassMask, mask);
  ShowLoopCaptions(true, delay, mask);
  // Pass-through loops belong to one site; only the delay is offered to the next record.
  rec::SetU8(defaults, rec::DelaySec, delay);
  rec::SetU8(defaults, rec::PassMask, 0);
}

void TMainForm::CheckMode0Click() {
  m_ui->dParamButton->setEnabled(m_ui->CheckMode0->isChecked());
}

void TMainForm::CheckMode7Click() {
  if (!m_ui->CheckMode7->isChecked()) {
    m_ui->wParamButton->setEnabled(false);
    ShowLoopCaptions(false, 0, 0);
    return;
  }
  m_ui->wParamButton->setEnabled(true);
  // The box was clear until now, so every loop carries its plain caption and the marked ones
  // follow from the record's own values, even for an empty record.
  const std::uint8_t* record = Database.Record(CurrentRecord);
  const std::uint8_t delay = record != nullptr ? rec::GetU8(record, rec::DelaySec) : 0;
  const std::uint8_t mask = record != nullptr ? rec::GetU8(record, rec::PassMask) : 0;
  ShowLoopCaptions(true, delay, mask);
}

void TMainForm::dParamButtonClick() {
  if (DubleForm != nullptr) DubleForm->exec();
}

void TMainForm::wParamButtonClick() {
  if (WaitingForm != nullptr) WaitingForm->exec();
}
