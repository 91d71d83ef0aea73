#include "windows/duble_form.h"

#include <QDialog>
#include <QLineEdit>
#include <QShowEvent>
#include <QStyle>
#include <cstdint>
#include <string>

#include "editor/number_text.h"
#include "windows/mainform.h"
#include "services/message_box.h"
#include "ui_duble_form.h"

namespace {

const QString kRefusedCaption = QStringLiteral("Отказ сохранения информации");
const QString kPortCaption = QStringLiteral("Отказ создания конфигурации");
const QString kRetryCaption = QStringLiteral("Повторите ввод");
const QString kIncompleteText = QStringLiteral(
    "Заполните IP адрес, порт для каждой SIM карты УОО Q7 и отметьте хотя бы один тип сработок");
const QString kNotNumberText = QStringLiteral(
    "Вы ввели недопустимый символ в одно из полей. Проверьте значения IP адресов и портов!");

// Accepted range and refusal message of one edit. The first octet may not be 0 because a zero
// first octet is what marks an address as not set. Negative values fall outside every range.
struct EditRule {
  int min;
  int max;
  QString text;
  QString caption;
};

const EditRule& RuleFor(int index) {
  static const EditRule kFirst3{
      1, 255,
      QStringLiteral("Неверно указаны значения 1-го IP адреса программы-монитора для дублирования "
                     "тревог от SIM1. Значение не может начинаться с нуля или быть более 255."),
      kRefusedCaption};
  static const EditRule kOther3{
      0, 255,
      QStringLiteral("Неверно указаны значения 1-го IP адреса программы-монитора для дублирования "
                     "тревог от SIM1. Значение не может быть более 255."),
      kRefusedCaption};
  static const EditRule kPort3{
      6000, 65000,
      QStringLiteral("Неверно указаны значения 1-го UDP порта программы-монитора для дублирования "
                     "тревог от SIM1. Допустимый диапазон от 6000 до 65000."),
      kPortCaption};
  static const EditRule kFirst4{
      1, 255,
      QStringLiteral("Неверно указаны значения 2-го IP адреса программы-монитора для дублирования "
                     "тревог от SIM2. Значение не может начинаться с нуля или быть более 255."),
      kRefusedCaption};
  static const EditRule kOther4{
      0, 255,
      QStringLiteral("Неверно указаны значения 2-го IP адреса программы-монитора для дублирования "
                     "тревог от SIM2. Значение не может быть более 255."),
      kRefusedCaption};
  static const EditRule kPort4{
      6000, 65000,
      QStringLiteral("Неверно указаны значения 2-го UDP порта программы-монитора для дублирования "
                     "тревог от SIM2. Допустимый диапазон от 6000 до 65000."),
      kPortCaption};
  static const EditRule* const kRules[10] = {&kFirst3, &kOther3, &kOther3, &kOther3, &kPort3,
                                             &kFirst4, &kOther4, &kOther4, &kOther4, &kPort4};
  return *kRules[index];
}

constexpr std::uint8_t kFireBit = 0x01;
constexpr std::uint8_t kGuardBit = 0x02;
constexpr std::uint8_t kPanicBit = 0x04;

}  // namespace

TDubleForm::TDubleForm(TMainForm* main)
    : QDialog(main), m_main(main), m_ui(std::make_unique<Ui::TDubleForm>()) {
  m_ui->setupUi(this);
  setFixedSize(size());
  m_ui->BtnOk->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
  connect(m_ui->BtnOk, &QPushButton::clicked, this, &TDubleForm::BtnOkClick);
  connect(m_ui->BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TDubleForm::~TDubleForm() = default;

std::array<QLineEdit*, 10> TDubleForm::Edits() const {
  return {m_ui->IPPart1Serv3, m_ui->IPPart2Serv3, m_ui->IPPart3Serv3, m_ui->IPPart4Serv3,
          m_ui->PortServ3,    m_ui->IPPart1Serv4, m_ui->IPPart2Serv4, m_ui->IPPart3Serv4,
          m_ui->IPPart4Serv4, m_ui->PortServ4};
}

void TDubleForm::showEvent(QShowEvent* event) {
  // Spontaneous shows (the window system restoring the dialog) must not reload what was typed.
  if (!event->spontaneous()) FormShow();
  QDialog::showEvent(event);
}

void TDubleForm::FormShow() {
  const bool readOnly = m_main == nullptr || m_main->FieldsReadOnly;
  for (QLineEdit* e : Edits()) e->setReadOnly(readOnly);
  m_ui->AlarmGroup->setEnabled(!readOnly);
  m_ui->BtnOk->setEnabled(!readOnly);

  const DupParams p = m_main != nullptr ? m_main->GetDupParams() : DupParams{};
  const std::array<QLineEdit*, 10> edits = Edits();
  for (int i = 0; i < 4; ++i) {
    edits[i]->setText(QString::number(p.ip3[i]));
    edits[5 + i]->setText(QString::number(p.ip4[i]));
  }
  edits[4]->setText(QString::number(p.port3));
  edits[9]->setText(QString::number(p.port4));
  m_ui->FireAlarmBox->setChecked((p.mask & kFireBit) != 0);
  m_ui->GuardAlarmBox->setChecked((p.mask & kGuardBit) != 0);
  m_ui->PoliceAlarmBox->setChecked((p.mask & kPanicBit) != 0);
}

bool TDubleForm::DupInputIncomplete() const {
  for (const QLineEdit* e : Edits())
    if (e->text().isEmpty()) return true;
  return !m_ui->FireAlarmBox->isChecked() && !m_ui->GuardAlarmBox->isChecked() &&
         !m_ui->PoliceAlarmBox->isChecked();
}

void TDubleForm::BtnOkClick() {
  if (m_main == nullptr || m_main->FieldsReadOnly) {
    reject();
    return;
  }
  if (DupInputIncomplete()) {
    AppMessageBox(kIncompleteText, kRefusedCaption, mb::kOk, mb::kWarning);
    return;
  }

  std::array<std::int32_t, 10> values{};
  const std::array<QLineEdit*, 10> edits = Edits();
  for (int i = 0; i < 10; ++i) {
    const std::string text = edits[i]->text().toStdString();
    if (!ParseInt32(text, &values[i])) {
      AppMessageBox(kNotNumberText, kRetryCaption, mb::kOk, mb::kInformation);
      return;
    }
    const EditRule& rule = RuleFor(i);
    if (values[i] < rule.min || values[i] > rule.max) {
      AppMessageBox(rule.text, rule.caption, mb::kOk, mb::kWarning);
      return;
    }
  }

  DupParams p;
  for (int i = 0; i < 4; ++i) {
    p.ip3[i] = static_cast<std::uint8_t>(values[i]);
    p.ip4[i] = static_cast<std::uint8_t>(values[5 + i]);
  }
  p.port3 = static_cast<std::uint16_t>(values[4]);
  p.port4 = static_cast<std::uint16_t>(values[9]);
  p.mask = static_cast<std::uint8_t>((m_ui->FireAlarmBox->isChecked() ? kFireBit : 0) |
                                     (m_ui->GuardAlarmBox->isChecked() ? kGuardBit : 0) |
                                     (m_ui->PoliceAlarmBox->isChecked() ? kPanicBit : 0));
  m_main->SetDupParams(p);
  accept();
}
