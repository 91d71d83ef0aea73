// The main window on a team database without its server (a real PostgreSQL server the tests'
// fixture started, reached through a relay that can go silent, or not reached at all): the
// records come from this computer's copy at once, the window says there is no link, a save and
// a programming run are kept and counted, closing asks first, and when the server is back the
// changes arrive with when they were made; changes that met a colleague's wait in the window of
// conflicts, where each choice does what it says.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "pg_connection.h"
#include "support/d2xx_sim.h"
#include "support/fault_store_io.h"
#include "support/slot_builder.h"
#include "support/team_windows.h"
#include "windows/conflicts_form.h"
#include "windows/history_form.h"
#if !defined(_WIN32)
#include "support/delay_relay.h"
#endif

using namespace q7;
using namespace q7::app;
using namespace q7::test;

namespace {

class OfflineWindows : public TeamWindowTest {
 protected:
  const char* DatabasePrefix() const override { return "ow_"; }

  std::string CopyOf(const std::string& user) const {
    return copies.File((user + ".q7copy").c_str());
  }
  std::string Unreachable(const std::string& user) const {
    return "host=127.0.0.1 port=1 user=" + user + " dbname=" + db +
           " password=" + server.Password();
  }
  static QString Text(Window& w, const char* label) {
    return w.form->findChild<QLabel*>(QString::fromLatin1(label))->text();
  }
  static QPushButton* Button(QWidget& in, const char* name) {
    return in.findChild<QPushButton*>(QString::fromLatin1(name));
  }
  // A whole record with `code`, written to the server.
  void Saved(team::TeamStore& store, int record, std::int32_t code) {
    const auto bytes = SlotBuilder()
                           .Used()
                           .Code(code)
                           .Text(core::CardPCN, "11")
                           .Text(core::IPdns1, "srv1.ru")
                           .U16(core::PortServ1, 7100)
                           .Text(core::IPdns2, "srv2.ru")
                           .U16(core::PortServ2, 7200)
                           .Text(core::Note, "theirs")
                           .bytes;
    std::copy(bytes.begin(), bytes.end(), store.Record(record));
    ASSERT_TRUE(store.Write(record - 1, core::WriteKind::kSave).Written());
  }
  std::int64_t Count(const std::string& sql) {
    return QueryNumber(server.Conninfo("q7admin", db), sql);
  }

  dbtest::TempDir copies;
};

}  // namespace

