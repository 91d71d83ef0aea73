// The editor on the real main window: edit mode and rollback, save, deletion, search and text
// export, with every message box answered by ScriptedBoxes.
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTableView>
#include <cstring>
#include <functional>

#include "database/device_database.h"
#include "editor/text_export.h"
#include "models/record_grid_model.h"
#include "services/date_text.h"
#include "support/fault_store_io.h"
#include "support/forwarding_store_io.h"
#include "support/main_window_fixture.h"
#include "support/slot_builder.h"

using namespace q7;
using namespace q7::core;
using namespace q7::app;
using namespace q7::test;

namespace {

using Slot = std::array<std::uint8_t, core::kSlotSize>;

// A used slot with a value in each field that a save demands, so a record loaded from it can be
// saved again without typing, as is done with record 3. Code, card and object name are parameters
// because they tell the rows apart in the grid and in searches.
Slot Filled(std::int32_t code, const char* card, const char* object = "") {
  return SlotBuilder()
      .Used()
      .Code(code)
      .Text(core::CardPCN, card)
      .Text(core::PinSim1, "1111")
      .Text(core::PinSim2, "2222")
      .Text(core::AccessGPRS1, "apn1")
      .Text(core::LoginGPRS1, "l1")
      .Text(core::PassGPRS1, "p1")
      .Text(core::AccessGPRS2, "apn2")
      .Text(core::LoginGPRS2, "l2")
      .Text(core::PassGPRS2, "p2")
      .Text(core::IPdns1, "10.0.0.1")
      .Text(core::IPdns2, "10.0.0.2")
      .U16(core::PortServ1, 7000)
      .U16(core::PortServ2, 7001)
      .Text(core::ObjectName, object)
      .Text(core::EditDate, "01.01.2024 00:00:00")
      .bytes;
}

// Carries no used flag and no device code, just network values. They differ from those of Filled
// (defapn1 against apn1, port 6100 against 7000), so a test can tell from one control whether a
// record or the defaults are shown.
Slot Defaults() {
  return SlotBuilder()
      .Text(core::AccessGPRS1, "defapn1")
      .Text(core::LoginGPRS1, "deflog1")
      .Text(core::PassGPRS1, "defpas1")
      .Text(core::AccessGPRS2, "defapn2")
      .Text(core::LoginGPRS2, "deflog2")
      .Text(core::PassGPRS2, "defpas2")
      .Text(core::IPdns1, "def1.example")
      .Text(core::IPdns2, "def2.example")
      .U16(core::PortServ1, 6100)
      .U16(core::PortServ2, 6200)
      .bytes;
}

// A file seam over the real one that can fail every write once asked to, or refuse to open.
class SwitchableIo : public ForwardingStoreIo {
 public:
  // The refusal is reported as a locked file, and the error is filled in only if the caller passed
  // a place for it. The flag has to be set before the window starts, since that is when the
  // database file is opened.
  int OpenExisting(const std::string& path, q7::core::OpenError* e) override {
    if (refuseOpen) {
      if (e) *e = q7::core::OpenError::kLocked;
      return -1;
    }
    return ForwardingStoreIo::OpenExisting(path, e);
  }
  long long WriteAt(int h, const void* d, std::size_t n, std::uint64_t o) override {
    // Fails before the real store is reached, so the file keeps its bytes. The flag is read at
    // each call, which lets a test start with working writes, break them for one operation and
    // repair them again.
    if (failWrites) return -1;
    return ForwardingStoreIo::WriteAt(h, d, n, o);
  }

  bool failWrites = false;
  bool refuseOpen = false;
};

// The edits that switch between read-only and writable together with edit mode. CRCSum is left out
// because it stays read-only even while editing, and FindEdit because it works the other way
// round: it is available while editing is off.
const char* const kRecordEdits[] = {
    "CodeUO",      "CardPCN",     "PinSim1",    "PukSim1",   "PhoneSim1", "NumSim1",
    "AccessGPRS1", "LoginGPRS1",  "PassGPRS1",  "PinSim2",   "PukSim2",   "PhoneSim2",
    "NumSim2",     "AccessGPRS2", "LoginGPRS2", "PassGPRS2", "IPdns1",    "PortServ1",
    "IPdns2",      "PortServ2",   "NoteEdit",   "ObjectName"};

// A fixed clock makes the edit date written by a save predictable in the slot and in the grid.
const QDateTime kNow(QDate(2024, 2, 1), QTime(10, 11, 12));

// Mind the two ways of counting: Rec(), SelectRow() and the grid use record numbers from 1, while
// FileSlot(), MemSlot() and the keys given to WriteDatabase() are slot indices from 0. Record 3 is
// slot 2, and the defaults are slot 8999.
class EditorWindow : public MainWindowFixture {
 protected:
  void SetUp() override { clock.now = kNow; }
  // C++ destroys the members of this class, io among them, before those of its base. Closing the
  // window here keeps it from using a store that is already gone.
  void TearDown() override { form.reset(); }

  // Records 3 (code 120), 5 (code 300) and 7 (deleted, code 500 in its bytes) and the defaults.
  void StartStandard(q7::core::IStoreIo* io = nullptr) {
    // Clearing the used flag alone leaves code 500 in the bytes, which lets a later test show that
    // the code of a deleted record counts as free.
    Slot deleted = Filled(500, "old");
    core::SetU8(deleted.data(), core::Used, 0);
    WriteDatabase({{2, Filled(120, "1773", "Склад")},
                   {4, Filled(300, "card5")},
                   {6, deleted},
                   {8999, Defaults()}});
    // Must come before Start(), which opens the database through this store.
    if (io) services.store = io;
    Start();
    // Drops whatever start-up itself may have shown, so each test counts its boxes from zero.
    boxes.Clear();
  }

  QLineEdit* E(const char* name) const { return W<QLineEdit>(name); }
  QString Text(const char* name) const { return E(name)->text(); }
  RecordGridModel& Grid() const { return form->Editor().Grid(); }
  std::uint8_t* Rec(int n) { return form->Editor().Database().Record(n); }

  // Editing applies to the selected row, so the selection is checked before the button handler is
  // called. The calls go straight to the handlers, without a mouse click.
  void EditOn(int row) {
    form->SelectRow(row);
    ASSERT_EQ(form->SelectedRow(), row);
    form->EditBtnClick();
    ASSERT_TRUE(form->Editor().EditMode());
  }

