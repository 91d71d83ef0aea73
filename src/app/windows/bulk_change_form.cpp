#include "windows/bulk_change_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "controllers/record_editor.h"
#include "services/cp1251_qt.h"
#include "texts/app_texts.h"
#include "windows/duble_form.h"
#include "windows/waiting_form.h"

namespace q7::app {

namespace {

using core::BulkField;

// How many changed records the preview shows field by field.
constexpr int kPreviewRecords = 5;

struct RowLook {
  std::string_view label;
  int maxLength;  // 0: no edit, the option dialogs' values
  bool secret;
};

// In the order of core::kBulkFields; the edits as long as the main window's.
constexpr std::array<RowLook, core::kBulkFieldCount> kLooks{{
    {kBulkApn1, 35, false},
    {kBulkLogin1, 14, false},
    {kBulkPassword1, 14, true},
    {kBulkApn2, 35, false},
    {kBulkLogin2, 14, false},
    {kBulkPassword2, 14, true},
    {kBulkServer1, 15, false},
    {kBulkPort1, 5, false},
    {kBulkServer2, 15, false},
    {kBulkPort2, 5, false},
    {kBulkDuplication, 0, false},
    {kBulkDelay, 0, false},
}};

const RowLook& Look(BulkField id) {
  return kLooks[static_cast<std::size_t>(id)];
}

QString Address(const std::array<std::uint8_t, 4>& ip) {
  return QStringLiteral("%1.%2.%3.%4").arg(ip[0]).arg(ip[1]).arg(ip[2]).arg(ip[3]);
}

QString DupText(const core::DupParams& p) {
  return Utf8(kBulkDupValue)
      .arg(Address(p.ip3))
      .arg(p.port3)
      .arg(Address(p.ip4))
      .arg(p.port4)
      .arg(QString::number(p.mask, 2).rightJustified(8, QLatin1Char('0')));
}

QString DelayText(const core::DelayParams& p) {
  return Utf8(kBulkDelayValue)
      .arg(p.delaySec)
      .arg(QString::number(p.passMask, 2).rightJustified(6, QLatin1Char('0')));
}

QTableWidget* Table(const QStringList& headings, const char* name, QWidget* parent) {
  auto* table = new QTableWidget(0, static_cast<int>(headings.size()), parent);
  table->setObjectName(QString::fromLatin1(name));
  table->setHorizontalHeaderLabels(headings);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->verticalHeader()->hide();
  table->horizontalHeader()->setStretchLastSection(true);
  table->setWordWrap(false);
  return table;
}

void AddRow(QTableWidget* table, const QStringList& cells) {
  const int row = table->rowCount();
  table->insertRow(row);
  for (int c = 0; c < cells.size(); ++c) {
    auto* item = new QTableWidgetItem(cells[c]);
    // A check's message is longer than its column: the whole of it on hovering.
    item->setToolTip(cells[c]);
    table->setItem(row, c, item);
  }
}

}  // namespace

BulkChangeForm::BulkChangeForm(RecordEditor& editor, MessageBoxes& boxes, std::vector<int> records,
                               QWidget* parent)
    : QDialog(parent), m_editor(editor), m_boxes(boxes), m_records(std::move(records)) {
  setObjectName(QStringLiteral("BulkChangeForm"));
  setWindowTitle(Utf8(kCaptionBulk));
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);
  m_pages = new QStackedWidget(this);
  layout->addWidget(m_pages, 1);

