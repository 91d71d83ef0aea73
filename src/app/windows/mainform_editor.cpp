// Edit mode, save, deletion, search and text export: the main window's handlers. They read the
// controls, hand the bytes to the editor core and apply its outcome to controls and boxes.
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPalette>
#include <QWidget>
#include <array>
#include <cstring>

#include "app_texts.h"
#include "editor/save_record.h"
#include "editor/search.h"
#include "editor/text_export.h"
#include "models/record_grid_model.h"
#include "services/cp1251.h"
#include "services/date_text.h"
#include "text/texts.h"
#include "ui_mainform.h"
#include "windows/mainform.h"

namespace q7::app {

namespace {

const QColor kEditOffColour(128, 0, 0);  // maroon
const QColor kEditOnColour(0, 128, 0);   // green

// The 22 record edits that editing locks and unlocks.
std::array<QLineEdit*, 22> RecordEdits(const Ui::TMainForm& ui) {
  return {ui.CodeUO,      ui.CardPCN,     ui.PinSim1,    ui.PukSim1,   ui.PhoneSim1, ui.NumSim1,
          ui.AccessGPRS1, ui.LoginGPRS1,  ui.PassGPRS1,  ui.PinSim2,   ui.PukSim2,   ui.PhoneSim2,
          ui.NumSim2,     ui.AccessGPRS2, ui.LoginGPRS2, ui.PassGPRS2, ui.IPdns1,    ui.PortServ1,
          ui.IPdns2,      ui.PortServ2,   ui.NoteEdit,   ui.ObjectName};
}

// The control that shows the field of search step 1..26; none for the two dates.
QWidget* SearchFocus(const Ui::TMainForm& ui, int step) {
  QWidget* const byStep[core::kSearchSteps] = {
      ui.CodeUO,    ui.CardPCN,   ui.IPdns1,     ui.PortServ1, ui.AccessGPRS1, ui.LoginGPRS1,
      ui.PassGPRS1, ui.PinSim1,   ui.IPdns2,     ui.PortServ2, ui.AccessGPRS2, ui.LoginGPRS2,
      ui.PassGPRS2, ui.PinSim2,   ui.PhoneSim1,  ui.PukSim1,   ui.NumSim1,     ui.PhoneSim2,
      ui.PukSim2,   ui.NumSim2,   ui.ObjectName, ui.NoteEdit,  nullptr,        nullptr,
      ui.CRCSum,    ui.PredCRCSum};
  if (step < 1 || step > core::kSearchSteps) return nullptr;
  return byStep[step - 1];
}

void SetStatusColour(QWidget* label, const QColor& colour) {
  QPalette p = label->palette();
  p.setColor(QPalette::Active, QPalette::WindowText, colour);
  p.setColor(QPalette::Inactive, QPalette::WindowText, colour);
  p.setColor(QPalette::Disabled, QPalette::WindowText, colour);
  label->setPalette(p);
}

// What save checks and stores: the record controls as Windows-1251 bytes, the loops and boxes.
core::SaveInput ReadSaveInput(const TMainForm& form) {
  const Ui::TMainForm& ui = *form.ui();
  core::SaveInput in;
  in.codeUO = ToCp1251(ui.CodeUO->text());
  in.cardPCN = ToCp1251(ui.CardPCN->text());
  in.pinSim1 = ToCp1251(ui.PinSim1->text());
  in.pukSim1 = ToCp1251(ui.PukSim1->text());
  in.phoneSim1 = ToCp1251(ui.PhoneSim1->text());
  in.numSim1 = ToCp1251(ui.NumSim1->text());
  in.accessGPRS1 = ToCp1251(ui.AccessGPRS1->text());
  in.loginGPRS1 = ToCp1251(ui.LoginGPRS1->text());
  in.passGPRS1 = ToCp1251(ui.PassGPRS1->text());
  in.pinSim2 = ToCp1251(ui.PinSim2->text());
  in.pukSim2 = ToCp1251(ui.PukSim2->text());
  in.phoneSim2 = ToCp1251(ui.PhoneSim2->text());
  in.numSim2 = ToCp1251(ui.NumSim2->text());
  in.accessGPRS2 = ToCp1251(ui.AccessGPRS2->text());
  in.loginGPRS2 = ToCp1251(ui.LoginGPRS2->text());
  in.passGPRS2 = ToCp1251(ui.PassGPRS2->text());
  in.ipDns1 = ToCp1251(ui.IPdns1->text());
  in.portServ1 = ToCp1251(ui.PortServ1->text());
  in.ipDns2 = ToCp1251(ui.IPdns2->text());
  in.portServ2 = ToCp1251(ui.PortServ2->text());
  in.note = ToCp1251(ui.NoteEdit->text());
  in.objectName = ToCp1251(ui.ObjectName->text());
  for (int loop = 1; loop <= core::kLoopCount; ++loop) in.loops[loop - 1] = form.LoopIndex(loop);
  const std::array<const QCheckBox*, 8> modes{ui.CheckMode0, ui.CheckMode1, ui.CheckMode2,
                                              ui.CheckMode3, ui.CheckMode4, ui.CheckMode5,
                                              ui.CheckMode6, ui.CheckMode7};
  for (std::size_t k = 0; k < modes.size(); ++k) in.modes[k] = modes[k]->isChecked();

  return in;
}

void ShowWriteFailed(MessageBoxes& boxes) {
  boxes.AppMessageBox(Utf8(dbmsg::kWriteFailed), Utf8(core::kCaptionAttention));
}

}  // namespace

void TMainForm::SetFieldsReadOnly(bool lock) {
  for (QLineEdit* edit : RecordEdits(*m_ui)) edit->setReadOnly(lock);
  m_ui->CordBox->setEnabled(!lock);
  m_ui->ModeBox->setEnabled(!lock);
  FieldsReadOnly = lock;
}

void TMainForm::LeaveEditMode() {
  m_ui->InfoGrid->setEnabled(true);
  m_ui->EditBtn->setText(Utf8(kEditOnButton));
  m_ui->EditBtn->setAccessibleName(m_ui->EditBtn->text());
  m_ui->EditStatusLabel->setText(Utf8(kEditOffStatus));
  SetStatusColour(m_ui->EditStatusLabel, kEditOffColour);
  m_ui->SaveInfoBtn->setEnabled(false);
  m_ui->ClearBtn->setEnabled(false);
  m_ui->FindBitBtn->setEnabled(true);
  m_ui->FindEdit->setEnabled(true);
  SetFieldsReadOnly(true);
  EditMode = false;
}

void TMainForm::EditBtnClick() {
  if (EditMode) {
    const BoxResult answer = m_services.boxes->AppMessageBox(
        Utf8(kTextRollback), Utf8(kCaptionRollback), BoxButtons::kYesNo, BoxIcon::kQuestion);
    if (answer != BoxResult::kYes) return;
    // What the option dialogs stored while editing was on is undone along with the typing.
    if (std::uint8_t* slot = Database.Record(CurrentRecord))
      std::memcpy(slot, m_editSlotCopy.data(), core::kSlotSize);
    if (std::uint8_t* defaults = Database.Defaults())
      std::memcpy(defaults, m_editDefaultsCopy.data(), core::kSlotSize);
    LeaveEditMode();
    ShowRecord();
    return;
  }

  const int row = SelectedRow();
  if (row < 1 || row > core::kRecordCount) return;  // the blank last row holds no record
  if (PrgActive) {
    // The run writes its result into the record it was started for; editing now would race it.
    m_services.boxes->AppMessageBox(Utf8(kTextEditWhileProgramming), Utf8(kCaptionEditUnavailable),
                                    BoxButtons::kOk, BoxIcon::kInformation);
    return;
  }

  EditMode = true;
  m_ui->SaveInfoBtn->setEnabled(true);
  m_ui->ClearBtn->setEnabled(true);
  m_ui->FindBitBtn->setEnabled(false);
  m_ui->FindEdit->setEnabled(false);
  CurrentRecord = row;
  if (const std::uint8_t* slot = Database.Record(CurrentRecord))
    std::memcpy(m_editSlotCopy.data(), slot, core::kSlotSize);
  if (const std::uint8_t* defaults = Database.Defaults())
    std::memcpy(m_editDefaultsCopy.data(), defaults, core::kSlotSize);
  m_ui->InfoGrid->setEnabled(false);
  SetFieldsReadOnly(false);
  m_ui->EditBtn->setText(Utf8(kEditOffButton));
  m_ui->EditBtn->setAccessibleName(m_ui->EditBtn->text());
  m_ui->EditStatusLabel->setText(Utf8(kEditOnStatus));
  SetStatusColour(m_ui->EditStatusLabel, kEditOnColour);
}

bool TMainForm::FormCloseQuery() {
  if (!EditMode) return true;
  const BoxResult answer = m_services.boxes->AppMessageBox(
      Utf8(kTextCloseQuery), Utf8(kCaptionCloseQuery), BoxButtons::kYesNo, BoxIcon::kQuestion);
  return answer != BoxResult::kYes;
}

bool TMainForm::RequiredFieldsEmpty() const {
  return core::RequiredFieldsEmpty(ReadSaveInput(*this));
}

bool TMainForm::DupParamsIncomplete() const {
  return core::DupParamsIncomplete(m_ui->CheckMode0->isChecked(), Database.Record(CurrentRecord));
}

void TMainForm::SaveInfoBtnClick() {
  if (!EditMode) return;
  const core::SaveInput in = ReadSaveInput(*this);
  const core::SaveCheck check = core::CheckSave(in, Database, CurrentRecord);
  if (!check.Accepted()) {
    m_services.boxes->AppMessageBox(QString::fromStdString(check.text),
                                    QString::fromStdString(check.caption), BoxButtons::kOk,
                                    check.icon);
    return;
  }

  const core::WriteOutcome outcome =
      core::CommitSave(Database, CurrentRecord, in, check, DateTimeText(m_services.clock->Now()));
  // Without an open file the save lives only in memory and is lost at exit: the user is told,
  // as for a failed write, instead of the save looking complete.
  if (outcome != core::WriteOutcome::kWritten) ShowWriteFailed(*m_services.boxes);
  if (const std::uint8_t* slot = Database.Record(CurrentRecord))
    m_gridModel->SetRowFromSlot(CurrentRecord, slot);
  LeaveEditMode();
}

void TMainForm::ClearBtnClick() {
  if (!EditMode) return;
  const BoxResult answer = m_services.boxes->AppMessageBox(
      Utf8(kTextClearRecord), Utf8(kCaptionClearRecord), BoxButtons::kYesNo, BoxIcon::kQuestion);
  if (answer != BoxResult::kYes) return;
  const core::WriteOutcome outcome = core::ClearRecord(Database, CurrentRecord);
  if (outcome == core::WriteOutcome::kWritten) {
    m_gridModel->ClearRow(CurrentRecord);
  } else {
    // The grid keeps showing what the file still holds.
    ShowWriteFailed(*m_services.boxes);
  }
  LeaveEditMode();
}

void TMainForm::FindBitBtnClick() {
  if (!Database.HasImage()) return;
  const QString text = m_ui->FindEdit->text();
  if (text.isEmpty()) {
    m_services.boxes->AppMessageBox(Utf8(kTextSearchEmpty), Utf8(core::kCaptionAttention));
    return;
  }
  core::SearchState state{FindRecord, FindField};
  const auto hit = core::FindNext(Database.Image(), ToCp1251(text), CurrentRecord, state);
  FindRecord = state.findRecord;
  FindField = state.findField;
  if (!hit) {
    m_services.boxes->AppMessageBox(Utf8(kTextSearchDone), Utf8(kCaptionSearchDone));
    return;
  }
  SetTopRow(hit->record);
  CurrentRecord = hit->record;
  ShowRecord();
  if (QWidget* focus = SearchFocus(*m_ui, hit->step)) focus->setFocus(Qt::OtherFocusReason);
}

void TMainForm::SaveFileBtnClick() {
  if (EditMode) {
    m_services.boxes->AppMessageBox(Utf8(kTextExportWhileEditing), Utf8(kCaptionExportRefused),
                                    BoxButtons::kOk, BoxIcon::kInformation);
    return;
  }
  m_ui->InfoGrid->setEnabled(false);
  const int row = SelectedRow();
  if (row >= 1) CurrentRecord = row;

  const QString suffix = Utf8(kExportSuffix);
  QString name = m_services.files->SaveFileName(this, {Utf8(kExportDialogTitle), suffix});
  if (!name.isEmpty()) {
    // The dialog seam returns the name as typed; a name without extension gets ".txt".
    if (QFileInfo(name).suffix().isEmpty())
      name += name.endsWith(QLatin1Char('.')) ? suffix : QLatin1Char('.') + suffix;
    QFile file(name);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate)) {
      m_services.boxes->AppMessageBox(name, Utf8(kCaptionExportCreateFailed));
    } else {
      const std::string bytes = core::ExportText(Database.Record(CurrentRecord));
      const qint64 written = file.write(bytes.data(), static_cast<qint64>(bytes.size()));
      const bool flushed = file.flush();
      if (written != static_cast<qint64>(bytes.size()) || !flushed)
        m_services.boxes->AppMessageBox(Utf8(kTextExportWriteFailed),
                                        Utf8(core::kCaptionAttention));
      file.close();
    }
  }
  m_ui->InfoGrid->setEnabled(true);
}

}  // namespace q7::app
