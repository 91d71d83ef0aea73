#include "windows/conflicts_form.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "controllers/record_editor.h"
#include "editor/record_view.h"
#include "records/record_layout.h"
#include "services/comparison_table.h"
#include "services/cp1251_qt.h"
#include "texts/app_texts.h"

namespace q7::app {

namespace {

QString ConflictText(const core::WaitingConflict& c) {
  const int record = c.slot + 1;
  const QString by = QString::fromStdString(c.conflict.by);
  const QString at = QString::fromStdString(c.conflict.at);
  switch (c.conflict.kind) {
    case core::ConflictKind::kChanged:
      if (c.programming) {
        return Utf8(kTextConflictProgramming)
            .arg(record)
            .arg(
                QString::fromStdString(core::ProgIdText(core::GetU16(c.mine.data(), core::ProgId))),
                FromCp1251(core::ReadText(c.mine.data(), core::ProgDate)), by);
      }
      return Utf8(kTextConflictChanged).arg(record).arg(by, at);
    case core::ConflictKind::kCodeTaken: {
      const QString code = QString::number(core::GetI32(c.mine.data(), core::CodeUO));
      if (c.conflict.holder > 0)
        return Utf8(kTextConflictCodeTaken).arg(record).arg(code).arg(c.conflict.holder);
      return Utf8(kTextConflictCodeTakenUnknown).arg(record).arg(code);
    }
    case core::ConflictKind::kRefused:
      return Utf8(kTextConflictRefused).arg(record).arg(QString::fromStdString(c.conflict.text));
    case core::ConflictKind::kOtherDatabase:
      return Utf8(kTextConflictOtherDatabase).arg(record);
  }
  return {};
}

std::vector<CompareRow> Rows(const core::WaitingConflict& c) {
  std::vector<CompareRow> rows;
  for (const core::FieldChange& f : core::CompareRecords(c.mine.data(), c.theirs.data(), false)) {
    rows.push_back({QString::fromUtf8(f.name.data(), static_cast<qsizetype>(f.name.size())),
                    QString::fromStdString(f.before), QString::fromStdString(f.after), f.differs});
  }
  return rows;
}

}  // namespace

ConflictsForm::ConflictsForm(RecordEditor& editor, QWidget* parent)
    : QDialog(parent), m_editor(editor) {
  setObjectName(QStringLiteral("ConflictsForm"));
  setWindowTitle(Utf8(kCaptionConflicts));
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  m_state = new QLabel(this);
  m_state->setObjectName(QStringLiteral("ConflictsState"));
  m_state->setWordWrap(true);
  layout->addWidget(m_state);
  auto* body = new QHBoxLayout;
  m_list = new QListWidget(this);
  m_list->setObjectName(QStringLiteral("ConflictList"));
  m_list->setAccessibleName(Utf8(kCaptionConflicts));
  m_list->setWordWrap(true);
  m_list->setMinimumWidth(280);
  body->addWidget(m_list, 1);
  auto* right = new QVBoxLayout;
  m_what = new QLabel(this);
  m_what->setObjectName(QStringLiteral("ConflictWhat"));
  m_what->setWordWrap(true);
  right->addWidget(m_what);
  m_table = NewComparisonTable({}, this, Utf8(kCompareMine), Utf8(kCompareServer));
  m_table->setAccessibleName(Utf8(kCompareBoth));
  right->addWidget(m_table, 1);
  auto* codeLine = new QHBoxLayout;
  m_codeLabel = new QLabel(this);
  m_codeLabel->setWordWrap(true);
  m_code = new QLineEdit(this);
  m_code->setObjectName(QStringLiteral("NewCodeEdit"));
  m_code->setMaxLength(4);
  m_code->setAccessibleName(Utf8(kCaptionNewCode));
  m_codeLabel->setBuddy(m_code);
  codeLine->addWidget(m_codeLabel, 1);
  codeLine->addWidget(m_code);
  right->addLayout(codeLine);
  body->addLayout(right, 2);
  layout->addLayout(body, 1);
  auto* buttons = new QDialogButtonBox(this);
  m_keep = buttons->addButton(Utf8(kButtonKeepOwn), QDialogButtonBox::ActionRole);
  m_keep->setObjectName(QStringLiteral("KeepOwnButton"));
  m_take = buttons->addButton(Utf8(kButtonTakeServers), QDialogButtonBox::ActionRole);
  m_take->setObjectName(QStringLiteral("TakeServersButton"));
  m_edit = buttons->addButton(Utf8(kButtonEditAndSave), QDialogButtonBox::ActionRole);
  m_edit->setObjectName(QStringLiteral("EditOwnButton"));
  QPushButton* close = buttons->addButton(Utf8(kButtonClose), QDialogButtonBox::RejectRole);
  // Nothing is written by a key pressed in haste: no choice is the default button.
  for (QPushButton* b : {m_keep, m_take, m_edit, close}) b->setAutoDefault(false);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
  connect(m_list, &QListWidget::currentRowChanged, this, [this] { ShowSelected(); });
  connect(m_keep, &QPushButton::clicked, this, [this] { KeepOwn(); });
  connect(m_take, &QPushButton::clicked, this, [this] { TakeServers(); });
  connect(m_edit, &QPushButton::clicked, this, [this] {
    if (const core::WaitingConflict* c = Selected()) emit editRequested(c->slot + 1);
  });
  resize(900, 560);
  Refresh();
}

const core::WaitingConflict* ConflictsForm::Selected() const {
  const int row = m_list->currentRow();
  if (row < 0 || row >= static_cast<int>(m_conflicts.size())) return nullptr;
  return &m_conflicts[static_cast<std::size_t>(row)];
}

int ConflictsForm::SelectedRecord() const {
  const core::WaitingConflict* c = Selected();
  return c ? c->slot + 1 : 0;
}

void ConflictsForm::Refresh(int record) {
  const int keep = record > 0 ? record : SelectedRecord();
  m_conflicts = m_editor.Conflicts();
  m_list->blockSignals(true);
  m_list->clear();
  int select = m_conflicts.empty() ? -1 : 0;
  for (std::size_t i = 0; i < m_conflicts.size(); ++i) {
    m_list->addItem(ConflictText(m_conflicts[i]));
    if (m_conflicts[i].slot + 1 == keep) select = static_cast<int>(i);
  }
  m_list->setCurrentRow(select);
  m_list->blockSignals(false);
  m_state->setText(m_conflicts.empty() ? Utf8(kTextNoConflicts) : QString());
  m_state->setVisible(m_conflicts.empty());
  ShowSelected();
}

void ConflictsForm::ShowSelected() {
  const core::WaitingConflict* c = Selected();
  const bool busy = m_editor.WriteInFlight();
  for (QPushButton* b : {m_keep, m_take, m_edit}) b->setEnabled(c != nullptr && !busy);
  // The home's version would lose the programming IDs the device holds.
  if (c && c->programming) m_take->setEnabled(false);
  FillComparisonTable(m_table, c ? Rows(*c) : std::vector<CompareRow>());
  m_what->setText(c ? ConflictText(*c) : QString());
  const bool codeTaken = c && c->conflict.kind == core::ConflictKind::kCodeTaken;
  m_codeLabel->setVisible(codeTaken);
  m_code->setVisible(codeTaken);
  if (codeTaken) {
    m_codeLabel->setText(
        Utf8(kTextNewCode).arg(core::GetI32(c->mine.data(), core::CodeUO)).arg(c->slot + 1));
    m_code->clear();
  }
}

void ConflictsForm::KeepOwn() {
  const core::WaitingConflict* c = Selected();
  if (!c) return;
  const int record = c->slot + 1;
  if (m_editor.KeepOwn(record, m_code->text().trimmed())) Refresh();
}

void ConflictsForm::TakeServers() {
  const core::WaitingConflict* c = Selected();
  if (!c) return;
  m_editor.TakeServers(c->slot + 1);
  Refresh();
}

}  // namespace q7::app
