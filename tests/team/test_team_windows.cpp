// Two installers' windows on one team database (a real PostgreSQL server, started by the tests'
// fixture): a save shows up in the other's grid, a save over the other's change is refused with
// who and when and keeps what was typed, a viewer cannot edit, and a programming result goes onto
// the newer version of its record.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app_entry.h"
#include "controllers/programming_run.h"
#include "editor/save_record.h"
#include "models/record_list_model.h"
#include "pg_connection.h"
#include "services/user_settings.h"
#include "support/d2xx_sim.h"
#include "support/scripted_boxes.h"
#include "support/slot_builder.h"
#include "support/team_server.h"
#include "support/team_windows.h"
#include "support/virtual_clock.h"
#include "team_store.h"
#include "text/cp1251.h"
#include "windows/mainform.h"
#include "windows/record_list_form.h"
#if !defined(_WIN32)
#include "support/delay_relay.h"
#endif

#include <cstring>

using namespace q7;
using namespace q7::app;
using namespace q7::test;

namespace {

using TeamWindows = TeamWindowTest;

}  // namespace

TEST_F(TeamWindows, WhereTheRecordsAreIsShown) {
  auto alice = Open("alice");
  const QString shown = alice->form->findChild<QLabel*>(QStringLiteral("DatabaseLabel"))->text();
  EXPECT_EQ(shown, QString::fromStdString("Записи: общая база " + db + " на сервере 127.0.0.1:" +
                                          server.Port() + ", пользователь alice"));
}

// Alice's save reaches Bob's grid through the server's notification, without Bob doing anything.
TEST_F(TeamWindows, ASaveShowsInTheOtherInstallersGrid) {
  auto alice = Open("alice");
  auto bob = Open("bob");
  EditOn(*alice, 5);
  TypeRecord(*alice, "0777", "first");
  Save(*alice);
  ASSERT_EQ(alice->boxes.Count(), 0);
  EXPECT_EQ(alice->Grid().Cell(5, 1), "777");
  EXPECT_TRUE(QTest::qWaitFor([&] { return bob->Grid().Cell(5, 1) == "777"; }, test::kPatienceMs));
  // Bob shows record 5 when he selects it, as saved.
  bob->form->SelectRow(5);
  EXPECT_EQ(bob->E("NoteEdit")->text(), "first");
}

// Both edit record 7; Alice saves first, and her change reaches Bob's window while he types: the
// grid shows it and the window says who changed the record, but his edit keeps its base. His save
// overwrites nothing: he is told who changed it and when, can compare both versions field by
// field, and Escape keeps his typing; writing his version over hers is a choice he makes.
TEST_F(TeamWindows, ASaveOverTheOtherInstallersChangeIsAConflictEvenAfterHeHeardOfIt) {
  auto alice = Open("alice");
  auto bob = Open("bob");
  EditOn(*alice, 7);
  EditOn(*bob, 7);
  TypeRecord(*alice, "100", "alice's");
  TypeRecord(*bob, "200", "bob's");
  Save(*alice);
  ASSERT_EQ(alice->boxes.Count(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return bob->Grid().Cell(7, 1) == "100"; }, test::kPatienceMs));
  EXPECT_TRUE(bob->form->findChild<QLabel*>(QStringLiteral("TeamStatusLabel"))
                  ->text()
                  .startsWith(QStringLiteral("Запись № 7 изменил другой пользователь (alice, ")));

  Save(*bob);
  ASSERT_EQ(bob->boxes.Choices().size(), 1u);
  const ChoiceCall& conflict = bob->boxes.Choices().back();
  EXPECT_EQ(conflict.caption, QStringLiteral("Отказ сохранения информации"));
  EXPECT_TRUE(
      conflict.text.startsWith(QStringLiteral("Запись № 7 изменил другой пользователь (alice, ")));
  EXPECT_EQ(conflict.choices, (QStringList{QStringLiteral("Записать мою версию"),
                                           QStringLiteral("Взять версию коллеги")}));
  const auto field = [&conflict](const char* name) {
    for (const CompareRow& row : conflict.rows)
      if (row.field == QString::fromUtf8(name)) return row;
    return CompareRow{};
  };
  EXPECT_EQ(field("Код УО").mine, "200");
  EXPECT_EQ(field("Код УО").theirs, "100");
  EXPECT_TRUE(field("Код УО").differs);
  EXPECT_FALSE(field("PIN код SIM1").differs);
  // Escape: nothing overwritten, the typing stays.
  EXPECT_TRUE(bob->form->Editor().EditMode());
  EXPECT_EQ(bob->E("CodeUO")->text(), "200");
  EXPECT_EQ(bob->E("NoteEdit")->text(), "bob's");
  EXPECT_EQ(core::GetI32(bob->form->Editor().Database().Record(7), core::CodeUO), 100);

  // Saving again asks again; writing his version is his choice.
  bob->boxes.AnswerChoice(0);
  Save(*bob);
  EXPECT_EQ(bob->boxes.Choices().size(), 2u);
  EXPECT_FALSE(bob->form->Editor().EditMode());
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return alice->Grid().Cell(7, 1) == "200"; }, test::kPatienceMs));
}

