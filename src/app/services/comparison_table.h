// Two versions of a record side by side, field by field: the conflict's box and the window of
// conflicts show them the same way. A row that differs is marked in bold and in words, so that a
// screen reader says it too.
#pragma once

#include <QString>
#include <vector>

#include "services/services.h"

class QTableWidget;
class QWidget;

namespace q7::app {

// A table of `rows` with the headings "Поле", `mine` and `theirs`.
QTableWidget* NewComparisonTable(const std::vector<CompareRow>& rows, QWidget* parent,
                                 const QString& mine = {}, const QString& theirs = {});
// Puts `rows` into a table made by NewComparisonTable.
void FillComparisonTable(QTableWidget* table, const std::vector<CompareRow>& rows);

}  // namespace q7::app
