// The main window after start-up: caption, grid, controls, focus order, labels, messages of the
// store, grid selection with keys and the mouse.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "models/record_grid_model.h"
#include "support/forwarding_store_io.h"
#include "support/main_window_fixture.h"
#include "support/patience.h"
#include "support/slot_builder.h"
#include "windows/duble_form.h"
#include "windows/ftdi_form.h"
#include "windows/waiting_form.h"

using namespace q7;
using namespace q7::core;
using namespace q7::app;
using namespace q7::test;

namespace {

using Slots = std::vector<std::pair<int, std::array<std::uint8_t, core::kSlotSize>>>;

// Tests using this fixture first prepare the database file or the services, then call Start(), and
// look at form after that. What WriteDatabase puts in place before Start() is what the window
// loads, so a record written later would not be the one these tests mean to see. Text() reads a
// line edit by its object name, so renaming a control in the window breaks the tests that look for
// it.
class MainWindow : public MainWindowFixture {
 protected:
  QString Text(const char* name) const { return W<QLineEdit>(name)->text(); }
};

}  // namespace

TEST_F(MainWindow, FreshStartShowsRecordOneOfAnEmptyDatabase) {
  Start();
  EXPECT_EQ(form->windowTitle(),
            QString::fromUtf8("Утилита программирования УОО Q7  \"ТАЛИОН\" (версия 3.70)"));
  EXPECT_EQ(boxes.Count(), 0);
  // No database is written before Start() here, so start-up itself has to leave a file of the full
  // image size.
  EXPECT_EQ(FileBytes().size(), static_cast<qsizetype>(core::kImageSize));

  // Header row + 8999 records + the blank row.
  EXPECT_EQ(form->Editor().Grid().rowCount() + 1, 9001);
  // Selected rows and record numbers count from 1, while the table view and its model count from
  // 0: record 1 is view row 0.
  EXPECT_EQ(form->SelectedRow(), 1);
  EXPECT_EQ(form->Editor().CurrentRecord(), 1);
  EXPECT_TRUE(form->Editor().FieldsReadOnly());
  EXPECT_FALSE(form->Editor().EditMode());
  EXPECT_FALSE(form->Run().PrgActive());
  EXPECT_EQ(form->Run().USBThread(), nullptr);
  // Fatal checks, because the hidden state of one of these dialogs is read through its pointer
  // just below.
  ASSERT_NE(form->DubleForm(), nullptr);
  ASSERT_NE(form->WaitingForm(), nullptr);
  ASSERT_NE(form->FTDIForm(), nullptr);
  EXPECT_FALSE(form->DubleForm()->isVisible());

  // An empty record shows blank text fields but "0" in both port fields. That difference tells a
  // shown empty record from a window where nothing was shown at all; the test without an image
  // expects "" in PortServ1 for that reason.
  EXPECT_EQ(Text("CodeUO"), "");
  EXPECT_EQ(Text("PortServ1"), "0");
  EXPECT_EQ(Text("PortServ2"), "0");
  EXPECT_EQ(Text("CRCSum"), "");
  for (int loop = 1; loop <= 6; ++loop) EXPECT_EQ(form->LoopIndex(loop), 0);
  EXPECT_FALSE(W<QPushButton>("dParamButton")->isEnabled());
  EXPECT_FALSE(W<QPushButton>("wParamButton")->isEnabled());
  // The ports already hold "0", yet the blank code is enough to make the required fields count as
  // empty.
  EXPECT_TRUE(form->RequiredFieldsEmpty());

  // The hidden export button stays hidden and disabled; the grid's context menu offers it
  // first, then the record's card in PDF, a new record from this one or from a template, then
  // restoring from a backup.
  EXPECT_FALSE(W<QPushButton>("SaveFileBtn")->isVisibleTo(form.get()));
  // The form has not been shown in this test, so isVisible() would be false for every child;
  // isVisibleTo(form) tells instead whether the button would appear together with the form.
  EXPECT_FALSE(W<QPushButton>("SaveFileBtn")->isEnabled());
  auto* grid = W<QTableView>("InfoGrid");
  // The count is fatal because the checks below index into the list, and first() on an empty list
  // is undefined.
  ASSERT_EQ(grid->actions().size(), 5);
  EXPECT_EQ(grid->actions().first()->text(),
            QString::fromUtf8("Записать запись в текстовый файл..."));
  EXPECT_EQ(grid->actions().at(1)->text(), QString::fromUtf8("Карточка УОО в PDF..."));
  // With this policy Qt builds the menu from the grid's own action list, so the order of actions()
  // is the order the user sees.
  EXPECT_EQ(grid->contextMenuPolicy(), Qt::ActionsContextMenu);
}