  // A complete valid entry for a new device.
  void TypeValid() {
    // "0012" is typed with leading zeros to keep text and number apart: the slot must hold 12
    // while the control keeps "0012". The PUK and phone edits and NumSim2 are not filled, and the
    // save is accepted all the same, so they are not required.
    const std::pair<const char*, const char*> texts[] = {
        {"CodeUO", "0012"},       {"CardPCN", "4455"},     {"PinSim1", "1234"},
        {"AccessGPRS1", "inet"},  {"LoginGPRS1", "user"},  {"PassGPRS1", "pw"},
        {"IPdns1", "srv1.ru"},    {"PortServ1", "7100"},   {"PinSim2", "4321"},
        {"AccessGPRS2", "inet2"}, {"LoginGPRS2", "user2"}, {"PassGPRS2", "pw2"},
        {"IPdns2", "srv2.ru"},    {"PortServ2", "7200"},   {"NumSim1", "89701012345678901234"},
        {"ObjectName", "Офис"},   {"NoteEdit", "заметка"},
    };
    for (const auto& [name, text] : texts) E(name)->setText(QString::fromUtf8(text));
  }

  // Everything a refused operation must leave as it was.
  struct Snapshot {
    std::string image;
    QByteArray file;
    QStringList grid;
    QStringList controls;
    bool editMode, fieldsReadOnly;
    int currentRecord;
    // The generated comparison covers each member, so a member added to the struct is compared at
    // once, but it also has to be filled in Take().
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot Take() const {
    Snapshot s;
    s.image.assign(reinterpret_cast<const char*>(form->Editor().Database().Image()),
                   core::kImageSize);
    s.file = FileBytes();
    // Rows 3, 5 and 7 are the seeded ones, 1 and 9 start empty, and the current record is added in
    // case it is another row. Listing a row twice does no harm, as both snapshots list it the same
    // way.
    for (int row : {1, 3, 5, 7, 9, form->Editor().CurrentRecord()})
      for (int c = 0; c < 6; ++c) s.grid << Grid().Cell(row, c);
    // Each control becomes one string of its name, content and state. Any change of text, tick or
    // read-only state therefore makes two snapshots differ, and the controls need no list of their
    // own here.
    for (QLineEdit* e : form->findChildren<QLineEdit*>())
      s.controls << e->objectName() + "=" + e->text() + (e->isReadOnly() ? "ro" : "rw");
    for (QCheckBox* b : form->findChildren<QCheckBox*>())
      s.controls << b->objectName() + (b->isChecked() ? "1" : "0");
    for (QRadioButton* b : form->findChildren<QRadioButton*>())
      s.controls << b->objectName() + (b->isChecked() ? "1" : "0");
    for (const char* name : {"SaveInfoBtn", "ClearBtn", "FindBitBtn", "EditBtn"})
      s.controls << QString(name) + (W<QWidget>(name)->isEnabled() ? "e" : "d") +
                        W<QPushButton>(name)->text();
    s.controls << W<QLabel>("EditStatusLabel")->text()
               << W<QLabel>("EditStatusLabel")->palette().color(QPalette::WindowText).name()
               << (W<QWidget>("InfoGrid")->isEnabled() ? "grid on" : "grid off");
    s.editMode = form->Editor().EditMode();
    s.fieldsReadOnly = form->Editor().FieldsReadOnly();
    s.currentRecord = form->Editor().CurrentRecord();
    return s;
  }

  // Two groups of controls work in opposite directions: saving, clearing and the option boxes are
  // off, while search and the grid are on. Both are checked, so a transition that switches just
  // one of them fails.
  void ExpectEditingOff() {
    EXPECT_FALSE(form->Editor().EditMode());
    EXPECT_TRUE(form->Editor().FieldsReadOnly());
    EXPECT_EQ(W<QPushButton>("EditBtn")->text(), "Включить редактирование");
    EXPECT_EQ(W<QLabel>("EditStatusLabel")->text(), "Редактирование выключено");
    EXPECT_EQ(W<QLabel>("EditStatusLabel")->palette().color(QPalette::WindowText),
              QColor(128, 0, 0));
    EXPECT_FALSE(W<QWidget>("SaveInfoBtn")->isEnabled());
    EXPECT_FALSE(W<QWidget>("ClearBtn")->isEnabled());
    EXPECT_TRUE(W<QWidget>("FindBitBtn")->isEnabled());
    EXPECT_TRUE(W<QWidget>("FindEdit")->isEnabled());
    EXPECT_TRUE(W<QWidget>("InfoGrid")->isEnabled());
    EXPECT_FALSE(W<QWidget>("CordBox")->isEnabled());
    EXPECT_FALSE(W<QWidget>("ModeBox")->isEnabled());
    for (const char* name : kRecordEdits) EXPECT_TRUE(E(name)->isReadOnly()) << name;
  }

  SwitchableIo io;  // outlives the window, which TearDown closes