// Bob edits record 8 and Alice saves it meanwhile; Bob rolls back: his window shows Alice's version
// (the bytes and their version together), a new edit begins at it and saves without a conflict,
// and what a programming run would send is Alice's record, not the one Bob saw first.
TEST_F(TeamWindows, ARollbackShowsTheNewestVersionAndTheNextSaveBeginsThere) {
  auto alice = Open("alice");
  auto bob = Open("bob");
  EditOn(*bob, 8);
  EditOn(*alice, 8);
  TypeRecord(*alice, "300", "alice's");
  Save(*alice);
  ASSERT_TRUE(QTest::qWaitFor([&] { return bob->Grid().Cell(8, 1) == "300"; }, test::kPatienceMs));
  bob->boxes.Answer(BoxResult::kYes);
  bob->form->EditBtnClick();
  EXPECT_FALSE(bob->form->Editor().EditMode());
  EXPECT_EQ(bob->E("CodeUO")->text(), "300");
  EXPECT_EQ(bob->E("NoteEdit")->text(), "alice's");
  EXPECT_EQ(std::memcmp(bob->form->Editor().ShownRecord(),
                        alice->form->Editor().Database().Record(8), core::kSlotSize),
            0);

  EditOn(*bob, 8);
  bob->E("NoteEdit")->setText(QStringLiteral("bob's"));
  Save(*bob);
  EXPECT_TRUE(bob->boxes.Choices().empty());
  EXPECT_FALSE(bob->form->Editor().EditMode());
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return core::ReadText(alice->form->Editor().Database().Record(8), core::Note) == "bob's";
      },
      test::kPatienceMs));
}

// A device code another installer holds is refused with the usual message, naming the record.
TEST_F(TeamWindows, ACodeAnotherInstallerHoldsIsRefused) {
  auto alice = Open("alice");
  auto bob = Open("bob");
  EditOn(*bob, 3);
  EditOn(*alice, 2);
  TypeRecord(*alice, "55", "a");
  Save(*alice);
  // Bob's check ran on his window's records; the server refuses all the same.
  TypeRecord(*bob, "55", "b");
  Save(*bob);
  ASSERT_EQ(bob->boxes.Count(), 1);
  EXPECT_EQ(bob->boxes.Last().caption,
            QStringLiteral("Отказ сохранения информации (нарушение уникальности)"));
  EXPECT_TRUE(bob->boxes.Last().text.startsWith(QStringLiteral("Код УО: 55 уже используется")));
  EXPECT_TRUE(bob->boxes.Last().text.contains(QStringLiteral("номер записи: 2")));
  EXPECT_TRUE(bob->form->Editor().EditMode());
  EXPECT_FALSE(core::IsUsed(bob->form->Editor().Database().Record(3)));
}

TEST_F(TeamWindows, AViewerCannotSwitchEditingOnNorProgram) {
  auto vera = Open("vera");
  EditOn(*vera, 4);
  EXPECT_FALSE(vera->form->Editor().EditMode());
  ASSERT_EQ(vera->boxes.Count(), 1);
  EXPECT_EQ(vera->boxes.Last().caption, QStringLiteral("Редактирование недоступно"));
  EXPECT_TRUE(vera->boxes.Last().text.startsWith(
      QStringLiteral("Ваша учётная запись может только просматривать записи этой базы")));
}

