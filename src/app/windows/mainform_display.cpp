// Record display and grid selection.
#include <QButtonGroup>
#include <QGroupBox>
#include <QWidget>

#include "models/record_grid_model.h"
#include "database/record_layout.h"
#include "services/cp1251.h"
#include "windows/mainform.h"
#include "ui_mainform.h"

namespace {

QString Text(const std::uint8_t* slot, rec::Field field) {
  return FromCp1251(rec::ReadText(slot, field));
}

// An empty record offers the network texts entered last, field by field.
QString TextOrDefault(const std::uint8_t* slot, const std::uint8_t* defaults, rec::Field field) {
  QString text = Text(slot, field);
  if (rec::GetU8(slot, rec::Used) == 0 && text.isEmpty()) text = Text(defaults, field);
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
  const bool used = rec::IsUsed(s);

  if (used)
    ui.CodeUO->setText(QString::number(rec::GetI32(s, rec::CodeUO)));
  else
    ui.CodeUO->clear();

  ui.CardPCN->setText(Text(s, rec::CardPCN));
  ui.PinSim1->setText(Text(s, rec::PinSim1));
  ui.PukSim1->setText(Text(s, rec::PukSim1));
  ui.PhoneSim1->setText(Text(s, rec::PhoneSim1));
  ui.NumSim1->setText(Text(s, rec::NumSim1));  // fixed 20 bytes: the bounded read keeps all 20

  ui.AccessGPRS1->setText(TextOrDefault(s, d, rec::AccessGPRS1));
  ui.LoginGPRS1->setText(TextOrDefault(s, d, rec::LoginGPRS1));
  ui.PassGPRS1->setText(TextOrDefault(s, d, rec::PassGPRS1));

  ui.PinSim2->setText(Text(s, rec::PinSim2));
  ui.PukSim2->setText(Text(s, rec::PukSim2));
  ui.PhoneSim2->setText(Text(s, rec::PhoneSim2));
  ui.NumSim2->setText(Text(s, rec::NumSim2));

  ui.AccessGPRS2->setText(TextOrDefault(s, d, rec::AccessGPRS2));
  ui.LoginGPRS2->setText(TextOrDefault(s, d, rec::LoginGPRS2));
  ui.PassGPRS2->setText(TextOrDefault(s, d, rec::PassGPRS2));

  const std::uint8_t maskA = rec::GetU8(s, rec::CordMaskA);
  const std::uint8_t maskB = rec::GetU8(s, rec::CordMaskB);
  for (int loop = 1; loop <= rec::kLoopCount; ++loop) SetLoopIndex(loop, rec::kLoopOff);
  for (int k = 0; k < rec::kLoopCount; ++k) SetLoopIndex(k + 1, rec::LoopTypeOf(maskA, maskB, k));

  const std::uint8_t mode = rec::GetU8(s, rec::ModeBits);
  auto bit = [mode](int k) { return ((mode >> k) & 1) != 0; };
  ui.CheckMode5->setChecked(bit(5));
  ui.CheckMode3->setChecked(bit(3));
  ui.CheckMode1->setChecked(bit(1));
  ui.CheckMode2->setChecked(bit(2));
  ui.CheckMode4->setChecked(bit(4));
  ui.CheckMode6->setChecked(bit(6));
  ui.CheckMode0->setChecked(bit(0));
  const bool delayShown = rec::DelayShown(s);
  ui.CheckMode7->setChecked(delayShown);

  const std::uint8_t* net = used ? s : d;
  ui.IPdns1->setText(Text(net, rec::IPdns1));
  ui.PortServ1->setText(QString::number(rec::GetU16(net, rec::PortServ1)));
  ui.IPdns2->setText(Text(net, rec::IPdns2));
  ui.PortServ2->setText(QString::number(rec::GetU16(net, rec::PortServ2)));

  // From the state just set, not from the boxes' handlers: the result must not depend on whether
  // setting a box programmatically runs them.
  ui.dParamButton->setEnabled(ui.CheckMode0->isChecked());
  const bool delayTicked = ui.CheckMode7->isChecked();
  ui.wParamButton->setEnabled(delayTicked);
  ShowLoopCaptions(delayTicked, rec::GetU8(s, rec::DelaySec), rec::GetU8(s, rec::PassMask));

  ui.CRCSum->setText(QString::fromLatin1(rec::ProgIdText(rec::GetU16(s, rec::ProgId))));
  ui.PredCRCSum->setText(QString::fromLatin1(rec::ProgIdText(rec::GetU16(s, rec::PrevProgId))));

  ui.NoteEdit->setText(Text(s, rec::Note));
  ui.ObjectName->setText(Text(s, rec::ObjectName));

  SelectRow(CurrentRecord);
}

void TMainForm::ShowLoopCaptions(bool delayShown, std::uint8_t delaySec, std::uint8_t passMask) {
  const std::array<QGroupBox*, rec::kLoopCount> boxes{m_ui->CordRadio1, m_ui->CordRadio2,
                                                      m_ui->CordRadio3, m_ui->CordRadio4,
                                                      m_ui->CordRadio5, m_ui->CordRadio6};
  for (int loop = 1; loop <= rec::kLoopCount; ++loop) {
    QString caption = QStringLiteral("%1-й шлейф").arg(loop);
    if (delayShown) {
      if (loop == 1)
        caption += QStringLiteral(" (ЗАДЕРЖКА: %1 сек.)").arg(unsigned{delaySec});
      else if ((passMask >> (loop - 1)) & 1)
        caption += QStringLiteral(" (ПРОХОДНОЙ)");
    }
    boxes[static_cast<std::size_t>(loop - 1)]->setTitle(caption);
  }
}
