// The list window ("Список УОО") over the main window's records: order by a column's clicks,
// the filter and the quick filters, the main grid's marks and count of records that need
// programming, a record shown in the main window by Enter or a double click, the list following
// saves, deletions and programming results, the keyboard alone, the export of the rows shown,
// and the columns remembered.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QThread>

#include "editor/list_columns.h"
#include "models/record_list_model.h"
#include "services/user_settings.h"
#include "support/d2xx_sim.h"
#include "support/file_access.h"
#include "support/main_window_fixture.h"
#include "support/patience.h"
#include "support/slot_builder.h"
#include "text/cp1251.h"
#include "texts/app_texts.h"
#include "windows/record_list_form.h"

using namespace q7;
using namespace q7::core;
using namespace q7::app;
using namespace q7::test;

namespace {

using Slot = std::array<std::uint8_t, kSlotSize>;
using Records = std::vector<int>;

constexpr int kCode = 1, kObjectName = 21, kEditDate = 23, kPin1 = 8;

// A filled record ready to save and program, with its name and dates.
Slot Record(std::int32_t code, const char* name, const char* edited = "01.01.2024 00:00:00",
            const char* programmed = "") {
  Slot s = FilledRecord(code);
  InSlot(s.data())
      .Text(ObjectName, Utf8ToCp1251(name))
      .Text(EditDate, edited)
      .Text(ProgDate, programmed)
      .Text(PinSim1, "9137");
  return s;
}

class ListWindowTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    RememberListColumns({});
    ForgetCableSerial();
    services.cable = &sim;
    clock.now = QDateTime(QDate(2024, 6, 1), QTime(12, 0, 0));
  }
  void TearDown() override {
    form.reset();
    RememberListColumns({});
  }

  // The main window over `records` (slot index -> bytes) with its list window open.
  void Open(const std::vector<std::pair<int, Slot>>& records) {
    WriteDatabase(records);
    Start();
    boxes.Clear();
    form->show();
    OpenList();
  }
  void OpenList() {
    form->ListAction();
    list = form->ListWindow();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(list, kPatienceMs));
  }
  RecordListModel& Model() const { return list->Model(); }
  QLineEdit* Filter() const {
    return list->findChild<QLineEdit*>(QStringLiteral("ListFilterEdit"));
  }
  QTableView* Table() const { return list->findChild<QTableView*>(QStringLiteral("ListTable")); }
  QCheckBox* Box(const char* name) const {
    return list->findChild<QCheckBox*>(QString::fromLatin1(name));
  }
  QString ShownText() const {
    return list->findChild<QLabel*>(QStringLiteral("ListShownLabel"))->text();
  }
  // What the user types into the filter (the edit takes it as typed keys would).
  void Type(const char* utf8) {
    Filter()->clear();
    Filter()->insert(QString::fromUtf8(utf8));
  }
  // A click on the heading of column id `column`.
  void ClickHeading(int column) {
    QHeaderView* header = Table()->horizontalHeader();
    const std::vector<int>& columns = Model().Columns();
    const auto at = std::find(columns.begin(), columns.end(), column) - columns.begin();
    const int section = static_cast<int>(at);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(section) + 10, header->height() / 2));
  }
  // The list's rows are selected again once the changes of an event loop's turn are in.
  bool ListShows(const std::function<bool()>& holds) { return QTest::qWaitFor(holds, kPatienceMs); }
  QString Cell(int record, int column) const {
    const std::vector<int>& columns = Model().Columns();
    const auto at = std::find(columns.begin(), columns.end(), column) - columns.begin();
    return Model()
        .data(Model().index(Model().RowOf(record), static_cast<int>(at)), Qt::DisplayRole)
        .toString();
  }
  void FinishRun() {
    ASSERT_NE(form->Run().USBThread(), nullptr);
    while (!form->Run().USBThread()->wait(QDeadlineTimer(5)))
      form->Run().USBThread()->DeliverHandoffs();
    form->Run().USBThread()->DeliverHandoffs();
  }

  SimulatedD2xx sim;
  RecordListForm* list = nullptr;
};

}  // namespace