// Bob programs record 1 while Alice changes its note: the result is written onto Alice's version,
// so neither her note nor his programming ID is lost.
TEST_F(TeamWindows, AProgrammingResultGoesOntoTheNewerVersion) {
  team::TeamStore alice(server.Conninfo("alice", db));
  team::TeamStore bob(server.Conninfo("bob", db));
  alice.LoadDatabase({});
  const auto r1 = SlotBuilder()
                      .Used()
                      .Code(1201)
                      .U8(core::CordMaskA, 0x3F)
                      .Text(core::IPdns1, "10.0.0.1")
                      .U16(core::PortServ1, 6000)
                      .Text(core::Note, "before")
                      .bytes;
  std::copy(r1.begin(), r1.end(), alice.Record(1));
  ASSERT_TRUE(alice.Write(0, core::WriteKind::kSave).Written());
  bob.LoadDatabase({});

  RecordGridModel grid;
  grid.FillFromImage(bob.Image());
  ScriptedBoxes boxes;
  VirtualClock clock;
  SimulatedD2xx sim;
  CableBackendInstall cable{&sim};
  ProgrammingRun run{bob, grid, Services{&core::PlatformStoreIo(), &boxes, &clock, nullptr, &sim}};
  run.Start({false, false, 1, 1});
  ASSERT_TRUE(run.PrgActive());
  core::WriteText(alice.Record(1), core::Note, "after");
  ASSERT_TRUE(alice.Write(0, core::WriteKind::kSave).Written());
  while (run.PrgActive()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  run.EndWorker();

  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().caption, QStringLiteral("Программирование завершено успешно"));
  team::TeamStore fresh(server.Conninfo("alice", db));
  fresh.LoadDatabase({});
  EXPECT_EQ(core::ReadText(fresh.Record(1), core::Note), "after");
  EXPECT_NE(core::GetU16(fresh.Record(1), core::ProgId), 0);
  EXPECT_EQ(core::GetU16(fresh.Record(1), core::ProgId), core::GetU16(bob.Record(1), core::ProgId));
  EXPECT_FALSE(core::ReadText(fresh.Record(1), core::ProgDate).empty());
}

// The command line: the team database is chosen with --database and remembered without its
// password; the tables, an import and an export are done without a window and say what they did.
// A password on the command line works, and the console says once that others can read it.
TEST_F(TeamWindows, TheCommandLineChoosesRemembersAndMovesRecords) {
  QString printed, location;
  const auto run = [&](std::vector<std::string> args) {
    printed.clear();
    location.clear();
    args.insert(args.begin(), "ProgramQ7Twin");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    ScriptedBoxes boxes;
    AppEntryHooks hooks;
    hooks.databaseDirectory = dir.path();
    hooks.services.boxes = &boxes;
    hooks.alreadyRunning = [](const std::string&) { return false; };
    hooks.cableBackend = []() -> core::ID2xxBackend* { return nullptr; };
    hooks.print = [&printed](const QString& text) { printed += text; };
    hooks.run = [&location](TMainForm& form) {
      EXPECT_TRUE(QTest::qWaitFor([&form] { return !form.Editor().Database().Loading(); },
                                  test::kPatienceMs));
      QCoreApplication::processEvents();
      location = form.findChild<QLabel*>(QStringLiteral("DatabaseLabel"))->text();
      return 0;
    };
    return RunApplication(argc, argv.data(), hooks);
  };
  const QString password = QString::fromStdString(server.Password());
  ASSERT_EQ(run({"--database", server.Conninfo("alice", db)}), 0);
  EXPECT_TRUE(location.startsWith(QStringLiteral("Записи: общая база "))) << location.toStdString();
  EXPECT_TRUE(printed.startsWith(QStringLiteral("Внимание: пароль из командной строки видят")));
  EXPECT_EQ(printed.count(QLatin1Char('\n')), 1);
  const QString remembered = ReadRememberedDatabase();
  EXPECT_TRUE(remembered.contains(QString::fromStdString(db)));
  EXPECT_FALSE(remembered.contains(QStringLiteral("password")));
  for (const QString& seen : {printed, location, remembered}) EXPECT_FALSE(seen.contains(password));

  // The remembered one is used without naming it; the password comes from elsewhere (here the
  // environment, as from a password file).
  qputenv("PGPASSWORD", QByteArray::fromStdString(server.Password()));
  ASSERT_EQ(run({}), 0);
  EXPECT_TRUE(location.startsWith(QStringLiteral("Записи: общая база ")));
  EXPECT_TRUE(printed.isEmpty());

  const QString file = dir.filePath(QStringLiteral("export.Rxd"));
  EXPECT_EQ(run({"--export", file.toStdString()}), 0);
  EXPECT_TRUE(printed.contains(QStringLiteral("Выгружено записей: 0"))) << printed.toStdString();
  EXPECT_EQ(QFileInfo(file).size(), static_cast<qint64>(core::kImageSize));
  EXPECT_EQ(run({"--import", file.toStdString()}), 0);
  EXPECT_TRUE(printed.contains(QStringLiteral("Загружено записей: 0"))) << printed.toStdString();
  EXPECT_EQ(run({"--create-schema"}), 1) << "alice may not make tables";
  EXPECT_TRUE(printed.startsWith(QStringLiteral("Не удалось создать таблицы утилиты")))
      << printed.toStdString();
  qunsetenv("PGPASSWORD");

  // "file" goes back to the local database and forgets the team one.
  ASSERT_EQ(run({"--database=file"}), 0);
  EXPECT_TRUE(location.startsWith(QStringLiteral("Записи: файл ")));
  EXPECT_TRUE(ReadRememberedDatabase().isEmpty());
}

