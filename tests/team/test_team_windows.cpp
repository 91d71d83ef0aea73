// Two installers' windows on one team database (a real PostgreSQL server, started by the tests'
// fixture): a save shows up in the other's grid, a save over the other's change is refused with
// who and when and keeps what was typed, a viewer cannot edit, and a programming result goes onto
// the newer version of its record.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "app_entry.h"
#include "controllers/programming_run.h"
#include "services/cable_settings.h"
#include "support/d2xx_sim.h"
#include "support/scripted_boxes.h"
#include "support/slot_builder.h"
#include "support/team_server.h"
#include "support/virtual_clock.h"
#include "team_store.h"
#include "windows/mainform.h"

using namespace q7;
using namespace q7::app;
using namespace q7::test;

namespace {

class TeamWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server.Available()) GTEST_SKIP() << "no test server (Q7_TEAM_SERVER)";
    db = std::string("w_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : db) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_EQ(server.NewDatabase(db), "");
  }

  // A window of `user`, over a store of its own.
  struct Window {
    std::unique_ptr<team::TeamStore> store;
    ScriptedBoxes boxes;
    VirtualClock clock;
    ScriptedFileDialog files;
    std::unique_ptr<TMainForm> form;

    QLineEdit* E(const char* name) const {
      return form->findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    const RecordGridModel& Grid() const { return form->Editor().Grid(); }
  };
  std::unique_ptr<Window> Open(const std::string& user) {
    auto w = std::make_unique<Window>();
    w->store = std::make_unique<team::TeamStore>(server.Conninfo(user, db));
    Services services{&core::PlatformStoreIo(), &w->boxes, &w->clock, &w->files, nullptr};
    services.database = w->store.get();
    w->form = std::make_unique<TMainForm>(services, dir.path());
    w->form->CreateDialogs();
    return w;
  }

  static void TypeRecord(Window& w, const char* code, const char* note) {
    const std::pair<const char*, const char*> texts[] = {
        {"CodeUO", code},        {"CardPCN", "4455"},    {"PinSim1", "1234"},
        {"AccessGPRS1", "inet"}, {"LoginGPRS1", "user"}, {"PassGPRS1", "pw"},
        {"IPdns1", "srv1.ru"},   {"PortServ1", "7100"},  {"PinSim2", "4321"},
        {"AccessGPRS2", "inet"}, {"LoginGPRS2", "user"}, {"PassGPRS2", "pw"},
        {"IPdns2", "srv2.ru"},   {"PortServ2", "7200"},  {"NoteEdit", note},
    };
    for (const auto& [name, text] : texts) w.E(name)->setText(QString::fromUtf8(text));
  }
  static void EditOn(Window& w, int row) {
    w.form->SelectRow(row);
    w.form->EditBtnClick();
  }

  TeamServer& server = TeamServer::Get();
  std::string db;
  QTemporaryDir dir;
};

}  // namespace

TEST_F(TeamWindows, WhereTheRecordsAreIsShown) {
  auto alice = Open("alice");
  const QString shown = alice->form->findChild<QLabel*>(QStringLiteral("DatabaseLabel"))->text();
  EXPECT_EQ(shown, QString::fromStdString("Записи: общая база " + db + " на сервере 127.0.0.1:" +
                                          server.Port() + ", пользователь alice"));
}

// Alice's save reaches Bob's grid through the server's notification, within a second, without
// Bob doing anything.
TEST_F(TeamWindows, ASaveShowsInTheOtherInstallersGridWithinASecond) {
  auto alice = Open("alice");
  auto bob = Open("bob");
  EditOn(*alice, 5);
  TypeRecord(*alice, "0777", "first");
  alice->form->SaveInfoBtnClick();
  ASSERT_EQ(alice->boxes.Count(), 0);
  EXPECT_EQ(alice->Grid().Cell(5, 1), "777");
  EXPECT_TRUE(QTest::qWaitFor([&] { return bob->Grid().Cell(5, 1) == "777"; }, 1000));
  // Bob shows record 5 when he selects it, as saved.
  bob->form->SelectRow(5);
  EXPECT_EQ(bob->E("NoteEdit")->text(), "first");
}