TEST_F(ListWindowTest, OpensWithTheFilterFocusedAndWorksFromTheKeyboard) {
  Open({{0, Record(10, "Аптека")}, {1, Record(20, "Склад")}, {2, Record(30, "Школа")}});
  EXPECT_EQ(QApplication::focusWidget(), Filter());
  EXPECT_EQ(ShownText(), QStringLiteral("Показано 8999 из 8999"));
  EXPECT_EQ(list->windowTitle(), QStringLiteral("Список УОО"));
  EXPECT_EQ(list->CurrentRecord(), 1);
  // The arrows move through the rows while the filter keeps the focus.
  QTest::keyClick(Filter(), Qt::Key_Down);
  QTest::keyClick(Filter(), Qt::Key_Down);
  EXPECT_EQ(list->CurrentRecord(), 3);
  QTest::keyClick(Filter(), Qt::Key_Up);
  EXPECT_EQ(list->CurrentRecord(), 2);
  EXPECT_EQ(QApplication::focusWidget(), Filter());
  // Enter shows the record in the main window.
  QTest::keyClick(Filter(), Qt::Key_Return);
  EXPECT_EQ(form->CurrentRecord(), 2);
  EXPECT_EQ(W<QLineEdit>("CodeUO")->text(), "20");
  EXPECT_EQ(boxes.Count(), 0);
  // Ctrl+L in the main window brings the list back; Escape closes it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), kPatienceMs));
  QTest::keyClick(form.get(), Qt::Key_L, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitForWindowActive(list, kPatienceMs));
  QTest::keyClick(Filter(), Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([this] { return form->ListWindow() == nullptr; }, kPatienceMs));
}

