#include "services/comparison_table.h"

#include <QColor>
#include <QFont>
#include <QHeaderView>
#include <QTableWidget>

#include "texts/app_texts.h"

namespace q7::app {

QTableWidget* NewComparisonTable(const std::vector<CompareRow>& rows, QWidget* parent,
                                 const QString& mine, const QString& theirs) {
  auto* table = new QTableWidget(0, 3, parent);
  table->setObjectName(QStringLiteral("ComparisonTable"));
  table->setHorizontalHeaderLabels({Utf8(kCompareField), mine.isEmpty() ? Utf8(kCompareMine) : mine,
                                    theirs.isEmpty() ? Utf8(kCompareTheirs) : theirs});
  table->setAccessibleName(Utf8(kButtonCompare));
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->verticalHeader()->hide();
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table->setMinimumHeight(320);
  FillComparisonTable(table, rows);
  return table;
}

void FillComparisonTable(QTableWidget* table, const std::vector<CompareRow>& rows) {
  table->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const CompareRow& row = rows[static_cast<std::size_t>(r)];
    const QString field =
        row.differs ? row.field + QStringLiteral(" (") + Utf8(kCompareDiffers) + ')' : row.field;
    const QString cells[] = {field, row.mine, row.theirs};
    for (int c = 0; c < 3; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      if (row.differs) {
        QFont bold = item->font();
        bold.setBold(true);
        item->setFont(bold);
        item->setBackground(QColor(255, 236, 179));
      }
      table->setItem(r, c, item);
    }
  }
}

}  // namespace q7::app