// The table is locked while the window starts: the window is there at once with a load progress
// that offers "Отмена", keeps answering, and a cancelled load says so and leaves a window that
// works on.
TEST_F(TeamWindows, StartingWhileTheTableIsLockedNeverStallsTheWindow) {
  team::Connection holder;
  ASSERT_TRUE(holder.Open(server.Conninfo("q7admin", db), {}, 10'000));
  ASSERT_TRUE(holder.Exec("BEGIN", {}, 5000).Ok());
  ASSERT_TRUE(holder.Exec("LOCK TABLE q7.slots IN ACCESS EXCLUSIVE MODE", {}, 5000).Ok());
  Window w;
  w.store = std::make_unique<team::TeamStore>(server.Conninfo("alice", db));
  Services services{&core::PlatformStoreIo(), &w.boxes, &w.clock, &w.files, nullptr};
  services.database = w.store.get();
  w.form = std::make_unique<TMainForm>(services, dir.path());
  w.form->show();
  // From here on the load waits on the lock; the window must not.
  Heartbeat heartbeat;
  QProgressDialog* progress = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        progress = w.form->findChild<QProgressDialog*>(QStringLiteral("LoadProgressWindow"));
        return progress && progress->isVisible();
      },
      test::kPatienceMs));
  EXPECT_EQ(progress->windowTitle(), QStringLiteral("Загрузка записей"));
  QTest::qWait(2000);
  EXPECT_TRUE(w.store->Loading());
  QPushButton* cancel = progress->findChild<QPushButton*>();
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->text(), QStringLiteral("Отмена"));
  cancel->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.store->Loading(); }, test::kPatienceMs));
  QCoreApplication::processEvents();
  EXPECT_FALSE(w.store->Writable());
  ASSERT_EQ(w.boxes.Count(), 1);
  EXPECT_TRUE(
      w.boxes.Last().text.startsWith(QStringLiteral("Не удалось подключиться к общей базе")));
  EXPECT_LT(heartbeat.WorstMs(), kStallBoundMs);
  RecordProperty("worst_stall_ms", static_cast<int>(heartbeat.WorstMs()));
  holder.Exec("ROLLBACK", {}, 5000);
}

