// RecordListModel: the rows of the list window, over the record editor's record list and the
// database image: the records the filter lets through, in the order of one column, with the
// columns the user chose. Texts order by the Russian collation (with numbers inside them as
// numbers), numbers as numbers, dates as moments; a second sort by the same column reverses it.
#pragma once

#include <QAbstractTableModel>
#include <QCollator>
#include <QString>
#include <vector>

#include "database/device_store.h"
#include "editor/record_list.h"

namespace q7::app {

class RecordListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  RecordListModel(const core::RecordList& list, const core::DeviceStore& store,
                  QObject* parent = nullptr);

  // Column ids (core/editor/list_columns.h), in the order shown.
  const std::vector<int>& Columns() const { return m_columns; }
  void SetColumns(std::vector<int> columns);

  // The filter text (any case, "ё" as "е", every word required) and the quick filters.
  void SetFilterText(const QString& text);
  void SetQuickFilters(bool filledOnly, bool needsProgramming, bool waiting, bool conflicts);

  // The column id the rows are in the order of, and which way.
  int SortColumnId() const { return m_sortColumn; }
  bool SortDescending() const { return m_descending; }
  // Orders by column id `column`; the same column again reverses the order.
  void SortBy(int column);
  void SetOrder(int column, bool descending);

  // Selects and orders the rows again, after the records changed.
  void Refresh();

  // The record of a row (0 for none), the row of a record (-1 when not shown).
  int RecordAt(int row) const;
  int RowOf(int record) const;
  const std::vector<int>& Shown() const { return m_shown; }
  int ShownCount() const { return static_cast<int>(m_shown.size()); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // The view's heading clicks: `column` is a shown column's position.
  void sort(int column, Qt::SortOrder order) override;

 signals:
  // Other rows are shown (the count, the order).
  void shownChanged();

 private:
  void Order();
  const std::uint8_t* SlotOf(int record) const;

  const core::RecordList& m_list;
  const core::DeviceStore& m_store;
  std::vector<int> m_columns;
  core::ListFilter m_filter;
  int m_sortColumn = 0;
  bool m_descending = false;
  std::vector<int> m_shown;
  QCollator m_collator;
};

}  // namespace q7::app
