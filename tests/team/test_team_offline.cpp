// The team store without its server, against a real PostgreSQL 15 server that the tests stop
// and start (or reach through a relay that can go silent): this computer's copy carries the
// records and the changes made meanwhile, and when the server is back every change reaches it
// exactly once, a change that met a colleague's waits for the user, and a kill at any moment of
// the sending loses nothing and repeats nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include "database/team_copy.h"
#include "pg_connection.h"
#include "server_link.h"
#include "support/fault_store_io.h"
#include "support/forwarding_store_io.h"
#include "support/own_server_fixture.h"
#include "support/slot_builder.h"
#include "support/team_server.h"
#include "team_store.h"
#if !defined(_WIN32)
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/delay_relay.h"
#endif

using namespace q7;
using core::WriteKind;
using core::WriteOutcome;
using q7::test::TeamServer;
using team::TeamStore;
using ::testing::HasSubstr;

namespace {

constexpr std::size_t kSlot = core::kSlotSize;

class TeamOffline : public ::testing::Test {
 protected:
  explicit TeamOffline(TeamServer& server = TeamServer::Get()) : server(server) {}

  void SetUp() override {
    if (!server.Available()) GTEST_SKIP() << "no test server (Q7_TEAM_SERVER)";
    db = test::DatabaseNameFor("o_",
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_EQ(server.NewDatabase(db), "");
  }

  std::string CopyOf(const std::string& user) const { return dir.File((user + ".q7copy").c_str()); }

  // A store of `user` with a copy on this computer, over `conninfo` (the server itself by
  // default), trying a lost server again soon.
  std::unique_ptr<TeamStore> Open(const std::string& user, std::vector<std::string>* said = nullptr,
                                  std::string conninfo = {}) {
    if (conninfo.empty()) conninfo = server.Conninfo(user, db);
    auto store = std::make_unique<TeamStore>(conninfo, TeamStore::PasswordPrompt(),
                                             team::ServerCheck(), CopyOf(user));
    team::LinkLimits limits;
    limits.writeMs = 3'000;
    limits.connectMs = 1'500;
    limits.retryMs = 300;
    limits.heartbeatMs = 500;
    store->SetLimits(limits);
    store->LoadDatabase([said](const core::Refusal& refusal) {
      if (said) said->push_back(refusal.text);
    });
    return store;
  }
  // A port nothing listens on: a server that cannot be reached.
  std::string Unreachable(const std::string& user) const {
    return "host=127.0.0.1 port=1 user=" + user + " dbname=" + db +
           " password=" + server.Password();
  }

  static void Fill(core::DeviceStore& store, int slot, std::uint32_t tag, std::int32_t code) {
    const auto bytes = dbtest::TaggedSlot(tag, code);
    std::memcpy(store.Slot(slot), bytes.data(), kSlot);
  }
  static std::string Bytes(const core::DeviceStore& store, int slot) {
    return std::string(reinterpret_cast<const char*>(store.Slot(slot)), kSlot);
  }
  // Takes the store's news until `done`, for at most `ms`.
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

  TeamServer& server;
  std::string db;
  dbtest::TempDir dir;
};

// A test that crashes its server and starts it again has one of its own.
using TeamOfflineOwnServer = test::OnOwnServer<TeamOffline>;

}  // namespace

// Where the server cannot be reached, the copy's records are there at once and changes are kept
// in it, across a restart of the program; without a copy the start is refused as it always was.
TEST_F(TeamOffline, WithoutTheServerTheCopyCarriesTheRecordsAndTheChanges) {
  {
    auto alice = Open("alice");
    ASSERT_TRUE(alice->Link().reached);
    Fill(*alice, 3, 3, 303);
    ASSERT_EQ(alice->Write(3, WriteKind::kSave).outcome, WriteOutcome::kWritten);
  }
  const std::string saved = ServerBytes(3);
  {
    std::vector<std::string> said;
    auto alice = Open("alice", &said, Unreachable("alice"));
    EXPECT_TRUE(said.empty()) << said.front();
    ASSERT_TRUE(alice->Writable());
    EXPECT_TRUE(alice->MayWrite());
    EXPECT_FALSE(alice->Loading());
    const core::HomeLink link = alice->Link();
    EXPECT_FALSE(link.reached);
    EXPECT_FALSE(link.copyFrom.empty());
    EXPECT_EQ(Bytes(*alice, 3), saved);
    EXPECT_THAT(alice->Location(), HasSubstr("общая база " + db));
    // A save and a deletion without the server: kept, and counted as done.
    Fill(*alice, 4, 4, 404);
    EXPECT_EQ(alice->Write(4, WriteKind::kSave).outcome, WriteOutcome::kQueued);
    std::memset(alice->Slot(3), 0, kSlot);
    EXPECT_EQ(alice->Write(3, WriteKind::kDeletion).outcome, WriteOutcome::kQueued);
    EXPECT_EQ(alice->Waiting().changes, 2);
    EXPECT_EQ(alice->Mark(3), core::SlotMark::kWaiting);
  }
  {
    // The next start has them still.
    auto alice = Open("alice", nullptr, Unreachable("alice"));
    EXPECT_EQ(alice->Waiting().changes, 2);
    EXPECT_EQ(Bytes(*alice, 4),
              std::string(reinterpret_cast<const char*>(dbtest::TaggedSlot(4, 404).data()), kSlot));
    EXPECT_EQ(Bytes(*alice, 3), std::string(kSlot, '\0'));
  }
  // Another user's copy is another file: without it the start is refused.
  std::vector<std::string> said;
  auto bob = Open("bob", &said, Unreachable("bob"));
  EXPECT_FALSE(bob->Writable());
  ASSERT_EQ(said.size(), 1u);
  EXPECT_THAT(said[0], HasSubstr("Не удалось подключиться к общей базе"));
  // The copy holds PINs: its owner's alone.
#if !defined(_WIN32)
  struct stat st {};
  ASSERT_EQ(::stat(CopyOf("alice").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
}

#if !defined(_WIN32)
// The server stops under a working store: the store notices within 10 s, keeps what is done
// meanwhile (saves, the same record twice, a deletion, a programming result), and when the
// server is back every change arrives exactly once, with when it was made and when it arrived.
TEST_F(TeamOfflineOwnServer, LostAndBackEveryChangeArrivesOnce) {
  auto alice = Open("alice");
  Fill(*alice, 1, 1, 101);
  ASSERT_EQ(alice->Write(1, WriteKind::kSave).outcome, WriteOutcome::kWritten);
  ASSERT_TRUE(server.Crash());
  const auto lost = std::chrono::steady_clock::now();
  ASSERT_TRUE(Until(
      *alice, [&] { return !alice->Link().reached; }, test::kPatienceMs));
  RecordProperty("ms_to_notice",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - lost)
                                      .count()));

  Fill(*alice, 2, 2, 202);
  EXPECT_EQ(alice->Write(2, WriteKind::kSave).outcome, WriteOutcome::kQueued);
  Fill(*alice, 2, 22, 202);
  EXPECT_EQ(alice->Write(2, WriteKind::kSave).outcome, WriteOutcome::kQueued);
  Fill(*alice, 3, 3, 303);
  EXPECT_EQ(alice->Write(3, WriteKind::kSave).outcome, WriteOutcome::kQueued);
  core::SetU16(alice->Slot(3), core::ProgId, 0xBEEF);
  EXPECT_EQ(alice->Write(3, WriteKind::kProgramming).outcome, WriteOutcome::kQueued);
  std::memset(alice->Slot(1), 0, kSlot);
  EXPECT_EQ(alice->Write(1, WriteKind::kDeletion).outcome, WriteOutcome::kQueued);
  EXPECT_EQ(alice->Waiting().changes, 5);

  ASSERT_TRUE(server.Restart());
  ASSERT_TRUE(Until(
      *alice, [&] { return alice->Link().reached && alice->Waiting().changes == 0; },
      test::kPatienceMs));
  EXPECT_EQ(Count("SELECT count(*) FROM q7.history"), 6);
  EXPECT_EQ(Count("SELECT count(DISTINCT change_id) FROM q7.history"), 6);
  EXPECT_EQ(Count("SELECT count(*) FROM q7.history WHERE made_at IS NOT NULL AND made_at <= "
                  "changed_at"),
            6);
  EXPECT_EQ(Count("SELECT count(*) FROM q7.history WHERE action = 'programming'"), 1);
  for (int slot : {1, 2, 3}) EXPECT_EQ(ServerBytes(slot), Bytes(*alice, slot)) << slot;
  auto bob = Open("bob");
  for (int slot : {1, 2, 3}) EXPECT_EQ(Bytes(*bob, slot), Bytes(*alice, slot)) << slot;
}

// Changes made without the link that meet a colleague's change of the same record, or a code a
// colleague took meanwhile, are never written over theirs and never dropped: they wait, and each
// choice does what it says.
TEST_F(TeamOffline, ConflictsWaitForTheUserAndEachChoiceDoesWhatItSays) {
  enum class Kind { kChanged, kCodeTaken };
  enum class Choice { kKeepMine, kTakeTheirs };
  struct Case {
    const char* name;
    Kind kind;
    Choice choice;
  };
  const Case cases[] = {
      {"changed, keep mine", Kind::kChanged, Choice::kKeepMine},
      {"changed, take theirs", Kind::kChanged, Choice::kTakeTheirs},
      {"code taken, keep mine under a new code", Kind::kCodeTaken, Choice::kKeepMine},
      {"code taken, take theirs", Kind::kCodeTaken, Choice::kTakeTheirs},
  };
  int slot = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    slot += 2;
    test::DelayRelay relay(std::stoi(server.Port()), 0);
    auto alice = Open("alice", nullptr,
                      "host=127.0.0.1 port=" + std::to_string(relay.Port()) +
                          " user=alice dbname=" + db + " password=" + server.Password());
    auto bob = Open("bob");
    // Alice's laptop leaves the network.
    relay.SetMode(test::DelayRelay::Mode::kSilent);
    relay.CutAll();
    ASSERT_TRUE(Until(
        *alice, [&] { return !alice->Link().reached; }, test::kPatienceMs));
    const int code = 5000 + slot;
    Fill(*alice, slot, 1, code);
    ASSERT_EQ(alice->Write(slot, WriteKind::kSave).outcome, WriteOutcome::kQueued);
    // Meanwhile Bob changes the same record, or gives his own record Alice's new code.
    const int bobs = c.kind == Kind::kChanged ? slot : slot + 1;
    Fill(*bob, bobs, 2, code);
    ASSERT_EQ(bob->Write(bobs, WriteKind::kSave).outcome, WriteOutcome::kWritten);
    const std::string theirs = ServerBytes(slot);
    relay.SetMode(test::DelayRelay::Mode::kForward);
    ASSERT_TRUE(Until(
        *alice, [&] { return alice->Waiting().conflicts == 1; }, test::kPatienceMs));
    // Nothing of Alice's reached the server, and nothing of hers is lost.
    EXPECT_EQ(ServerBytes(slot), theirs);
    const std::vector<core::WaitingConflict> conflicts = alice->WaitingConflicts();
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].slot, slot);
    EXPECT_EQ(alice->Mark(slot), core::SlotMark::kConflict);
    const std::string mine(reinterpret_cast<const char*>(conflicts[0].mine.data()), kSlot);
    EXPECT_EQ(Bytes(*alice, slot), mine);
    if (c.kind == Kind::kChanged) {
      EXPECT_EQ(conflicts[0].conflict.kind, core::ConflictKind::kChanged);
      EXPECT_EQ(conflicts[0].conflict.by, "bob");
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(conflicts[0].theirs.data()), kSlot),
                theirs);
    } else {
      EXPECT_EQ(conflicts[0].conflict.kind, core::ConflictKind::kCodeTaken);
      EXPECT_EQ(conflicts[0].conflict.holder, slot + 2);
    }
    if (c.choice == Choice::kTakeTheirs) {
      alice->TakeHomeVersion(slot);
      EXPECT_EQ(Bytes(*alice, slot), theirs);
      EXPECT_EQ(alice->Waiting().changes, 0);
      EXPECT_EQ(ServerBytes(slot), theirs);
      continue;
    }
    core::SlotChange keep;
    keep.index = slot;
    std::memcpy(keep.bytes.data(), conflicts[0].mine.data(), kSlot);
    if (c.kind == Kind::kCodeTaken) core::SetI32(keep.bytes.data(), core::CodeUO, code + 1);
    keep.expected = conflicts[0].conflict.serverVersion;
    keep.base = keep.expected;
    keep.replacesWaiting = true;
    core::WriteResult result;
    alice->Submit(keep, [&result](const core::WriteResult& r) { result = r; });
    EXPECT_TRUE(result.Written()) << (result.refusal ? result.refusal->Message() : "");
    EXPECT_EQ(alice->Waiting().changes, 0);
    EXPECT_EQ(ServerBytes(slot),
              std::string(reinterpret_cast<const char*>(keep.bytes.data()), kSlot));
  }
}

