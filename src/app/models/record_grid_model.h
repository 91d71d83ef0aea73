// RecordGridModel: the row texts of the record grid. The texts are copies, not a live view of
// the database image: a row changes only when an operation sets it (a failed deletion write must
// leave the row's texts as they were).
//
// Rows are numbered as the grid shows them: row r (1..8999) is record r, row 9000 is the blank
// last row; columns 0..5 are "№ зап.", "Код УО", "№ карточки в базе ПЦН", "Наименование объекта",
// "Дата редактирования", "Дата программирования". Row 0 is the header row: it is the view's
// header, so model row r - 1 shows grid row r.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

#include "database/device_store.h"

namespace q7::app {

class RecordGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kColumnCount = 6;
  static constexpr int kProgDateColumn = 5;

  explicit RecordGridModel(QObject* parent = nullptr);

  QString Cell(int row, int column) const;
  void SetCell(int row, int column, const QString& text);
  // Columns 1..5 from a slot: the code only when Used = 1, then CardPCN, ObjectName, EditDate,
  // ProgDate.
  void SetRowFromSlot(int row, const std::uint8_t* slot);
  // Columns 1..5 empty; column 0 (the record number) stays.
  void ClearRow(int row);

  // Rows 1..8999 from the records of a whole database image, then the blank row 9000; replaces
  // whatever the model held, in one reset.
  void FillFromImage(const std::uint8_t* image);

  // Records with changes that wait to be sent, or that wait for a choice between versions (one
  // mark per record, record 1 first): the row's header gets a coloured mark, and its cells a
  // tint and a description that says which.
  void SetMarks(const std::vector<core::SlotMark>& marks);
  core::SlotMark Mark(int row) const;

  // Records that need programming (saved after their last programming, or never programmed):
  // the row's header gets a mark of its own beside the mark of waiting changes, and both say
  // what they mean in the header's hint and in the row's description. All of them (record 1
  // first), or one row.
  void SetNeedsProgramming(const std::vector<bool>& needs);
  void SetNeedsProgramming(int row, bool needs);
  bool NeedsProgramming(int row) const;

  // Grid rows 1..RowCount() hold data (the header row 0 not counted).
  int RowCount() const { return static_cast<int>(m_rows.size()); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  // The texts of `row` were set (a save, a deletion, a programming result, another user's
  // change): whatever follows the records looks at it again.
  void rowSet(int row);

 private:
  using Row = std::array<QString, kColumnCount>;
  static void RowFromSlot(Row& row, const std::uint8_t* slot);
  bool ValidCell(int row, int column) const;

  // Before filling the grid shows its designed blank row under the header.
  std::vector<Row> m_rows = std::vector<Row>(1);
  std::vector<core::SlotMark> m_marks;
  std::vector<bool> m_needsProgramming;
};

}  // namespace q7::app