  // The values.
  auto* values = new QWidget(m_pages);
  auto* valuesLayout = new QVBoxLayout(values);
  auto* about = new QLabel(Utf8(kTextBulkChosen).arg(m_records.size()), values);
  about->setObjectName(QStringLiteral("BulkChosenLabel"));
  about->setWordWrap(true);
  valuesLayout->addWidget(about);
  const core::Outcome<std::vector<core::RecordTemplate>> templates = m_editor.ReadTemplates();
  if (templates) m_templates = templates.Value();
  if (!m_templates.empty()) {
    auto* line = new QHBoxLayout;
    auto* label = new QLabel(Utf8(kBulkFromTemplate), values);
    m_template = new QComboBox(values);
    m_template->setObjectName(QStringLiteral("BulkTemplateCombo"));
    m_template->addItem(Utf8(kBulkNoTemplate));
    for (const core::RecordTemplate& t : m_templates) m_template->addItem(FromCp1251(t.name));
    label->setBuddy(m_template);
    line->addWidget(label);
    line->addWidget(m_template, 1);
    valuesLayout->addLayout(line);
    connect(m_template, &QComboBox::activated, this, [this](int index) {
      if (index > 0) UseTemplate(index - 1);
    });
  }
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(Utf8(kBulkField), values), 0, 0);
  grid->addWidget(new QLabel(Utf8(kBulkNewValue), values), 0, 2);
  for (const core::BulkFieldRow& field : core::kBulkFields) {
    const std::size_t i = static_cast<std::size_t>(field.id);
    const int line = static_cast<int>(i) + 1;
    const RowLook& look = kLooks[i];
    Row& row = m_rows[i];
    grid->addWidget(new QLabel(Utf8(look.label), values), line, 0);
    row.change = new QCheckBox(Utf8(kBulkChange), values);
    row.change->setObjectName(QStringLiteral("BulkChange%1").arg(line));
    row.change->setAccessibleName(Utf8(look.label));
    grid->addWidget(row.change, line, 1);
    if (look.maxLength > 0) {
      row.edit = new QLineEdit(values);
      row.edit->setObjectName(QStringLiteral("BulkValue%1").arg(line));
      row.edit->setAccessibleName(Utf8(look.label));
      row.edit->setMaxLength(look.maxLength);
      row.edit->setValidator(new Cp1251Validator(row.edit));
      row.edit->setEnabled(false);
      grid->addWidget(row.edit, line, 2);
      connect(row.change, &QCheckBox::toggled, row.edit, &QWidget::setEnabled);
    } else {
      auto* cell = new QHBoxLayout;
      row.shown = new QLabel(values);
      row.shown->setObjectName(QStringLiteral("BulkShown%1").arg(line));
      auto* set = new QPushButton(Utf8(kBulkSetValues), values);
      set->setObjectName(QStringLiteral("BulkSet%1").arg(line));
      set->setAutoDefault(false);
      cell->addWidget(row.shown, 1);
      cell->addWidget(set);
      grid->addLayout(cell, line, 2);
      const bool dup = field.id == BulkField::kDuplication;
      connect(set, &QPushButton::clicked, this, [this, dup] {
        if (dup) {
          TDubleForm dialog(*this, m_boxes, this);
          dialog.exec();
        } else {
          TWaitingForm dialog(*this, m_boxes, this);
          dialog.exec();
        }
      });
    }
  }
  grid->setColumnStretch(2, 1);
  valuesLayout->addLayout(grid);
  valuesLayout->addStretch(1);
  m_pages->addWidget(values);
  // Until a value is given, the dialogs offer the defaults' values, as for a new record.
  if (const std::uint8_t* defaults = m_editor.Database().Defaults()) {
    m_values.SetDuplication(core::ReadDupParams(defaults, defaults));
    m_values.SetDelay(core::ReadDelayParams(defaults, defaults));
    m_values.Keep(BulkField::kDuplication);
    m_values.Keep(BulkField::kDelay);
  }
  ShowOptionValues();

  // The preview.
  auto* preview = new QWidget(m_pages);
  auto* previewLayout = new QVBoxLayout(preview);
  m_summary = new QLabel(preview);
  m_summary->setObjectName(QStringLiteral("BulkSummaryLabel"));
  m_summary->setWordWrap(true);
  previewLayout->addWidget(m_summary);
  m_firstChanges = Table(
      {Utf8(kBulkPreviewRecord), Utf8(kBulkField), Utf8(kBulkPreviewOld), Utf8(kBulkPreviewNew)},
      "BulkPreviewTable", preview);
  previewLayout->addWidget(m_firstChanges, 2);
  m_leftOutLabel = new QLabel(preview);
  m_leftOutLabel->setObjectName(QStringLiteral("BulkLeftOutLabel"));
  previewLayout->addWidget(m_leftOutLabel);
  m_leftOut = Table({Utf8(kBulkPreviewRecord), Utf8(kTextBulkLeftOutList).remove(u':')},
                    "BulkLeftOutTable", preview);
  previewLayout->addWidget(m_leftOut, 1);
  m_pages->addWidget(preview);

  auto* buttons = new QDialogButtonBox(this);
  m_back = buttons->addButton(Utf8(kButtonBulkBack), QDialogButtonBox::ActionRole);
  m_back->setObjectName(QStringLiteral("BulkBackButton"));
  m_next = buttons->addButton(Utf8(kButtonBulkPreview), QDialogButtonBox::ActionRole);
  m_next->setObjectName(QStringLiteral("BulkNextButton"));
  m_write = buttons->addButton(Utf8(kButtonBulkWrite), QDialogButtonBox::AcceptRole);
  m_write->setObjectName(QStringLiteral("BulkWriteButton"));
  QPushButton* cancel = buttons->addButton(Utf8(kButtonCancel), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("BulkCancelButton"));
  layout->addWidget(buttons);
  m_back->setVisible(false);
  m_write->setVisible(false);
  m_next->setDefault(true);
  connect(m_next, &QPushButton::clicked, this, [this] { Preview(); });
  connect(m_back, &QPushButton::clicked, this, [this] {
    m_pages->setCurrentIndex(0);
    m_back->setVisible(false);
    m_write->setVisible(false);
    m_next->setVisible(true);
    m_next->setDefault(true);
  });
  connect(m_write, &QPushButton::clicked, this, [this] { Write(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  resize(720, 560);
}

QCheckBox* BulkChangeForm::ChangeBox(BulkField id) const {
  return m_rows[static_cast<std::size_t>(id)].change;
}

QLineEdit* BulkChangeForm::ValueEdit(BulkField id) const {
  return m_rows[static_cast<std::size_t>(id)].edit;
}

void BulkChangeForm::SetDupParams(const core::DupParams& params) {
  m_values.SetDuplication(params);
  ChangeBox(BulkField::kDuplication)->setChecked(true);
  ShowOptionValues();
}

void BulkChangeForm::SetDelayParams(std::uint8_t delay, std::uint8_t mask) {
  m_values.SetDelay({delay, mask});
  ChangeBox(BulkField::kDelay)->setChecked(true);
  ShowOptionValues();
}

void BulkChangeForm::ShowOptionValues() {
  m_rows[static_cast<std::size_t>(BulkField::kDuplication)].shown->setText(
      DupText(m_values.Duplication()));
  m_rows[static_cast<std::size_t>(BulkField::kDelay)].shown->setText(DelayText(m_values.Delay()));
}

void BulkChangeForm::UseTemplate(int index) {
  if (index < 0 || index >= static_cast<int>(m_templates.size())) return;
  const core::BulkValues from =
      core::BulkValues::FromSettings(m_templates[static_cast<std::size_t>(index)].settings);
  m_values = from;
  for (const core::BulkFieldRow& field : core::kBulkFields) {
    const Row& row = m_rows[static_cast<std::size_t>(field.id)];
    row.change->setChecked(true);
    if (!row.edit) continue;
    if (field.text) {
      row.edit->setText(FromCp1251(from.Text(field.id)));
    } else {
      row.edit->setText(QString::number(from.Port(field.id)));
    }
  }
  ShowOptionValues();
}

bool BulkChangeForm::ReadValues() {
  for (const core::BulkFieldRow& field : core::kBulkFields) {
    const Row& row = m_rows[static_cast<std::size_t>(field.id)];
    if (!row.change->isChecked()) {
      m_values.Keep(field.id);
      continue;
    }
    if (!row.edit) {
      // The option dialogs' values, as last given; ticked without one, the defaults'.
      if (field.id == BulkField::kDuplication) m_values.SetDuplication(m_values.Duplication());
      if (field.id == BulkField::kDelay) m_values.SetDelay(m_values.Delay());
      continue;
    }
    if (field.text) {
      m_values.SetText(field.id, ToCp1251(row.edit->text()));
      continue;
    }
    bool ok = false;
    const uint port = row.edit->text().trimmed().toUInt(&ok);
    if (!ok || port > 65535) {
      m_boxes.AppMessageBox(Utf8(kTextBulkPortNotANumber), Utf8(kCaptionBulk), BoxButtons::kOk,
                            BoxIcon::kWarning);
      row.edit->setFocus();
      return false;
    }
    m_values.SetPort(field.id, static_cast<std::uint16_t>(port));
  }
  if (!m_values.Any()) {
    m_boxes.AppMessageBox(Utf8(kTextBulkNothingTicked), Utf8(kCaptionBulk), BoxButtons::kOk,
                          BoxIcon::kInformation);
    return false;
  }
  return true;
}

bool BulkChangeForm::Preview() {
  if (!ReadValues()) return false;
  m_plan = m_editor.PlanBulk(m_records, m_values);
  ShowPlan();
  m_pages->setCurrentIndex(1);
  m_next->setVisible(false);
  m_back->setVisible(true);
  m_write->setVisible(true);
  m_write->setEnabled(!m_plan.changes.empty());
  m_write->setDefault(true);
  return true;
}

QString BulkChangeForm::ValueText(const core::BulkFieldRow& row, const std::uint8_t* slot) const {
  if (Look(row.id).secret) return Utf8(kHiddenSecret);
  if (row.id == BulkField::kDuplication)
    return DupText(core::ReadDupParams(slot, m_editor.Database().Defaults()));
  if (row.id == BulkField::kDelay)
    return DelayText({core::GetU8(slot, core::DelaySec), core::GetU8(slot, core::PassMask)});
  if (row.text) return FromCp1251(core::ReadText(slot, row.field));
  return QString::number(core::GetU16(slot, row.field));
}

void BulkChangeForm::ShowPlan() {
  const int changes = static_cast<int>(m_plan.changes.size());
  QString summary = Utf8(kTextBulkPreviewHead).arg(changes).arg(m_plan.chosen);
  if (m_plan.empty > 0) summary += QLatin1Char(' ') + Utf8(kTextBulkPreviewEmpty).arg(m_plan.empty);
  if (!m_plan.unchanged.empty())
    summary += QLatin1Char(' ') +
               Utf8(kTextBulkPreviewSame).arg(static_cast<qsizetype>(m_plan.unchanged.size()));
  if (changes == 0)
    summary += QLatin1Char(' ') + Utf8(kTextBulkNothingToChange);
  else
    summary += QLatin1Char(' ') + Utf8(kTextBulkPreviewFirst);
  m_summary->setText(summary);

  m_firstChanges->setRowCount(0);
  for (int i = 0; i < changes && i < kPreviewRecords; ++i) {
    const core::SlotChange& change = m_plan.changes[static_cast<std::size_t>(i)];
    const std::uint8_t* old = m_editor.Database().Record(change.index + 1);
    if (!old) continue;
    for (const core::BulkFieldRow& row : core::kBulkFields) {
      if (!m_values.Changes(row.id)) continue;
      if (std::equal(old + row.field.offset, old + row.field.end(),
                     change.bytes.data() + row.field.offset))
        continue;
      AddRow(m_firstChanges,
             {Utf8(kBulkRecordNumber).arg(change.index + 1), Utf8(Look(row.id).label),
              ValueText(row, old), ValueText(row, change.bytes.data())});
    }
  }
  m_firstChanges->resizeColumnsToContents();

  m_leftOutLabel->setText(
      Utf8(kTextBulkPreviewLeftOut).arg(static_cast<qsizetype>(m_plan.leftOut.size())));
  m_leftOutLabel->setVisible(!m_plan.leftOut.empty());
  m_leftOut->setVisible(!m_plan.leftOut.empty());
  m_leftOut->setRowCount(0);
  for (const core::BulkLeftOut& out : m_plan.leftOut)
    AddRow(m_leftOut, {Utf8(kBulkRecordNumber).arg(out.record), Utf8(out.why.Message())});
  m_leftOut->resizeColumnToContents(0);
}

void BulkChangeForm::Write() {
  if (m_plan.changes.empty()) return;
  if (!m_plan.leftOut.empty()) {
    QStringList named;
    for (const core::BulkLeftOut& out : m_plan.leftOut) named << QString::number(out.record);
    ChoiceCall call;
    call.caption = Utf8(kCaptionBulk);
    call.text = Utf8(kTextBulkLeftOutQuestion).arg(named.join(QStringLiteral(", ")));
    call.icon = BoxIcon::kWarning;
    call.choices = {Utf8(kButtonBulkSkipFailing), Utf8(kButtonBulkRefuseAll)};
    // Escape, or the refusal: nothing is written, and the values stay for another try.
    if (m_boxes.Choose(call) != 0) return;
  }
  // The plan was made a moment ago: the records may have changed since (a colleague, the
  // main window). Its checks are made again over the records as they are now.
  m_plan = m_editor.PlanBulk(m_records, m_values);
  if (!m_editor.MayChangeMany(false)) return;
  m_cancelled = false;
  const int total = static_cast<int>(m_plan.changes.size());
  QProgressDialog progress(Utf8(kTextBulkProgress).arg(0).arg(total), Utf8(kButtonCancel), 0, total,
                           this);
  progress.setObjectName(QStringLiteral("BulkProgress"));
  progress.setWindowTitle(Utf8(kCaptionBulk));
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(300);
  const core::BulkResult result = m_editor.WriteBulk(m_plan, [&](std::size_t done, std::size_t) {
    const int n = static_cast<int>(done);
    progress.setValue(n);
    progress.setLabelText(Utf8(kTextBulkProgress).arg(n).arg(total));
    emit progressed(n, total);
    return !m_cancelled && !progress.wasCanceled();
  });
  progress.reset();
  m_editor.ReportBulk(m_plan, result);
  accept();
}

}  // namespace q7::app
