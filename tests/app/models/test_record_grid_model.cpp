// Row texts of the record grid, built from slot bytes.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <vector>

#include "models/record_grid_model.h"
#include "support/slot_builder.h"

using namespace q7;
using namespace q7::core;
using namespace q7::app;
using namespace q7::test;

namespace {

// Fills the record grid's model from an image of slots and compares the row texts, header marks
// and change signals with what the slot bytes call for. Tests build a zeroed image, place slots in
// it by record number and hand it to FillFromImage; later updates go row by row. Two ways of
// counting meet here: Cell and the row setters use the record number, with row 0 as the header,
// while Qt's indexes, header sections and dataChanged start at 0 for record 1.
QStringList RowTexts(const RecordGridModel& m, int row) {
  QStringList cells;
  for (int c = 0; c < RecordGridModel::kColumnCount; ++c) cells << m.Cell(row, c);
  return cells;
}

std::vector<std::uint8_t> Image() {
  return std::vector<std::uint8_t>(core::kImageSize, 0);
}

// Records count from 1, so record 3 starts at 2 * kSlotSize. The whole slot is overwritten,
// including bytes the builder left alone.
void Put(std::vector<std::uint8_t>& image, int record, const SlotBuilder& slot) {
  std::copy(slot.bytes.begin(), slot.bytes.end(),
            image.begin() + static_cast<std::ptrdiff_t>((record - 1) * core::kSlotSize));
}

}  // namespace

TEST(RecordGridModel, BeforeFillingHoldsTheHeaderAndOneBlankRow) {
  RecordGridModel m;
  // The blank row is counted, the header is not, although Cell reaches the header as row 0.
  EXPECT_EQ(m.rowCount(), 1);
  EXPECT_EQ(m.columnCount(), 6);
  EXPECT_EQ(RowTexts(m, 0),
            (QStringList{"№ зап.", "Код УО", "№ карточки в базе ПЦН", "Наименование объекта",
                         "Дата редактирования", "Дата программирования"}));
  EXPECT_EQ(RowTexts(m, 1), QStringList(6, QString()));
  for (int c = 0; c < 6; ++c)
    EXPECT_EQ(m.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), m.Cell(0, c));
}

TEST(RecordGridModel, FillingGivesOneRowPerRecordAndABlankLastRow) {
  auto image = Image();
  Put(image, 1,
      SlotBuilder()
          .Used()
          .Code(1234)
          .Text(core::CardPCN, "77-1")
          .Text(core::ObjectName, "\xCC\xE0\xE3\xE0\xE7\xE8\xED")  // "Магазин"
          .Text(core::EditDate, "07.03.2024 14:05:09")
          .Text(core::ProgDate, "08.03.2024 10:00:00"));
  // Not filled: the code is not shown, the texts are.
  Put(image, 2, SlotBuilder().Code(55).Text(core::CardPCN, "left-over"));
  // A negative code is shown as it stands, so the code has to be read as a signed number.
  Put(image, 3, SlotBuilder().Used(1).Code(-5));
  // 8999 is the last record with a row of its own. The slot after it holds the defaults, and row
  // 9000 stays blank even though that slot is filled.
  Put(image, 8999, SlotBuilder().Used(1).Code(6399).Text(core::ObjectName, "last"));
  // The defaults slot never shows in the grid.
  Put(image, 9000, SlotBuilder().Used(1).Code(42).Text(core::CardPCN, "defaults"));

  RecordGridModel m;
  m.FillFromImage(image.data());
  // 8999 records and the blank last row.
  ASSERT_EQ(m.rowCount(), 9000);
  EXPECT_EQ(RowTexts(m, 1), (QStringList{"1", "1234", "77-1", "Магазин", "07.03.2024 14:05:09",
                                         "08.03.2024 10:00:00"}));
  EXPECT_EQ(RowTexts(m, 2), (QStringList{"2", "", "left-over", "", "", ""}));
  EXPECT_EQ(RowTexts(m, 3), (QStringList{"3", "-5", "", "", "", ""}));
  EXPECT_EQ(RowTexts(m, 4), (QStringList{"4", "", "", "", "", ""}));
  EXPECT_EQ(RowTexts(m, 8999), (QStringList{"8999", "6399", "", "last", "", ""}));
  EXPECT_EQ(RowTexts(m, 9000), QStringList(6, QString()));
  // Index row 0 is record 1, so this is the same text as Cell(1, 2).
  EXPECT_EQ(m.data(m.index(0, 2), Qt::DisplayRole).toString(), "77-1");
  EXPECT_FALSE(m.flags(m.index(0, 1)) & Qt::ItemIsEditable);
}

