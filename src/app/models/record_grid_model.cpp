#include "models/record_grid_model.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

#include "records/record_layout.h"
#include "services/cp1251_qt.h"
#include "texts/app_texts.h"

namespace q7::app {

namespace {
const std::array<QString, RecordGridModel::kColumnCount> kHeaders{
    Utf8(kGridHeaders[0]), Utf8(kGridHeaders[1]), Utf8(kGridHeaders[2]),
    Utf8(kGridHeaders[3]), Utf8(kGridHeaders[4]), Utf8(kGridHeaders[5])};

QString Text(const std::uint8_t* slot, core::Field field) {
  return FromCp1251(core::ReadText(slot, field));
}

QString MarkText(core::SlotMark mark) {
  switch (mark) {
    case core::SlotMark::kWaiting:
      return Utf8(kTextMarkWaiting);
    case core::SlotMark::kConflict:
      return Utf8(kTextMarkConflict);
    case core::SlotMark::kNone:
      break;
  }
  return {};
}

// The mark's colour, or the tint of its cells.
QColor MarkColour(core::SlotMark mark, bool tint) {
  if (mark == core::SlotMark::kConflict)
    return tint ? QColor(0xFF, 0xE4, 0xE1) : QColor(0xC0, 0x10, 0x10);
  return tint ? QColor(0xFF, 0xF6, 0xD5) : QColor(0xE0, 0x90, 0x00);
}

// The mark beside the record's number: a dot of the mark's colour.
QPixmap MarkDot(core::SlotMark mark) {
  QPixmap dot(10, 10);
  dot.fill(Qt::transparent);
  QPainter painter(&dot);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(MarkColour(mark, false));
  painter.drawEllipse(1, 1, 8, 8);
  return dot;
}

// A record that needs programming: a blue triangle pointing up, set apart from the round marks
// of waiting changes by shape as well as by colour; beside a waiting change's dot, each takes
// half the place.
const QColor kNeedsProgrammingColour(0x1F, 0x5F, 0xBF);

QPixmap ProgrammingMark(core::SlotMark mark) {
  QPixmap picture(10, 10);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  if (mark != core::SlotMark::kNone) {
    painter.setBrush(MarkColour(mark, false));
    painter.drawEllipse(QRectF(0, 0, 5, 5));
    painter.setBrush(kNeedsProgrammingColour);
    painter.drawPolygon(QPolygonF({QPointF(7, 4), QPointF(10, 10), QPointF(4, 10)}));
    return picture;
  }
  painter.setBrush(kNeedsProgrammingColour);
  painter.drawPolygon(QPolygonF({QPointF(5, 1), QPointF(9.5, 9), QPointF(0.5, 9)}));
  return picture;
}

const QPixmap& ProgrammingPicture(core::SlotMark mark) {
  static const QPixmap alone = ProgrammingMark(core::SlotMark::kNone);
  static const QPixmap waiting = ProgrammingMark(core::SlotMark::kWaiting);
  static const QPixmap conflict = ProgrammingMark(core::SlotMark::kConflict);
  switch (mark) {
    case core::SlotMark::kWaiting:
      return waiting;
    case core::SlotMark::kConflict:
      return conflict;
    case core::SlotMark::kNone:
      break;
  }
  return alone;
}

// What the marks of a row say, one after the other.
QString MarksText(core::SlotMark mark, bool needsProgramming) {
  QString text = MarkText(mark);
  if (needsProgramming) {
    if (!text.isEmpty()) text += QStringLiteral(". ");
    text += Utf8(kTextMarkNeedsProgramming);
  }
  return text;
}
}  // namespace

RecordGridModel::RecordGridModel(QObject* parent) : QAbstractTableModel(parent) {}

bool RecordGridModel::ValidCell(int row, int column) const {
  return row >= 1 && row <= RowCount() && column >= 0 && column < kColumnCount;
}

QString RecordGridModel::Cell(int row, int column) const {
  if (row == 0 && column >= 0 && column < kColumnCount) return kHeaders[column];
  if (!ValidCell(row, column)) return {};
  return m_rows[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column)];
}

void RecordGridModel::SetCell(int row, int column, const QString& text) {
  if (!ValidCell(row, column)) return;
  m_rows[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column)] = text;
  const QModelIndex at = index(row - 1, column);
  emit dataChanged(at, at, {Qt::DisplayRole});
  emit rowSet(row);
}

void RecordGridModel::RowFromSlot(Row& row, const std::uint8_t* slot) {
  row[1] = core::IsUsed(slot) ? QString::number(core::GetI32(slot, core::CodeUO)) : QString();
  row[2] = Text(slot, core::CardPCN);
  row[3] = Text(slot, core::ObjectName);
  row[4] = Text(slot, core::EditDate);
  row[5] = Text(slot, core::ProgDate);
}

void RecordGridModel::SetRowFromSlot(int row, const std::uint8_t* slot) {
  if (!slot || !ValidCell(row, 1)) return;
  RowFromSlot(m_rows[static_cast<std::size_t>(row - 1)], slot);
  emit dataChanged(index(row - 1, 1), index(row - 1, kColumnCount - 1), {Qt::DisplayRole});
  emit rowSet(row);
}

