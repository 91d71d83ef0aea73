// RecordGridModel: the row texts of the record grid (stub).
#pragma once

#include <QAbstractTableModel>

class RecordGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex& = {}) const override { return 2; }
  int columnCount(const QModelIndex& = {}) const override { return 6; }
  QVariant data(const QModelIndex&, int) const override { return {}; }
};