TEST_F(MainWindow, GridLayout) {
  Start();
  auto* grid = W<QTableView>("InfoGrid");
  // Entry 0 is the width of the row header, not of a data column. The loop over column widths
  // therefore starts at 1, and widths[0] is compared with the vertical header.
  const int widths[] = {40, 62, 132, 315, 119, 133};
  const char* headers[] = {"№ зап.",
                           "Код УО",
                           "№ карточки в базе ПЦН",
                           "Наименование объекта",
                           "Дата редактирования",
                           "Дата программирования"};
  // Fatal, since both arrays are sized for six columns and the loops below use the column number
  // as an index.
  ASSERT_EQ(grid->model()->columnCount(), 6);
  for (int c = 0; c < 6; ++c)
    EXPECT_EQ(grid->model()->headerData(c, Qt::Horizontal).toString(),
              QString::fromUtf8(headers[c]));
  // Column 0 is hidden, and Qt reports a hidden column as 0 wide, so it cannot be compared with
  // widths[0].
  for (int c = 1; c < 6; ++c) EXPECT_EQ(grid->columnWidth(c), widths[c]) << c;
  // The record numbers are the fixed column: the row header, 40 px wide, beside the data.
  QHeaderView* numbers = grid->verticalHeader();
  EXPECT_TRUE(grid->isColumnHidden(0));
  EXPECT_FALSE(numbers->isHidden());
  EXPECT_EQ(numbers->width(), widths[0]);
  EXPECT_EQ(grid->model()->headerData(0, Qt::Vertical).toString(), "1");
  // Model rows start at 0, so row 8998 is record 8999 and row 8999 is the blank last row, which
  // has no number.
  EXPECT_EQ(grid->model()->headerData(8998, Qt::Vertical).toString(), "8999");
  EXPECT_EQ(grid->model()->headerData(8999, Qt::Vertical).toString(), "");
  EXPECT_EQ(grid->rowHeight(0), 24);
  EXPECT_EQ(grid->rowHeight(8999), 24);
  EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
  // Editing in the grid is ruled out twice: the view has no trigger that starts an editor, and the
  // model does not offer its cells as editable.
  EXPECT_FALSE(grid->model()->flags(grid->model()->index(3, 2)) & Qt::ItemIsEditable);
  // Cell() takes the record number as its row, unlike the model: Cell(5, 0) is "5", while row
  // header section 0 reads "1". Cell(9000, 0) is the same blank row as section 8999.
  EXPECT_EQ(form->Editor().Grid().Cell(5, 0), "5");
  EXPECT_EQ(form->Editor().Grid().Cell(8999, 0), "8999");
  EXPECT_EQ(form->Editor().Grid().Cell(9000, 0), "");
}