  // A slot is 545 bytes long, so slot n starts at n * 545. The file is read again at each call,
  // and a file that ends too early gives a shorter string that cannot equal the one from memory.
  std::string FileSlot(int index) const { return FileBytes().mid(index * 545, 545).toStdString(); }
  std::string MemSlot(int index) const {
    return std::string(reinterpret_cast<const char*>(form->Editor().Database().Slot(index)), 545);
  }
};

}  // namespace

TEST_F(EditorWindow, StartsWithEditingOff) {
  StartStandard();
  ExpectEditingOff();
  EXPECT_EQ(W<QPushButton>("EditBtn")->palette().color(QPalette::ButtonText), QColor(0, 128, 0));
}

TEST_F(EditorWindow, SwitchingEditingOnFollowsTheStateTable) {
  StartStandard();
  EditOn(3);
  EXPECT_EQ(form->Editor().CurrentRecord(), 3);
  EXPECT_FALSE(form->Editor().FieldsReadOnly());
  EXPECT_EQ(W<QPushButton>("EditBtn")->text(), "Отменить редактирование");
  EXPECT_EQ(W<QPushButton>("EditBtn")->palette().color(QPalette::ButtonText), QColor(0, 128, 0));
  EXPECT_EQ(W<QLabel>("EditStatusLabel")->text(), "Редактирование включено");
  EXPECT_EQ(W<QLabel>("EditStatusLabel")->palette().color(QPalette::WindowText), QColor(0, 128, 0));
  EXPECT_TRUE(W<QWidget>("SaveInfoBtn")->isEnabled());
  EXPECT_TRUE(W<QWidget>("ClearBtn")->isEnabled());
  EXPECT_FALSE(W<QWidget>("FindBitBtn")->isEnabled());
  EXPECT_FALSE(W<QWidget>("FindEdit")->isEnabled());
  EXPECT_FALSE(W<QWidget>("InfoGrid")->isEnabled());
  EXPECT_TRUE(W<QWidget>("CordBox")->isEnabled());
  EXPECT_TRUE(W<QWidget>("ModeBox")->isEnabled());
  for (const char* name : kRecordEdits) EXPECT_FALSE(E(name)->isReadOnly()) << name;
  EXPECT_TRUE(W<QLineEdit>("CRCSum")->isReadOnly());
  EXPECT_EQ(Text("CardPCN"), "1773");  // editing starts from what the controls show
  EXPECT_EQ(boxes.Count(), 0);
}

TEST_F(EditorWindow, BlankLastRowAndARunningProgrammingRefuseEditing) {
  StartStandard();
  // Row 9000 corresponds to slot 8999, where the defaults are kept, so it holds no record to edit.
  // The button is ignored there without a message.
  form->SelectRow(9000);
  Snapshot before = Take();
  form->EditBtnClick();
  EXPECT_EQ(boxes.Count(), 0);
  EXPECT_TRUE(Take() == before);

  // The editor is told a programming run is going on (the window's Edit button does so from the
  // run's own state; see the programming window's tests).
  form->SelectRow(3);
  before = Take();
  form->Editor().ToggleEditMode(form->SelectedRow(), /*programmingActive=*/true);
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().caption, "Редактирование недоступно");
  EXPECT_EQ(boxes.Last().icon, BoxIcon::kInformation);
  EXPECT_TRUE(Take() == before);
}

TEST_F(EditorWindow, RollbackNoKeepsTypingYesRestoresRecordAndDialogValues) {
  StartStandard();
  EditOn(3);
  E("CardPCN")->setText("typed");
  W<QCheckBox>("CheckMode3")->setChecked(true);
  // The option dialogs' OK stores into the record and the defaults being edited.
  form->Editor().SetDupParams(core::DupParams{{10, 0, 0, 0}, 7777, {11, 0, 0, 0}, 7000, 1});
  // The delay values and the duplication values above go into the slots in memory at once, not
  // into the file. This is what makes the rollback below more than a reload of the controls.
  form->Editor().SetDelayParams(30, 0);
  EXPECT_EQ(core::GetU8(form->Editor().ShownRecord(), core::DelaySec), 30);
  // GetU8 on a four-byte address reads its first octet, hence 11.
  EXPECT_EQ(core::GetU8(form->Editor().ShownDefaults(), core::IPServ4), 11);

  // Answers are put in place before the action that asks, because the scripted box replies during
  // the call.
  boxes.Answer(BoxResult::kNo);
  form->EditBtnClick();
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().caption, "Откат на начало редактирования");
  EXPECT_EQ(boxes.Last().text,
            "Вы действительно хотите прекратить редактирование и вернуть прежние значения полей "
            "записи как было до включения редактирования?\nЕсли вы хотели сохранить информацию, "
            "нажмите \"Нет\", а затем кнопку \"Сохранить\".");
  EXPECT_EQ(boxes.Last().icon, BoxIcon::kQuestion);
  EXPECT_EQ(boxes.Last().buttons, BoxButtons::kYesNo);
  EXPECT_TRUE(form->Editor().EditMode());
  EXPECT_EQ(Text("CardPCN"), "typed");

  boxes.Answer(BoxResult::kYes);
  form->EditBtnClick();
  ExpectEditingOff();
  EXPECT_EQ(Text("CardPCN"), "1773");
  EXPECT_FALSE(W<QCheckBox>("CheckMode3")->isChecked());
  // Nothing was written while editing, so the file still holds the state from before it. Comparing
  // memory with the file shows that both changed slots, the record's and the defaults', were put
  // back.
  EXPECT_EQ(MemSlot(2), FileSlot(2));
  EXPECT_EQ(MemSlot(8999), FileSlot(8999));
  EXPECT_EQ(core::GetU8(form->Editor().ShownRecord(), core::DelaySec), 0);
  EXPECT_TRUE(form->Editor().FieldsReadOnly());  // the option dialogs open read-only now
}

TEST_F(EditorWindow, RollbackOnAnEmptyRecordShowsTheDefaults) {
  StartStandard();
  // Record 4 is empty, so its controls are filled from the defaults. After the rollback they show
  // those again, and the code edit is blank and not "0".
  EditOn(4);
  E("AccessGPRS1")->setText("changed");
  E("PortServ2")->setText("9999");
  boxes.Answer(BoxResult::kYes);
  form->EditBtnClick();
  EXPECT_EQ(Text("AccessGPRS1"), "defapn1");
  EXPECT_EQ(Text("PortServ2"), "6200");
  EXPECT_EQ(Text("CodeUO"), "");
}

TEST_F(EditorWindow, CloseAsksOnlyWhileEditing) {
  StartStandard();
  EXPECT_TRUE(form->FormCloseQuery());
  EXPECT_EQ(boxes.Count(), 0);
  EditOn(3);
  E("CardPCN")->setText("typed");
  const QByteArray file = FileBytes();
  // In this question Yes means staying in order to save, so the query returns false and the window
  // remains open. No means closing and losing what was typed.
  boxes.Answer(BoxResult::kYes);
  EXPECT_FALSE(form->FormCloseQuery());
  EXPECT_EQ(boxes.Last().caption, "Запрос на сохранение информации");
  EXPECT_EQ(boxes.Last().text,
            "Вы начали редактирование и не сохранили информацию. Если перед закрытием вы хотите "
            "сохранить информацию, нажмите \"Да\", а затем кнопку \"Сохранить\".");
  EXPECT_EQ(boxes.Last().icon, BoxIcon::kQuestion);
  EXPECT_TRUE(form->Editor().EditMode());
  EXPECT_EQ(Text("CardPCN"), "typed");
  boxes.Answer(BoxResult::kNo);
  EXPECT_TRUE(form->FormCloseQuery());
  form.reset();  // shut down without saving
  EXPECT_EQ(FileBytes(), file);
}