void RecordGridModel::ClearRow(int row) {
  if (!ValidCell(row, 1)) return;
  Row& r = m_rows[static_cast<std::size_t>(row - 1)];
  for (int c = 1; c < kColumnCount; ++c) r[static_cast<std::size_t>(c)].clear();
  emit dataChanged(index(row - 1, 1), index(row - 1, kColumnCount - 1), {Qt::DisplayRole});
  emit rowSet(row);
}

void RecordGridModel::FillFromImage(const std::uint8_t* image) {
  if (!image) return;
  std::vector<Row> rows(static_cast<std::size_t>(core::kRecordCount) + 1);
  for (int i = 0; i < core::kRecordCount; ++i) {
    Row& row = rows[static_cast<std::size_t>(i)];
    row[0] = QString::number(i + 1);
    RowFromSlot(row, image + static_cast<std::size_t>(i) * core::kSlotSize);
  }
  beginResetModel();
  m_rows.swap(rows);
  m_marks.assign(m_rows.size(), core::SlotMark::kNone);
  m_needsProgramming.assign(m_rows.size(), false);
  endResetModel();
}

void RecordGridModel::SetNeedsProgramming(const std::vector<bool>& needs) {
  for (int row = 1; row <= RowCount(); ++row) {
    const auto i = static_cast<std::size_t>(row - 1);
    SetNeedsProgramming(row, i < needs.size() && needs[i]);
  }
}

void RecordGridModel::SetNeedsProgramming(int row, bool needs) {
  if (row < 1 || row > RowCount()) return;
  const auto i = static_cast<std::size_t>(row - 1);
  if (m_needsProgramming.size() < m_rows.size()) m_needsProgramming.resize(m_rows.size(), false);
  if (m_needsProgramming[i] == needs) return;
  m_needsProgramming[i] = needs;
  emit dataChanged(index(row - 1, 0), index(row - 1, kColumnCount - 1),
                   {Qt::AccessibleDescriptionRole});
  emit headerDataChanged(Qt::Vertical, row - 1, row - 1);
}

bool RecordGridModel::NeedsProgramming(int row) const {
  const auto i = static_cast<std::size_t>(row - 1);
  return row >= 1 && i < m_needsProgramming.size() && m_needsProgramming[i];
}

void RecordGridModel::SetMarks(const std::vector<core::SlotMark>& marks) {
  const std::size_t n = std::min(marks.size(), m_rows.size());
  if (m_marks.size() < m_rows.size()) m_marks.resize(m_rows.size(), core::SlotMark::kNone);
  for (std::size_t i = 0; i < m_marks.size(); ++i) {
    const core::SlotMark now = i < n ? marks[i] : core::SlotMark::kNone;
    if (m_marks[i] == now) continue;
    m_marks[i] = now;
    const int row = static_cast<int>(i);
    emit dataChanged(index(row, 0), index(row, kColumnCount - 1),
                     {Qt::BackgroundRole, Qt::ToolTipRole, Qt::AccessibleDescriptionRole});
    emit headerDataChanged(Qt::Vertical, row, row);
  }
}

core::SlotMark RecordGridModel::Mark(int row) const {
  const auto i = static_cast<std::size_t>(row - 1);
  return row >= 1 && i < m_marks.size() ? m_marks[i] : core::SlotMark::kNone;
}

int RecordGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : RowCount();
}

int RecordGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant RecordGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !ValidCell(index.row() + 1, index.column())) return {};
  const core::SlotMark mark = Mark(index.row() + 1);
  switch (role) {
    case Qt::DisplayRole:
      return m_rows[static_cast<std::size_t>(index.row())]
                   [static_cast<std::size_t>(index.column())];
    case Qt::BackgroundRole:
      if (mark != core::SlotMark::kNone) return MarkColour(mark, true);
      return {};
    case Qt::ToolTipRole:
      if (mark != core::SlotMark::kNone) return MarkText(mark);
      return {};
    case Qt::AccessibleDescriptionRole: {
      // The header's hint is for the eye; a screen reader hears it with each cell.
      const QString text = MarksText(mark, NeedsProgramming(index.row() + 1));
      if (!text.isEmpty()) return text;
      return {};
    }
    default:
      return {};
  }
}

QVariant RecordGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical && role != Qt::DisplayRole) {
    const core::SlotMark mark = Mark(section + 1);
    const bool needsProgramming = NeedsProgramming(section + 1);
    if (mark == core::SlotMark::kNone && !needsProgramming) return {};
    if (role == Qt::DecorationRole) {
      if (needsProgramming) return ProgrammingPicture(mark);
      static const QPixmap waiting = MarkDot(core::SlotMark::kWaiting);
      static const QPixmap conflict = MarkDot(core::SlotMark::kConflict);
      return mark == core::SlotMark::kConflict ? conflict : waiting;
    }
    if (role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole)
      return MarksText(mark, needsProgramming);
    return {};
  }
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal && section >= 0 && section < kColumnCount)
    return kHeaders[static_cast<std::size_t>(section)];
  // The row header shows the record-number column, so it stays put while the rest scrolls.
  if (orientation == Qt::Vertical && section >= 0 && section < RowCount())
    return m_rows[static_cast<std::size_t>(section)][0];
  return {};
}

Qt::ItemFlags RecordGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace q7::app