TEST_F(MainWindow, ControlsKeepTheirMaximumLengthsAndHints) {
  Start();
  // The lengths go with the values the hints describe: the largest port, 65000, has five digits
  // and PortServ2 takes five characters.
  const struct {
    const char* name;
    int maxLength;
    const char* hint;
  } cases[] = {
      {"FindEdit", 28, "Поисковая строка"},
      {"CodeUO", 4, "Значение кода УО Q7 в базе ПЦН"},
      {"CardPCN", 10, "Номер карточки в базе ПЦН,  содержащей УОО Q7"},
      {"IPdns1", 15, "IP адрес или DNS 1-госервера"},
      {"PortServ2", 5,
       "Число от 6000 до 65000, определяющее значение UDP порта во 2-м роутере ПЦН, работающем с "
       "основным сервером."},
      {"AccessGPRS1", 35,
       "Символьная строка APN, используемая для  соединения с GPRS сетью по 1-й Sim карте"},
      {"LoginGPRS2", 14,
       "Символьная строка, определяющая имя пользователя для входа в GPRS сеть по 2-й Sim "
       "карте."},
      {"PinSim2", 4, "Число из 4-х цифр, определяющих Pin код для 2-й Sim карты  УОО Q7 Twin"},
      {"PhoneSim1", 12,
       "Номер телефона, зарегистрированный оператором на 1-ю Sim карту УОО Q7 Twin"},
      {"NumSim2", 20, "Серийный номер 2-ой Sim карты УОО Q7 Twin"},
      {"ObjectName", 48, "Наименование объекта"},
      {"NoteEdit", 48, "Дополнительная информация "},
  };
  for (const auto& c : cases) {
    auto* edit = W<QLineEdit>(c.name);
    // Fatal, as the lines below dereference the pointer; a renamed control ends the test here
    // instead of crashing it.
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->maxLength(), c.maxLength) << c.name;
    EXPECT_EQ(edit->toolTip(), QString::fromUtf8(c.hint)) << c.name;
    // Here it is enough that a validator is set; what one of them refuses is tried out in
    // RecordEditsRefuseTextWindows1251CannotHold.
    EXPECT_NE(edit->validator(), nullptr) << c.name;
  }
  EXPECT_TRUE(W<QLineEdit>("CRCSum")->isReadOnly());
  EXPECT_TRUE(W<QLineEdit>("PredCRCSum")->isReadOnly());
  EXPECT_EQ(W<QPushButton>("StopPrgBtn")->toolTip(),
            QString::fromUtf8("Принудительная остановка процесса программирования"));
}

TEST_F(MainWindow, RecordEditsRefuseTextWindows1251CannotHold) {
  Start();
  form->show();
  auto* edit = W<QLineEdit>("ObjectName");
  // The record fields are read-only until edit mode is on, and a read-only line edit ignores typed
  // keys. The flag is lifted directly, so the test needs no edit mode.
  edit->setReadOnly(false);
  edit->setFocus();
  // Typed characters as the keyboard delivers them (QTest's key names are Latin only).
  auto type = [edit](const QString& text) {
    for (const QChar ch : text) {
      // The line edit inserts the text carried by the event, so the key code can stay unknown.
      // setText() would not do here, because it bypasses the validator.
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(edit, &press);
    }
  };
  // The accepted word goes first on purpose. It proves that the edit takes input, so the unchanged
  // text after the second call means that the one character was refused, not that typing had no
  // effect.
  type(QString::fromUtf8("Дом"));
  type(QString::fromUtf8("家"));
  EXPECT_EQ(edit->text(), QString::fromUtf8("Дом"));
}

TEST_F(MainWindow, TabOrderFollowsTheLayout) {
  Start();
  const QStringList expected = {
      "EditBtn",         "InfoGrid",        "CodeUO",          "CardPCN",         "IPdns1",
      "PortServ1",       "AccessGPRS1",     "LoginGPRS1",      "PassGPRS1",       "PinSim1",
      "IPdns2",          "PortServ2",       "AccessGPRS2",     "LoginGPRS2",      "PassGPRS2",
      "PinSim2",         "PhoneSim1",       "PukSim1",         "NumSim1",         "PhoneSim2",
      "PukSim2",         "NumSim2",         "ObjectName",      "NoteEdit",        "PrgProgress",
      "StartPrgBtn",     "StopPrgBtn",      "CRCSum",          "SaveInfoBtn",     "BitBtn1",
      "ClearBtn",        "SaveFileBtn",     "FindEdit",        "FindBitBtn",      "PredCRCSum",
      "CordRadio1Item0", "CordRadio1Item1", "CordRadio1Item2", "CordRadio1Item3", "CordRadio2Item0",
      "CordRadio2Item1", "CordRadio2Item2", "CordRadio2Item3", "CordRadio3Item0", "CordRadio3Item1",
      "CordRadio3Item2", "CordRadio3Item3", "CordRadio4Item0", "CordRadio4Item1", "CordRadio4Item2",
      "CordRadio4Item3", "CordRadio5Item0", "CordRadio5Item1", "CordRadio5Item2", "CordRadio5Item3",
      "CordRadio6Item0", "CordRadio6Item1", "CordRadio6Item2", "CordRadio6Item3", "CheckMode5",
      "CheckMode3",      "CheckMode1",      "CheckMode2",      "CheckMode4",      "CheckMode6",
      "CheckMode0",      "CheckMode7",      "dParamButton",    "wParamButton",    "FTDIButton"};
  // The focus chain is a ring through all widgets of the window, including labels and inner parts
  // that never take focus. Names outside the expected list are passed over, and a name met twice
  // counts at its first place. A listed control missing from the ring leaves the chain shorter,
  // and the comparison fails.
  QStringList chain;
  QWidget* start = W<QWidget>("EditBtn");
  QWidget* w = start;
  // The test comes after the body because w equals start on entry; a loop that checked first would
  // end at once with an empty chain.
  do {
    if (expected.contains(w->objectName()) && !chain.contains(w->objectName()))
      chain << w->objectName();
    w = w->nextInFocusChain();
  } while (w && w != start);
  EXPECT_EQ(chain, expected);
}