TEST_F(EditorWindow, EveryRefusedSaveChangesNothing) {
  struct Case {
    const char* name;
    std::function<void()> edit;
    const char* caption;
    BoxIcon icon;
  };
  const Case cases[] = {
      {"required", [this] { E("PassGPRS2")->clear(); }, "Отказ сохранения информации",
       BoxIcon::kWarning},
      {"duplication", [this] { W<QCheckBox>("CheckMode0")->setChecked(true); },
       "Отказ сохранения информации", BoxIcon::kWarning},
      {"code range", [this] { E("CodeUO")->setText("6400"); }, "Отказ сохранения информации",
       BoxIcon::kWarning},
      {"code taken", [this] { E("CodeUO")->setText("120"); },
       "Отказ сохранения информации (нарушение уникальности)", BoxIcon::kWarning},
      {"address 1", [this] { E("IPdns1")->setText("1.2.3"); }, "Отказ сохранения информации",
       BoxIcon::kWarning},
      {"port 1", [this] { E("PortServ1")->setText("5999"); }, "Отказ создания конфигурации",
       BoxIcon::kWarning},
      {"address 2", [this] { E("IPdns2")->setText("1.2.3"); }, "Отказ сохранения информации",
       BoxIcon::kWarning},
      {"port 2", [this] { E("PortServ2")->setText("65001"); }, "Отказ создания конфигурации",
       BoxIcon::kWarning},
      {"guard", [this] { E("PortServ1")->setText("6x00"); }, "Повторите ввод",
       BoxIcon::kInformation},
  };
  // One editing session serves all the cases. That works because a refused save leaves edit mode
  // on, which the snapshot comparison confirms each time.
  StartStandard();
  EditOn(9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TypeValid();
    // TypeValid() restores texts but no ticks, so the box set by the duplication case must be
    // cleared here, or every later case would be refused for that reason.
    W<QCheckBox>("CheckMode0")->setChecked(false);
    c.edit();
    boxes.Clear();
    // Taken after the wrong value is typed, so it includes that text: a refusal must keep the
    // input for correction and not restore the old value.
    const Snapshot before = Take();
    form->SaveInfoBtnClick();
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().caption, QString::fromUtf8(c.caption));
    EXPECT_EQ(boxes.Last().icon, c.icon);
    EXPECT_EQ(boxes.Last().buttons, BoxButtons::kOk);
    EXPECT_TRUE(Take() == before);
  }
  E("CodeUO")->setText("120");
  // The last case left "6x00" in this edit. A valid port makes the taken code the one thing wrong,
  // and the box must then name record 3 as its holder.
  E("PortServ1")->setText("7000");
  boxes.Clear();
  form->SaveInfoBtnClick();
  EXPECT_TRUE(boxes.Last().text.contains("Код УО: 120 уже используется"));
  EXPECT_TRUE(boxes.Last().text.contains("(смотрите номер записи: 3)"));
}

TEST_F(EditorWindow, SaveWithEditingOffDoesNothing) {
  StartStandard();
  const Snapshot before = Take();
  // The handlers are called directly although their buttons are disabled. With editing off they
  // return without a box; even the question before a deletion is not asked.
  form->SaveInfoBtnClick();
  form->ClearBtnClick();
  EXPECT_EQ(boxes.Count(), 0);
  EXPECT_TRUE(Take() == before);
}

TEST_F(EditorWindow, AcceptedSaveStoresWritesRefreshesTheRowAndLeavesEditing) {
  StartStandard();
  EditOn(9);
  TypeValid();
  form->SetLoopIndex(1, 0);
  form->SetLoopIndex(2, 3);
  W<QCheckBox>("CheckMode7")->setChecked(true);
  const QByteArray fileBefore = FileBytes();
  form->SaveInfoBtnClick();
  EXPECT_EQ(boxes.Count(), 0);
  ExpectEditingOff();

  const std::uint8_t* s = Rec(9);
  EXPECT_TRUE(core::IsUsed(s));
  EXPECT_EQ(core::GetI32(s, core::CodeUO), 12);
  // Loop 2 with index 3 sets bit 1 in both masks, giving 0x02 in each. Loop 1 with index 0 leaves
  // bit 0 clear in both.
  EXPECT_EQ(core::GetU8(s, core::CordMaskA), 0x02);
  EXPECT_EQ(core::GetU8(s, core::CordMaskB), 0x02);
  // CheckMode7 is bit 7, and no other mode box is ticked.
  EXPECT_EQ(core::GetU8(s, core::ModeBits), 0x80);
  EXPECT_EQ(core::GetU8(s, core::DelayOn), 1);
  // Compared over exactly twenty bytes, without relying on a terminating zero after the last
  // digit.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s + core::NumSim1.offset), 20),
            "89701012345678901234");
  EXPECT_EQ(core::ReadText(s, core::ObjectName), "\xCE\xF4\xE8\xF1");  // "Офис"
  EXPECT_EQ(core::ReadText(s, core::EditDate), DateTimeText(kNow));
  // A save also copies the network values into the defaults slot, which is why two slots of the
  // file change and why the next empty record offers these values.
  EXPECT_EQ(core::ReadText(form->Editor().Database().Defaults(), core::AccessGPRS1), "inet");
  EXPECT_EQ(core::GetU16(form->Editor().Database().Defaults(), core::PortServ2), 7200);

  // The file holds the record's slot and the defaults slot as in memory, nothing else changed.
  const QByteArray file = FileBytes();
  ASSERT_EQ(file.size(), fileBefore.size());
  EXPECT_EQ(FileSlot(8), MemSlot(8));
  EXPECT_EQ(FileSlot(8999), MemSlot(8999));
  for (qsizetype i = 0; i < file.size(); ++i) {
    // Skips the two slots that may change: record 9 at bytes 4360 to 4904, and the defaults from
    // byte 4904455 to the end. Every other byte must equal the one before the save.
    if ((i >= 8 * 545 && i < 9 * 545) || i >= 8999 * 545) continue;
    ASSERT_EQ(file[i], fileBefore[i]) << i;
  }

  EXPECT_EQ(Grid().Cell(9, 0), "9");
  EXPECT_EQ(Grid().Cell(9, 1), "12");
  EXPECT_EQ(Grid().Cell(9, 2), "4455");
  EXPECT_EQ(Grid().Cell(9, 3), "Офис");
  EXPECT_EQ(Grid().Cell(9, 4), QString::fromStdString(DateTimeText(kNow)));
  EXPECT_EQ(Text("CodeUO"), "0012");  // the controls keep what was typed

  // An empty record shown next offers this save's network values.
  form->SelectRow(10);
  EXPECT_EQ(Text("AccessGPRS1"), "inet");
  EXPECT_EQ(Text("IPdns2"), "srv2.ru");
  EXPECT_EQ(Text("PortServ1"), "7100");

  // Saving record 3 again under its own code is accepted.
  EditOn(3);
  form->SaveInfoBtnClick();
  EXPECT_EQ(boxes.Count(), 0);
  EXPECT_FALSE(form->Editor().EditMode());
}

