#include "models/record_list_model.h"

#include <QCollatorSortKey>
#include <QColor>
#include <algorithm>
#include <optional>

#include "editor/list_columns.h"
#include "records/record_layout.h"
#include "services/cp1251_qt.h"
#include "texts/app_texts.h"

namespace q7::app {

namespace {

const QColor kNeedsProgrammingText(0x1F, 0x5F, 0xBF);
const QColor kUnreadableText(0x80, 0x00, 0x00);

QString Utf8Text(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

RecordListModel::RecordListModel(const core::RecordList& list, const core::DeviceStore& store,
                                 QObject* parent)
    : QAbstractTableModel(parent),
      m_list(list),
      m_store(store),
      m_columns(core::DefaultListColumns()),
      m_collator(QLocale(QLocale::Russian, QLocale::Russia)) {
  // "Магазин №9" before "Магазин №10", as a person reads them.
  m_collator.setNumericMode(true);
  Refresh();
}

const std::uint8_t* RecordListModel::SlotOf(int record) const {
  if (record < 1 || record > core::kRecordCount) return nullptr;
  return m_store.Record(record);
}

void RecordListModel::SetColumns(std::vector<int> columns) {
  columns.erase(std::remove_if(columns.begin(), columns.end(),
                               [](int c) { return !core::ValidListColumn(c); }),
                columns.end());
  if (columns.empty()) columns = core::DefaultListColumns();
  beginResetModel();
  m_columns = std::move(columns);
  if (std::find(m_columns.begin(), m_columns.end(), m_sortColumn) == m_columns.end()) {
    m_sortColumn = core::kListNumberColumn;
    m_descending = false;
    Order();
  }
  endResetModel();
  emit shownChanged();
}

void RecordListModel::SetFilterText(const QString& text) {
  m_filter.words = core::FilterWords(ToCp1251(text));
  Refresh();
}

void RecordListModel::SetQuickFilters(bool filledOnly, bool needsProgramming, bool waiting,
                                      bool conflicts) {
  m_filter.filledOnly = filledOnly;
  m_filter.needsProgramming = needsProgramming;
  m_filter.waiting = waiting;
  m_filter.conflicts = conflicts;
  Refresh();
}

void RecordListModel::SortBy(int column) {
  SetOrder(column, column == m_sortColumn && !m_descending);
}

void RecordListModel::SetOrder(int column, bool descending) {
  if (!core::ValidListColumn(column)) return;
  m_sortColumn = column;
  m_descending = descending;
  beginResetModel();
  Order();
  endResetModel();
  emit shownChanged();
}

void RecordListModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= static_cast<int>(m_columns.size())) return;
  SetOrder(m_columns[static_cast<std::size_t>(column)], order == Qt::DescendingOrder);
}

void RecordListModel::Refresh() {
  beginResetModel();
  m_shown = m_list.Filled() ? m_list.Select(m_filter) : std::vector<int>();
  Order();
  endResetModel();
  emit shownChanged();
}

void RecordListModel::Order() {
  if (!core::TextColumn(m_sortColumn)) {
    std::vector<core::SortKey> keys(static_cast<std::size_t>(core::kRecordCount));
    for (const int record : m_shown) {
      keys[static_cast<std::size_t>(record - 1)] =
          core::ListSortKey(m_sortColumn, record, SlotOf(record), m_list.At(record));
    }
    core::SortRecords(m_shown, keys, m_descending);
    return;
  }
  // Texts by the collation; records without the text last, whichever way.
  std::vector<std::optional<QCollatorSortKey>> keys(static_cast<std::size_t>(core::kRecordCount));
  for (const int record : m_shown) {
    const std::string text =
        core::ListCellText(m_sortColumn, record, SlotOf(record), m_list.At(record));
    if (!text.empty())
      keys[static_cast<std::size_t>(record - 1)].emplace(m_collator.sortKey(Utf8Text(text)));
  }
  const bool descending = m_descending;
  std::sort(m_shown.begin(), m_shown.end(), [&keys, descending](int a, int b) {
    const std::optional<QCollatorSortKey>& ka = keys[static_cast<std::size_t>(a - 1)];
    const std::optional<QCollatorSortKey>& kb = keys[static_cast<std::size_t>(b - 1)];
    if (ka.has_value() != kb.has_value()) return ka.has_value();
    if (ka) {
      const int order = ka->compare(*kb);
      if (order != 0) return descending ? order > 0 : order < 0;
    }
    return a < b;
  });
}

int RecordListModel::RecordAt(int row) const {
  if (row < 0 || row >= static_cast<int>(m_shown.size())) return 0;
  return m_shown[static_cast<std::size_t>(row)];
}

int RecordListModel::RowOf(int record) const {
  const auto it = std::find(m_shown.begin(), m_shown.end(), record);
  return it == m_shown.end() ? -1 : static_cast<int>(it - m_shown.begin());
}

int RecordListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

int RecordListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.column() >= static_cast<int>(m_columns.size())) return {};
  const int record = RecordAt(index.row());
  if (record == 0) return {};
  const int column = m_columns[static_cast<std::size_t>(index.column())];
  const core::ListRecord& known = m_list.At(record);
  switch (role) {
    case Qt::DisplayRole:
      return Utf8Text(core::ListCellText(column, record, SlotOf(record), known));
    case Qt::ForegroundRole:
      if (column != core::kListStateColumn) return {};
      if (core::NeedsProgramming(known.state)) return kNeedsProgrammingText;
      if (known.state == core::ProgrammingState::kDateUnreadable) return kUnreadableText;
      return {};
    case Qt::ToolTipRole:
      if (column == core::kListStateColumn &&
          known.state == core::ProgrammingState::kDateUnreadable)
        return Utf8(kTextListDateUnreadable);
      return {};
    case Qt::TextAlignmentRole:
      if (column == core::kListNumberColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    default:
      return {};
  }
}

QVariant RecordListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(m_columns.size()))
    return {};
  if (role != Qt::DisplayRole) return {};
  const std::string_view title =
      core::ListColumnTitle(m_columns[static_cast<std::size_t>(section)]);
  return Utf8(title);
}

Qt::ItemFlags RecordListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace q7::app