// A power cut or a kill at any step of sending the outbox: the next start sends what is left,
// and every change is on the server exactly once, none lost. The sending is cut after each of
// the copy's writes in turn (where the server may have a change the copy does not yet know of).
TEST_F(TeamOffline, AKillAtAnyStepOfSendingLosesNothingAndRepeatsNothing) {
  constexpr int kChanges = 4;
  // The outbox of a day without the server: four changes, two of one record.
  {
    auto alice = Open("alice");  // makes the copy
  }
  {
    auto alice = Open("alice", nullptr, Unreachable("alice"));
    const int slots[kChanges] = {30, 31, 30, 32};
    for (int i = 0; i < kChanges; ++i) {
      Fill(*alice, slots[i], static_cast<std::uint32_t>(i + 1), 3000 + slots[i]);
      ASSERT_EQ(alice->Write(slots[i], WriteKind::kSave).outcome, WriteOutcome::kQueued);
    }
  }
  const std::string copy = CopyOf("alice");
  const dbtest::Bytes outbox = dbtest::ReadFile(copy);
  // The server as it was that day, to start each run from (the same database, so the copy's
  // changes belong to it).
  const std::string day = db + "_day";
  ASSERT_EQ(server.Admin("postgres", "DROP DATABASE IF EXISTS " + day), "");
  ASSERT_EQ(server.Admin("postgres", "CREATE DATABASE " + day + " TEMPLATE " + db), "");

  // Counts the copy's writes and syncs, and ends the process at the chosen one.
  class CutAt : public ForwardingStoreIo {
   public:
    explicit CutAt(int at) : m_at(at) {}
    long long WriteAt(int h, const void* d, std::size_t n, std::uint64_t o) override {
      Step();
      return ForwardingStoreIo::WriteAt(h, d, n, o);
    }
    bool Sync(int h) override {
      Step();
      return ForwardingStoreIo::Sync(h);
    }
    int steps = 0;

   private:
    void Step() {
      if (++steps == m_at) ::_exit(0);
    }
    int m_at;
  };
  // Sends the copy's outbox, one change per round trip; the steps it took.
  const auto send = [&](core::IStoreIo& io) {
    core::TeamCopy file(io, copy);
    std::string why;
    if (file.Open(&why) != core::TeamCopy::Opened::kOpened) return -1;
    team::ServerLink link(server.Conninfo("alice", db), {}, file);
    team::LinkLimits limits;
    limits.batch = 1;
    link.SetLimits(limits);
    if (!link.Load({}).ok) return -2;
    for (int round = 0; round < 20 && !file.Sendable(1).empty(); ++round) link.SendWaiting();
    return static_cast<int>(file.OutboxSize());
  };
  for (int cut = 1;; ++cut) {
    SCOPED_TRACE("cut at step " + std::to_string(cut));
    ASSERT_EQ(server.Admin("postgres", "DROP DATABASE " + db + " WITH (FORCE)"), "");
    ASSERT_EQ(server.Admin("postgres", "CREATE DATABASE " + db + " TEMPLATE " + day), "");
    dbtest::WriteFile(copy, outbox);
    ::chmod(copy.c_str(), 0600);
    // The load writes the copy whole first: a cut there is a cut too.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      CutAt io(cut);
      ::_exit(send(io) == 0 ? 1 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 1;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << status;
    // The next start.
    ForwardingStoreIo plain;
    ASSERT_EQ(send(plain), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM q7.history"), kChanges);
    EXPECT_EQ(Count("SELECT count(DISTINCT change_id) FROM q7.history"), kChanges);
    const std::pair<int, std::uint32_t> last[] = {{30, 3}, {31, 2}, {32, 4}};
    for (const auto& [slot, tag] : last) {
      const auto expected = dbtest::TaggedSlot(tag, 3000 + slot);
      EXPECT_EQ(ServerBytes(slot),
                std::string(reinterpret_cast<const char*>(expected.data()), kSlot));
    }
    if (finished) {
      RecordProperty("cut_points", cut - 1);
      break;
    }
    ASSERT_LT(cut, 200) << "the sending never finished";
  }
}
#endif
