/*
 * Builds the modeless list window in code and keeps its controls, its table and the list model in
 * step. User choices (filter text, quick filters, order, columns) go into the model, and its
 * shownChanged signal brings the count and the order controls up to date. Changes that can move
 * rows follow one pattern: read the current record, change the model, then find that record's row
 * again, because row numbers do not survive such a change. Changes of the records arrive through
 * the editor's listChanged and are gathered into one refresh. Records leave the window by number,
 * through recordChosen and bulkChangeRequested.
 */
#include "windows/record_list_form.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "controllers/record_editor.h"
#include "editor/list_columns.h"
#include "models/record_list_model.h"
#include "records/record_fields.h"
#include "records/record_layout.h"
#include "services/cp1251_qt.h"
#include "services/user_settings.h"
#include "texts/app_texts.h"

namespace q7::app {

namespace {

// In pixels, the same for every row.
constexpr int kRowHeight = 22;

QCheckBox* QuickFilter(std::string_view text, const char* name, QWidget* parent) {
  auto* box = new QCheckBox(Utf8(text), parent);
  box->setObjectName(QString::fromLatin1(name));
  return box;
}

// The columns in the order of the list: the number, the fields in the order of the search, the
// state; whatever the user's choice held otherwise.
std::vector<int> InListOrder(std::vector<int> columns) {
  // Sorting comes first because std::unique drops only neighbouring duplicates. For example 5, 3,
  // 3 becomes 3, 5 and is returned as number, 3, 5, state.
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  // The number and state columns are taken out wherever they stood and put back at the two ends
  // below, so each appears exactly once even if the input held neither. Ids that are no longer
  // valid are dropped here, which makes a remembered choice usable as it is.
  columns.erase(std::remove_if(columns.begin(), columns.end(),
                               [](int c) {
                                 return !core::ValidListColumn(c) || c == core::kListNumberColumn ||
                                        c == core::kListStateColumn;
                               }),
                columns.end());
  columns.insert(columns.begin(), core::kListNumberColumn);
  columns.push_back(core::kListStateColumn);
  return columns;
}

// The width a column's texts usually take, in average characters.
int TypicalCharacters(int column) {
  if (column == core::kListNumberColumn) return 6;
  if (column == core::kListStateColumn) return 34;
  if (!core::TextColumn(column)) {
    // A field's column id is its index in the fields' table plus one: the field at index 4 is
    // column 5.
    const int editDate = static_cast<int>(core::RecordFieldIndex(core::EditDate)) + 1;
    const int progDate = static_cast<int>(core::RecordFieldIndex(core::ProgDate)) + 1;
    return column == editDate || column == progDate ? 19 : 8;
  }
  const int name = static_cast<int>(core::RecordFieldIndex(core::ObjectName)) + 1;
  const int note = static_cast<int>(core::RecordFieldIndex(core::Note)) + 1;
  return column == name || column == note ? 26 : 16;
}

}  // namespace

// The editor is kept by reference and must outlive the form. The model is created before the
// signals are connected and the menus filled, since all of those use it.
RecordListForm::RecordListForm(RecordEditor& editor, QWidget* parent)
    : QDialog(parent), m_editor(editor) {
  setObjectName(QStringLiteral("RecordListForm"));
  setWindowTitle(Utf8(kCaptionList));
  // Closing deletes the form, so it must be created with new, and a pointer kept elsewhere dangles
  // after the close.
  setAttribute(Qt::WA_DeleteOnClose);
  // A window of its own beside the main window, not a box that waits for an answer.
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);

  auto* filterLine = new QHBoxLayout;
  auto* filterLabel = new QLabel(Utf8(kListFilterLabel), this);
  m_filter = new QLineEdit(this);
  m_filter->setObjectName(QStringLiteral("ListFilterEdit"));
  m_filter->setPlaceholderText(Utf8(kListFilterHint));
  // The accessible name is the label without its mnemonic mark and colon, which would only be
  // noise when read aloud.
  m_filter->setAccessibleName(Utf8(kListFilterLabel).remove(QLatin1Char('&')).remove(u':'));
  m_filter->setAccessibleDescription(Utf8(kListFilterHint));
  m_filter->setClearButtonEnabled(true);
  // What a record can hold is what can be looked for.
  m_filter->setValidator(new Cp1251Validator(m_filter));
  filterLabel->setBuddy(m_filter);
  filterLine->addWidget(filterLabel);
  filterLine->addWidget(m_filter, 1);
  layout->addLayout(filterLine);
  m_shown = new QLabel(this);
  m_shown->setObjectName(QStringLiteral("ListShownLabel"));
  layout->addWidget(m_shown);

