// Record display and grid selection.
#include <QButtonGroup>
#include <QGroupBox>
#include <QWidget>

#include "app_texts.h"
#include "database/record_layout.h"
#include "models/record_grid_model.h"
#include "services/cp1251.h"
#include "ui_mainform.h"
#include "windows/mainform.h"

namespace q7::app {

namespace {

QString Text(const std::uint8_t* slot, core::Field field) {
  return FromCp1251(core::ReadText(slot, field));
}

// An empty record offers the network texts entered last, field by field.
QString TextOrDefault(const std::uint8_t* slot, const std::uint8_t* defaults, core::Field field) {
  QString text = Text(slot, field);
  if (core::GetU8(slot, core::Used) == 0 && text.isEmpty()) text = Text(defaults, field);
  return text;
}

}  // namespace

void TMainForm::FillGrid() {
  // Without an image the grid keeps its header and blank row and nothing is shown.
  if (!Database.HasImage()) return;
  m_gridModel->FillFromImage(Database.Image());
  ShowRecord();
}

void TMainForm::InfoGridClick() {
  const int row = SelectedRow();
  if (row < 1 || !Database.HasImage()) return;
  CurrentRecord = row;
  ShowRecord();
}

void TMainForm::ShowRecord() {
  const std::uint8_t* s = Database.Record(CurrentRecord);
  const std::uint8_t* d = Database.Defaults();
  if (!s || !d) return;
  Ui::TMainForm& ui = *m_ui;
  const bool used = core::IsUsed(s);

  if (used)
    ui.CodeUO->setText(QString::number(core::GetI32(s, core::CodeUO)));
  else
    ui.CodeUO->clear();

  ui.CardPCN->setText(Text(s, core::CardPCN));
  ui.PinSim1->setText(Text(s, core::PinSim1));
  ui.PukSim1->setText(Text(s, core::PukSim1));
  ui.PhoneSim1->setText(Text(s, core::PhoneSim1));
  ui.NumSim1->setText(Text(s, core::NumSim1));  // fixed 20 bytes: the bounded read keeps all 20

  ui.AccessGPRS1->setText(TextOrDefault(s, d, core::AccessGPRS1));
  ui.LoginGPRS1->setText(TextOrDefault(s, d, core::LoginGPRS1));
  ui.PassGPRS1->setText(TextOrDefault(s, d, core::PassGPRS1));

  ui.PinSim2->setText(Text(s, core::PinSim2));
  ui.PukSim2->setText(Text(s, core::PukSim2));
  ui.PhoneSim2->setText(Text(s, core::PhoneSim2));
  ui.NumSim2->setText(Text(s, core::NumSim2));

  ui.AccessGPRS2->setText(TextOrDefault(s, d, core::AccessGPRS2));
  ui.LoginGPRS2->setText(TextOrDefault(s, d, core::LoginGPRS2));
  ui.PassGPRS2->setText(TextOrDefault(s, d, core::PassGPRS2));

  const std::uint8_t maskA = core::GetU8(s, core::CordMaskA);
  const std::uint8_t maskB = core::GetU8(s, core::CordMaskB);
  for (int loop = 1; loop <= core::kLoopCount; ++loop) SetLoopIndex(loop, core::kLoopOff);
  for (int k = 0; k < core::kLoopCount; ++k) SetLoopIndex(k + 1, core::LoopTypeOf(maskA, maskB, k));

  const std::uint8_t mode = core::GetU8(s, core::ModeBits);
  auto bit = [mode](int k) { return ((mode >> k) & 1) != 0; };
  ui.CheckMode5->setChecked(bit(5));
  ui.CheckMode3->setChecked(bit(3));
  ui.CheckMode1->setChecked(bit(1));
  ui.CheckMode2->setChecked(bit(2));
  ui.CheckMode4->setChecked(bit(4));
  ui.CheckMode6->setChecked(bit(6));
  ui.CheckMode0->setChecked(bit(0));
  const bool delayShown = core::DelayShown(s);
  ui.CheckMode7->setChecked(delayShown);

  const std::uint8_t* net = used ? s : d;
  ui.IPdns1->setText(Text(net, core::IPdns1));
  ui.PortServ1->setText(QString::number(core::GetU16(net, core::PortServ1)));
  ui.IPdns2->setText(Text(net, core::IPdns2));
  ui.PortServ2->setText(QString::number(core::GetU16(net, core::PortServ2)));

  // From the state just set, not from the boxes' handlers: the result must not depend on whether
  // setting a box programmatically runs them.
  ui.dParamButton->setEnabled(ui.CheckMode0->isChecked());
  const bool delayTicked = ui.CheckMode7->isChecked();
  ui.wParamButton->setEnabled(delayTicked);
  ShowLoopCaptions(delayTicked, core::GetU8(s, core::DelaySec), core::GetU8(s, core::PassMask));

  ui.CRCSum->setText(QString::fromLatin1(core::ProgIdText(core::GetU16(s, core::ProgId))));
  ui.PredCRCSum->setText(QString::fromLatin1(core::ProgIdText(core::GetU16(s, core::PrevProgId))));

  ui.NoteEdit->setText(Text(s, core::Note));
  ui.ObjectName->setText(Text(s, core::ObjectName));

  SelectRow(CurrentRecord);
}

void TMainForm::ShowLoopCaptions(bool delayShown, std::uint8_t delaySec, std::uint8_t passMask) {
  const std::array<QGroupBox*, core::kLoopCount> boxes{m_ui->CordRadio1, m_ui->CordRadio2,
                                                       m_ui->CordRadio3, m_ui->CordRadio4,
                                                       m_ui->CordRadio5, m_ui->CordRadio6};
  for (int loop = 1; loop <= core::kLoopCount; ++loop) {
    QString caption = Utf8(kLoopCaption).arg(loop);
    if (delayShown) {
      if (loop == 1)
        caption += Utf8(kLoopDelayMark).arg(unsigned{delaySec});
      else if ((passMask >> (loop - 1)) & 1)
        caption += Utf8(kLoopPassMark);
    }
    boxes[static_cast<std::size_t>(loop - 1)]->setTitle(caption);
  }
}

}  // namespace q7::app
