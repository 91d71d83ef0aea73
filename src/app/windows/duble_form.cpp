/*
 * Fills a dialog of ten number edits and three alarm ticks from the options model, and on OK turns
 * them back into one DupParams. A single index order ties the controls, the rule table and the
 * parsed values together: 0 to 3 are the first address, 4 its port, 5 to 8 the second address, 9
 * its port. Input is checked for completeness first, then edit by edit for being a number and for
 * its range. The first failure shows one message and leaves the dialog open, and nothing reaches
 * the model until the last check has passed.
 */
#include "windows/duble_form.h"

#include <QDialog>
#include <QLineEdit>
#include <QShowEvent>
#include <QStyle>
#include <cstdint>
#include <string>

#include "editor/number_text.h"
#include "layouts/ui_duble_form.h"
#include "records/record_rules.h"
#include "text/texts.h"
#include "texts/app_texts.h"

namespace q7::app {

namespace {

// Accepted range and refusal messages of one edit. The first octet may not be 0 because a zero
// first octet is what marks an address as not set. The octets' messages speak of values above
// 255 (and of a leading zero); a negative octet gets its range named instead. The ports' message
// names the range already.
struct EditRule {
  core::Range range;
  // Shown for a refused value of zero or more: one that is too large, or a zero where the range
  // starts above it.
  std::string_view text;
  std::string_view negativeText;  // %1: min
  std::string_view caption;
};

// The index is a position in Edits() and must be 0 to 9. Index 6, for example, gives kOther4, the
// rule for the second octet of the second address.
const EditRule& RuleFor(int index) {
  using core::kCaptionConfigRefused;
  using core::kCaptionSaveRefused;
  static constexpr EditRule kFirst3{core::kFirstOctetRange, kTextDupFirstOctet3,
                                    kTextDupOctetRange3, kCaptionSaveRefused};
  static constexpr EditRule kOther3{core::kOctetRange, kTextDupOctet3, kTextDupOctetRange3,
                                    kCaptionSaveRefused};
  // A port has the same text in both places, so its message does not depend on which side of the
  // range was missed.
  static constexpr EditRule kPort3{core::kPortRange, kTextDupPort3, kTextDupPort3,
                                   kCaptionConfigRefused};
  static constexpr EditRule kFirst4{core::kFirstOctetRange, kTextDupFirstOctet4,
                                    kTextDupOctetRange4, kCaptionSaveRefused};
  static constexpr EditRule kOther4{core::kOctetRange, kTextDupOctet4, kTextDupOctetRange4,
                                    kCaptionSaveRefused};
  static constexpr EditRule kPort4{core::kPortRange, kTextDupPort4, kTextDupPort4,
                                   kCaptionConfigRefused};
  // The order here must match Edits(). The rules are static, so the reference handed out stays
  // valid after the call.
  static const EditRule* const kRules[10] = {&kFirst3, &kOther3, &kOther3, &kOther3, &kPort3,
                                             &kFirst4, &kOther4, &kOther4, &kOther4, &kPort4};
  return *kRules[index];
}

// Picks the message by sign: 300 in an octet gets rule.text, while -5 gets negativeText with the
// lower limit of the range in place of %1.
QString RefusalText(const EditRule& rule, std::int32_t value) {
  if (value >= 0) return Utf8(rule.text);
  QString text = Utf8(rule.negativeText);
  // The ports' text may have no place for a number, and Qt logs a warning when arg() finds none,
  // so it is looked for first.
  return text.contains(u"%1") ? text.arg(rule.range.min) : text;
}

// FormShow() reads these bits and BtnOkClick() writes them. A mask of 0x05 ticks the fire and
// police boxes and leaves the guard box clear.
constexpr std::uint8_t kFireBit = 0x01;
constexpr std::uint8_t kGuardBit = 0x02;
constexpr std::uint8_t kPanicBit = 0x04;

}  // namespace

TDubleForm::TDubleForm(OptionDialogsModel& options, MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent),
      m_options(options),
      m_boxes(boxes),
      m_ui(std::make_unique<Ui::TDubleForm>()) {
  m_ui->setupUi(this);
  // Freezes the size that setupUi() has just set, so it has to come after it.
  setFixedSize(size());
  m_ui->BtnOk->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
  connect(m_ui->BtnOk, &QPushButton::clicked, this, &TDubleForm::BtnOkClick);
  connect(m_ui->BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TDubleForm::~TDubleForm() = default;

// RuleFor() and the offsets 4, 5 and 9 in FormShow() and BtnOkClick() depend on this order; an
// edit moved here has to be moved there too.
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
  const bool readOnly = m_options.FieldsReadOnly();
  // A read-only edit, unlike a disabled one, still lets its text be selected and copied.
  for (QLineEdit* e : Edits()) e->setReadOnly(readOnly);
  m_ui->AlarmGroup->setEnabled(!readOnly);
  m_ui->BtnOk->setEnabled(!readOnly);

  const core::DupParams p = m_options.GetDupParams();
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

// A text of spaces counts as filled here; it is left to the number check in BtnOkClick().
bool TDubleForm::DupInputIncomplete() const {
  for (const QLineEdit* e : Edits())
    if (e->text().isEmpty()) return true;
  return !m_ui->FireAlarmBox->isChecked() && !m_ui->GuardAlarmBox->isChecked() &&
         !m_ui->PoliceAlarmBox->isChecked();
}

void TDubleForm::BtnOkClick() {
  // The button was enabled or disabled when the dialog was shown, so the state is asked again
  // here: if the fields are read-only by now, the dialog closes without storing.
  if (m_options.FieldsReadOnly()) {
    reject();
    return;
  }
  if (DupInputIncomplete()) {
    m_boxes.AppMessageBox(Utf8(kTextDupIncomplete), Utf8(core::kCaptionSaveRefused),
                          BoxButtons::kOk, BoxIcon::kWarning);
    return;
  }

  // Values are held in 32 bits so that 300 or 70000 can be seen as out of range; narrowed at once,
  // 300 would turn into 44 and pass as an octet.
  std::array<std::int32_t, 10> values{};
  const std::array<QLineEdit*, 10> edits = Edits();
  for (int i = 0; i < 10; ++i) {
    const std::string text = edits[i]->text().toStdString();
    if (!core::ParseInt32(text, &values[i])) {
      m_boxes.AppMessageBox(Utf8(kTextDupNotANumber), Utf8(core::kCaptionRetry), BoxButtons::kOk,
                            BoxIcon::kInformation);
      return;
    }
    const EditRule& rule = RuleFor(i);
    if (!rule.range.Holds(values[i])) {
      m_boxes.AppMessageBox(RefusalText(rule, values[i]), Utf8(rule.caption), BoxButtons::kOk,
                            BoxIcon::kWarning);
      return;
    }
  }

  core::DupParams p;
  for (int i = 0; i < 4; ++i) {
    // The casts keep the value because it has passed its rule, which relies on the octet ranges
    // fitting 8 bits and the port ranges 16.
    p.ip3[i] = static_cast<std::uint8_t>(values[i]);
    p.ip4[i] = static_cast<std::uint8_t>(values[5 + i]);
  }
  p.port3 = static_cast<std::uint16_t>(values[4]);
  p.port4 = static_cast<std::uint16_t>(values[9]);
  // Fire and police ticked give 0x01 | 0x04 = 0x05. The mask cannot be 0 here, since
  // DupInputIncomplete() has refused a dialog without a tick.
  p.mask = static_cast<std::uint8_t>((m_ui->FireAlarmBox->isChecked() ? kFireBit : 0) |
                                     (m_ui->GuardAlarmBox->isChecked() ? kGuardBit : 0) |
                                     (m_ui->PoliceAlarmBox->isChecked() ? kPanicBit : 0));
  m_options.SetDupParams(p);
  accept();
}

}  // namespace q7::app
