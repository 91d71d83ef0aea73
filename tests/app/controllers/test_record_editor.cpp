// The record editor driven on its own, without a window: what it stores, what it writes, which
// boxes it shows and what it tells the window by its signals.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "controllers/record_editor.h"
#include "services/date_text.h"
#include "support/memory_store_io.h"
#include "support/scripted_boxes.h"
#include "support/slot_builder.h"
#include "support/virtual_clock.h"

using namespace q7;
using namespace q7::core;
using namespace q7::app;
using namespace q7::test;

namespace {

// The controls' input of a complete entry.
SaveInput ValidInput(const char* code) {
  SaveInput in;
  in[CodeUO] = code;
  in[CardPCN] = "4455";
  in[PinSim1] = "1234";
  in[AccessGPRS1] = "inet";
  in[LoginGPRS1] = "user";
  in[PassGPRS1] = "pw";
  in[IPdns1] = "srv1.ru";
  in[PortServ1] = "7100";
  in[PinSim2] = "4321";
  in[AccessGPRS2] = "inet2";
  in[LoginGPRS2] = "user2";
  in[PassGPRS2] = "pw2";
  in[IPdns2] = "srv2.ru";
  in[PortServ2] = "7200";
  return in;
}

class RecordEditorTest : public ::testing::Test {
 protected:
  // A database file whose record 3 holds code 120, loaded.
  void SetUp() override {
    std::string image(kImageSize, '\0');
    const auto r3 = SlotBuilder().Used().Code(120).Text(CardPCN, "1773").bytes;
    std::copy(r3.begin(), r3.end(), image.begin() + 2 * kSlotSize);
    store.File() = image;
    editor.LoadDatabase();
    editor.FillGrid();
    ASSERT_TRUE(editor.Database().Writable());
  }

  std::string FileSlot(int index) { return store.File().substr(index * kSlotSize, kSlotSize); }
  std::string MemSlot(int index) {
    return std::string(reinterpret_cast<const char*>(editor.Database().Slot(index)), kSlotSize);
  }

  MemoryStoreIo store;
  ScriptedBoxes boxes;
  VirtualClock clock;
  ScriptedFileDialog files;
  RecordEditor editor{Services{&store, &boxes, &clock, &files, nullptr}, ""};
  QSignalSpy editModeSpy{&editor, &RecordEditor::editModeChanged};
  QSignalSpy readOnlySpy{&editor, &RecordEditor::fieldsReadOnlyChanged};
  QSignalSpy showSpy{&editor, &RecordEditor::showRecordRequested};
};

}  // namespace

TEST_F(RecordEditorTest, EditingOnAndARollbackPutBackWhatTheDialogsStored) {
  editor.ToggleEditMode(3, /*programmingActive=*/false);
  EXPECT_TRUE(editor.EditMode());
  EXPECT_FALSE(editor.FieldsReadOnly());
  EXPECT_EQ(editor.CurrentRecord(), 3);
  ASSERT_EQ(editModeSpy.count(), 1);
  EXPECT_EQ(editModeSpy.at(0).at(0).toBool(), true);
  ASSERT_EQ(readOnlySpy.count(), 1);
  EXPECT_EQ(readOnlySpy.at(0).at(0).toBool(), false);

  const std::string record = MemSlot(2);
  const std::string defaults = MemSlot(8999);
  QSignalSpy captions(&editor, &RecordEditor::loopCaptionsChanged);
  editor.SetDelayParams(40, 0xFF);
  ASSERT_EQ(captions.count(), 1);
  EXPECT_EQ(captions.at(0).at(2).value<std::uint8_t>(), 0x3E);  // loops 2..6 only
  editor.SetDupParams(DupParams{{10, 0, 0, 1}, 7000, {10, 0, 0, 2}, 7001, 3});
  // They go into the record being edited; the database's image stays as the file holds it.
  EXPECT_EQ(GetU8(editor.ShownRecord(), DelaySec), 40);
  EXPECT_EQ(GetU8(editor.ShownDefaults(), IPServ3), 10);
  EXPECT_EQ(MemSlot(2), record);
  EXPECT_EQ(MemSlot(8999), defaults);

  boxes.Answer(BoxResult::kNo);
  editor.ToggleEditMode(3, false);
  EXPECT_TRUE(editor.EditMode());
  EXPECT_EQ(showSpy.count(), 1);  // from the fill only

  boxes.Answer(BoxResult::kYes);
  editor.ToggleEditMode(3, false);
  EXPECT_FALSE(editor.EditMode());
  EXPECT_TRUE(editor.FieldsReadOnly());
  EXPECT_EQ(MemSlot(2), record);
  EXPECT_EQ(MemSlot(8999), defaults);
  EXPECT_EQ(editModeSpy.last().at(0).toBool(), false);
  EXPECT_EQ(readOnlySpy.last().at(0).toBool(), true);
  EXPECT_EQ(showSpy.count(), 2);
  ASSERT_EQ(boxes.Count(), 2);
  EXPECT_EQ(boxes.Last().caption, QStringLiteral("Откат на начало редактирования"));
  EXPECT_TRUE(store.writes.empty());  // options live in memory until a save
}