TEST(RecordGridModel, AreaWithoutTerminatorStopsAtItsEnd) {
  auto image = Image();
  SlotBuilder slot;
  slot.Used();
  std::fill_n(slot.bytes.begin() + static_cast<std::ptrdiff_t>(core::ObjectName.offset),
              core::ObjectName.size, std::uint8_t{'N'});
  // One fill covers both date areas, which lie side by side. A reader that looked for a terminator
  // beyond the area's end would show 40 sevens for the first date instead of 20.
  std::fill_n(slot.bytes.begin() + static_cast<std::ptrdiff_t>(core::EditDate.offset),
              core::EditDate.size + core::ProgDate.size, std::uint8_t{'7'});
  Put(image, 10, slot);
  RecordGridModel m;
  m.FillFromImage(image.data());
  // The areas hold 50 and 20 bytes, and all of them are shown when no terminator comes earlier.
  EXPECT_EQ(m.Cell(10, 3), QString(50, 'N'));
  EXPECT_EQ(m.Cell(10, 4), QString(20, '7'));
  EXPECT_EQ(m.Cell(10, 5), QString(20, '7'));
}

TEST(RecordGridModel, RowUpdatesTouchOnlyTheirRow) {
  auto image = Image();
  Put(image, 12, SlotBuilder().Used().Code(7).Text(core::CardPCN, "old"));
  RecordGridModel m;
  m.FillFromImage(image.data());

  int changes = 0;
  // Counts the signals as well as checking their place. Record 12 is index row 11, and both
  // corners have to name it, so a signal spanning more rows fails.
  QObject::connect(&m, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& from, const QModelIndex& to) {
                     ++changes;
                     EXPECT_EQ(from.row(), 11);
                     EXPECT_EQ(to.row(), 11);
                   });
  m.SetRowFromSlot(12, SlotBuilder().Used().Code(8).Text(core::CardPCN, "new").data());
  EXPECT_EQ(RowTexts(m, 12), (QStringList{"12", "8", "new", "", "", ""}));
  m.SetCell(12, 5, "09.03.2024 11:00:00");
  EXPECT_EQ(m.Cell(12, 5), "09.03.2024 11:00:00");
  m.ClearRow(12);
  EXPECT_EQ(RowTexts(m, 12), (QStringList{"12", "", "", "", "", ""}));
  // One signal for each of the three updates: the slot, the single cell and the cleared row.
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(RowTexts(m, 11), (QStringList{"11", "", "", "", "", ""}));

  // Out of range: nothing happens.
  m.SetCell(9001, 1, "x");
  // Row 0 is the header, which SetCell must not change, just as 9001 lies past the blank last row.
  // A null slot is ignored even for a valid row.
  m.SetCell(0, 1, "x");
  m.ClearRow(-1);
  m.SetRowFromSlot(12, nullptr);
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(m.Cell(0, 1), "Код УО");
}