TEST_F(EditorWindow, SaveOfTheDeletedRecordsCodeGoesThrough) {
  StartStandard();
  EditOn(9);
  TypeValid();
  // Record 7 still has 500 in its bytes but is not marked as used, so the search for a taken code
  // must go by the flag and not by the number alone.
  E("CodeUO")->setText("500");
  form->SaveInfoBtnClick();
  EXPECT_EQ(boxes.Count(), 0);
  EXPECT_EQ(core::GetI32(Rec(9), core::CodeUO), 500);
}

// A save the file did not take is not shown as done: memory and the grid stay as the file holds
// them, and editing stays on with what was typed, so the same save can be tried again.
TEST_F(EditorWindow, FailedRecordWriteIsReportedAndCanBeTriedAgain) {
  StartStandard(&io);
  EditOn(9);
  TypeValid();
  const QString typed = Text("CodeUO");
  const QByteArray fileBefore = FileBytes();
  // Set after start-up and typing, so the failure hits the save and nothing earlier.
  io.failWrites = true;
  form->SaveInfoBtnClick();
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().caption, "Внимание");
  EXPECT_EQ(boxes.Last().text, "Ошибка записи информации в базу утилиты");
  EXPECT_EQ(boxes.Last().icon, BoxIcon::kNone);
  EXPECT_EQ(FileBytes(), fileBefore);
  // The save touches the record and the defaults, so after a failed write both slots in memory
  // must match the file again. Restoring just one would leave values on offer that were never
  // stored.
  EXPECT_EQ(MemSlot(8), FileSlot(8));
  EXPECT_EQ(MemSlot(8999), FileSlot(8999));
  EXPECT_EQ(Grid().Cell(9, 1), "");
  EXPECT_TRUE(form->Editor().EditMode());
  EXPECT_EQ(Text("CodeUO"), typed);

  io.failWrites = false;
  form->SaveInfoBtnClick();
  // The boxes are not cleared in between, so a count still at 1 means that the second attempt
  // raised none.
  EXPECT_EQ(boxes.Count(), 1);
  EXPECT_TRUE(core::IsUsed(Rec(9)));
  EXPECT_EQ(FileSlot(8), MemSlot(8));
  EXPECT_EQ(Grid().Cell(9, 1), "12");
  ExpectEditingOff();
}

TEST_F(EditorWindow, SaveWithoutAnOpenFileTellsTheUser) {
  io.refuseOpen = true;
  StartStandard(&io);
  ASSERT_FALSE(form->Editor().Database().Writable());
  EditOn(9);
  TypeValid();
  form->SaveInfoBtnClick();
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().text, "Ошибка записи информации в базу утилиты");
  // Unlike after a failed write, the record is kept in memory here and editing ends. With no file
  // open there is nothing for memory to match, and the user can still export the record.
  EXPECT_TRUE(core::IsUsed(Rec(9)));
  EXPECT_EQ(Grid().Cell(9, 1), "12");
  ExpectEditingOff();
}

TEST_F(EditorWindow, DeletionAnsweredNoChangesNothing) {
  StartStandard();
  EditOn(3);
  const Snapshot before = Take();
  boxes.Answer(BoxResult::kNo);
  form->ClearBtnClick();
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().caption, "Очистка всех полей записи");
  EXPECT_EQ(boxes.Last().text, "Вы действительно хотите удалить безвозвратно все поля записи?");
  EXPECT_EQ(boxes.Last().icon, BoxIcon::kQuestion);
  EXPECT_TRUE(Take() == before);
}

TEST_F(EditorWindow, DeletionWritesTheZeroSlotAndClearsTheRow) {
  StartStandard();
  // Puts a value straight into memory that the file does not have. The deletion must clear it as
  // well, so resetting just the fields with a control would not give the all-zero slot expected
  // below.
  core::SetU16(Rec(3), core::ProgId, 0x1234);
  EditOn(3);
  const std::string defaults = MemSlot(8999);
  boxes.Answer(BoxResult::kYes);
  form->ClearBtnClick();
  EXPECT_EQ(boxes.Count(), 1);
  // A string of 545 zero bytes, the length of a whole slot, and not an empty string.
  EXPECT_EQ(MemSlot(2), std::string(545, '\0'));
  EXPECT_EQ(FileSlot(2), std::string(545, '\0'));
  EXPECT_EQ(MemSlot(8999), defaults);
  EXPECT_EQ(Grid().Cell(3, 0), "3");
  for (int c = 1; c < 6; ++c) EXPECT_EQ(Grid().Cell(3, c), "");
  EXPECT_EQ(Text("CardPCN"), "1773");  // controls keep the old values until shown again
  ExpectEditingOff();
  // Selecting another row and coming back makes the window load record 3 again; it is now empty
  // and is shown with the defaults.
  form->SelectRow(4);
  form->SelectRow(3);
  EXPECT_EQ(Text("CardPCN"), "");
  EXPECT_EQ(Text("AccessGPRS1"), "defapn1");
}