  auto* quick = new QHBoxLayout;
  auto* quickLabel = new QLabel(Utf8(kListQuickFilters) + QLatin1Char(':'), this);
  quick->addWidget(quickLabel);
  m_filledOnly = QuickFilter(kListFilledOnly, "FilledOnlyBox", this);
  m_needsProgramming = QuickFilter(kListNeedsProgramming, "NeedsProgrammingBox", this);
  quick->addWidget(m_filledOnly);
  quick->addWidget(m_needsProgramming);
  // Without a shared database these two boxes are never created and their pointers stay null, so
  // later uses test them first.
  if (m_editor.Database().Shared()) {
    m_waiting = QuickFilter(kListWaiting, "WaitingBox", this);
    m_conflicts = QuickFilter(kListConflicts, "ConflictsBox", this);
    quick->addWidget(m_waiting);
    quick->addWidget(m_conflicts);
  }
  quick->addStretch(1);
  auto* sortLabel = new QLabel(Utf8(kListSortLabel), this);
  m_sortBy = new QComboBox(this);
  m_sortBy->setObjectName(QStringLiteral("ListSortCombo"));
  m_sortBy->setAccessibleName(Utf8(kListSortLabel).remove(QLatin1Char('&')).remove(u':'));
  sortLabel->setBuddy(m_sortBy);
  m_descending = new QCheckBox(Utf8(kListSortDescending), this);
  m_descending->setObjectName(QStringLiteral("ListDescendingBox"));
  quick->addWidget(sortLabel);
  quick->addWidget(m_sortBy);
  quick->addWidget(m_descending);
  layout->addLayout(quick);

  m_model = new RecordListModel(m_editor.List(), m_editor.Database(), this);
  // An empty answer leaves the model with its own default columns. Anything else goes through
  // InListOrder, as the stored ids may be unordered, repeated or invalid.
  const std::vector<int> remembered = ReadRememberedListColumns();
  if (!remembered.empty()) m_model->SetColumns(InListOrder(remembered));
  m_table = new QTableView(this);
  m_table->setObjectName(QStringLiteral("ListTable"));
  m_table->setAccessibleName(Utf8(kCaptionList));
  m_table->setModel(m_model);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setTabKeyNavigation(false);
  m_table->setWordWrap(false);
  m_table->setAlternatingRowColors(true);
  m_table->verticalHeader()->hide();
  // Rows of one height: 8999 of them cost nothing to lay out.
  m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  m_table->verticalHeader()->setDefaultSectionSize(kRowHeight);
  m_table->horizontalHeader()->setSectionsClickable(true);
  m_table->horizontalHeader()->setSortIndicatorShown(true);
  m_table->horizontalHeader()->setHighlightSections(false);
  // The last section is the state column whenever InListOrder made the list, so spare width goes
  // to the state.
  m_table->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(m_table, 1);