TEST_F(MainWindow, LabelsNameTheirControls) {
  Start();
  const std::pair<const char*, const char*> buddies[] = {
      {"CodeUOLabel", "CodeUO"},           {"CardPCNLabel", "CardPCN"},
      {"IPdns1Label", "IPdns1"},           {"PortServ1Label", "PortServ1"},
      {"AccessGPRS1Label", "AccessGPRS1"}, {"LoginGPRS1Label", "LoginGPRS1"},
      {"PassGPRS1Label", "PassGPRS1"},     {"PinSim1Label", "PinSim1"},
      {"IPdns2Label", "IPdns2"},           {"PortServ2Label", "PortServ2"},
      {"AccessGPRS2Label", "AccessGPRS2"}, {"LoginGPRS2Label", "LoginGPRS2"},
      {"PassGPRS2Label", "PassGPRS2"},     {"PinSim2Label", "PinSim2"},
      {"PhoneSim1Label", "PhoneSim1"},     {"PukSim1Label", "PukSim1"},
      {"NumSim1Label", "NumSim1"},         {"PhoneSim2Label", "PhoneSim2"},
      {"PukSim2Label", "PukSim2"},         {"NumSim2Label", "NumSim2"},
      {"ObjectNameLabel", "ObjectName"},   {"NoteEditLabel", "NoteEdit"},
      {"CRCSumLabel", "CRCSum"},           {"PredCRCSumLabel", "PredCRCSum"},
  };
  for (const auto& [label, control] : buddies) {
    auto* l = W<QLabel>(label);
    ASSERT_NE(l, nullptr);
    // Fatal, because a label without a buddy would be dereferenced on the next line.
    ASSERT_NE(l->buddy(), nullptr) << label;
    EXPECT_EQ(l->buddy()->objectName(), QString::fromLatin1(control)) << label;
  }
  // Every control a user can reach has a name for assistive technology.
  int checked = 0;
  for (QWidget* w : form->findChildren<QWidget*>()) {
    // Radio groups and the progress bar are recognised by object name, the other controls by type.
    // A new kind of control has to be added here to be covered.
    const bool control = qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractButton*>(w) ||
                         qobject_cast<QTableView*>(w) || w->objectName().startsWith("CordRadio") ||
                         w->objectName() == "PrgProgress";
    // findChildren() goes down through all levels and can also return widgets of dialogs owned by
    // the form; comparing window() keeps the check to the main window.
    if (!control || w->window() != form.get()) continue;
    // The grandparent may be null for a direct child of the form. qobject_cast accepts null and
    // returns null, so no further check is needed.
    if (w->parentWidget() && qobject_cast<QTableView*>(w->parentWidget()->parentWidget()))
      continue;  // the view's own scroll-bar and corner widgets
    if (w->objectName().isEmpty()) continue;
    ++checked;
    // What a screen reader announces: the set name, or else what the control shows.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(a, nullptr) << w->objectName().toStdString();
    EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << w->objectName().toStdString();
  }
  // Without a lower bound the test would also pass if the filters above skipped everything.
  EXPECT_GT(checked, 60);
}

