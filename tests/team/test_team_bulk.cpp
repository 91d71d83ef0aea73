// A bulk change of a team database, against a real PostgreSQL 15 server: the changes go into
// this computer's copy in one step and reach the server from its outbox as a batch, each with
// the version it was made from and its change id. A record a colleague saved meanwhile becomes a
// choice between versions and the rest arrive; made without the server, the whole change waits
// and arrives once; the history keeps each as a bulk change by its author.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "editor/bulk_change.h"
#include "support/fault_store_io.h"
#include "support/slot_builder.h"
#include "support/team_server.h"
#include "team_store.h"
#if !defined(_WIN32)
#include "support/delay_relay.h"
#endif

using namespace q7;
using core::BulkField;
using core::WriteKind;
using core::WriteOutcome;
using q7::test::TeamServer;
using team::TeamStore;

namespace {

constexpr std::size_t kSlot = core::kSlotSize;
constexpr int kRecords = 60;
constexpr int kColleagues = 23;  // the record Bob saves meanwhile (1-based)

class TeamBulk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server.Available()) GTEST_SKIP() << "no test server (Q7_TEAM_SERVER)";
    db = test::DatabaseNameFor("b_",
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_EQ(server.NewDatabase(db), "");
  }

  std::unique_ptr<TeamStore> Open(const std::string& user, std::string conninfo = {}) {
    if (conninfo.empty()) conninfo = server.Conninfo(user, db);
    auto store =
        std::make_unique<TeamStore>(conninfo, TeamStore::PasswordPrompt(), team::ServerCheck(),
                                    dir.File((user + ".q7copy").c_str()));
    team::LinkLimits limits;
    limits.writeMs = 3'000;
    limits.connectMs = 1'500;
    limits.retryMs = 300;
    limits.heartbeatMs = 500;
    store->SetLimits(limits);
    store->LoadDatabase([](const core::Refusal&) {});
    return store;
  }
  static bool Until(core::DeviceStore& store, const std::function<bool()>& done, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      store.TakeNews();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  std::int64_t Count(const std::string& sql) {
    return test::QueryNumber(server.Conninfo("q7admin", db), sql);
  }
  std::string ServerBytes(int slot) {
    return test::ServerSlotBytes(server.Conninfo("q7admin", db), slot);
  }
  static std::string Text(const std::array<std::uint8_t, kSlot>& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), kSlot);
  }
  // Records first+1..first+kRecords saved by `store`, each ready to save again.
  static void FillRecords(TeamStore& store, int first = 0) {
    for (int record = first + 1; record <= first + kRecords; ++record) {
      const auto bytes = test::FilledRecord(record);
      std::memcpy(store.Slot(record - 1), bytes.data(), kSlot);
      ASSERT_EQ(store.Write(record - 1, WriteKind::kSave).outcome, WriteOutcome::kWritten);
    }
  }
  static core::BulkValues NewServers() {
    core::BulkValues values;
    values.SetText(BulkField::kServer1, "bulk.server");
    values.SetPort(BulkField::kPort1, 7777);
    values.SetText(BulkField::kApn1, "bulk.apn");
    return values;
  }

  TeamServer& server = TeamServer::Get();
  std::string db;
  dbtest::TempDir dir;
};

std::vector<int> Records(int first) {
  std::vector<int> r;
  for (int n = first + 1; n <= first + kRecords; ++n) r.push_back(n);
  return r;
}

}  // namespace

