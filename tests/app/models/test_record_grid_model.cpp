// Row texts of the record grid, built from slot bytes.
#include <gtest/gtest.h>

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

// Builds a database image in memory, one fixed-size slot per record, has the grid model read it,
// and compares the row texts that come back. Put copies a SlotBuilder's bytes into a zeroed Image,
// FillFromImage turns the image into rows, and RowTexts collects one row through Cell. Two row
// numberings meet here: Cell counts the header as row 0, so its row equals the record number,
// while Qt's model indexes leave the header out and run one lower.
QStringList RowTexts(const RecordGridModel& m, int row) {
  QStringList cells;
  for (int c = 0; c < RecordGridModel::kColumnCount; ++c) cells << m.Cell(row, c);
  return cells;
}

std::vector<std::uint8_t> Image() {
  return std::vector<std::uint8_t>(core::kImageSize, 0);
}

void Put(std::vector<std::uint8_t>& image, int record, const SlotBuilder& slot) {
  // Records count from 1, so record 1 lands at byte 0 and record 3 at 2 * kSlotSize. The record
  // must lie within the image, as nothing here checks it.
  std::copy(slot.bytes.begin(), slot.bytes.end(),
            image.begin() + static_cast<std::ptrdiff_t>((record - 1) * core::kSlotSize));
}

}  // namespace

TEST(RecordGridModel, BeforeFillingHoldsTheHeaderAndOneBlankRow) {
  RecordGridModel m;
  EXPECT_EQ(m.rowCount(), 1);
  EXPECT_EQ(m.columnCount(), 6);
  EXPECT_EQ(RowTexts(m, 0),
            (QStringList{"№ зап.", "Код УО", "№ карточки в базе ПЦН", "Наименование объекта",
                         "Дата редактирования", "Дата программирования"}));
  // The row after the header is blank in all six columns, its number included.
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
  Put(image, 3, SlotBuilder().Used(1).Code(-5));
  Put(image, 8999, SlotBuilder().Used(1).Code(6399).Text(core::ObjectName, "last"));
  // The defaults slot never shows in the grid.
  Put(image, 9000, SlotBuilder().Used(1).Code(42).Text(core::CardPCN, "defaults"));

  RecordGridModel m;
  m.FillFromImage(image.data());
  ASSERT_EQ(m.rowCount(), 9000);
  EXPECT_EQ(RowTexts(m, 1), (QStringList{"1", "1234", "77-1", "Магазин", "07.03.2024 14:05:09",
                                         "08.03.2024 10:00:00"}));
  EXPECT_EQ(RowTexts(m, 2), (QStringList{"2", "", "left-over", "", "", ""}));
  EXPECT_EQ(RowTexts(m, 3), (QStringList{"3", "-5", "", "", "", ""}));
  // Nothing was put for record 4, so its slot is all zeros; the row still carries its number.
  EXPECT_EQ(RowTexts(m, 4), (QStringList{"4", "", "", "", "", ""}));
  EXPECT_EQ(RowTexts(m, 8999), (QStringList{"8999", "6399", "", "last", "", ""}));
  // Slot 9000 holds code 42, yet this row is empty down to its number: 8999 records plus the blank
  // row make the 9000 rows.
  EXPECT_EQ(RowTexts(m, 9000), QStringList(6, QString()));
  // Index row 0 is Cell row 1, the first record.
  EXPECT_EQ(m.data(m.index(0, 2), Qt::DisplayRole).toString(), "77-1");
  EXPECT_FALSE(m.flags(m.index(0, 1)) & Qt::ItemIsEditable);
}

TEST(RecordGridModel, AreaWithoutTerminatorStopsAtItsEnd) {
  auto image = Image();
  SlotBuilder slot;
  slot.Used();
  std::fill_n(slot.bytes.begin() + static_cast<std::ptrdiff_t>(core::ObjectName.offset),
              core::ObjectName.size, std::uint8_t{'N'});
  // One run of digits covers both date areas, which lie back to back. A read that looked only for
  // a zero byte would run on from EditDate into ProgDate; each cell must stop at its own 20
  // characters.
  std::fill_n(slot.bytes.begin() + static_cast<std::ptrdiff_t>(core::EditDate.offset),
              core::EditDate.size + core::ProgDate.size, std::uint8_t{'7'});
  Put(image, 10, slot);
  RecordGridModel m;
  m.FillFromImage(image.data());
  EXPECT_EQ(m.Cell(10, 3), QString(50, 'N'));
  EXPECT_EQ(m.Cell(10, 4), QString(20, '7'));
  EXPECT_EQ(m.Cell(10, 5), QString(20, '7'));
}

TEST(RecordGridModel, RowUpdatesTouchOnlyTheirRow) {
  auto image = Image();
  Put(image, 12, SlotBuilder().Used().Code(7).Text(core::CardPCN, "old"));
  RecordGridModel m;
  m.FillFromImage(image.data());

  // Connected after the fill, so the counter sees only the edits below, one signal for each.
  // Record 12 is index row 11.
  int changes = 0;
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
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(RowTexts(m, 11), (QStringList{"11", "", "", "", "", ""}));

  // Out of range: nothing happens.
  m.SetCell(9001, 1, "x");
  m.SetCell(0, 1, "x");
  m.ClearRow(-1);
  // The row is valid here but the slot pointer is null; that too must send no dataChanged.
  m.SetRowFromSlot(12, nullptr);
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(m.Cell(0, 1), "Код УО");
}