TEST_F(MainWindow, RequiredFieldsCountABlankAsContent) {
  Start();
  const char* required[] = {"CodeUO",     "CardPCN",   "PinSim1",   "AccessGPRS1", "LoginGPRS1",
                            "PassGPRS1",  "IPdns1",    "PortServ1", "PinSim2",     "AccessGPRS2",
                            "LoginGPRS2", "PassGPRS2", "IPdns2",    "PortServ2"};
  // setText() is not held back by validators, so a lone blank gets even into the port fields. The
  // fields then count as filled, which shows that the check does not trim.
  for (const char* name : required) W<QLineEdit>(name)->setText(" ");
  EXPECT_FALSE(form->RequiredFieldsEmpty());
  // One field at a time is emptied while the other required ones hold text, then refilled with "1"
  // before the next turn. Each failure therefore points at the one name printed with it.
  for (const char* name : required) {
    W<QLineEdit>(name)->clear();
    EXPECT_TRUE(form->RequiredFieldsEmpty()) << name;
    W<QLineEdit>(name)->setText("1");
  }
  // The optional fields do not count.
  W<QLineEdit>("PhoneSim1")->clear();
  W<QLineEdit>("ObjectName")->clear();
  EXPECT_FALSE(form->RequiredFieldsEmpty());
}

TEST_F(MainWindow, LoopGroupsHoldOneItemEach) {
  Start();
  for (int loop = 1; loop <= 6; ++loop) {
    // A new window has item 0 chosen in every loop. Starting with 3 and ending with 0 makes each
    // call a real change, so a setter that did nothing would be noticed.
    for (int index : {3, 1, 2, 0}) {
      form->SetLoopIndex(loop, index);
      EXPECT_EQ(form->LoopIndex(loop), index);
    }
    // -1 leaves the group with no item chosen. Choosing item 2 afterwards shows that a cleared
    // group can still be set.
    form->SetLoopIndex(loop, -1);
    EXPECT_EQ(form->LoopIndex(loop), -1);
    form->SetLoopIndex(loop, 2);
    EXPECT_EQ(form->LoopIndex(loop), 2);
  }
  // Loops are numbered 1 to 6. A number outside that range gives -1, the same answer as a group
  // with nothing chosen.
  EXPECT_EQ(form->LoopIndex(0), -1);
  EXPECT_EQ(form->LoopIndex(7), -1);
}

TEST_F(MainWindow, ArrowKeysShowEachRecordInTurn) {
  Slots records;
  // WriteDatabase takes slot numbers from 0, so record r goes into slot r - 1: record 3 is slot 2
  // with code 103.
  for (int r = 1; r <= 5; ++r) records.push_back({r - 1, SlotBuilder().Used().Code(100 + r).bytes});
  WriteDatabase(records);
  Start();
  form->show();
  auto* grid = W<QTableView>("InfoGrid");
  grid->setFocus();
  EXPECT_EQ(Text("CodeUO"), "101");
  // The walk goes one step past the five written records. Record 6 is empty, so its code must be
  // blank and not the 105 left over from record 5.
  for (int r = 2; r <= 6; ++r) {
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(form->Editor().CurrentRecord(), r);
    EXPECT_EQ(form->SelectedRow(), r);
    EXPECT_EQ(Text("CodeUO"), r <= 5 ? QString::number(100 + r) : QString());
  }
  for (int r = 5; r >= 1; --r) {
    QTest::keyClick(grid, Qt::Key_Up);
    EXPECT_EQ(form->Editor().CurrentRecord(), r);
    EXPECT_EQ(Text("CodeUO"), QString::number(100 + r));
  }
  // Ctrl+End goes to the last row of the view, which is the blank one; it becomes current as
  // number 9000 like any other row.
  QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(form->Editor().CurrentRecord(), 9000);
}

TEST_F(MainWindow, MouseClickShowsTheRecordAlsoOnTheSelectedRow) {
  WriteDatabase({{2, SlotBuilder().Used().Code(303).bytes}});
  Start();
  form->show();
  // The click is aimed by the cell's position on screen, so the window has to be laid out and
  // exposed before visualRect() is asked.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), q7::test::kPatienceMs));
  auto* grid = W<QTableView>("InfoGrid");
  // Slot 2, view row 2 and record 3 are the same record.
  const QRect cell = grid->visualRect(grid->model()->index(2, 3));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(form->Editor().CurrentRecord(), 3);
  EXPECT_EQ(Text("CodeUO"), "303");

  // Clicking the selected row again shows the record again (a changed control is put back).
  W<QLineEdit>("CodeUO")->setText("9");
  // The current row does not change on this click, so code that reacted just to a change of row
  // would leave the "9" standing. The click itself has to show the record.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(Text("CodeUO"), "303");
}

