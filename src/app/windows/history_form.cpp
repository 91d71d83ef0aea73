/*
 * Turns a database reply about one record into table rows, one for each changed field. Show()
 * keeps a copy of the reply, so ticking the secrets box can rebuild the rows without another
 * question to the database. Both paths go through Fill(), which compares the old and new bytes of
 * an entry and passes the values through Shown() to mask the secret ones. Until the first reply is
 * shown the window holds a loading text.
 */
#include "windows/history_form.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "editor/record_view.h"
#include "texts/app_texts.h"

namespace q7::app {

namespace {

// kSave leaves the switch for the return at the end, which also answers a value outside the listed
// kinds. Without a default label the compiler can warn when a new kind is not handled here.
QString KindText(const core::HistoryEntry& e) {
  switch (e.kind) {
    case core::WriteKind::kDeletion:
      return Utf8(kHistoryDeletion);
    case core::WriteKind::kDefaults:
      return Utf8(kHistoryDefaults);
    case core::WriteKind::kProgramming:
      // A result that went onto a newer version than the run sent says which one the device got.
      if (e.base != core::kAnyVersion) return Utf8(kHistoryProgrammedFrom).arg(e.base);
      return Utf8(kHistoryProgramming);
    case core::WriteKind::kBulk:
      return Utf8(kHistoryBulk);
    case core::WriteKind::kSave:
      break;
  }
  return Utf8(kHistorySave);
}

}  // namespace

QString HistoryForm::Shown(const core::FieldChange& c, const std::string& value) const {
  // An empty secret is shown as empty even while masking is on. A PIN entered for the first time
  // therefore reads as blank before and masked after, which tells that it was set without telling
  // what it is.
  if (c.secret && !value.empty() && !m_showSecrets->isChecked()) return Utf8(kHiddenSecret);
  return QString::fromStdString(value);
}

HistoryForm::HistoryForm(int record, QWidget* parent) : QDialog(parent), m_record(record) {
  setObjectName(QStringLiteral("HistoryForm"));
  setWindowTitle(Utf8(kCaptionHistory).arg(record));
  // The window deletes itself when closed, so a caller must not use its pointer after that.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  m_state = new QLabel(Utf8(kTextHistoryLoading), this);
  m_state->setObjectName(QStringLiteral("HistoryState"));
  m_state->setWordWrap(true);
  layout->addWidget(m_state);
  // The six columns are matched by position with the header labels below and with the cells array
  // in Fill().
  m_table = new QTableWidget(0, 6, this);
  m_table->setObjectName(QStringLiteral("HistoryTable"));
  m_table->setAccessibleName(Utf8(kCaptionHistory).arg(record));
  m_table->setHorizontalHeaderLabels({Utf8(kHistoryWhen), Utf8(kHistoryWho), Utf8(kHistoryWhat),
                                      Utf8(kHistoryField), Utf8(kHistoryBefore),
                                      Utf8(kHistoryAfter)});
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->verticalHeader()->hide();
  m_table->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(m_table);
  // PINs, PUK codes and passwords stay hidden until asked for: the window may be seen by others.
  m_showSecrets = new QCheckBox(Utf8(kShowSecrets), this);
  m_showSecrets->setObjectName(QStringLiteral("ShowSecretsBox"));
  connect(m_showSecrets, &QCheckBox::toggled, this, [this] { Fill(); });
  layout->addWidget(m_showSecrets);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->button(QDialogButtonBox::Close)->setText(Utf8(kButtonClose));
  // The standard Close button has the reject role, so its click arrives as rejected().
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
  layout->addWidget(buttons);
  resize(820, 480);
}

void HistoryForm::Show(const core::HistoryReply& reply) {
  m_reply = reply;
  Fill();
}

void HistoryForm::Fill() {
  const core::HistoryReply& reply = m_reply;
  // Rows are rebuilt from nothing, and removing them deletes their items. After a failed reply the
  // table therefore stays empty beside the error text.
  m_table->setRowCount(0);
  if (!reply.ok) {
    m_state->setText(QString::fromStdString(reply.error));
    return;
  }
  m_state->setText(reply.entries.empty() ? Utf8(kTextHistoryEmpty) : QString());
  m_state->setVisible(reply.entries.empty());
  for (const core::HistoryEntry& e : reply.entries) {
    // The pointers lead into the strings of m_reply and are not read before the size check below.
    const auto* before = reinterpret_cast<const std::uint8_t*>(e.oldBytes.data());
    const auto* after = reinterpret_cast<const std::uint8_t*>(e.newBytes.data());
    // CompareRecords() gets bare pointers without a length, so an entry whose old or new bytes are
    // not exactly one slot long is left out.
    if (e.oldBytes.size() != core::kSlotSize || e.newBytes.size() != core::kSlotSize) continue;
    std::vector<core::FieldChange> changes = core::CompareRecords(before, after, true);
    // A write of the same bytes is a change too: it stands in the history as one line.
    if (changes.empty()) changes.push_back({});
    // Two fields changed by one save give two rows with the same time, person and kind, so a row
    // can be read without its neighbours.
    for (const core::FieldChange& c : changes) {
      const int row = m_table->rowCount();
      m_table->insertRow(row);
      // A change made without the server: when it reached it, and when it was made.
      const QString when =
          e.madeAt.empty() || e.madeAt == e.at
              ? QString::fromStdString(e.at)
              : Utf8(e.madeDoubtful ? kHistoryMadeDoubtful : kHistoryMadeAt)
                    .arg(QString::fromStdString(e.at), QString::fromStdString(e.madeAt));
      // The order is that of the header labels. Both values go through Shown(), which decides on
      // masking for the old and the new one separately.
      const QString cells[] = {when,
                               QString::fromStdString(e.by),
                               KindText(e),
                               QString::fromUtf8(c.name.data(), static_cast<int>(c.name.size())),
                               Shown(c, c.before),
                               Shown(c, c.after)};
      for (int col = 0; col < 6; ++col)
        m_table->setItem(row, col, new QTableWidgetItem(cells[col]));
    }
  }
  // Widths are fitted after the last row is in, so that the longest text counts.
  m_table->resizeColumnsToContents();
}

}  // namespace q7::app