// A deletion the file did not take leaves the record in memory too: its device code stays
// taken, so no second record can be saved with it.
TEST_F(EditorWindow, DeletionWithAFailingWriteKeepsTheRecordAndReports) {
  StartStandard(&io);
  EditOn(3);
  io.failWrites = true;
  boxes.Answer(BoxResult::kYes);
  form->ClearBtnClick();
  // The first box is the question and the second the failure. The answer Yes was given, yet the
  // record must survive because the file still has it.
  ASSERT_EQ(boxes.Count(), 2);
  EXPECT_EQ(boxes.Last().caption, "Внимание");
  EXPECT_EQ(boxes.Last().text, "Ошибка записи информации в базу утилиты");
  EXPECT_EQ(boxes.Last().buttons, BoxButtons::kOk);
  EXPECT_NE(MemSlot(2), std::string(545, '\0'));
  EXPECT_EQ(MemSlot(2), FileSlot(2));
  EXPECT_EQ(Grid().Cell(3, 1), "120");
  EXPECT_EQ(Grid().Cell(3, 2), "1773");
  EXPECT_TRUE(form->Editor().EditMode());

  io.failWrites = false;
  // Ends editing directly, without the rollback question that the button would ask, so no further
  // answer is needed.
  form->Editor().LeaveEditMode();
  EditOn(9);
  TypeValid();
  E("CodeUO")->setText("120");
  form->SaveInfoBtnClick();
  EXPECT_EQ(boxes.Last().caption, "Отказ сохранения информации (нарушение уникальности)");
  EXPECT_FALSE(core::IsUsed(Rec(9)));
}

// Changes held in memory only are named when the window closes.
TEST_F(EditorWindow, CloseSaysWhichChangesDidNotReachTheFile) {
  io.refuseOpen = true;
  StartStandard(&io);
  EditOn(9);
  TypeValid();
  form->SaveInfoBtnClick();  // no file: the save lives in memory only
  boxes.Clear();
  // No means closing without exporting, so the query returns true. The text names record 9 and the
  // defaults, since the one save changed both.
  boxes.Answer(BoxResult::kNo);
  EXPECT_TRUE(form->FormCloseQuery());
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().caption, "Запрос на сохранение информации");
  EXPECT_EQ(boxes.Last().text,
            "Изменения записи № 9 и значений по умолчанию не записаны в файл базы утилиты и будут "
            "потеряны при закрытии. Если вы хотите сохранить их в текстовый файл (пункт "
            "\"Записать запись в текстовый файл...\" в меню таблицы записей), нажмите \"Да\".");
  EXPECT_EQ(boxes.Last().icon, BoxIcon::kQuestion);
  // Now two reasons to ask exist together: editing is on, and earlier changes are in memory alone.
  // They are joined in one box that starts with the editing question and ends with the list of
  // changes.
  EditOn(4);
  boxes.Answer(BoxResult::kYes);
  EXPECT_FALSE(form->FormCloseQuery());
  EXPECT_TRUE(boxes.Last().text.startsWith("Вы начали редактирование и не сохранили информацию."));
  EXPECT_TRUE(boxes.Last().text.endsWith(
      "Изменения записи № 9 и значений по умолчанию не записаны в файл базы утилиты и будут "
      "потеряны при закрытии."));
}

// A disk that fails half way through a record and then refuses to take the old bytes back: the
// save is reported as failed and the user learns, once, that the next start completes it. Until
// then nothing is written; the record shows what the file will hold.
TEST_F(EditorWindow, AWriteThatCannotBeUndoneIsCompletedByTheNextStart) {
  dbtest::TearingStoreIo tearing;
  StartStandard(&tearing);
  EditOn(9);
  TypeValid();
  // 281 is less than the 545 bytes of a slot, so the write stops inside the record and neither the
  // old nor the new one is complete in the file.
  tearing.TearNextSlotWrite(281);
  form->SaveInfoBtnClick();
  ASSERT_EQ(boxes.Count(), 2);
  EXPECT_EQ(boxes.Calls()[0].text, "Ошибка записи информации в базу утилиты");
  EXPECT_EQ(boxes.Calls()[1].caption, "Внимание");
  EXPECT_EQ(
      boxes.Calls()[1].text,
      QString::fromStdString(q7::core::TextRestartNeeded(Path("InfoProgram.Rxd").toStdString())));
  // This differs from a plain failed write: the record stays in memory and editing ends, because
  // the next start will bring the file to this same state.
  EXPECT_TRUE(core::IsUsed(Rec(9)));
  EXPECT_EQ(Grid().Cell(9, 1), "12");
  ExpectEditingOff();
  const std::string saved = MemSlot(8);

  // Later changes fail without a word more, and memory stays as the file holds it.
  tearing.Heal();
  boxes.Clear();
  EditOn(3);
  boxes.Answer(BoxResult::kYes);
  form->ClearBtnClick();
  ASSERT_EQ(boxes.Count(), 2);  // the question, then the failure alone
  EXPECT_EQ(boxes.Last().text, "Ошибка записи информации в базу утилиты");
  EXPECT_EQ(Grid().Cell(3, 1), "120");
  EXPECT_TRUE(form->Editor().EditMode());

  // The store is a local of this test and is destroyed before TearDown runs, so the window that
  // uses it is closed here. The second start uses the platform's own store.
  form.reset();
  boxes.Clear();
  services.store = &q7::core::PlatformStoreIo();
  Start();
  EXPECT_EQ(boxes.Count(), 0);
  // Memory and file must both equal the slot kept before the restart, so the interrupted save is
  // finished completely; record 3, whose deletion was refused, is still there.
  EXPECT_EQ(MemSlot(8), saved);
  EXPECT_EQ(FileSlot(8), saved);
  EXPECT_EQ(Grid().Cell(3, 1), "120");
}