#if !defined(_WIN32)
// The network dies under a window that worked: a save shows that it is on its way, Save and the
// edit button wait for it, the window answers meanwhile, and the save ends with a message that
// says it did not happen.
TEST_F(TeamWindows, ALostServerNeverStallsTheWindow) {
  test::DelayRelay relay(std::stoi(server.Port()), 0);
  Window w;
  w.store = std::make_unique<team::TeamStore>(
      "host=127.0.0.1 port=" + std::to_string(relay.Port()) + " user=alice dbname=" + db +
      " password=" + server.Password());
  w.store->SetTimeouts(2000, 2000);
  Services services{&core::PlatformStoreIo(), &w.boxes, &w.clock, &w.files, nullptr};
  services.database = w.store.get();
  w.form = std::make_unique<TMainForm>(services, dir.path());
  w.form->CreateDialogs();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.store->Writable(); }, test::kPatienceMs));
  EditOn(w, 6);
  TypeRecord(w, "600", "unsent");
  relay.SetMode(test::DelayRelay::Mode::kSilent);
  relay.CutAll();

  Heartbeat heartbeat;
  w.form->SaveInfoBtnClick();
  EXPECT_TRUE(w.form->Editor().WriteInFlight());
  EXPECT_EQ(w.form->findChild<QLabel*>(QStringLiteral("TeamStatusLabel"))->text(),
            QStringLiteral("Запись изменения в общую базу..."));
  EXPECT_FALSE(w.form->findChild<QPushButton*>(QStringLiteral("SaveInfoBtn"))->isEnabled());
  EXPECT_FALSE(w.form->findChild<QPushButton*>(QStringLiteral("EditBtn"))->isEnabled());
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !w.form->Editor().WriteInFlight(); }, test::kPatienceMs));
  EXPECT_LT(heartbeat.WorstMs(), kStallBoundMs);
  RecordProperty("worst_stall_ms", static_cast<int>(heartbeat.WorstMs()));
  ASSERT_EQ(w.boxes.Count(), 1);
  EXPECT_EQ(w.boxes.Last().caption, QStringLiteral("Внимание"));
  EXPECT_TRUE(w.form->Editor().EditMode());
  EXPECT_EQ(w.E("NoteEdit")->text(), "unsent");
  EXPECT_TRUE(w.form->findChild<QPushButton*>(QStringLiteral("SaveInfoBtn"))->isEnabled());
}
#endif

// A record's history, from the grid's menu: who changed it, when, and each field that changed
// with its old and new value, newest first. A viewer sees it too.
TEST_F(TeamWindows, TheHistoryOfARecordShowsWhoChangedWhatAndWhen) {
  auto alice = Open("alice");
  EditOn(*alice, 3);
  TypeRecord(*alice, "33", "first");
  Save(*alice);
  EditOn(*alice, 3);
  alice->E("NoteEdit")->setText(QStringLiteral("second"));
  Save(*alice);
  ASSERT_EQ(alice->boxes.Count(), 0);

  auto vera = Open("vera");
  vera->form->SelectRow(3);
  QAction* action = vera->form->findChild<QAction*>(QStringLiteral("HistoryAction"));
  ASSERT_NE(action, nullptr);
  action->trigger();
  QTableWidget* table = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        table = vera->form->findChild<QTableWidget*>(QStringLiteral("HistoryTable"));
        return table && table->rowCount() > 0;
      },
      test::kPatienceMs));
  EXPECT_EQ(table->window()->windowTitle(), QStringLiteral("История записи № 3"));
  // Newest first: the note, then the fields of the first save.
  EXPECT_EQ(table->item(0, 1)->text(), "alice");
  EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("Сохранение"));
  QStringList fields;
  for (int r = 0; r < table->rowCount(); ++r) fields << table->item(r, 3)->text();
  EXPECT_EQ(fields.count(QStringLiteral("Примечание")), 2);
  EXPECT_TRUE(fields.contains(QStringLiteral("Код УО")));
  const int note = static_cast<int>(fields.indexOf(QStringLiteral("Примечание")));
  EXPECT_EQ(table->item(note, 4)->text(), "first");
  EXPECT_EQ(table->item(note, 5)->text(), "second");
  // A viewer never has the secrets: the PIN the first save gave is not among the changes.
  EXPECT_FALSE(fields.contains(QStringLiteral("PIN код SIM1")));

  // An installer's history hides them until asked for.
  alice->form->SelectRow(3);
  alice->form->findChild<QAction*>(QStringLiteral("HistoryAction"))->trigger();
  QTableWidget* mine = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        mine = alice->form->findChild<QTableWidget*>(QStringLiteral("HistoryTable"));
        return mine && mine->rowCount() > 0;
      },
      test::kPatienceMs));
  const auto pinAfter = [&] {
    for (int r = 0; r < mine->rowCount(); ++r) {
      if (mine->item(r, 3)->text() == QStringLiteral("PIN код SIM1"))
        return mine->item(r, 5)->text();
    }
    return QStringLiteral("(no row)");
  };
  EXPECT_EQ(pinAfter(), QStringLiteral("••••••"));
  mine->window()->findChild<QCheckBox*>(QStringLiteral("ShowSecretsBox"))->setChecked(true);
  EXPECT_EQ(pinAfter(), QStringLiteral("1234"));
}