TEST_F(MainWindow, SearchScrollPutsTheRowAtTheTop) {
  Start();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), q7::test::kPatienceMs));
  auto* grid = W<QTableView>("InfoGrid");
  form->SetTopRow(4000);
  // rowAt() takes a pixel height in the viewport and returns a row from 0, so record 4000 at the
  // top edge reads as 3999.
  EXPECT_EQ(grid->rowAt(0), 3999);
  // Selecting a row that is already in view must not scroll it away from the top.
  form->SelectRow(4000);
  EXPECT_EQ(form->Editor().CurrentRecord(), 4000);
  EXPECT_EQ(grid->rowAt(0), 3999);
  // Near the end the view scrolls as far as it can.
  form->SetTopRow(9000);
  // Record 9000 is the last row and cannot come to the top while others fit above it. The top row
  // is then one of the last ten.
  EXPECT_GE(grid->rowAt(0), 8990);
  // rowAt() returns -1 below the last row, so finding row 8999 at the bottom pixel also shows that
  // no empty space was scrolled into view.
  EXPECT_EQ(grid->rowAt(grid->viewport()->height() - 1), 8999);
}

TEST_F(MainWindow, CloseButtonClosesAndDestroysTheDialogs) {
  Start();
  form->show();
  W<QPushButton>("BitBtn1")->click();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->DubleForm(), nullptr);
  EXPECT_EQ(form->WaitingForm(), nullptr);
  EXPECT_EQ(form->FTDIForm(), nullptr);
  // Shut-down twice does no harm and lets the file go.
  form->FormDestroy();
  form->FormDestroy();
  // A second database object on the same folder acts as the next program start. Had the form kept
  // the file, the load would report a refusal through the callback, as
  // HeldDatabaseFileIsReportedAndRecordsShowEmpty shows from the other side.
  q7::core::TDeviceDatabase again(q7::core::PlatformStoreIo(), dir.path().toStdString());
  int messages = 0;
  again.LoadDatabase([&](const q7::core::Refusal&) { ++messages; });
  EXPECT_EQ(messages, 0);
  EXPECT_TRUE(again.FileOpen());
}

TEST_F(MainWindow, HeldDatabaseFileIsReportedAndRecordsShowEmpty) {
  WriteDatabase({{0, SlotBuilder().Used().Code(77).bytes}});
  // The holder has to load before Start() and live to the end of the test, because its open file
  // is what makes the form's own load fail.
  q7::core::TDeviceDatabase holder(q7::core::PlatformStoreIo(), dir.path().toStdString());
  holder.LoadDatabase({});
  // If the holder did not get the file, the form would open it normally and the test would prove
  // nothing about a held file.
  ASSERT_TRUE(holder.FileOpen());

  Start();
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().caption, QString::fromUtf8("Внимание"));
  EXPECT_EQ(boxes.Last().buttons, BoxButtons::kOk);
  EXPECT_EQ(boxes.Last().icon, BoxIcon::kNone);
  EXPECT_TRUE(boxes.Last().text.contains("InfoProgram.Rxd"));
  EXPECT_TRUE(boxes.Last().text.contains(
      QString::fromUtf8(q7::core::kTextReasonLocked.data(), q7::core::kTextReasonLocked.size())));
  // The window opens anyway, over an empty image.
  EXPECT_EQ(form->Editor().Grid().rowCount(), 9000);
  // The file does hold code 77 in record 1, so a blank field here means that nothing was taken
  // from the held file.
  EXPECT_EQ(Text("CodeUO"), "");
  EXPECT_EQ(form->Editor().Grid().Cell(1, 1), "");
}

namespace {
// The production file seam, except that memory cannot be had.
class NoMemoryIo : public ForwardingStoreIo {
 public:
  // Everything else goes through the forwarding base class, so the missing image is the one
  // condition that differs from a normal start.
  std::uint8_t* AllocatePages(std::size_t) override { return nullptr; }
};
}  // namespace