// Both edit record 7; Alice saves first. Bob's save overwrites nothing: he is told who changed it
// and when, the record is reloaded, and what he typed stays in the fields; saving again on
// purpose goes through.
TEST_F(TeamWindows, ASaveOverTheOtherInstallersChangeKeepsWhatWasTyped) {
  auto alice = Open("alice");
  auto bob = Open("bob");
  EditOn(*alice, 7);
  EditOn(*bob, 7);
  TypeRecord(*alice, "100", "alice's");
  TypeRecord(*bob, "200", "bob's");
  alice->form->SaveInfoBtnClick();
  ASSERT_EQ(alice->boxes.Count(), 0);

  bob->form->SaveInfoBtnClick();
  ASSERT_EQ(bob->boxes.Count(), 1);
  EXPECT_EQ(bob->boxes.Last().caption, QStringLiteral("Отказ сохранения информации"));
  EXPECT_TRUE(bob->boxes.Last().text.startsWith(
      QStringLiteral("Запись № 7 изменил другой пользователь (alice, ")));
  EXPECT_TRUE(bob->form->Editor().EditMode());
  EXPECT_EQ(bob->E("CodeUO")->text(), "200");
  EXPECT_EQ(bob->E("NoteEdit")->text(), "bob's");
  EXPECT_EQ(bob->Grid().Cell(7, 1), "100");
  EXPECT_EQ(core::GetI32(bob->form->Editor().Database().Record(7), core::CodeUO), 100);

  bob->form->SaveInfoBtnClick();
  EXPECT_EQ(bob->boxes.Count(), 1);
  EXPECT_FALSE(bob->form->Editor().EditMode());
  EXPECT_TRUE(QTest::qWaitFor([&] { return alice->Grid().Cell(7, 1) == "200"; }, 1000));
}

// A device code another installer holds is refused with the usual message, naming the record.
TEST_F(TeamWindows, ACodeAnotherInstallerHoldsIsRefused) {
  auto alice = Open("alice");
  auto bob = Open("bob");
  EditOn(*alice, 2);
  TypeRecord(*alice, "55", "a");
  alice->form->SaveInfoBtnClick();
  // Bob saves before his window heard of it: the server refuses.
  EditOn(*bob, 3);
  TypeRecord(*bob, "55", "b");
  bob->form->SaveInfoBtnClick();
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
TEST_F(TeamWindows, TheCommandLineChoosesRemembersAndMovesRecords) {
  const auto run = [&](std::vector<std::string> args, QString* printed) {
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
    hooks.print = [printed](const QString& text) { *printed += text; };
    QString location;
    hooks.run = [&location](TMainForm& form) {
      location = form.findChild<QLabel*>(QStringLiteral("DatabaseLabel"))->text();
      return 0;
    };
    const int code = RunApplication(argc, argv.data(), hooks);
    if (printed->isEmpty()) *printed = location;
    return code;
  };
  const std::string conninfo = server.Conninfo("alice", db);
  QString out;
  ASSERT_EQ(run({"--database", conninfo}, &out), 0);
  EXPECT_TRUE(out.startsWith(QStringLiteral("Записи: общая база ")));
  const QString remembered = ReadRememberedDatabase();
  EXPECT_TRUE(remembered.contains(QString::fromStdString(db)));
  EXPECT_FALSE(remembered.contains(QStringLiteral("password")));
  EXPECT_FALSE(remembered.contains(QString::fromStdString(server.Password())));

  // The remembered one is used without naming it; the password comes from elsewhere (here the
  // environment, as from a password file).
  qputenv("PGPASSWORD", QByteArray::fromStdString(server.Password()));
  out.clear();
  ASSERT_EQ(run({}, &out), 0);
  EXPECT_TRUE(out.startsWith(QStringLiteral("Записи: общая база ")));

  const QString file = dir.filePath(QStringLiteral("export.Rxd"));
  out.clear();
  EXPECT_EQ(run({"--export", file.toStdString()}, &out), 0);
  EXPECT_TRUE(out.contains(QStringLiteral("Выгружено записей: 0"))) << out.toStdString();
  EXPECT_EQ(QFileInfo(file).size(), static_cast<qint64>(core::kImageSize));
  out.clear();
  EXPECT_EQ(run({"--import", file.toStdString()}, &out), 0);
  EXPECT_TRUE(out.contains(QStringLiteral("Загружено записей: 0"))) << out.toStdString();
  out.clear();
  EXPECT_EQ(run({"--create-schema"}, &out), 1) << "alice may not make tables";
  EXPECT_TRUE(out.startsWith(QStringLiteral("Не удалось создать таблицы утилиты")))
      << out.toStdString();
  qunsetenv("PGPASSWORD");

  // "file" goes back to the local database and forgets the team one.
  out.clear();
  ASSERT_EQ(run({"--database=file"}, &out), 0);
  EXPECT_TRUE(out.startsWith(QStringLiteral("Записи: файл ")));
  EXPECT_TRUE(ReadRememberedDatabase().isEmpty());
}