// Bob's list is open while Alice saves a record, programs it and saves it again: each change
// reaches his list, his grid's mark and his count, with what the server's history says of it.
TEST_F(TeamWindows, AColleaguesChangesReachAnOpenList) {
  auto bob = Open("bob");
  bob->form->ListAction();
  RecordListForm* list = bob->form->ListWindow();
  ASSERT_NE(list, nullptr);
  list->findChild<QCheckBox*>(QStringLiteral("FilledOnlyBox"))->setChecked(true);
  // A team database's quick filters.
  EXPECT_NE(list->findChild<QCheckBox*>(QStringLiteral("WaitingBox")), nullptr);
  EXPECT_NE(list->findChild<QCheckBox*>(QStringLiteral("ConflictsBox")), nullptr);
  ASSERT_EQ(list->Model().ShownCount(), 0);
  const auto state = [&] {
    const RecordListModel& m = list->Model();
    const int row = m.RowOf(5);
    const auto column = static_cast<int>(m.Columns().size()) - 1;
    return row < 0 ? QString() : m.data(m.index(row, column), Qt::DisplayRole).toString();
  };
  const auto count = [&] {
    return bob->form->findChild<QLabel*>(QStringLiteral("ProgrammingCountLabel"))->text();
  };

  team::TeamStore alice(server.Conninfo("alice", db));
  alice.LoadDatabase({});
  auto record = FilledRecord(555);
  core::WriteText(record.data(), core::ObjectName, core::Utf8ToCp1251("Аптека на Садовой"));
  std::copy(record.begin(), record.end(), alice.Record(5));
  ASSERT_TRUE(alice.Write(4, core::WriteKind::kSave).Written());
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->Model().Shown() == std::vector<int>{5}; },
                              test::kPatienceMs));
  EXPECT_EQ(state(), QStringLiteral("Не программировалась"));
  EXPECT_TRUE(bob->Grid().NeedsProgramming(5));
  EXPECT_EQ(count(), QStringLiteral("Нужно программировать: 1"));
  list->findChild<QLineEdit*>(QStringLiteral("ListFilterEdit"))->setText(QStringLiteral("САДОВОЙ"));
  EXPECT_EQ(list->Model().Shown(), std::vector<int>{5});

  core::SlotChange programmed;
  programmed.index = 4;
  programmed.kind = core::WriteKind::kProgramming;
  std::copy(alice.Record(5), alice.Record(5) + core::kSlotSize, programmed.bytes.begin());
  core::StoreProgrammingResult(programmed.bytes.data(), 0x5A5A, "05.03.2024 10:00:00");
  programmed.expected = alice.Version(4);
  programmed.base = alice.Version(4);
  core::WriteResult result;
  alice.Submit(programmed, [&result](const core::WriteResult& r) { result = r; });
  ASSERT_TRUE(result.Written());
  EXPECT_TRUE(QTest::qWaitFor([&] { return state() == QStringLiteral("Запрограммирована"); },
                              test::kPatienceMs));
  EXPECT_FALSE(bob->Grid().NeedsProgramming(5));
  EXPECT_EQ(count(), QStringLiteral("Нужно программировать: 0"));

  core::WriteText(alice.Record(5), core::Note, "ключи у охраны");
  ASSERT_TRUE(alice.Write(4, core::WriteKind::kSave).Written());
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return state() == QStringLiteral("Сохранена после программирования"); },
                      test::kPatienceMs));
  EXPECT_TRUE(bob->Grid().NeedsProgramming(5));
  EXPECT_EQ(count(), QStringLiteral("Нужно программировать: 1"));
}
