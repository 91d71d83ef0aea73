// RecordGridModel: the row texts of the record grid. The texts are copies, not a live view of
// the database image: a row changes only when an operation sets it (a failed deletion write must
// leave the row's texts as they were).
//
// Rows are numbered as the grid shows them: row r (1..8999) is record r, row 9000 is the blank
// last row; columns 0..5 are "№ зап.", "Код УО", "№ карточки в базе ПЦН", "Наименование объекта",
// "Дата редактирования", "Дата программирования".
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <cstdint>

class RecordGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit RecordGridModel(QObject* parent = nullptr);

  QString Cell(int row, int column) const;
  void SetCell(int row, int column, const QString& text);
  // Columns 1..5 from a slot: the code only when Used = 1, then CardPCN, ObjectName, EditDate,
  // ProgDate.
  void SetRowFromSlot(int row, const std::uint8_t* slot);
  // Columns 1..5 empty; column 0 (the record number) stays.
  void ClearRow(int row);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
};