TEST_F(MainWindow, WithoutAnImageTheGridKeepsItsTwoRowsAndNothingIsShown) {
  NoMemoryIo io;
  // The service keeps a pointer to a local object, so io has to outlive the form that uses it.
  services.store = &io;
  Start();
  ASSERT_GE(boxes.Count(), 1);
  // More messages may follow, but the one about memory has to come first; the check therefore
  // reads the first call and not the last.
  EXPECT_EQ(boxes.Calls().front().text,
            QString::fromUtf8(q7::core::kTextNoMemory.data(), q7::core::kTextNoMemory.size()));
  // The model has a single row here instead of 9000; with the header row that makes two.
  EXPECT_EQ(form->Editor().Grid().rowCount() + 1, 2);
  EXPECT_EQ(Text("PortServ1"), "");  // nothing shown, not even the ports

  // Nothing touches the missing image.
  form->show();
  auto* grid = W<QTableView>("InfoGrid");
  QTest::keyClick(grid, Qt::Key_Down);
  form->SelectRow(1);
  form->InfoGridClick();
  form->ShowRecord();
  form->SetTopRow(1);
  // Record 5 lies beyond the single row of the grid. Making it current and showing it must still
  // not reach for image bytes.
  form->Editor().SetCurrentRecord(5);
  form->ShowRecord();
  EXPECT_EQ(Text("CodeUO"), "");
  // The fixture owns the form, which would otherwise outlive io. Destroying it here means that its
  // shut-down still finds a live store.
  form.reset();
}

TEST_F(MainWindow, NumberColumnStaysWhileTheRowsScrollSideways) {
  Start();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), q7::test::kPatienceMs));
  auto* grid = W<QTableView>("InfoGrid");
  // The data columns alone need 62 + 132 + 315 + 119 + 133 = 761 pixels, so at 400 the view has to
  // scroll sideways.
  grid->resize(400, grid->height());  // narrower than its columns
  QScrollBar* sideways = grid->horizontalScrollBar();
  // With nothing to scroll, setting the bar to its maximum would move nothing and the comparison
  // below would be meaningless.
  ASSERT_GT(sideways->maximum(), 0);
  const QRect numbersBefore = grid->verticalHeader()->geometry();
  const int dataBefore = grid->columnViewportPosition(1);
  sideways->setValue(sideways->maximum());
  EXPECT_LT(grid->columnViewportPosition(1), dataBefore);
  EXPECT_EQ(grid->verticalHeader()->geometry(), numbersBefore);
  EXPECT_TRUE(grid->verticalHeader()->isVisible());

  // Clicking a record number selects its row as a click on the row does, and only that row.
  const int y = grid->verticalHeader()->sectionViewportPosition(4) + 5;
  // Section 4 is record 5, and y lies five pixels inside its 24 pixel row. The x of 10 falls
  // within the 40 pixel header.
  QTest::mouseClick(grid->verticalHeader()->viewport(), Qt::LeftButton, {}, QPoint(10, y));
  EXPECT_EQ(form->Editor().CurrentRecord(), 5);
  // selectedRows() lists rows that are selected in full, so a size of 1 means the whole row is
  // selected and no second one.
  EXPECT_EQ(grid->selectionModel()->selectedRows(1).size(), 1);
}

// What a screen reader reads of the window's state, through the accessibility tree.
TEST_F(MainWindow, AccessibleNamesFollowTheShownState) {
  WriteDatabase({{0, SlotBuilder().Used().Code(101).bytes}});
  Start();
  form->show();
  // A missing accessibility object gives an empty string, so the checks for a given text fail with
  // a readable difference instead of crashing.
  auto name = [this](const char* control) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(W<QWidget>(control));
    return a != nullptr ? a->text(QAccessible::Name) : QString();
  };
  auto description = [this](const char* control) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(W<QWidget>(control));
    return a != nullptr ? a->text(QAccessible::Description) : QString();
  };
  EXPECT_EQ(name("EditStatusLabel"), QString::fromUtf8("Редактирование выключено"));
  EXPECT_EQ(description("EditStatusLabel"), QString::fromUtf8("Режим редактирования"));
  // The button is named after what the next press will do, and the status label after the present
  // state, so both have to change when edit mode changes.
  EXPECT_EQ(name("EditBtn"), QString::fromUtf8("Включить редактирование"));

  form->EditBtnClick();
  ASSERT_TRUE(form->EditMode());
  EXPECT_EQ(name("EditStatusLabel"), QString::fromUtf8("Редактирование включено"));
  EXPECT_EQ(name("EditBtn"), QString::fromUtf8("Отменить редактирование"));

  // The delay and the pass-through marks of the loops.
  W<QCheckBox>("CheckMode7")->setChecked(true);
  // The second value is a bit mask with bit 0 for loop 1: 0x04 is bit 2, so loop 3 is marked as
  // pass-through. Loop 1 carries the delay of 30 seconds and loop 2 keeps its plain caption.
  form->SetDelayParams(30, 0x04);
  form->ShowLoopCaptions(true, 30, 0x04);
  EXPECT_EQ(name("CordRadio1"), QString::fromUtf8("1-й шлейф (ЗАДЕРЖКА: 30 сек.)"));
  EXPECT_EQ(name("CordRadio3"), QString::fromUtf8("3-й шлейф (ПРОХОДНОЙ)"));
  EXPECT_EQ(name("CordRadio2"), QString::fromUtf8("2-й шлейф"));

  // Before a cable is chosen the label has no text, hence no name; the description is there from
  // the start and still tells what the label is for.
  EXPECT_EQ(name("FTDILabel"), "");
  EXPECT_EQ(description("FTDILabel"), QString::fromUtf8("Выбранный FTDI кабель"));
  form->Run().SetChosenCable(QStringLiteral("FT4XQ7B1"));
  EXPECT_EQ(name("FTDILabel"), "FT4XQ7B1");
}