// A day at a site without network: the window has the copy's records at once and says there is
// no link; a save and a programming run are kept here and counted, closing asks first and says
// how many; back at the office every change arrives, and the history says when each was made.
TEST_F(OfflineWindows, ADayWithoutTheServer) {
  {
    auto office = Open("alice", {}, CopyOf("alice"));
    EditOn(*office, 2);
    TypeRecord(*office, "202", "at the office");
    Save(*office);
  }
  SimulatedD2xx sim;
  auto w = Open("alice", Unreachable("alice"), CopyOf("alice"));
  EXPECT_EQ(w->Grid().Cell(2, 1), QStringLiteral("202"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return Text(*w, "LinkLabel")
            .startsWith(QStringLiteral("Нет связи с общей базой: работа с копией от "));
      },
      test::kPatienceMs))
      << Text(*w, "LinkLabel").toStdString();
  EXPECT_EQ(w->boxes.Count(), 0);

  EditOn(*w, 5);
  TypeRecord(*w, "505", "on site");
  Save(*w);
  EXPECT_FALSE(w->form->EditMode());
  EXPECT_EQ(w->boxes.Count(), 0);
  EXPECT_EQ(Text(*w, "TeamStatusLabel"),
            QStringLiteral("Изменение записи № 5 сохранено на этом компьютере и будет отправлено в "
                           "общую базу."));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->Grid().Mark(5) == core::SlotMark::kWaiting; },
                              test::kPatienceMs));
  EXPECT_EQ(Button(*w->form, "OutboxButton")->text(),
            QStringLiteral("Ждут отправки в общую базу: 1"));

  // The device is programmed from the copy's bytes; the result waits like any change.
  CableBackendInstall cable{&sim};
  w->form->SelectRow(2);
  w->form->StartPrgBtnClick();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !w->form->PrgActive() && !w->form->Run().ResultInFlight(); },
                      test::kPatienceMs));
  ASSERT_EQ(w->boxes.Count(), 1);
  EXPECT_EQ(w->boxes.Last().caption, QStringLiteral("Программирование завершено успешно"));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return Button(*w->form, "OutboxButton")->text() ==
               QStringLiteral("Ждут отправки в общую базу: 2");
      },
      test::kPatienceMs));

  // Closing asks first: "Да" stays.
  w->boxes.Answer(BoxResult::kYes);
  EXPECT_FALSE(w->form->close());
  ASSERT_EQ(w->boxes.Count(), 2);
  EXPECT_TRUE(w->boxes.Last().text.startsWith(
      QStringLiteral("Изменений, которые ждут отправки в общую базу: 2.")))
      << w->boxes.Last().text.toStdString();
  w->boxes.Answer(BoxResult::kNo);
  EXPECT_TRUE(w->form->close());
  w.reset();

  // At the office, a while later.
  QTest::qWait(1'100);
  auto back = Open("alice", {}, CopyOf("alice"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return !Button(*back->form, "OutboxButton")->isVisible() &&
               back->store->Waiting().changes == 0;
      },
      test::kPatienceMs));
  EXPECT_TRUE(Text(*back, "LinkLabel").isEmpty());
  EXPECT_EQ(Count("SELECT count(*) FROM q7.history WHERE slot = 4"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM q7.history WHERE slot = 1 AND action = 'programming'"), 1);
  auto bob = Open("bob");
  EXPECT_EQ(bob->Grid().Cell(5, 1), QStringLiteral("505"));
  EXPECT_EQ(bob->Grid().Cell(2, 5), back->Grid().Cell(2, 5));
  // The history says when the change was made, and when it reached the server.
  bob->form->SelectRow(5);
  bob->form->HistoryAction();
  HistoryForm* history = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        history = bob->form->findChild<HistoryForm*>();
        auto* table =
            history ? history->findChild<QTableWidget*>(QStringLiteral("HistoryTable")) : nullptr;
        return table && table->rowCount() > 0;
      },
      test::kPatienceMs));
  const QString when =
      history->findChild<QTableWidget*>(QStringLiteral("HistoryTable"))->item(0, 0)->text();
  EXPECT_TRUE(when.contains(QStringLiteral("(сделано "))) << when.toStdString();
}