// A journal that cannot be used after start-up: saves fail, and the user is told why once.
TEST_F(EditorWindow, AnUnusableJournalIsNamedOnce) {
  StartStandard();
  // A folder at the journal's path cannot be opened as a regular file, which gives the reason
  // kNotRegular. It is created after start-up, so the trouble first shows at the save.
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("InfoProgram.Rxd-journal")));
  EditOn(9);
  TypeValid();
  form->SaveInfoBtnClick();
  ASSERT_EQ(boxes.Count(), 2);
  EXPECT_EQ(boxes.Calls()[0].text, "Ошибка записи информации в базу утилиты");
  EXPECT_EQ(boxes.Calls()[1].text,
            QString::fromStdString(q7::core::TextJournalUnusable(
                Path("InfoProgram.Rxd-journal").toStdString(), q7::core::OpenError::kNotRegular)));
  EXPECT_TRUE(
      boxes.Calls()[1].text.contains(QDir::toNativeSeparators(Path("InfoProgram.Rxd-journal"))));
  EXPECT_TRUE(form->Editor().EditMode());
  form->SaveInfoBtnClick();
  // The count goes on from 2. One box more means that the second failure is reported without its
  // reason being repeated.
  EXPECT_EQ(boxes.Count(), 3);
  EXPECT_EQ(boxes.Last().text, "Ошибка записи информации в базу утилиты");
}

TEST_F(EditorWindow, DeletionWithoutAnOpenFileReports) {
  io.refuseOpen = true;
  StartStandard(&io);
  // Without the file nothing was loaded: the record exists in memory only.
  const Slot r3 = Filled(120, "1773");
  std::memcpy(Rec(3), r3.data(), r3.size());
  // The bytes were copied past the editor, so the grid row has to be refreshed by hand to match.
  Grid().SetRowFromSlot(3, Rec(3));
  EditOn(3);
  boxes.Answer(BoxResult::kYes);
  form->ClearBtnClick();
  ASSERT_EQ(boxes.Count(), 2);
  EXPECT_EQ(boxes.Last().text, "Ошибка записи информации в базу утилиты");
  // With no file to compare against, the deletion takes effect in memory and editing ends, whereas
  // a failed write to an open file keeps the record.
  EXPECT_EQ(MemSlot(2), std::string(545, '\0'));
  EXPECT_EQ(Grid().Cell(3, 2), "1773");
  ExpectEditingOff();
}

TEST_F(EditorWindow, SearchShowsHitsFocusesTheirControlAndEnds) {
  // The slot is built to be hit several times: the card and the object name both contain 177, and
  // the edit date, which has no edit of its own, contains 17.03.
  Slot r3 = Filled(120, "1773", "obj 1773");
  core::WriteText(r3.data(), core::EditDate, "17.03.2024 00:00:00");
  WriteDatabase({{2, r3}, {4, Filled(300, "x")}});
  Start();
  form->show();
  boxes.Clear();
  QLineEdit* find = E("FindEdit");

  find->clear();
  form->FindBitBtnClick();
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().caption, "Внимание");
  EXPECT_EQ(boxes.Last().text, "Введите текст в поисковую строку!");
  // An empty search text stops before the search begins, so its position stays at 0.
  EXPECT_EQ(form->Editor().FindRecord(), 0);

  find->setText("177");
  find->setFocus();
  form->FindBitBtnClick();
  EXPECT_EQ(form->Editor().CurrentRecord(), 3);
  EXPECT_EQ(form->SelectedRow(), 3);
  EXPECT_EQ(Text("CardPCN"), "1773");
  // Asks the window and not the application for the focus, so the result does not depend on the
  // window being the active one on the desktop.
  EXPECT_EQ(form->focusWidget(), E("CardPCN"));
  // The second click goes on from the last hit and not from the top: the same record, but a later
  // field.
  form->FindBitBtnClick();
  EXPECT_EQ(form->focusWidget(), E("ObjectName"));
  // "17" occurs in the edit date too: the hit shows the record and moves no focus.
  find->setText("17.03");
  form->FindBitBtnClick();
  EXPECT_EQ(form->Editor().CurrentRecord(), 3);
  // Field 24 is the edit date. As it has no control to focus, the focus stays on the object name
  // from the previous hit.
  EXPECT_EQ(form->Editor().FindField(), 24u);
  EXPECT_EQ(form->focusWidget(), E("ObjectName"));
  boxes.Clear();
  form->FindBitBtnClick();
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().caption, "Завершение операции");
  EXPECT_EQ(boxes.Last().text, "Поиск окончен.");
  // Reaching the end sets the position back to record 1, field 1, so the next click starts a new
  // round, while the record on display stays the same.
  EXPECT_EQ(form->Editor().FindRecord(), 1);
  EXPECT_EQ(form->Editor().FindField(), 1u);
  EXPECT_EQ(form->Editor().CurrentRecord(), 3);

  // A row selected between two searches starts the cycle there.
  find->setText("x");
  form->SelectRow(5);
  form->FindBitBtnClick();
  EXPECT_EQ(form->Editor().CurrentRecord(), 5);
  EXPECT_EQ(form->focusWidget(), E("CardPCN"));
}