TEST_F(MainWindow, GridContextMenuItemsAreAnnouncedWithTheirTexts) {
  Start();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), q7::test::kPatienceMs));
  auto* grid = W<QTableView>("InfoGrid");
  QStringList announced;
  // This must be queued before the event is sent. The menu runs its own event loop and sendEvent()
  // does not return until it closes, so the timer fires inside that loop, reads the items and
  // closes the menu.
  QTimer::singleShot(0, [&] {
    QWidget* menu = QApplication::activePopupWidget();
    if (menu == nullptr) return;
    if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(menu)) {
      for (int i = 0; i < a->childCount(); ++i) announced << a->child(i)->text(QAccessible::Name);
    }
    menu->close();
  });
  QContextMenuEvent open(QContextMenuEvent::Keyboard, QPoint(20, 40),
                         grid->mapToGlobal(QPoint(20, 40)));
  // By the time this call returns the timer has run and the list is filled, so it can be compared
  // straight away.
  QApplication::sendEvent(grid->viewport(), &open);
  EXPECT_EQ(announced,
            (QStringList{QString::fromUtf8("Записать запись в текстовый файл..."),
                         QString::fromUtf8("Карточка УОО в PDF..."),
                         QString::fromUtf8("Создать по образцу"), QString::fromUtf8("Шаблоны..."),
                         QString::fromUtf8("Восстановить из резервной копии...")}));
}

TEST_F(MainWindow, GridContextMenuExportsTheSelectedRecord) {
  WriteDatabase({{3, SlotBuilder().Used().Code(404).Text(core::ObjectName, "Shop").bytes}});
  Start();
  // The record was written to slot 3, which is record 4. It is selected first because the menu
  // action exports the selected record.
  form->SelectRow(4);
  const QString target = dir.filePath("record4.txt");
  QStringList titles;
  // This stands in for the save dialog and answers with the target path. Titles are collected in a
  // list, so the comparison below also shows that the dialog was asked for exactly once.
  files.choose = [&](const SaveDialogCall& call) {
    titles << call.title;
    return target;
  };
  W<QTableView>("InfoGrid")->actions().first()->trigger();
  // The function refers to titles and target by reference, while files belongs to the fixture and
  // lives longer than they do. Clearing it prevents a later call from reaching dead locals.
  files.choose = nullptr;
  EXPECT_EQ(titles, QStringList{QString::fromUtf8("Сохранение информации о КО")});
  QFile written(target);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QByteArray text = written.readAll();
  EXPECT_TRUE(text.contains("404")) << text.toStdString();
  EXPECT_TRUE(text.contains("Shop"));
  EXPECT_TRUE(W<QTableView>("InfoGrid")->isEnabled());
}

TEST_F(MainWindow, HoveringAControlShowsItsHint) {
  Start();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), q7::test::kPatienceMs));
  auto* edit = W<QLineEdit>("CardPCN");
  // A real hover shows the hint after a delay. Sending the help event directly skips the wait and
  // the dependence on the mouse position.
  QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), edit->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(edit, &hover);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), edit->toolTip());
  // The tooltip belongs to the application, not to this window, so it is taken down before the
  // next test can see it.
  QToolTip::hideText();
}