  auto* bottom = new QHBoxLayout;
  m_columns = new QPushButton(Utf8(kListColumns), this);
  m_columns->setObjectName(QStringLiteral("ListColumnsButton"));
  m_columnMenu = new QMenu(m_columns);
  m_columnMenu->setObjectName(QStringLiteral("ListColumnsMenu"));
  m_columns->setMenu(m_columnMenu);
  m_export = new QPushButton(Utf8(kListExport), this);
  m_export->setObjectName(QStringLiteral("ListExportButton"));
  m_secrets = new QCheckBox(Utf8(kListSecrets), this);
  m_secrets->setObjectName(QStringLiteral("ListSecretsBox"));
  m_bulk = new QPushButton(Utf8(kListBulk), this);
  m_bulk->setObjectName(QStringLiteral("ListBulkButton"));
  bottom->addWidget(m_columns);
  bottom->addWidget(m_bulk);
  bottom->addWidget(m_export);
  bottom->addWidget(m_secrets);
  bottom->addStretch(1);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* close = buttons->addButton(Utf8(kButtonClose), QDialogButtonBox::RejectRole);
  close->setObjectName(QStringLiteral("ListCloseButton"));
  bottom->addWidget(buttons);
  layout->addLayout(bottom);
  // Enter shows a record; no button is pressed by it.
  for (QPushButton* b : {m_columns, m_bulk, m_export, close}) b->setAutoDefault(false);

  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
  // The current record is read before the filter changes. Afterwards the same row may hold another
  // record or be gone.
  connect(m_filter, &QLineEdit::textChanged, this, [this](const QString& text) {
    const int keep = CurrentRecord();
    m_model->SetFilterText(text);
    KeepCurrent(keep);
  });
  // The null entries are the team boxes of a database that is not shared.
  for (QCheckBox* box : {m_filledOnly, m_needsProgramming, m_waiting, m_conflicts}) {
    if (box) connect(box, &QCheckBox::toggled, this, [this] { ApplyQuickFilters(); });
  }
  connect(m_model, &RecordListModel::shownChanged, this, [this] {
    ShowCount();
    ShowOrder();
  });
  connect(m_table, &QAbstractItemView::doubleClicked, this, [this] { ChooseCurrent(); });
  // A section is a position, while the model sorts by column id. With the columns number, 3, 5,
  // state, a click on section 2 sorts by column 5.
  connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
    if (section < 0 || section >= static_cast<int>(m_model->Columns().size())) return;
    const int keep = CurrentRecord();
    m_model->SortBy(m_model->Columns()[static_cast<std::size_t>(section)]);
    KeepCurrent(keep);
  });
  // Shared by the combo box and the descending box. The guard ignores signals caused by the form's
  // own updates of these two controls, so only a user's choice reaches SetOrder.
  const auto reorder = [this] {
    if (m_showingOrder) return;
    const int keep = CurrentRecord();
    m_model->SetOrder(m_sortBy->currentData().toInt(), m_descending->isChecked());
    KeepCurrent(keep);
  };
  connect(m_sortBy, &QComboBox::currentIndexChanged, this, reorder);
  connect(m_descending, &QCheckBox::toggled, this, reorder);
  connect(m_export, &QPushButton::clicked, this, [this] { Export(); });
  connect(m_bulk, &QPushButton::clicked, this,
          [this] { emit bulkChangeRequested(ChosenRecords()); });
  connect(&m_editor, &RecordEditor::listChanged, this, [this] { ScheduleRefresh(); });

  m_filter->installEventFilter(this);
  m_table->installEventFilter(this);
  // The model got its columns before its signal was connected, so the widths, menu, order choices
  // and count are filled once by hand. KeepCurrent(0) then makes the first row current, if there
  // is one.
  SizeColumns();
  FillColumnMenu();
  FillOrderChoices();
  ShowCount();
  KeepCurrent(0);
  // Wide enough for the list's own columns, within the screen.
  QSize size(1400, 640);
  // With 1280 by 1000 pixels available the limit is 1152 by 900, so the window opens at 1152 by
  // 640.
  if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
  resize(size);
}

// Zero stands for no record, which KeepCurrent and ChooseCurrent both rely on.
int RecordListForm::CurrentRecord() const {
  const QModelIndex current = m_table->currentIndex();
  return current.isValid() ? m_model->RecordAt(current.row()) : 0;
}

