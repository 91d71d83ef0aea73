// The team database on a primary and a standby with automatic failover (scripts/team/ha_cluster.sh,
// started by the tests' fixture), reached through the multi-host connection string: the primary
// dies as in a power cut, and the store follows the server that takes over within seconds,
// losing nothing it was told was saved and applying nothing twice; with the standby gone writes
// go on; a viewer reads from the standby; and in the window a save during the failover is kept
// and the grid then matches the server.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "pg_connection.h"
#include "support/fault_store_io.h"
#include "support/slot_builder.h"
#include "support/store_helpers.h"
#include "support/team_windows.h"
#include "team_store.h"
#include "transfer.h"

using namespace q7;
using core::WriteKind;
using core::WriteOutcome;
using q7::test::Bytes;
using q7::test::Until;

namespace {

constexpr std::size_t kSlot = core::kSlotSize;
// How long a test waits for what a failover brings about (about 10 s on an idle machine; a busy
// one with two cores may take several times that). A wait ends as soon as it holds.
constexpr int kFailoverPatienceMs = 120'000;

class TeamHa : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* dir = std::getenv("Q7_HA_CLUSTER");
    if (!dir || !*dir) return;
    s_dir = dir;
    std::ifstream in(s_dir + "/conninfo");
    std::getline(in, s_conninfo);
    // The tables, made through the same string as the program uses, and the roles of this
    // database: the login writes, a second one reads.
    const team::TransferOutcome made = team::CreateSchemaIn(s_conninfo, {});
    s_problem = made ? std::string() : made.Why().text;
    if (s_problem.empty()) {
      s_problem = Sql("GRANT q7_installer_q7team TO installer");
      Sql("DROP ROLE IF EXISTS q7reader");
      if (s_problem.empty())
        s_problem = Sql("CREATE ROLE q7reader LOGIN PASSWORD 'reader' IN ROLE q7_viewer_q7team");
    }
  }
  void SetUp() override {
    if (s_conninfo.empty()) GTEST_SKIP() << "no cluster (Q7_HA_CLUSTER)";
    ASSERT_EQ(s_problem, "");
    // Whole again, whatever the test before left (a kill, the load run's kill).
    Heal();
    ASSERT_EQ(Cluster("wait-ready"), 0) << "the cluster has no primary with a synchronous standby";
  }

  static int Cluster(const std::string& command, const std::string& node = {}) {
    return std::system(("bash '" Q7_SOURCE_DIR "/scripts/team/ha_cluster.sh' " + command + " '" +
                        s_dir + "' " + node + " >/dev/null 2>&1")
                           .c_str());
  }
  // Brings a node that was killed back as a standby (one that runs says so and stays).
  static void Heal() {
    for (const char* node : {"node1", "node2"}) Cluster("restart-node", node);
  }
  static std::string Sql(const std::string& sql) {
    team::Connection c;
    if (!c.Open(s_conninfo, {}, 15'000)) return c.Error();
    return c.Exec(sql, {}, 15'000).Ok() ? std::string() : c.Error();
  }
  static std::int64_t Count(const std::string& sql) {
    return test::QueryNumber(s_conninfo, sql, 15'000);
  }
  static std::string ServerBytes(int slot) {
    return test::ServerSlotBytes(s_conninfo, slot, 15'000);
  }
  std::unique_ptr<team::TeamStore> Open(const std::string& conninfo) {
    auto store = std::make_unique<team::TeamStore>(conninfo, team::TeamStore::PasswordPrompt(),
                                                   team::ServerCheck(), copies.File("ha.q7copy"));
    store->LoadDatabase({});
    return store;
  }

  // What `command` of the cluster's script printed on stdout.
  static std::string ClusterSays(const std::string& command, const std::string& node = {}) {
    std::string out;
    if (FILE* p = ::popen(("bash '" Q7_SOURCE_DIR "/scripts/team/ha_cluster.sh' " + command + " '" +
                           s_dir + "' " + node + " 2>/dev/null")
                              .c_str(),
                          "r")) {
      char buffer[256];
      while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
      ::pclose(p);
    }
    return out;
  }
  // The primary's node and port, and the other's port, as the cluster's status says them.
  struct Nodes {
    std::string primary, primaryPort, otherPort;
  };
  static Nodes Primary() {
    Nodes n;
    const std::string status = ClusterSays("status");
    const auto portAfter = [&status](const std::string& head) {
      const std::size_t at = status.find(head);
      if (at == std::string::npos) return std::string();
      const std::size_t colon = status.find("127.0.0.1:", at);
      const std::size_t end = status.find_first_not_of("0123456789", colon + 10);
      return status.substr(colon + 10, end - colon - 10);
    };
    const std::size_t at = status.find("primary: node");
    if (at == std::string::npos) return n;
    n.primary = status.substr(at + 9, 5);
    n.primaryPort = portAfter("primary: ");
    n.otherPort = portAfter("standby: ");
    return n;
  }
  // The cluster's string with its hosts in the order `first`, `second` (ports).
  static std::string InOrder(const std::string& first, const std::string& second) {
    std::string conninfo = s_conninfo;
    const std::size_t at = conninfo.find("port=");
    const std::size_t end = conninfo.find(' ', at);
    return conninfo.replace(at, end - at, "port=" + first + "," + second);
  }
  // The string of one node alone, where only a server that writes answers.
  static std::string Only(const std::string& port) {
    std::string conninfo = InOrder(port, port);
    conninfo.replace(conninfo.find("host=127.0.0.1,127.0.0.1"), 24, "host=127.0.0.1");
    conninfo.replace(conninfo.find("port=" + port + "," + port), 5 + 2 * port.size() + 1,
                     "port=" + port);
    return conninfo;
  }

  static std::string s_dir, s_conninfo, s_problem;
  dbtest::TempDir copies;
};

std::string TeamHa::s_dir, TeamHa::s_conninfo, TeamHa::s_problem;

}  // namespace

// The primary dies under a working store: saves go on into the copy at once, the store finds the
// server that took over, says so once, and every save reaches it exactly once; the time from the
// primary's death to the first save the new primary acknowledged is reported.
TEST_F(TeamHa, APrimaryThatDiesCostsSecondsAndLosesNothing) {
  auto alice = Open(s_conninfo);
  ASSERT_TRUE(alice->Writable());
  const std::int64_t before = Count("SELECT count(*) FROM q7.history");
  std::int32_t code = 40'000;
  const auto save = [&](int slot) {
    const auto bytes = dbtest::TaggedSlot(static_cast<std::uint32_t>(code), code);
    ++code;
    std::memcpy(alice->Slot(slot), bytes.data(), kSlot);
    return alice->Write(slot, WriteKind::kSave).outcome;
  };
  ASSERT_EQ(save(20), WriteOutcome::kWritten);
  ASSERT_EQ(Cluster("kill-primary"), 0);
  const auto killed = std::chrono::steady_clock::now();
  // Saving on, as an installer would: each save is kept at once, whatever the server does.
  int saves = 1;
  core::StoreNews seen;
  for (int slot = 21; slot < 40; ++slot) {
    const WriteOutcome outcome = save(slot);
    ++saves;
    EXPECT_TRUE(outcome == WriteOutcome::kQueued || outcome == WriteOutcome::kWritten)
        << static_cast<int>(outcome);
    // The note that another server answers may come while the saves go on.
    const core::StoreNews news = alice->TakeNews();
    if (!news.switched.empty()) seen.switched = news.switched;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ASSERT_TRUE(Until(
      *alice, [&] { return alice->Link().reached && alice->Waiting().changes == 0; },
      kFailoverPatienceMs, &seen));
  // The first save acknowledged by the new primary: the newest history entry's time tells too,
  // but the store's own view is what the installer sees.
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
  RecordProperty("seconds_to_all_sent", std::to_string(took));
  EXPECT_FALSE(seen.switched.empty()) << "the window was not told that another server answers";
  EXPECT_EQ(Count("SELECT count(*) FROM q7.history") - before, saves);
  EXPECT_EQ(Count("SELECT count(*) - count(DISTINCT change_id) FROM q7.history"
                  " WHERE change_id IS NOT NULL"),
            0);
  for (int slot = 20; slot < 40; ++slot) EXPECT_EQ(ServerBytes(slot), Bytes(*alice, slot)) << slot;
  Heal();
}

// The primary hangs (its machine frozen, not dead) while it is the first host of the string: the
// store reaches the server that takes over while the first one still hangs, since a host that
// does not answer has a limit of its own before the next one is tried.
TEST_F(TeamHa, AHungFirstHostDoesNotHoldTheTeam) {
  const Nodes nodes = Primary();
  ASSERT_FALSE(nodes.primary.empty()) << ClusterSays("status");
  auto alice = Open(InOrder(nodes.primaryPort, nodes.otherPort));
  ASSERT_TRUE(alice->Writable());
  const auto bytes = dbtest::TaggedSlot(51, 51'000);
  ASSERT_NE(ClusterSays("freeze-primary").find("frozen: " + nodes.primary), std::string::npos);
  std::memcpy(alice->Slot(51), bytes.data(), kSlot);
  const WriteOutcome outcome = alice->Write(51, WriteKind::kSave).outcome;
  EXPECT_TRUE(outcome == WriteOutcome::kQueued || outcome == WriteOutcome::kWritten);
  // The save reaches the promoted node while the first one is still frozen.
  const std::string other = Only(nodes.otherPort);
  const bool arrived = Until(
      *alice, [&] { return test::ServerSlotBytes(other, 51, 5'000) == Bytes(*alice, 51); },
      kFailoverPatienceMs);
  ClusterSays("thaw", nodes.primary);
  EXPECT_TRUE(arrived) << "the save waited for the frozen first host";
  Heal();
}

// The primary's agent hangs while its PostgreSQL goes on: the standby takes over, and the old
// primary's commits wait for a standby that is gone until the store's limit cancels the wait
// (the server then answers with a warning that the commit may not be replicated). When the
// agent goes on, the old primary is rewound. Nothing the store told the installer was written is
// lost, and every save reaches the server that writes exactly once.
TEST_F(TeamHa, AHungAgentLosesNoSaveThatWasToldWritten) {
  const Nodes nodes = Primary();
  ASSERT_FALSE(nodes.primary.empty()) << ClusterSays("status");
  auto alice = Open(InOrder(nodes.primaryPort, nodes.otherPort));
  ASSERT_TRUE(alice->Writable());
  const std::int64_t before = Count("SELECT count(*) FROM q7.history");
  ASSERT_NE(ClusterSays("freeze-agent").find("frozen: " + nodes.primary), std::string::npos);
  const auto saveAt = [&](int slot) {
    const auto bytes = dbtest::TaggedSlot(static_cast<std::uint32_t>(slot), 60'000 + slot);
    std::memcpy(alice->Slot(slot), bytes.data(), kSlot);
    return alice->Write(slot, WriteKind::kSave).outcome;
  };
  // Saves until the standby has taken over, and a few more on the old primary after that.
  std::map<int, WriteOutcome> told;
  const std::string other = Only(nodes.otherPort);
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kFailoverPatienceMs);
  int slot = 60, afterTakeover = 0;
  while (afterTakeover < 3 && std::chrono::steady_clock::now() < until && slot < 1000) {
    told[slot] = saveAt(slot);
    ++slot;
    if (test::QueryNumber(other, "SELECT (NOT pg_is_in_recovery())::int", 5'000) == 1)
      ++afterTakeover;
    alice->TakeNews();
    // An installer's pace: the takeover comes after a few seconds of saves, not a thousand.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ClusterSays("thaw", nodes.primary);
  ASSERT_EQ(afterTakeover, 3) << "the standby did not take over";
  ASSERT_EQ(Cluster("wait-ready"), 0);
  ASSERT_TRUE(Until(
      *alice, [&] { return alice->Link().reached && alice->Waiting().changes == 0; },
      kFailoverPatienceMs));
  for (const auto& [s, outcome] : told) {
    EXPECT_TRUE(outcome == WriteOutcome::kWritten || outcome == WriteOutcome::kQueued)
        << "slot " << s << ": " << static_cast<int>(outcome);
    EXPECT_EQ(ServerBytes(s), Bytes(*alice, s))
        << "slot " << s << " told " << static_cast<int>(outcome);
  }
  EXPECT_EQ(Count("SELECT count(*) FROM q7.history") - before,
            static_cast<std::int64_t>(told.size()));
  EXPECT_EQ(Count("SELECT count(*) - count(DISTINCT change_id) FROM q7.history"
                  " WHERE change_id IS NOT NULL"),
            0);
  Heal();
}

// With the standby gone the primary no longer waits for it: writes go on (replication drops to
// asynchronous until the standby is back); how long that took is reported.
TEST_F(TeamHa, WithTheStandbyGoneWritesGoOn) {
  auto alice = Open(s_conninfo);
  ASSERT_EQ(Cluster("kill-standby"), 0);
  const auto killed = std::chrono::steady_clock::now();
  const auto bytes = dbtest::TaggedSlot(77, 41'000);
  std::memcpy(alice->Slot(41), bytes.data(), kSlot);
  const WriteOutcome outcome = alice->Write(41, WriteKind::kSave).outcome;
  EXPECT_TRUE(outcome == WriteOutcome::kWritten || outcome == WriteOutcome::kQueued);
  ASSERT_TRUE(Until(
      *alice, [&] { return alice->Waiting().changes == 0; }, kFailoverPatienceMs));
  RecordProperty(
      "seconds_to_written",
      std::to_string(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count()));
  EXPECT_EQ(ServerBytes(41), Bytes(*alice, 41));
  Heal();
}

// A viewer reads from the standby (prefer-standby), so a report never loads the primary; the
// installers' changes reach the viewer there too.
TEST_F(TeamHa, AViewerReadsFromTheStandby) {
  std::string viewer = s_conninfo;
  viewer.replace(viewer.find("user=installer"), 14, "user=q7reader password=reader");
  viewer.replace(viewer.find("target_session_attrs=read-write"), 31,
                 "target_session_attrs=prefer-standby");
  team::Connection probe;
  ASSERT_TRUE(probe.Open(viewer, {}, 15'000)) << probe.Error();
  const team::Result standby = probe.Exec("SELECT pg_is_in_recovery()::int", {}, 15'000);
  ASSERT_TRUE(standby.Ok());
  EXPECT_EQ(standby.Int(0, 0), 1) << "the viewer's string did not lead to the standby";
  team::TeamStore reader(viewer);
  reader.LoadDatabase({});
  ASSERT_TRUE(reader.Writable());
  EXPECT_FALSE(reader.MayWrite());
  auto alice = Open(s_conninfo);
  const auto bytes = dbtest::TaggedSlot(88, 42'000);
  std::memcpy(alice->Slot(42), bytes.data(), kSlot);
  ASSERT_EQ(alice->Write(42, WriteKind::kSave).outcome, WriteOutcome::kWritten);
  // All but the secrets, which a viewer never holds.
  std::string seen = Bytes(*alice, 42);
  for (const core::Field& f : core::kSecretFields) seen.replace(f.offset, f.size, f.size, '\0');
  EXPECT_TRUE(Until(
      reader, [&] { return Bytes(reader, 42) == seen; }, kFailoverPatienceMs));
}

// In the window: a save while the primary is dying is kept at once, the window says that another
// server answers now, and the grid then shows what the server holds.
class TeamHaWindow : public TeamHa {};

TEST_F(TeamHaWindow, ASaveDuringTheFailoverIsKeptAndTheGridThenMatchesTheServer) {
  test::ScriptedBoxes boxes;
  test::VirtualClock clock;
  test::ScriptedFileDialog files;
  team::TeamStore store(s_conninfo, {}, {}, copies.File("window.q7copy"));
  app::Services services{&core::PlatformStoreIo(), &boxes, &clock, &files, nullptr};
  services.database = &store;
  QTemporaryDir dir;
  app::TMainForm form(services, dir.path());
  form.CreateDialogs();
  ASSERT_TRUE(QTest::qWaitFor([&] { return store.Link().reached; }, kFailoverPatienceMs));
  // What the window said when another server answered (it may say more after that).
  QString said;
  QObject::connect(
      &form.Editor(), &app::RecordEditor::serverSwitched, &form,
      [&] { said = form.findChild<QLabel*>(QStringLiteral("TeamStatusLabel"))->text(); },
      Qt::QueuedConnection);
  ASSERT_EQ(Cluster("kill-primary"), 0);
  form.SelectRow(43);
  form.EditBtnClick();
  const std::pair<const char*, const char*> texts[] = {
      {"CodeUO", "4300"},      {"CardPCN", "43"},     {"PinSim1", "1234"},
      {"AccessGPRS1", "inet"}, {"LoginGPRS1", "u"},   {"PassGPRS1", "p"},
      {"IPdns1", "srv1.ru"},   {"PortServ1", "7100"}, {"PinSim2", "4321"},
      {"AccessGPRS2", "inet"}, {"LoginGPRS2", "u"},   {"PassGPRS2", "p"},
      {"IPdns2", "srv2.ru"},   {"PortServ2", "7200"}, {"NoteEdit", "during the failover"}};
  for (const auto& [name, text] : texts)
    form.findChild<QLineEdit*>(QString::fromLatin1(name))->setText(QString::fromUtf8(text));
  form.SaveInfoBtnClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Editor().WriteInFlight(); }, kFailoverPatienceMs));
  EXPECT_FALSE(form.EditMode());
  EXPECT_EQ(boxes.Count(), 0) << boxes.Last().text.toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return store.Link().reached && store.Waiting().changes == 0; },
                              kFailoverPatienceMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !said.isEmpty(); }, kFailoverPatienceMs));
  EXPECT_TRUE(said.startsWith(QStringLiteral("Прежний сервер общей базы недоступен")))
      << said.toStdString();
  EXPECT_EQ(ServerBytes(42), Bytes(store, 42));
  EXPECT_EQ(form.Editor().Grid().Cell(43, 1), QStringLiteral("4300"));
  EXPECT_EQ(
      core::GetI32(reinterpret_cast<const std::uint8_t*>(ServerBytes(42).data()), core::CodeUO),
      4300);
  Heal();
}
