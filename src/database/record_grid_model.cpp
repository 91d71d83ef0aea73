// (stub)
#include "database/record_grid_model.h"

#include <QAbstractTableModel>

RecordGridModel::RecordGridModel(QObject* parent) : QAbstractTableModel(parent) {}
QString RecordGridModel::Cell(int, int) const { return {}; }
void RecordGridModel::SetCell(int, int, const QString&) {}
void RecordGridModel::SetRowFromSlot(int, const std::uint8_t*) {}
void RecordGridModel::ClearRow(int) {}
int RecordGridModel::rowCount(const QModelIndex&) const { return 1; }
int RecordGridModel::columnCount(const QModelIndex&) const { return 6; }
QVariant RecordGridModel::data(const QModelIndex&, int) const { return {}; }
QVariant RecordGridModel::headerData(int, Qt::Orientation, int) const { return {}; }