#if !defined(_WIN32)
// Bob saves one of the records after Alice's change was planned over it; with the server there
// or without it while she makes it, that record waits for her choice and every other arrives
// once, as a bulk change of hers.
TEST_F(TeamBulk, AColleaguesRecordBecomesAChoiceAndTheRestArriveOnce) {
  struct Case {
    const char* name;
    bool offline;
  };
  for (const Case& c : {Case{"with the server", false}, Case{"without it", true}}) {
    SCOPED_TRACE(c.name);
    // Records of their own for each case.
    const int first = c.offline ? 100 : 0;
    const int colleagues = first + kColleagues;
    test::DelayRelay relay(std::stoi(server.Port()), 0);
    auto alice = Open("alice", "host=127.0.0.1 port=" + std::to_string(relay.Port()) +
                                   " user=alice dbname=" + db + " password=" + server.Password());
    FillRecords(*alice, first);
    auto bob = Open("bob");
    const std::int64_t before = Count("SELECT count(*) FROM q7.history");

    const core::BulkPlan plan =
        core::PlanBulkChange(*alice, Records(first), NewServers(), "01.06.2024 12:30:00");
    ASSERT_EQ(plan.changes.size(), static_cast<std::size_t>(kRecords));
    if (c.offline) {
      relay.SetMode(test::DelayRelay::Mode::kSilent);
      relay.CutAll();
      ASSERT_TRUE(Until(
          *alice, [&] { return !alice->Link().reached; }, test::kPatienceMs));
    }
    // Bob's save of the record lands first.
    test::InSlot(bob->Slot(colleagues - 1)).Text(core::Note, "bob was here");
    ASSERT_EQ(bob->Write(colleagues - 1, WriteKind::kSave).outcome, WriteOutcome::kWritten);
    const std::string bobs = ServerBytes(colleagues - 1);

    core::BulkRun run(*alice, plan.changes);
    run.SubmitRest();
    // Kept on this computer, all of them, before anything is sent.
    ASSERT_TRUE(run.Finished());
    EXPECT_EQ(run.Result().changed.size(), static_cast<std::size_t>(kRecords));
    if (c.offline) {
      EXPECT_EQ(alice->Waiting().changes, kRecords);
      relay.SetMode(test::DelayRelay::Mode::kForward);
    }
    ASSERT_TRUE(Until(
        *alice, [&] { return alice->Waiting().conflicts == 1 && alice->Waiting().changes == 1; },
        test::kPatienceMs));

    EXPECT_EQ(ServerBytes(colleagues - 1), bobs);
    const std::vector<core::WaitingConflict> conflicts = alice->WaitingConflicts();
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].slot, colleagues - 1);
    EXPECT_EQ(conflicts[0].conflict.by, "bob");
    for (const core::SlotChange& change : plan.changes) {
      if (change.index == colleagues - 1) continue;
      EXPECT_EQ(ServerBytes(change.index), Text(change.bytes)) << change.index + 1;
    }
    // Once each, as a bulk change by Alice, with the id it was kept under.
    EXPECT_EQ(Count("SELECT count(*) FROM q7.history") - before, kRecords);
    EXPECT_EQ(Count("SELECT count(*) FROM q7.history WHERE action = 'bulk' AND changed_by = "
                    "'alice' AND slot BETWEEN " +
                    std::to_string(first) + " AND " + std::to_string(first + kRecords - 1)),
              kRecords - 1);
    EXPECT_EQ(Count("SELECT count(DISTINCT change_id) FROM q7.history WHERE action = 'bulk' AND "
                    "slot BETWEEN " +
                    std::to_string(first) + " AND " + std::to_string(first + kRecords - 1)),
              kRecords - 1);
    // Bob's store hears of them as of any change.
    ASSERT_TRUE(Until(
        *bob,
        [&] {
          return core::ReadText(bob->Slot(first), core::IPdns1) == "bulk.server" &&
                 core::ReadText(bob->Slot(first + kRecords - 1), core::IPdns1) == "bulk.server";
        },
        test::kPatienceMs));
    // The choice is hers; here the colleague's version is taken.
    alice->TakeHomeVersion(colleagues - 1);
    EXPECT_EQ(alice->Waiting().changes, 0);
  }
}
#endif

// The server takes a change for a bulk one only when its bytes are one: a change said to be bulk
// that touches a device's own field is kept as a save.
TEST_F(TeamBulk, TheServerNamesABulkChangeOnlyWhenItIsOne) {
  auto alice = Open("alice");
  ASSERT_TRUE(alice->Link().reached);
  FillRecords(*alice);
  struct Case {
    const char* name;
    core::Field field;
    const char* text;
    const char* action;
  };
  int record = 0;
  for (const Case& c : {Case{"server", core::IPdns1, "bulk.server", "bulk"},
                        Case{"object name", core::ObjectName, "not bulk", "save"}}) {
    SCOPED_TRACE(c.name);
    ++record;
    core::SlotChange change;
    change.index = record - 1;
    change.kind = WriteKind::kBulk;
    std::memcpy(change.bytes.data(), alice->Slot(record - 1), kSlot);
    core::WriteText(change.bytes.data(), c.field, c.text);
    change.expected = alice->Version(record - 1);
    change.base = change.expected;
    const std::string kept =
        "SELECT count(*) FROM q7.history WHERE slot = " + std::to_string(record - 1) +
        " AND action = '" + c.action + "'";
    const std::int64_t before = Count(kept);
    core::BulkRun run(*alice, {change});
    run.SubmitRest();
    ASSERT_TRUE(Until(
        *alice, [&] { return alice->Waiting().changes == 0; }, test::kPatienceMs));
    EXPECT_EQ(Count(kept) - before, 1);
  }
}
