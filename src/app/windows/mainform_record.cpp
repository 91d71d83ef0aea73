// The record panel of the main window: the record's controls filled from a record and read back
// for a save, its loops and mode boxes, and the captions the loop delay marks.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <stdexcept>
#include <string>

#include "layouts/ui_mainform.h"
#include "records/record_fields.h"
#include "records/record_layout.h"
#include "services/cp1251_qt.h"
#include "texts/app_texts.h"
#include "windows/mainform.h"

namespace q7::app {

void TMainForm::SetUpRecordControls() {
  // One button group per loop: ids 0..3 are the items "Выкл.", "Охр.", "Пож.", "КТС".
  const std::array<std::array<QRadioButton*, 4>, core::kLoopCount> loopItems{{
      {m_ui->CordRadio1Item0, m_ui->CordRadio1Item1, m_ui->CordRadio1Item2, m_ui->CordRadio1Item3},
      {m_ui->CordRadio2Item0, m_ui->CordRadio2Item1, m_ui->CordRadio2Item2, m_ui->CordRadio2Item3},
      {m_ui->CordRadio3Item0, m_ui->CordRadio3Item1, m_ui->CordRadio3Item2, m_ui->CordRadio3Item3},
      {m_ui->CordRadio4Item0, m_ui->CordRadio4Item1, m_ui->CordRadio4Item2, m_ui->CordRadio4Item3},
      {m_ui->CordRadio5Item0, m_ui->CordRadio5Item1, m_ui->CordRadio5Item2, m_ui->CordRadio5Item3},
      {m_ui->CordRadio6Item0, m_ui->CordRadio6Item1, m_ui->CordRadio6Item2, m_ui->CordRadio6Item3},
  }};
  for (std::size_t loop = 0; loop < loopItems.size(); ++loop) {
    auto* group = new QButtonGroup(this);
    group->setObjectName(QStringLiteral("CordRadio%1Group").arg(loop + 1));
    for (int id = 0; id < 4; ++id)
      group->addButton(loopItems[loop][static_cast<std::size_t>(id)], id);
    m_loopGroups[loop] = group;
    SetLoopIndex(static_cast<int>(loop) + 1, 0);
  }

  // The controls of the record fields, by the names the fields' table gives them.
  for (std::size_t i = 0; i < core::kRecordFields.size(); ++i) {
    const std::string_view name = core::kRecordFields[i].control;
    if (name.empty()) continue;
    m_fieldEdits[i] = findChild<QLineEdit*>(Utf8(name));
    if (m_fieldEdits[i] == nullptr)
      throw std::logic_error("the main window has no control " + std::string(name));
  }

  // Record texts are stored in Windows-1251: the edits refuse what it cannot hold.
  auto* validator = new Cp1251Validator(this);
  for (std::size_t i = 0; i < core::kRecordEditCount; ++i) m_fieldEdits[i]->setValidator(validator);
  m_ui->FindEdit->setValidator(validator);
}

int TMainForm::LoopIndex(int loop) const {
  if (loop < 1 || loop > core::kLoopCount) return -1;
  return m_loopGroups[static_cast<std::size_t>(loop - 1)]->checkedId();
}

void TMainForm::SetLoopIndex(int loop, int index) {
  if (loop < 1 || loop > core::kLoopCount) return;
  QButtonGroup* group = m_loopGroups[static_cast<std::size_t>(loop - 1)];
  if (QAbstractButton* button = group->button(index)) {
    button->setChecked(true);
    return;
  }
  // No item: an exclusive group cannot uncheck its last button, so lift exclusivity briefly.
  group->setExclusive(false);
  for (QAbstractButton* b : group->buttons()) b->setChecked(false);
  group->setExclusive(true);
}

void TMainForm::ShowRecord() {
  const int current = m_editor->CurrentRecord();
  const std::uint8_t* s = m_editor->ShownRecord();
  const std::uint8_t* d = m_editor->ShownDefaults();
  if (!s || !d) return;
  Ui::TMainForm& ui = *m_ui;

  for (std::size_t i = 0; i < core::kRecordFields.size(); ++i)
    if (QLineEdit* edit = m_fieldEdits[i])
      edit->setText(FromCp1251(core::FieldText(core::kRecordFields[i], s, d).View()));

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

  // From the state just set, not from the boxes' handlers: the result must not depend on whether
  // setting a box programmatically runs them.
  ui.dParamButton->setEnabled(ui.CheckMode0->isChecked());
  const bool delayTicked = ui.CheckMode7->isChecked();
  ui.wParamButton->setEnabled(delayTicked);
  ShowLoopCaptions(delayTicked, core::GetU8(s, core::DelaySec), core::GetU8(s, core::PassMask));

  SelectRow(current);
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
    QGroupBox* box = boxes[static_cast<std::size_t>(loop - 1)];
    box->setTitle(caption);
    // Set, not derived: a group inside a group would be announced with the outer one's title.
    box->setAccessibleName(caption);
  }
}

void TMainForm::ShowSearchHit(int record, int step) {
  SetTopRow(record);
  ShowRecord();
  // The two dates have no control: their hits move no focus.
  if (step < 1 || step > static_cast<int>(m_fieldEdits.size())) return;
  if (QWidget* focus = m_fieldEdits[static_cast<std::size_t>(step - 1)])
    focus->setFocus(Qt::OtherFocusReason);
}

void TMainForm::ShowFieldsReadOnly(bool readOnly) {
  for (std::size_t i = 0; i < core::kRecordEditCount; ++i) m_fieldEdits[i]->setReadOnly(readOnly);
  m_ui->CordBox->setEnabled(!readOnly);
  m_ui->ModeBox->setEnabled(!readOnly);
}

// What save checks and stores: the record controls as Windows-1251 bytes, the loops and boxes.
core::SaveInput TMainForm::ReadSaveInput() const {
  const Ui::TMainForm& ui = *m_ui;
  core::SaveInput in;
  for (std::size_t i = 0; i < core::kRecordEditCount; ++i)
    in.texts[i] = ToCp1251(m_fieldEdits[i]->text());
  for (int loop = 1; loop <= core::kLoopCount; ++loop) in.loops[loop - 1] = LoopIndex(loop);
  const std::array<const QCheckBox*, 8> modes{ui.CheckMode0, ui.CheckMode1, ui.CheckMode2,
                                              ui.CheckMode3, ui.CheckMode4, ui.CheckMode5,
                                              ui.CheckMode6, ui.CheckMode7};
  for (std::size_t k = 0; k < modes.size(); ++k) in.modes[k] = modes[k]->isChecked();
  return in;
}

bool TMainForm::RequiredFieldsEmpty() const {
  return core::RequiredFieldsEmpty(ReadSaveInput());
}

bool TMainForm::DupParamsIncomplete() const {
  return m_editor->DupParamsIncomplete(m_ui->CheckMode0->isChecked());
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
  const std::uint8_t* record = m_editor->ShownRecord();
  const std::uint8_t delay = record != nullptr ? core::GetU8(record, core::DelaySec) : 0;
  const std::uint8_t mask = record != nullptr ? core::GetU8(record, core::PassMask) : 0;
  ShowLoopCaptions(true, delay, mask);
}

}  // namespace q7::app
