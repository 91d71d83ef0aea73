#include "windows/record_grid_view.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHeaderView>
#include <QPalette>
#include <QStyleOptionHeader>
#include <QStylePainter>
#include <QTableView>
#include <array>
#include <utility>

#include "models/record_grid_model.h"
#include "texts/app_texts.h"

namespace q7::app {

namespace {

constexpr int kGridRowHeight = 24;
constexpr std::array<int, RecordGridModel::kColumnCount> kGridColumnWidths{40,  62,  132,
                                                                           315, 119, 133};

// Paints the grid's corner as a header section carrying the fixed column's heading.
class CornerHeading : public QObject {
 public:
  CornerHeading(QString text, QObject* parent) : QObject(parent), m_text(std::move(text)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    auto* corner = static_cast<QWidget*>(watched);
    QStyleOptionHeader option;
    option.initFrom(corner);
    // The corner is disabled (it selects nothing); its heading is drawn as the other headings.
    option.state |= QStyle::State_Enabled | QStyle::State_Raised;
    option.palette.setCurrentColorGroup(corner->parentWidget()->isEnabled() ? QPalette::Active
                                                                            : QPalette::Disabled);
    option.rect = corner->rect();
    option.text = m_text;
    option.textAlignment = Qt::AlignCenter;
    option.position = QStyleOptionHeader::OnlyOneSection;
    QStylePainter painter(corner);
    painter.drawControl(QStyle::CE_Header, option);
    return true;
  }

 private:
  QString m_text;
};

}  // namespace

void SetUpRecordGrid(QTableView* grid, RecordGridModel* model) {
  // The record-number column is the fixed one: the view's row header shows it (drawn as a
  // header, never selected, never scrolled sideways), its heading sits in the corner.
  grid->setModel(model);
  QHeaderView* numbers = grid->verticalHeader();
  numbers->setMinimumSectionSize(0);
  numbers->setSectionResizeMode(QHeaderView::Fixed);
  numbers->setDefaultSectionSize(kGridRowHeight);
  numbers->setFixedWidth(kGridColumnWidths[0]);
  grid->setColumnHidden(0, true);
  // The corner would select all 9000 rows; it only carries the column's heading.
  grid->setCornerButtonEnabled(false);
  if (auto* corner = grid->findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
    corner->installEventFilter(new CornerHeading(Utf8(kGridHeaders[0]), corner));
  grid->horizontalHeader()->setStretchLastSection(false);
  grid->horizontalHeader()->setHighlightSections(false);
  for (int c = 1; c < RecordGridModel::kColumnCount; ++c)
    grid->setColumnWidth(c, kGridColumnWidths[static_cast<std::size_t>(c)]);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setWordWrap(false);
}

}  // namespace q7::app
