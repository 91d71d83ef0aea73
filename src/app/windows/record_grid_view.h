// The grid of records as the main window shows it: rows of fixed height, so 9000 of them cost
// nothing to lay out, and the record number as the fixed column, drawn by the row header.
#pragma once

class QTableView;

namespace q7::app {

class RecordGridModel;

// The first column the grid shows; column 0 is shown by the row header.
inline constexpr int kFirstShownColumn = 1;

void SetUpRecordGrid(QTableView* grid, RecordGridModel* model);

}  // namespace q7::app