// A record that needs programming is marked in its row's header, beside the mark of waiting
// changes; the header's hint and the row's description say what each mark means.
TEST(RecordGridModel, ARecordThatNeedsProgrammingIsMarkedInItsHeader) {
  RecordGridModel m;
  m.FillFromImage(Image().data());
  const QString needs = QStringLiteral(
      "Нужно программировать: запись сохранена после программирования устройства или ещё не "
      "программировалась");
  const QString waiting = QStringLiteral("Изменение ждёт отправки в общую базу");
  std::vector<bool> flags(core::kRecordCount, false);
  // These lists start at 0, so flags[2] is record 3 and flags[4] is record 5. Below, marks[4] adds
  // a second mark to record 5 and marks[6] gives record 7 its only one.
  flags[2] = true;
  flags[4] = true;
  m.SetNeedsProgramming(flags);
  std::vector<core::SlotMark> marks(core::kRecordCount, core::SlotMark::kNone);
  marks[4] = core::SlotMark::kWaiting;
  marks[6] = core::SlotMark::kWaiting;
  m.SetMarks(marks);
  // Both helpers take a record number and turn it into Qt's row. The cell helper looks at column
  // 2, standing for the cells of the row.
  const auto header = [&m](int row, int role) { return m.headerData(row - 1, Qt::Vertical, role); };
  const auto cell = [&m](int row, int role) { return m.data(m.index(row - 1, 2), role); };
  // Row 1 has no mark, rows 3 and 7 have one each, and row 5 has both. For row 5 the waiting text
  // comes first and the two are joined by a full stop, while the cells' hint leaves the
  // programming text out.
  const struct {
    int row;
    QString text;  // the header's hint and description, the cells' description
    QString tip;   // the cells' hint: waiting changes alone, as before
    bool picture;
  } cases[] = {
      {1, {}, {}, false},
      {3, needs, {}, true},
      {5, waiting + QStringLiteral(". ") + needs, waiting, true},
      {7, waiting, waiting, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(header(c.row, Qt::ToolTipRole).toString(), c.text) << c.row;
    EXPECT_EQ(header(c.row, Qt::AccessibleDescriptionRole).toString(), c.text) << c.row;
    EXPECT_EQ(cell(c.row, Qt::AccessibleDescriptionRole).toString(), c.text) << c.row;
    EXPECT_EQ(cell(c.row, Qt::ToolTipRole).toString(), c.tip) << c.row;
    EXPECT_EQ(header(c.row, Qt::DecorationRole).isValid(), c.picture) << c.row;
  }
  // Each mark has a picture of its own.
  const auto picture = [&](int row) {
    // Pixmaps have no comparison of their own, so they are turned into images, which compare by
    // content.
    return header(row, Qt::DecorationRole).value<QPixmap>().toImage();
  };
  EXPECT_NE(picture(3), picture(5));
  EXPECT_NE(picture(3), picture(7));
  EXPECT_NE(picture(5), picture(7));
  // This overload takes the record number, unlike the list above: 3 here is flags[2] there. Record
  // 5 must keep its flag.
  m.SetNeedsProgramming(3, false);
  EXPECT_FALSE(m.NeedsProgramming(3));
  EXPECT_FALSE(header(3, Qt::DecorationRole).isValid());
  EXPECT_TRUE(m.NeedsProgramming(5));
}

TEST(RecordGridModel, EverySetRowIsAnnounced) {
  RecordGridModel m;
  m.FillFromImage(Image().data());
  std::vector<int> rows;
  // Connected after the filling, so the list holds just the single-row updates. The signal gives
  // the record number, not the index row: 4, not 3.
  QObject::connect(&m, &RecordGridModel::rowSet, [&rows](int row) { rows.push_back(row); });
  SlotBuilder slot;
  slot.Used().Code(5);
  m.SetRowFromSlot(4, slot.data());
  m.ClearRow(9);
  // Changing a single cell announces the row in the same way as setting or clearing all of it.
  m.SetCell(12, RecordGridModel::kProgDateColumn, QStringLiteral("01.02.2024 10:11:12"));
  EXPECT_EQ(rows, (std::vector<int>{4, 9, 12}));
}