TEST_F(RecordEditorTest, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    int selectedRow;
    bool programmingActive;
    int boxes;
  };
  const Case cases[] = {
      {"the blank last row", 9000, false, 0},
      {"no row", 0, false, 0},
      {"during a programming run", 3, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.Clear();
    editor.ToggleEditMode(c.selectedRow, c.programmingActive);
    EXPECT_FALSE(editor.EditMode());
    EXPECT_TRUE(editor.FieldsReadOnly());
    EXPECT_EQ(editor.CurrentRecord(), 1);
    EXPECT_EQ(boxes.Count(), c.boxes);
  }
  EXPECT_EQ(editModeSpy.count(), 0);

  // A save and a deletion with editing off, and a refused save with editing on.
  editor.Save(ValidInput("12"));
  editor.Clear();
  editor.ToggleEditMode(5, false);
  boxes.Clear();
  const std::string file = store.File();
  editor.Save(ValidInput("120"));  // record 3 holds this code
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().caption,
            QStringLiteral("Отказ сохранения информации (нарушение уникальности)"));
  EXPECT_TRUE(editor.EditMode());
  EXPECT_EQ(store.File(), file);
  EXPECT_EQ(MemSlot(4), std::string(kSlotSize, '\0'));
}

TEST_F(RecordEditorTest, AcceptedSaveWritesTheSlotRefreshesTheRowAndLeavesEditing) {
  clock.now = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9));
  editor.ToggleEditMode(5, false);
  editor.Save(ValidInput("0012"));
  EXPECT_EQ(boxes.Count(), 0);
  EXPECT_FALSE(editor.EditMode());
  EXPECT_EQ(editModeSpy.last().at(0).toBool(), false);
  EXPECT_EQ(GetI32(editor.Database().Record(5), CodeUO), 12);
  EXPECT_EQ(ReadText(editor.Database().Record(5), EditDate), DateTimeText(clock.now));
  EXPECT_EQ(FileSlot(4), MemSlot(4));
  EXPECT_EQ(FileSlot(8999), MemSlot(8999));
  EXPECT_EQ(editor.Grid().Cell(5, 1), QStringLiteral("12"));
  EXPECT_EQ(editor.Grid().Cell(5, 2), QStringLiteral("4455"));

  // Deleting it again: a zero slot in memory and file, an empty row.
  editor.ToggleEditMode(5, false);
  editor.Clear();
  EXPECT_EQ(FileSlot(4), std::string(kSlotSize, '\0'));
  EXPECT_EQ(editor.Grid().Cell(5, 1), QString());
  EXPECT_EQ(editor.Grid().Cell(5, 0), QStringLiteral("5"));
  EXPECT_FALSE(editor.EditMode());
}

TEST_F(RecordEditorTest, SearchMovesTheCurrentRecordToEachHitAndEndsWithABox) {
  QSignalSpy hits(&editor, &RecordEditor::searchHit);
  editor.Find(QStringLiteral("177"));
  ASSERT_EQ(hits.count(), 1);
  EXPECT_EQ(hits.at(0).at(0).toInt(), 3);
  EXPECT_EQ(hits.at(0).at(1).toInt(), 2);  // CardPCN
  EXPECT_EQ(editor.CurrentRecord(), 3);
  EXPECT_EQ(editor.FindRecord(), 3);
  EXPECT_EQ(editor.FindField(), 3u);
  editor.Find(QStringLiteral("177"));
  EXPECT_EQ(hits.count(), 1);
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().text, QStringLiteral("Поиск окончен."));
  EXPECT_EQ(editor.FindRecord(), 1);
  EXPECT_EQ(editor.FindField(), 1u);
  editor.Find(QString());
  EXPECT_EQ(boxes.Last().text, QStringLiteral("Введите текст в поисковую строку!"));
}