// POSIX modes; on Windows the file gets an access list of its owner alone.
#ifndef Q_OS_WIN
// The text holds PINs and passwords: a new file is its owner's alone, and an existing one is made
// so before any of it is written.
TEST_F(EditorWindow, ExportIsItsOwnersAloneNewOrExisting) {
  StartStandard();
  form->SelectRow(3);
  // For a file of the current user, Qt reports the owner's rights a second time as the User flags,
  // so both sets are needed for an exact match.
  const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ReadUser | QFileDevice::WriteUser;
  // With this mask an ordinary new file would be readable by group and others. Owner-only rights
  // must therefore come from the export itself. The old mask is put back after the second export,
  // as it belongs to the whole process.
  const mode_t previous = ::umask(022);
  files.choose = [&](const SaveDialogCall&) { return Path("secret.txt"); };
  form->SaveFileBtnClick();
  EXPECT_EQ(QFile::permissions(Path("secret.txt")), ownerOnly);

  QFile existing(Path("shared.txt"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("old");
  existing.close();
  ASSERT_TRUE(QFile::setPermissions(Path("shared.txt"),
                                    ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
  files.choose = [&](const SaveDialogCall&) { return Path("shared.txt"); };
  form->SaveFileBtnClick();
  ::umask(previous);
  EXPECT_EQ(boxes.Count(), 0);
  EXPECT_EQ(QFile::permissions(Path("shared.txt")), ownerOnly);
  QFile f(Path("shared.txt"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll().toStdString(), core::ExportText(Rec(3)));
}
#endif

TEST_F(EditorWindow, ExportIsRefusedWhileEditing) {
  StartStandard();
  EditOn(3);
  bool asked = false;
  files.choose = [&](const SaveDialogCall&) {
    // Records whether the file dialog was opened at all: the refusal has to come before the user
    // is asked for a name.
    asked = true;
    return QString();
  };
  const Snapshot before = Take();
  form->SaveFileBtnClick();
  EXPECT_FALSE(asked);
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().caption, "Отказ от сохранения информации в файл");
  EXPECT_EQ(boxes.Last().text,
            "Эта операция доступна после сохранения информации кнопкой \"Сохранить\" или до "
            "включения режима редактирования.");
  EXPECT_EQ(boxes.Last().icon, BoxIcon::kInformation);
  EXPECT_TRUE(Take() == before);
}

TEST_F(EditorWindow, ExportWritesTheSelectedRecordWithTxtAddedAndReplacing) {
  StartStandard();
  form->SelectRow(3);
  const QString target = Path("record");
  QFile old(target + ".txt");
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  // Long old content on purpose. An export that wrote over the start without cutting the file
  // would leave a tail of z, and the comparison of the whole text would fail.
  old.write(QByteArray(5000, 'z'));
  old.close();
  SaveDialogCall seen;
  bool gridEnabledDuringDialog = true;
  files.choose = [&](const SaveDialogCall& call) {
    seen = call;
    // Read while the dialog is open. With the grid disabled the user cannot move the selection
    // between starting the export and choosing the name; afterwards it must be enabled again.
    gridEnabledDuringDialog = W<QWidget>("InfoGrid")->isEnabled();
    return target;
  };
  form->SaveFileBtnClick();
  EXPECT_EQ(boxes.Count(), 0);
  EXPECT_EQ(seen.title, "Сохранение информации о КО");
  EXPECT_EQ(seen.defaultSuffix, "txt");
  EXPECT_FALSE(gridEnabledDuringDialog);
  EXPECT_TRUE(W<QWidget>("InfoGrid")->isEnabled());
  QFile f(target + ".txt");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll().toStdString(), core::ExportText(Rec(3)));
  EXPECT_EQ(form->Editor().CurrentRecord(), 3);
}

// The export's dialog opens in the user's documents, not beside the database, and a name of the
// program's own files is refused with a box that names it: the database, its journal (not made
// by the refusal) and the copy of the day stay as they were.
TEST_F(EditorWindow, ExportStartsInTheDocumentsAndNeverWritesOverTheDatabase) {
  StartStandard();
  form->SelectRow(3);
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QStringList copies = QDir(Path("Backup")).entryList({QStringLiteral("*.Rxd")}, QDir::Files);
  // Start-up leaves one copy in the Backup folder. Its name is taken from the listing, so the test
  // does not depend on how it is formed.
  ASSERT_EQ(copies.size(), 1);
  const QString copy = Path("Backup") + "/" + copies.front();
  const auto read = [](const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  const QByteArray database = FileBytes();
  const QByteArray copyBytes = read(copy);
  // The last target is the database again, spelled with an extra "/./". Comparing the paths as
  // plain text would miss it, so the check has to recognise the file behind the name.
  for (const QString& target : {Path("InfoProgram.Rxd"), Path("InfoProgram.Rxd-journal"), copy,
                                dir.path() + "/./InfoProgram.Rxd"}) {
    SaveDialogCall seen;
    files.choose = [&](const SaveDialogCall& call) {
      seen = call;
      return target;
    };
    boxes.Clear();
    form->SaveFileBtnClick();
    // If the documents folder does not exist, the dialog starts in the home folder.
    EXPECT_EQ(seen.folder, QFileInfo(documents).isDir() ? documents : QDir::homePath());
    EXPECT_NE(QFileInfo(seen.folder).absoluteFilePath(), QFileInfo(dir.path()).absoluteFilePath());
    ASSERT_EQ(boxes.Count(), 1) << target.toStdString();
    EXPECT_EQ(boxes.Last().caption, "Отказ от сохранения информации в файл");
    EXPECT_EQ(boxes.Last().icon, BoxIcon::kWarning);
    EXPECT_TRUE(
        boxes.Last().text.contains(QDir::toNativeSeparators(QFileInfo(target).absoluteFilePath())))
        << boxes.Last().text.toStdString();
    EXPECT_EQ(FileBytes(), database);
    EXPECT_EQ(read(copy), copyBytes);
    EXPECT_FALSE(QFileInfo::exists(Path("InfoProgram.Rxd-journal")));
    EXPECT_TRUE(W<QWidget>("InfoGrid")->isEnabled());
  }
}

TEST_F(EditorWindow, ExportOfEmptyRowsCancelAndCreateFailure) {
  StartStandard();
  for (int row : {4, 9000}) {
    form->SelectRow(row);
    const QString name = Path("empty.txt");
    files.choose = [&](const SaveDialogCall&) { return name; };
    form->SaveFileBtnClick();
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // An empty row is exported as one zero byte, not as an empty file. Both rows use the same
    // name, so the second round also replaces an existing file.
    EXPECT_EQ(f.readAll(), QByteArray(1, '\0')) << row;
    EXPECT_EQ(form->Editor().CurrentRecord(), row);
  }

  form->SelectRow(3);
  // An empty name stands for a cancelled dialog. No box may appear and the folder listing must
  // stay the same, so no file may be created before a name is known.
  files.choose = [](const SaveDialogCall&) { return QString(); };
  const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files);
  form->SaveFileBtnClick();
  EXPECT_EQ(boxes.Count(), 0);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), filesBefore);
  EXPECT_TRUE(W<QWidget>("InfoGrid")->isEnabled());

  // The folder in this path does not exist, so the file cannot be created. The box shows the path
  // as its whole text, and the grid must be usable again after the failure too.
  const QString bad = Path("no-such-folder/out.txt");
  files.choose = [&](const SaveDialogCall&) { return bad; };
  form->SaveFileBtnClick();
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().caption, "Ошибка создания файла:");
  EXPECT_EQ(boxes.Last().text, bad);
  EXPECT_EQ(boxes.Last().icon, BoxIcon::kNone);
  EXPECT_TRUE(W<QWidget>("InfoGrid")->isEnabled());
}
