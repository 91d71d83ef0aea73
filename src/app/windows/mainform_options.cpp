// The duplication and delay options of the main window: what the two option dialogs read and
// store, the two mode boxes that switch the options on, and the buttons that open the dialogs.
// Everything here works on the in-memory image only; save writes it to the file.
#include <QCheckBox>
#include <QPushButton>
#include <QWidget>

#include "database/record_layout.h"
#include "ui_mainform.h"
#include "windows/duble_form.h"
#include "windows/mainform.h"
#include "windows/waiting_form.h"

namespace q7::app {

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
  const bool ownValues = core::IsUsed(record) && record[core::IPServ3.offset] != 0;
  const std::uint8_t* src = ownValues ? record : defaults;
  for (int i = 0; i < 4; ++i) {
    p.ip3[i] = src[core::IPServ3.offset + i];
    p.ip4[i] = src[core::IPServ4.offset + i];
  }
  p.port3 = core::GetU16(src, core::PortServ3);
  p.port4 = core::GetU16(src, core::PortServ4);
  p.mask = core::GetU8(src, core::DupAlarmMask);
  return p;
}

void TMainForm::SetDupParams(const DupParams& params) {
  std::uint8_t* record = Database.Record(CurrentRecord);
  std::uint8_t* defaults = Database.Defaults();
  if (record == nullptr || defaults == nullptr) return;
  for (std::uint8_t* slot : {record, defaults}) {
    for (int i = 0; i < 4; ++i) {
      slot[core::IPServ3.offset + i] = params.ip3[i];
      slot[core::IPServ4.offset + i] = params.ip4[i];
    }
    core::SetU16(slot, core::PortServ3, params.port3);
    core::SetU16(slot, core::PortServ4, params.port4);
    core::SetU8(slot, core::DupAlarmMask, params.mask);
  }
}

DelayParams TMainForm::GetDelayParams() const {
  DelayParams p;
  const std::uint8_t* record = Database.Record(CurrentRecord);
  const std::uint8_t* defaults = Database.Defaults();
  if (record == nullptr || defaults == nullptr) return p;
  const std::uint8_t* src = core::IsUsed(record) ? record : defaults;
  p.delaySec = core::GetU8(src, core::DelaySec);
  p.passMask = core::GetU8(src, core::PassMask);
  return p;
}

void TMainForm::SetDelayParams(std::uint8_t delay, std::uint8_t mask) {
  std::uint8_t* record = Database.Record(CurrentRecord);
  std::uint8_t* defaults = Database.Defaults();
  if (record == nullptr || defaults == nullptr) return;
  mask &= kPassBits;
  core::SetU8(record, core::DelaySec, delay);
  core::SetU8(record, core::PassMask, mask);
  ShowLoopCaptions(true, delay, mask);
  // Pass-through loops belong to one site; only the delay is offered to the next record.
  core::SetU8(defaults, core::DelaySec, delay);
  core::SetU8(defaults, core::PassMask, 0);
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
  const std::uint8_t delay = record != nullptr ? core::GetU8(record, core::DelaySec) : 0;
  const std::uint8_t mask = record != nullptr ? core::GetU8(record, core::PassMask) : 0;
  ShowLoopCaptions(true, delay, mask);
}

void TMainForm::dParamButtonClick() {
  if (DubleForm != nullptr) DubleForm->exec();
}

void TMainForm::wParamButtonClick() {
  if (WaitingForm != nullptr) WaitingForm->exec();
}

}  // namespace q7::app