TEST_F(ListWindowTest, HeadingClicksOrderByCodeByDateAndByNameInRussianOrder) {
  Open({{0, Record(1000, "Яблоня", "02.01.2024 10:00:00")},
        {1, Record(5, "абрикос", "01.02.2024 10:00:00")},
        {2, Record(300, "Ель", "31.12.2023 23:00:00")},
        {3, Record(40, "ёлка", "15.01.2024 09:00:00")},
        {4, Record(77, "Жасмин", "01.03.2023 10:00:00")},
        {5, Record(6, "еж", "плохая дата")}});
  Box("FilledOnlyBox")->setChecked(true);
  EXPECT_EQ(ShownText(), QStringLiteral("Показано 6 из 8999"));
  EXPECT_EQ(Model().Shown(), (Records{1, 2, 3, 4, 5, 6}));
  const struct {
    int column;
    Records ascending;
  } cases[] = {
      // Numbers as numbers: a text order would put 1000 before 300.
      {kCode, {2, 6, 4, 5, 3, 1}},
      // Dates as moments; one that cannot be read after them.
      {kEditDate, {5, 3, 1, 4, 2, 6}},
      // Russian order: "ё" as "е", case aside.
      {kObjectName, {2, 6, 4, 3, 5, 1}},
  };
  for (const auto& c : cases) {
    ClickHeading(c.column);
    EXPECT_EQ(Model().Shown(), c.ascending) << c.column;
    EXPECT_EQ(Table()->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
    // A second click reverses it (what cannot be read stays last).
    ClickHeading(c.column);
    Records descending = c.ascending;
    std::reverse(descending.begin(), descending.end());
    if (c.column == kEditDate) descending = {2, 4, 1, 3, 5, 6};
    EXPECT_EQ(Model().Shown(), descending) << c.column;
    EXPECT_EQ(Table()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
  }
}

#if !defined(_WIN32)
// Numbers inside a name order as numbers, as a person reads them.
TEST_F(ListWindowTest, NumbersInsideTextsOrderAsNumbers) {
  Open({{0, Record(1, "Магазин №10")},
        {1, Record(2, "Магазин №9")},
        {2, Record(3, "Магазин №100")}});
  Box("FilledOnlyBox")->setChecked(true);
  ClickHeading(kObjectName);
  EXPECT_EQ(Model().Shown(), (Records{2, 1, 3}));
}
#endif

TEST_F(ListWindowTest, TheFilterTakesAnyCaseYoForYeAndRequiresEveryWord) {
  Open({{0, Record(101, "МАГАЗИН Ёлочка")},
        {1, Record(102, "магазин ежевика")},
        {2, Record(103, "Склад елочных игрушек")},
        {3, Record(104, "Аптека")}});
  const struct {
    const char* filter;
    Records shown;
  } cases[] = {
      {"магазин", {1, 2}},  {"МаГаЗиН", {1, 2}},     {"ёлоч", {1, 3}},
      {"ЕЛОЧ", {1, 3}},     {"магазин ёлочка", {1}}, {"ёлочка магазин", {1}},
      {"магазин 102", {2}}, {"аптека склад", {}},    {"104", {4}},
  };
  for (const auto& c : cases) {
    Type(c.filter);
    EXPECT_EQ(Model().Shown(), c.shown) << c.filter;
    EXPECT_EQ(ShownText(), QStringLiteral("Показано %1 из 8999").arg(c.shown.size())) << c.filter;
  }
  // The first row shown is current, so Enter shows it.
  Type("склад");
  EXPECT_EQ(list->CurrentRecord(), 3);
}

// Records saved after their programming, never programmed, programmed since their save, and one
// whose date cannot be read: the quick filter, the state column, the main grid's marks and the
// count in the status line agree.
TEST_F(ListWindowTest, QuickFiltersStatesGridMarksAndTheCountAgree) {
  Open({{0, Record(11, "a", "05.03.2024 10:00:00", "01.03.2024 10:00:00")},
        {1, Record(12, "b", "01.03.2024 10:00:00", "")},
        {2, Record(13, "c", "01.03.2024 10:00:00", "05.03.2024 10:00:00")},
        {3, Record(14, "d", "01.03.2024 10:00:00", "когда-то")},
        {4, Record(15, "e", "02.01.2024 10:00:00", "01.02.2024 10:00:00")},
        {5, Record(16, "f", "01.02.2024 10:00:00", "02.01.2024 10:00:00")}});
  Box("NeedsProgrammingBox")->setChecked(true);
  EXPECT_EQ(Model().Shown(), (Records{1, 2, 6}));
  Box("NeedsProgrammingBox")->setChecked(false);
  Box("FilledOnlyBox")->setChecked(true);
  EXPECT_EQ(Model().Shown(), (Records{1, 2, 3, 4, 5, 6}));
  const QString states[] = {"Сохранена после программирования",
                            "Не программировалась",
                            "Запрограммирована",
                            "Дата не читается",
                            "Запрограммирована",
                            "Сохранена после программирования"};
  for (int n = 1; n <= 6; ++n) {
    EXPECT_EQ(Cell(n, kListStateColumn), states[n - 1]) << n;
    EXPECT_EQ(form->Editor().Grid().NeedsProgramming(n), n == 1 || n == 2 || n == 6) << n;
  }
  EXPECT_FALSE(form->Editor().Grid().NeedsProgramming(7));
  EXPECT_EQ(W<QLabel>("ProgrammingCountLabel")->text(),
            QStringLiteral("Нужно программировать: 3, дата не читается: 1"));
  // A team database's quick filters are a team database's only.
  EXPECT_EQ(Box("WaitingBox"), nullptr);
  EXPECT_EQ(Box("ConflictsBox"), nullptr);
}

TEST_F(ListWindowTest, ADoubleClickShowsTheRecordAndEditingRefusesIt) {
  Open({{0, Record(10, "Аптека")}, {1, Record(20, "Склад")}, {2, Record(30, "Школа")}});
  Box("FilledOnlyBox")->setChecked(true);
  const QRect third = Table()->visualRect(Model().index(2, 1));
  QTest::mouseClick(Table()->viewport(), Qt::LeftButton, {}, third.center());
  QTest::mouseDClick(Table()->viewport(), Qt::LeftButton, {}, third.center());
  EXPECT_EQ(form->CurrentRecord(), 3);
  EXPECT_EQ(W<QLineEdit>("CodeUO")->text(), "30");
  EXPECT_EQ(form->SelectedRow(), 3);

  // While editing the grid takes no click, and neither does the list.
  form->SelectRow(1);
  form->EditBtnClick();
  ASSERT_TRUE(form->EditMode());
  boxes.Clear();
  QTest::keyClick(Filter(), Qt::Key_Up);
  ASSERT_EQ(list->CurrentRecord(), 2);
  QTest::keyClick(Filter(), Qt::Key_Return);
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().caption, QStringLiteral("Список УОО"));
  EXPECT_EQ(boxes.Last().text, Utf8(kTextExportWhileEditing));
  EXPECT_EQ(form->CurrentRecord(), 1);
  EXPECT_EQ(W<QLineEdit>("CodeUO")->text(), "10");
}

// Open beside the main window, the list follows a save, a deletion and a programming result.
TEST_F(ListWindowTest, FollowsSavesDeletionsAndProgrammingResults) {
  Open({{0, Record(10, "Аптека", "01.03.2024 10:00:00", "05.03.2024 10:00:00")},
        {1, Record(20, "Склад", "01.03.2024 10:00:00", "05.03.2024 10:00:00")}});
  Box("FilledOnlyBox")->setChecked(true);
  ASSERT_EQ(Model().Shown(), (Records{1, 2}));
  ASSERT_EQ(Cell(1, kListStateColumn), "Запрограммирована");

  // A save: the new name, and saved after programming.
  form->SelectRow(1);
  form->EditBtnClick();
  W<QLineEdit>("ObjectName")->setText(QStringLiteral("Аптека на углу"));
  form->SaveInfoBtnClick();
  ASSERT_EQ(boxes.Count(), 0);
  EXPECT_TRUE(ListShows([&] { return Cell(1, kObjectName) == "Аптека на углу"; }));
  EXPECT_EQ(Cell(1, kListStateColumn), "Сохранена после программирования");
  EXPECT_TRUE(form->Editor().Grid().NeedsProgramming(1));
  EXPECT_EQ(W<QLabel>("ProgrammingCountLabel")->text(), QStringLiteral("Нужно программировать: 1"));

  // A deletion: gone from the filled records.
  form->SelectRow(2);
  form->EditBtnClick();
  form->ClearBtnClick();
  EXPECT_TRUE(ListShows([&] { return Model().Shown() == Records{1}; }));

  // A programming result: programmed as it is now.
  clock.now = clock.now.addSecs(60);
  form->SelectRow(1);
  W<QPushButton>("StartPrgBtn")->click();
  ASSERT_NO_FATAL_FAILURE(FinishRun());
  EXPECT_TRUE(ListShows([&] { return Cell(1, kListStateColumn) == "Запрограммирована"; }));
  EXPECT_FALSE(form->Editor().Grid().NeedsProgramming(1));
  EXPECT_EQ(W<QLabel>("ProgrammingCountLabel")->text(), QStringLiteral("Нужно программировать: 0"));
}

TEST_F(ListWindowTest, ExportWritesTheRowsShownOwnerOnlyAndNeverOverTheDatabase) {
  Open({{0, Record(10, "Аптека; вход со двора")},
        {1, Record(20, "Склад \"Север\"")},
        {2, Record(30, "Школа")}});
  Type("а");  // "Аптека", "Склад", "Школа"
  Box("FilledOnlyBox")->setChecked(true);
  ClickHeading(kCode);
  ClickHeading(kCode);  // descending: 30, 20, 10
  list->ShowColumn(kPin1, true);
  ASSERT_EQ(Model().Shown(), (Records{3, 2, 1}));
  QString asked;
  files.choose = [&](const SaveDialogCall& call) {
    asked = call.title + "|" + call.defaultSuffix;
    return Path("list");
  };
  list->findChild<QPushButton*>(QStringLiteral("ListExportButton"))->click();
  EXPECT_EQ(asked, QStringLiteral("Экспорт списка УОО|csv"));
  QFile file(Path("list.csv"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  EXPECT_TRUE(dbtest::IsOwnerOnly(Path("list.csv").toStdString()));
  const QByteArray expected =
      "\xEF\xBB\xBF"
      "№ записи;Код УО;№ Карточки в базе ПЦН;Наименование объекта;Дата редактирования;"
      "Дата программирования;ID программирования;Программирование\r\n"
      "3;30;77;Школа;01.01.2024 00:00:00;;;Не программировалась\r\n"
      "2;20;77;\"Склад \"\"Север\"\"\";01.01.2024 00:00:00;;;Не программировалась\r\n"
      "1;10;77;\"Аптека; вход со двора\";01.01.2024 00:00:00;;;Не программировалась\r\n";
  EXPECT_EQ(bytes, expected);
  EXPECT_FALSE(bytes.contains("9137"));

  // With the box ticked the PIN column goes in too.
  Box("ListSecretsBox")->setChecked(true);
  files.choose = [&](const SaveDialogCall&) { return Path("secret.csv"); };
  list->findChild<QPushButton*>(QStringLiteral("ListExportButton"))->click();
  QFile secret(Path("secret.csv"));
  ASSERT_TRUE(secret.open(QIODevice::ReadOnly));
  const QByteArray withSecrets = secret.readAll();
  EXPECT_TRUE(withSecrets.contains("PIN код SIM1"));
  EXPECT_TRUE(withSecrets.contains(";9137;"));

  // Never over the program's own files.
  const QByteArray database = FileBytes();
  files.choose = [&](const SaveDialogCall&) { return Path("InfoProgram.Rxd"); };
  boxes.Clear();
  list->findChild<QPushButton*>(QStringLiteral("ListExportButton"))->click();
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().caption, Utf8(kCaptionExportRefused));
  EXPECT_EQ(FileBytes(), database);
}

TEST_F(ListWindowTest, TheChosenColumnsAreRemembered) {
  Open({{0, Record(10, "Аптека")}});
  const std::vector<int> defaults = DefaultListColumns();
  EXPECT_EQ(Model().Columns(), defaults);
  const int phone1 = 15, card = 2;
  list->ShowColumn(phone1, true);
  list->ShowColumn(card, false);
  const std::vector<int> chosen = {kListNumberColumn, 1, phone1, 21, 23, 24, 25, kListStateColumn};
  EXPECT_EQ(Model().Columns(), chosen);
  EXPECT_EQ(Cell(1, phone1), "");
  list->close();
  ASSERT_TRUE(QTest::qWaitFor([this] { return form->ListWindow() == nullptr; }, kPatienceMs));
  OpenList();
  EXPECT_EQ(Model().Columns(), chosen);
  EXPECT_EQ(ReadRememberedListColumns(), chosen);
}