#if !defined(_WIN32)
// The laptop leaves the network while the window works; meanwhile a colleague changes two of the
// records changed here and takes the device code of a third. Back on the network the three wait
// in the window of conflicts, side by side, and each choice does what it says.
TEST_F(OfflineWindows, ConflictsAreResolvedOneByOne) {
  test::DelayRelay relay(std::stoi(server.Port()), 0);
  auto w = Open("alice",
                "host=127.0.0.1 port=" + std::to_string(relay.Port()) + " user=alice dbname=" + db +
                    " password=" + server.Password(),
                CopyOf("alice"));
  auto bob = std::make_unique<team::TeamStore>(server.Conninfo("bob", db));
  bob->LoadDatabase({});
  relay.SetMode(test::DelayRelay::Mode::kSilent);
  relay.CutAll();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w->store->Link().reached; }, test::kPatienceMs));
  // Said once, in a box, when the server stays away (a standby taking over is quicker).
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->boxes.Count() == 1; }, test::kPatienceMs));
  EXPECT_EQ(w->boxes.Last().caption, QStringLiteral("Связь с общей базой"));
  // In the user's words; what the network or libpq said, if anything, only behind the details.
  for (const char* english : {"server", "connection", "timeout", "\t"})
    EXPECT_FALSE(w->boxes.Last().text.contains(QLatin1String(english))) << english;
  for (const auto& [record, code] : {std::pair{7, "707"}, {8, "808"}, {9, "4444"}}) {
    EditOn(*w, record);
    TypeRecord(*w, code, "mine");
    Save(*w);
  }
  Saved(*bob, 7, 707);
  Saved(*bob, 8, 808);
  Saved(*bob, 10, 4444);
  relay.SetMode(test::DelayRelay::Mode::kForward);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return w->store->Waiting().conflicts == 3; }, test::kPatienceMs));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return Button(*w->form, "OutboxButton")->text().endsWith(QStringLiteral("расхождений: 3"));
      },
      test::kPatienceMs));
  for (int record : {7, 8, 9}) EXPECT_EQ(w->Grid().Mark(record), core::SlotMark::kConflict);

  // The edit button on such a record opens the window of conflicts at it.
  EditOn(*w, 7);
  EXPECT_FALSE(w->form->EditMode());
  auto* form = w->form->ConflictsWindow();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->SelectedRecord(), 7);
  auto* table = form->findChild<QTableWidget*>(QStringLiteral("ComparisonTable"));
  bool noteDiffers = false;
  for (int r = 0; r < table->rowCount(); ++r) {
    if (table->item(r, 1)->text() == QStringLiteral("mine") &&
        table->item(r, 2)->text() == QStringLiteral("theirs"))
      noteDiffers = table->item(r, 0)->text().endsWith(QStringLiteral("(отличается)"));
  }
  EXPECT_TRUE(noteDiffers);

  // Take the server's version of 7.
  Button(*form, "TakeServersButton")->click();
  EXPECT_EQ(w->store->Waiting().conflicts, 2);
  EXPECT_EQ(core::ReadText(w->store->Record(7), core::Note), "theirs");

  // Edit one's own 8, and save it over the server's version.
  form->Refresh(8);
  Button(*form, "EditOwnButton")->click();
  ASSERT_TRUE(w->form->EditMode());
  EXPECT_EQ(w->form->CurrentRecord(), 8);
  EXPECT_EQ(w->E("NoteEdit")->text(), QStringLiteral("mine"));
  w->E("NoteEdit")->setText(QStringLiteral("mine, looked at"));
  Save(*w);
  EXPECT_FALSE(w->form->EditMode());

  // Keep one's own 9, under a new code.
  w->form->ConflictsAction();
  form = w->form->ConflictsWindow();
  ASSERT_NE(form, nullptr);
  form->Refresh(9);
  auto* code = form->findChild<QLineEdit*>(QStringLiteral("NewCodeEdit"));
  ASSERT_TRUE(code->isVisibleTo(form));
  code->setText(QStringLiteral("10"));  // another record's, here: refused, nothing changes
  Saved(*bob, 11, 10);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->Grid().Cell(11, 1) == QStringLiteral("10"); },
                              test::kPatienceMs));
  const int boxes = w->boxes.Count();
  Button(*form, "KeepOwnButton")->click();
  EXPECT_EQ(w->boxes.Count(), boxes + 1);
  EXPECT_EQ(w->store->Waiting().conflicts, 1);
  code->setText(QStringLiteral("4445"));
  Button(*form, "KeepOwnButton")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->store->Waiting().changes == 0; }, test::kPatienceMs));
  EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("ConflictsState"))->text(),
            QStringLiteral("Расхождений с общей базой нет."));

  team::TeamStore fresh(server.Conninfo("bob", db));
  fresh.LoadDatabase({});
  EXPECT_EQ(core::ReadText(fresh.Record(7), core::Note), "theirs");
  EXPECT_EQ(core::ReadText(fresh.Record(8), core::Note), "mine, looked at");
  EXPECT_EQ(core::GetI32(fresh.Record(9), core::CodeUO), 4445);
  EXPECT_EQ(core::ReadText(fresh.Record(9), core::Note), "mine");
}
#endif