void RecordListForm::KeepCurrent(int record) {
  // A record that is filtered out, or 0, falls back to the first row. With no rows shown nothing
  // is touched.
  int row = record > 0 ? m_model->RowOf(record) : -1;
  if (row < 0 && m_model->ShownCount() > 0) row = 0;
  if (row < 0) return;
  const QModelIndex at = m_model->index(row, 0);
  // ClearAndSelect replaces the whole selection, so several selected rows shrink to this one after
  // a filter, an order change or a refresh.
  m_table->selectionModel()->setCurrentIndex(
      at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  m_table->scrollTo(at);
}

void RecordListForm::ScheduleRefresh() {
  // A colleague's burst of changes comes as many; the rows are selected again once.
  if (m_refreshPending) return;
  m_refreshPending = true;
  // A zero timer fires once control is back in the event loop, after the changes of this turn.
  // With the form as its context, the call is dropped if the form is deleted first.
  QTimer::singleShot(0, this, [this] { Refresh(); });
}

void RecordListForm::Refresh() {
  // Cleared before the work, so a change announced during the refresh schedules another one
  // instead of being lost.
  m_refreshPending = false;
  const int keep = CurrentRecord();
  m_model->Refresh();
  KeepCurrent(keep);
}

void RecordListForm::ApplyQuickFilters() {
  const int keep = CurrentRecord();
  // A missing team box counts as unticked.
  m_model->SetQuickFilters(m_filledOnly->isChecked(), m_needsProgramming->isChecked(),
                           m_waiting && m_waiting->isChecked(),
                           m_conflicts && m_conflicts->isChecked());
  KeepCurrent(keep);
}

void RecordListForm::ShowCount() {
  m_shown->setText(Utf8(kTextListShown).arg(m_model->ShownCount()).arg(core::kRecordCount));
}

void RecordListForm::FillOrderChoices() {
  // Clearing and filling the combo box moves its current index and emits currentIndexChanged.
  // Without the flag, the first item added would be taken as the user's choice and replace the
  // model's order. The flag is lowered before ShowOrder, which would otherwise return at once.
  m_showingOrder = true;
  m_sortBy->clear();
  for (const int column : m_model->Columns())
    m_sortBy->addItem(Utf8(core::ListColumnTitle(column)), column);
  m_showingOrder = false;
  ShowOrder();
}

void RecordListForm::ShowOrder() {
  // Copies the model's order to the combo box, the descending box and the heading's arrow. The
  // flag keeps the first two from sending a half-updated order back: setting the combo box alone
  // would pair the new column with the old direction.
  if (m_showingOrder) return;
  m_showingOrder = true;
  const std::vector<int>& columns = m_model->Columns();
  m_sortBy->setCurrentIndex(m_sortBy->findData(m_model->SortColumnId()));
  m_descending->setChecked(m_model->SortDescending());
  const auto section = std::find(columns.begin(), columns.end(), m_model->SortColumnId());
  m_table->horizontalHeader()->setSortIndicator(
      static_cast<int>(section - columns.begin()),
      m_model->SortDescending() ? Qt::DescendingOrder : Qt::AscendingOrder);
  m_showingOrder = false;
}

void RecordListForm::SizeColumns() {
  const QFontMetrics text = m_table->fontMetrics();
  const QFontMetrics heading = m_table->horizontalHeader()->fontMetrics();
  const std::vector<int>& columns = m_model->Columns();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const int column = columns[i];
    // The state's longest text is known; the others are typical lengths.
    const int body =
        column == core::kListStateColumn
            ? text.horizontalAdvance(Utf8(core::StateText(core::ProgrammingState::kSavedSince)))
            : text.averageCharWidth() * TypicalCharacters(column);
    // For example, with a title of 60 pixels and a body of 16 characters at 7 pixels, the larger
    // of 112 and 88 plus 8 gives a width of 120.
    const int title = heading.horizontalAdvance(Utf8(core::ListColumnTitle(column)));
    // Room for the sort indicator and the section's margins.
    m_table->setColumnWidth(static_cast<int>(i), std::max(body, title + 28) + 8);
  }
}

void RecordListForm::FillColumnMenu() {
  m_columnMenu->clear();
  const std::vector<int>& shown = m_model->Columns();
  // Actions are added in id order from 1, and ShowColumn relies on it to get a column id back from
  // an action's position.
  for (int column = 1; column <= core::kSearchSteps; ++column) {
    QAction* action = m_columnMenu->addAction(Utf8(core::ListColumnTitle(column)));
    action->setCheckable(true);
    action->setChecked(std::find(shown.begin(), shown.end(), column) != shown.end());
    // Connected after the tick is set, so filling the menu does not call ShowColumn.
    connect(action, &QAction::toggled, this, [this, column](bool on) { ShowColumn(column, on); });
  }
}

