// Installers' windows on one team database (the real PostgreSQL server the tests' fixture
// started): a main window over a team store of its own per installer, the scripted boxes, and
// what a test does in it (select, switch editing on, type a record, save and wait for the
// answer), with the window's heartbeat.
#pragma once

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <string>

#include "support/scripted_boxes.h"
#include "support/team_server.h"
#include "support/virtual_clock.h"
#include "team_store.h"
#include "windows/mainform.h"

namespace q7::test {

using namespace q7::app;

class TeamWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server.Available()) GTEST_SKIP() << "no test server (Q7_TEAM_SERVER)";
    db = test::DatabaseNameFor(DatabasePrefix(),
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_EQ(server.NewDatabase(db), "");
  }

  // A window of `user`, over a store of its own (to the server itself unless `conninfo` names
  // another way there, with this computer's copy at `copyPath` when one is given).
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
  std::unique_ptr<Window> Open(const std::string& user, const std::string& conninfo = {},
                               const std::string& copyPath = {}) {
    auto w = std::make_unique<Window>();
    w->store = std::make_unique<team::TeamStore>(
        conninfo.empty() ? server.Conninfo(user, db) : conninfo, team::TeamStore::PasswordPrompt(),
        team::ServerCheck(), copyPath);
    team::LinkLimits limits;
    limits.retryMs = 500;
    w->store->SetLimits(limits);
    Services services{&core::PlatformStoreIo(), &w->boxes, &w->clock, &w->files, nullptr};
    services.database = w->store.get();
    w->form = std::make_unique<TMainForm>(services, dir.path());
    w->form->CreateDialogs();
    // The window is there at once; the records come from the server's thread.
    EXPECT_TRUE(QTest::qWaitFor([&w] { return !w->store->Loading(); }, kPatienceMs));
    return w;
  }

  // Presses Save and waits for the server's answer (the window goes on meanwhile).
  static void Save(Window& w) {
    w.form->SaveInfoBtnClick();
    EXPECT_TRUE(QTest::qWaitFor([&w] { return !w.form->Editor().WriteInFlight(); }, kPatienceMs));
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

  // The first letters of each test's database name.
  virtual const char* DatabasePrefix() const { return "w_"; }

  TeamServer& server = TeamServer::Get();
  std::string db;
  QTemporaryDir dir;
};

// The window's heartbeat: the longest time its event loop went without turning, while it lives.
class Heartbeat {
 public:
  Heartbeat() {
    m_clock.start();
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      const qint64 now = m_clock.elapsed();
      m_worst = std::max(m_worst, now - m_last);
      m_last = now;
    });
    m_timer.start(10);
  }
  qint64 WorstMs() const { return m_worst; }

 private:
  QTimer m_timer;
  QElapsedTimer m_clock;
  qint64 m_last = 0;
  qint64 m_worst = 0;
};

// What a window that never waits on the network may stall, on a busy machine too: below the
// seconds that the tests' network waits take (2 s limits, a lock held throughout), so that a
// window that waited on the network fails, and far above a machine's scheduling. The benchmark
// reports the real figure.
constexpr qint64 kStallBoundMs = 1'500;

}  // namespace q7::test
