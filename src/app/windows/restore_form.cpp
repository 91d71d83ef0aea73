#include "windows/restore_form.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "records/record_layout.h"
#include "texts/app_texts.h"

namespace q7::app {

RestoreForm::RestoreForm(const QString& current, const QString& summary, int suggestedRecord,
                         QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("RestoreForm"));
  setWindowTitle(Utf8(kCaptionRestore));
  // A window does not take its parent's font: this one is drawn like the window it opens from.
  if (parent != nullptr) setFont(parent->window()->font());
  auto* layout = new QVBoxLayout(this);
  auto* sides = new QHBoxLayout;
  const auto side = [this, sides](const QString& text, const char* name) {
    auto* label = new QLabel(text, this);
    label->setObjectName(QLatin1String(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    sides->addWidget(label, 1);
  };
  side(current, "DatabaseSummaryLabel");
  side(summary, "SummaryLabel");
  layout->addLayout(sides);

  m_whole = new QPushButton(Utf8(kButtonRestoreAll), this);
  m_whole->setObjectName(QStringLiteral("RestoreAllBtn"));
  m_whole->setToolTip(Utf8(kTextRestoreAsk));
  layout->addWidget(m_whole);

  auto* row = new QHBoxLayout;
  m_takeRecord = new QPushButton(Utf8(kButtonRestoreRecord), this);
  m_takeRecord->setObjectName(QStringLiteral("RestoreRecordBtn"));
  m_record = new QLineEdit(QString::number(suggestedRecord), this);
  m_record->setObjectName(QStringLiteral("RestoreRecordEdit"));
  m_record->setValidator(new QIntValidator(1, core::kRecordCount, m_record));
  m_record->setMaxLength(4);
  m_record->setAccessibleName(Utf8(kButtonRestoreRecord));
  row->addWidget(m_takeRecord);
  row->addWidget(m_record);
  layout->addLayout(row);

  m_cancel = new QPushButton(Utf8(kButtonCancel), this);
  m_cancel->setObjectName(QStringLiteral("RestoreCancelBtn"));
  layout->addWidget(m_cancel);

  connect(m_whole, &QPushButton::clicked, this, [this] {
    m_choice = Choice::kWhole;
    accept();
  });
  connect(m_takeRecord, &QPushButton::clicked, this, [this] {
    m_choice = Choice::kRecord;
    accept();
  });
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  // A button that takes the focus would otherwise become the default for as long as it has it,
  // and the first one in the dialog replaces the whole database: only "Отмена" answers Enter,
  // and the focus starts there.
  m_whole->setAutoDefault(false);
  m_takeRecord->setAutoDefault(false);
  m_cancel->setDefault(true);
  m_cancel->setFocus(Qt::OtherFocusReason);
}

int RestoreForm::Record() const {
  bool ok = false;
  const int n = m_record->text().toInt(&ok);
  return ok ? n : 0;
}

}  // namespace q7::app