void RecordListForm::ShowColumn(int column, bool shown) {
  if (column < 1 || column > core::kSearchSteps) return;
  // A copy, since the model's own list is replaced below. Removing the id before adding it makes a
  // repeated call harmless, and InListOrder moves it from the end to its place.
  std::vector<int> columns = m_model->Columns();
  columns.erase(std::remove(columns.begin(), columns.end(), column), columns.end());
  if (shown) columns.push_back(column);
  const int keep = CurrentRecord();
  m_model->SetColumns(InListOrder(columns));
  // What is stored is the model's list after the change, not the one asked for.
  RememberListColumns(m_model->Columns());
  SizeColumns();
  FillOrderChoices();
  KeepCurrent(keep);
  // The menu's ticks follow a choice made elsewhere too.
  for (QAction* action : m_columnMenu->actions()) {
    const int at = static_cast<int>(m_columnMenu->actions().indexOf(action)) + 1;
    const std::vector<int>& now = m_model->Columns();
    const bool ticked = std::find(now.begin(), now.end(), at) != now.end();
    if (action->isChecked() != ticked) {
      // Without the block, setting the tick would emit toggled and enter ShowColumn again.
      action->blockSignals(true);
      action->setChecked(ticked);
      action->blockSignals(false);
    }
  }
}

void RecordListForm::Export() {
  // Takes every row shown, in the columns shown; the selection plays no part.
  m_editor.ExportList(m_model->Shown(), m_model->Columns(), m_secrets->isChecked(), this);
}

std::vector<int> RecordListForm::ChosenRecords() const {
  const QModelIndexList rows = m_table->selectionModel()->selectedRows();
  // One selected row is just the current one, which KeepCurrent always selects, so it does not
  // count as a choice and every row shown is meant.
  if (rows.size() <= 1) return m_model->Shown();
  std::vector<int> records;
  for (const QModelIndex& row : rows) records.push_back(m_model->RecordAt(row.row()));
  // The selection model promises no row order, so the records are sorted by the rows they stand
  // in.
  std::sort(records.begin(), records.end(),
            [this](int a, int b) { return m_model->RowOf(a) < m_model->RowOf(b); });
  return records;
}

void RecordListForm::SelectRecords(const std::vector<int>& records) {
  QItemSelection selection;
  for (const int record : records) {
    const int row = m_model->RowOf(record);
    // Records hidden by the filters have no row and are left out. One cell per row is enough, as
    // the Rows flag below widens it to the full row.
    if (row >= 0) selection.select(m_model->index(row, 0), m_model->index(row, 0));
  }
  m_table->selectionModel()->select(
      selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // NoUpdate moves the current row without disturbing the selection just made. If the first record
  // is not shown, the current row stays where it was.
  if (!records.empty() && m_model->RowOf(records.front()) >= 0)
    m_table->selectionModel()->setCurrentIndex(m_model->index(m_model->RowOf(records.front()), 0),
                                               QItemSelectionModel::NoUpdate);
}

void RecordListForm::ChooseCurrent() {
  if (const int record = CurrentRecord()) emit recordChosen(record);
}

void RecordListForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  m_filter->setFocus(Qt::ActiveWindowFocusReason);
}

// Sees the events of the filter edit and the table before they do; returning true keeps a key from
// going further.
bool RecordListForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  if (enter && key->modifiers() == Qt::NoModifier && (watched == m_filter || watched == m_table)) {
    ChooseCurrent();
    return true;
  }
  // From the filter the arrows move through the rows, so the hands stay on the keys.
  if (watched == m_filter) {
    switch (key->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
        // The event comes back through this filter with the table as the watched object, matches
        // neither case and so reaches the table, which moves its current row while the focus stays
        // in the edit.
        QCoreApplication::sendEvent(m_table, event);
        return true;
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace q7::app
