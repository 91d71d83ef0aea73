#include "windows/waiting_form.h"

#include <QCheckBox>
#include <QDialog>
#include <QShowEvent>
#include <QStyle>
#include <cstdint>
#include <string>

#include "editor/number_text.h"
#include "layouts/ui_waiting_form.h"
#include "records/record_rules.h"
#include "text/texts.h"
#include "texts/app_texts.h"

namespace q7::app {

TWaitingForm::TWaitingForm(OptionDialogsModel& options, MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent),
      m_options(options),
      m_boxes(boxes),
      m_ui(std::make_unique<Ui::TWaitingForm>()) {
  m_ui->setupUi(this);
  setFixedSize(size());
  m_ui->BtnOk->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
  connect(m_ui->BtnOk, &QPushButton::clicked, this, &TWaitingForm::BtnOkClick);
  connect(m_ui->BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TWaitingForm::~TWaitingForm() = default;

std::array<QCheckBox*, 5> TWaitingForm::PassBoxes() const {
  return {m_ui->CheckBox2, m_ui->CheckBox3, m_ui->CheckBox4, m_ui->CheckBox5, m_ui->CheckBox6};
}

void TWaitingForm::showEvent(QShowEvent* event) {
  // Spontaneous shows (the window system restoring the dialog) must not reload what was typed.
  if (!event->spontaneous()) FormShow();
  QDialog::showEvent(event);
}

void TWaitingForm::FormShow() {
  const bool readOnly = m_options.FieldsReadOnly();
  m_ui->SecValueEdit->setReadOnly(readOnly);
  for (QCheckBox* box : PassBoxes()) box->setEnabled(!readOnly);
  m_ui->BtnOk->setEnabled(!readOnly);

  const core::DelayParams p = m_options.GetDelayParams();
  m_ui->SecValueEdit->setText(QString::number(p.delaySec));
  const std::array<QCheckBox*, 5> boxes = PassBoxes();
  for (int i = 0; i < 5; ++i) boxes[i]->setChecked((p.passMask >> (i + 1)) & 1);
}

void TWaitingForm::BtnOkClick() {
  if (m_options.FieldsReadOnly()) {
    reject();
    return;
  }
  const QString text = m_ui->SecValueEdit->text();
  if (text.isEmpty()) {
    m_boxes.AppMessageBox(Utf8(kTextDelayEmpty), Utf8(core::kCaptionRetry), BoxButtons::kOk,
                          BoxIcon::kInformation);
    return;
  }
  std::int32_t delay = 0;
  if (!core::ParseInt32(text.toStdString(), &delay)) {
    m_boxes.AppMessageBox(Utf8(kTextDelayNotANumber), Utf8(core::kCaptionRetry), BoxButtons::kOk,
                          BoxIcon::kInformation);
    return;
  }
  if (!core::kDelayRange.Holds(delay)) {
    m_boxes.AppMessageBox(Utf8(kTextDelayRange), Utf8(core::kCaptionSaveRefused), BoxButtons::kOk,
                          BoxIcon::kWarning);
    return;
  }

  std::uint8_t mask = 0;
  const std::array<QCheckBox*, 5> boxes = PassBoxes();
  for (int i = 0; i < 5; ++i)
    if (boxes[i]->isChecked()) mask |= static_cast<std::uint8_t>(1u << (i + 1));
  m_options.SetDelayParams(static_cast<std::uint8_t>(delay), mask);
  accept();
}

}  // namespace q7::app
