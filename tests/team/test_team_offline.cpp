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
#include <mutex>
#include <optional>
#include <thread>

#include "copy/team_copy.h"
#include "editor/save_record.h"
#include "pg_connection.h"
#include "server_link.h"
#include "support/fault_store_io.h"
#include "support/forwarding_store_io.h"
#include "support/own_server_fixture.h"
#include "support/slot_builder.h"
#include "support/store_helpers.h"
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
using q7::test::Bytes;
using q7::test::Fill;
using q7::test::Until;
using team::TeamStore;
using ::testing::HasSubstr;
using ::testing::Not;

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
    store->LoadDatabase(test::SaidTo(said));
    return store;
  }
  // A port nothing listens on: a server that cannot be reached.
  std::string Unreachable(const std::string& user) const {
    return "host=127.0.0.1 port=1 user=" + user + " dbname=" + db +
           " password=" + server.Password();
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

// Ten saves made without the server, then one bit of the copy's file flipped in the third one's
// record: the next start says so and names that record; the copy is set aside and the store
// goes on with what it read, so the other nine reach the server.
TEST_F(TeamOffline, ADamagedCopySendsWhatItCouldReadAndNamesTheRest) {
  {
    auto alice = Open("alice");
    ASSERT_TRUE(alice->Link().reached);
  }
  std::vector<std::size_t> ends;
  {
    auto alice = Open("alice", nullptr, Unreachable("alice"));
    ASSERT_TRUE(alice->Writable());
    ends.push_back(dbtest::ReadFile(CopyOf("alice")).size());
    for (int i = 0; i < 10; ++i) {
      Fill(*alice, 10 + i, 10 + i, 1000 + i);
      ASSERT_EQ(alice->Write(10 + i, WriteKind::kSave).outcome, WriteOutcome::kQueued);
      ends.push_back(dbtest::ReadFile(CopyOf("alice")).size());
    }
  }
  dbtest::Bytes copy = dbtest::ReadFile(CopyOf("alice"));
  // Among the bytes of the record the third save was kept in.
  copy[ends[3] - 100] ^= 0x10;
  dbtest::WriteFile(CopyOf("alice"), copy);

  std::vector<std::string> said;
  auto alice = Open("alice", &said);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_THAT(said[0], HasSubstr("повреждена"));
  EXPECT_THAT(said[0],
              HasSubstr("Не удалось прочитать 1 изменение, ждавшее отправки (запись № 13)"));
  EXPECT_TRUE(dbtest::FileExists(CopyOf("alice") + "-damaged"));
  ASSERT_TRUE(Until(
      *alice, [&] { return alice->Link().reached && alice->Waiting().changes == 0; },
      test::kPatienceMs));
  for (int i = 0; i < 10; ++i) {
    const auto saved = dbtest::TaggedSlot(10 + i, 1000 + i);
    const std::string bytes(reinterpret_cast<const char*>(saved.data()), kSlot);
    if (i == 2)
      EXPECT_NE(ServerBytes(10 + i), bytes);
    else
      EXPECT_EQ(ServerBytes(10 + i), bytes) << "record " << 11 + i;
  }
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

// A programming result made without the server goes onto the record as the server holds it when
// it is back, whatever a colleague changed meanwhile: the colleague's change stays, the
// programming IDs and date are written over it, and the history names the version the device
// got. It is never dropped with a change that met the colleague's. Only a record emptied
// meanwhile stops it, and then the server's version is not offered: the IDs would be lost.
TEST_F(TeamOffline, AProgrammingResultMadeOfflineGoesOntoTheNewestVersion) {
  test::DelayRelay relay(std::stoi(server.Port()), 0);
  auto alice = Open("alice", nullptr,
                    "host=127.0.0.1 port=" + std::to_string(relay.Port()) +
                        " user=alice dbname=" + db + " password=" + server.Password());
  // Programmed alone, saved then programmed, programmed and then emptied by Bob.
  const int alone = 31, edited = 32, emptied = 33;
  for (int slot : {alone, edited, emptied}) {
    Fill(*alice, slot, static_cast<std::uint32_t>(slot), 3100 + slot);
    ASSERT_EQ(alice->Write(slot, WriteKind::kSave).outcome, WriteOutcome::kWritten);
  }
  auto bob = Open("bob");
  relay.SetMode(test::DelayRelay::Mode::kSilent);
  relay.CutAll();
  ASSERT_TRUE(Until(
      *alice, [&] { return !alice->Link().reached; }, test::kPatienceMs));

  std::map<int, std::int64_t> programmedFrom;
  const auto program = [&](int slot, std::uint16_t id) {
    core::SlotChange change;
    change.index = slot;
    change.kind = WriteKind::kProgramming;
    std::memcpy(change.bytes.data(), alice->Slot(slot), kSlot);
    core::StoreProgrammingResult(change.bytes.data(), id, "05.01.2027 10:00:00");
    change.expected = alice->Version(slot);
    change.base = change.expected;
    change.keepOnFailure = true;
    programmedFrom[slot] = change.base;
    core::WriteResult result;
    alice->Submit(change, [&result](const core::WriteResult& r) { result = r; });
    return result.outcome;
  };
  EXPECT_EQ(program(alone, 0xBEEF), WriteOutcome::kQueued);
  core::WriteText(alice->Slot(edited), core::Note, "alice's note");
  ASSERT_EQ(alice->Write(edited, WriteKind::kSave).outcome, WriteOutcome::kQueued);
  EXPECT_EQ(program(edited, 0xCAFE), WriteOutcome::kQueued);
  EXPECT_EQ(program(emptied, 0xF00D), WriteOutcome::kQueued);
  // Meanwhile Bob renames two of the objects and empties the third record.
  for (int slot : {alone, edited}) {
    core::WriteText(bob->Slot(slot), core::ObjectName, "renamed by bob");
    ASSERT_EQ(bob->Write(slot, WriteKind::kSave).outcome, WriteOutcome::kWritten);
  }
  std::memset(bob->Slot(emptied), 0, kSlot);
  ASSERT_EQ(bob->Write(emptied, WriteKind::kDeletion).outcome, WriteOutcome::kWritten);

  relay.SetMode(test::DelayRelay::Mode::kForward);
  ASSERT_TRUE(Until(
      *alice, [&] { return alice->Link().reached && alice->Waiting().conflicts == 2; },
      test::kPatienceMs));
  const auto onServer = [&](int slot) {
    const std::string bytes = ServerBytes(slot);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return std::pair{std::string(core::ReadText(data, core::ObjectName)),
                     core::GetU16(data, core::ProgId)};
  };
  const auto programmedRows = [&](int slot) {
    return Count("SELECT count(*) FROM q7.history WHERE action = 'programming' AND slot = " +
                 std::to_string(slot) +
                 " AND base_version = " + std::to_string(programmedFrom[slot]));
  };
  // Alone: no conflict, Bob's name and Alice's IDs, the history naming the version programmed.
  EXPECT_EQ(onServer(alone), std::pair(std::string("renamed by bob"), std::uint16_t{0xBEEF}));
  EXPECT_EQ(programmedRows(alone), 1);
  EXPECT_EQ(alice->Mark(alone), core::SlotMark::kNone);
  EXPECT_EQ(Bytes(*alice, alone), ServerBytes(alone));

  std::map<int, core::WaitingConflict> conflicts;
  for (const core::WaitingConflict& c : alice->WaitingConflicts()) conflicts[c.slot] = c;
  ASSERT_EQ(conflicts.count(edited), 1u);
  ASSERT_EQ(conflicts.count(emptied), 1u);
  EXPECT_FALSE(conflicts[edited].programming);
  EXPECT_TRUE(conflicts[emptied].programming);

  // Alice takes Bob's version of her edited record: her edit goes, the device's IDs do not.
  alice->TakeHomeVersion(edited);
  ASSERT_TRUE(Until(
      *alice,
      [&] { return alice->Waiting().changes == 1 && Bytes(*alice, edited) == ServerBytes(edited); },
      test::kPatienceMs));
  EXPECT_EQ(onServer(edited), std::pair(std::string("renamed by bob"), std::uint16_t{0xCAFE}));
  EXPECT_EQ(programmedRows(edited), 1);

  // The emptied record comes back with its IDs when she keeps her version.
  core::SlotChange keep;
  keep.index = emptied;
  std::memcpy(keep.bytes.data(), conflicts[emptied].mine.data(), kSlot);
  keep.expected = conflicts[emptied].conflict.serverVersion;
  keep.base = keep.expected;
  keep.replacesWaiting = true;
  core::WriteResult kept;
  alice->Submit(keep, [&kept](const core::WriteResult& r) { kept = r; });
  EXPECT_TRUE(kept.Written()) << (kept.refusal ? kept.refusal->Message() : "");
  EXPECT_EQ(onServer(emptied).second, 0xF00D);
  EXPECT_EQ(alice->Waiting().changes, 0);
  EXPECT_EQ(Count("SELECT count(*) - count(DISTINCT change_id) FROM q7.history"
                  " WHERE change_id IS NOT NULL"),
            0);
}

// A login the server refuses is said as such, once, and never as a network that is gone; the
// changes made meanwhile wait in the copy, unchanged, and reach the server once a login may send
// them: a right taken away and given back, a password changed and given again.
TEST_F(TeamOffline, ARefusedLoginIsSaidAsARefusalAndTheChangesWait) {
  std::mutex mutex;
  std::optional<std::string> newPassword;  // what the prompt answers
  int asked = 0;
  auto bob = std::make_unique<TeamStore>(
      server.Conninfo("bob", db),
      [&](const std::string&, bool) {
        std::lock_guard lock(mutex);
        ++asked;
        return newPassword;
      },
      team::ServerCheck(), CopyOf("bob"));
  team::LinkLimits limits;
  limits.writeMs = 3'000;
  limits.connectMs = 1'500;
  limits.retryMs = 300;
  limits.heartbeatMs = 500;
  bob->SetLimits(limits);
  bob->LoadDatabase({});
  ASSERT_TRUE(bob->Writable());
  const std::string role = "q7.role_name('installer')";
  const auto admin = [&](const std::string& sql) { return server.Admin(db, sql); };
  const auto endSessions = [&] {
    return admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = 'bob'");
  };
  // Whatever happens, bob's password and rights are as the other tests expect them.
  struct Restore {
    std::function<void()> run;
    ~Restore() { run(); }
  } restore{[&] {
    admin("DO $$ BEGIN EXECUTE format('GRANT %I TO bob', " + role + "); END $$");
    admin("ALTER ROLE bob PASSWORD '" + server.Password() + "'");
  }};
  // Takes news until the link is refused (or back), counting the boxes said.
  int said = 0;
  std::string saidText;
  const auto until = [&](const std::function<bool()>& done) {
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(test::kPatienceMs);
    while (!done() && std::chrono::steady_clock::now() < end) {
      const core::StoreNews news = bob->TakeNews();
      if (!news.lost.empty()) {
        ++said;
        saidText = news.lost;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  };

  struct Case {
    const char* what;
    std::string takeAway, giveBack;
    const char* reason;
  };
  const Case cases[] = {
      {"the right to connect taken away",
       "DO $$ BEGIN EXECUTE format('REVOKE %I FROM bob', " + role + "); END $$",
       "DO $$ BEGIN EXECUTE format('GRANT %I TO bob', " + role + "); END $$",
       "нет права подключаться"},
      {"the password changed", "ALTER ROLE bob PASSWORD 'changed-password'", "",
       "пароль не подходит"},
  };
  int slot = 70;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    said = 0;
    ASSERT_EQ(admin(c.takeAway), "");
    ASSERT_EQ(endSessions(), "");
    ASSERT_TRUE(until([&] { return bob->Link().refused; }));
    EXPECT_THAT(bob->Link().why, HasSubstr(c.reason));
    EXPECT_THAT(bob->Link().why, Not(HasSubstr("Нет связи")));
    // Saves go on into the copy.
    ++slot;
    Fill(*bob, slot, static_cast<std::uint32_t>(slot), 7000 + slot);
    EXPECT_EQ(bob->Write(slot, WriteKind::kSave).outcome, WriteOutcome::kQueued);
    EXPECT_EQ(bob->Waiting().changes, 1);
    // The link tries again now and then; what it says stays said once.
    const int askedBefore = asked;
    ASSERT_TRUE(until([&] {
      std::lock_guard lock(mutex);
      return c.giveBack.empty() ? asked > askedBefore + 1 : true;
    }));
    EXPECT_EQ(said, 1) << saidText;
    EXPECT_THAT(saidText, HasSubstr(c.reason));
    EXPECT_EQ(bob->Waiting().changes, 1);
    // The login that may send them: the right given back, or the new password typed in.
    if (c.giveBack.empty()) {
      std::lock_guard lock(mutex);
      newPassword = "changed-password";
    } else {
      ASSERT_EQ(admin(c.giveBack), "");
    }
    ASSERT_TRUE(until([&] { return bob->Link().reached && bob->Waiting().changes == 0; }));
    EXPECT_FALSE(bob->Link().refused);
    EXPECT_EQ(ServerBytes(slot), Bytes(*bob, slot));
  }
}

// A viewer's copy, window and history hold no byte of a PIN, a PUK code or a GPRS password: the
// server hands them to installers alone.
TEST_F(TeamOffline, AViewerHoldsNoSecret) {
  auto alice = Open("alice");
  auto record = test::FilledRecord(4242);
  const std::string secrets[] = {"7391", "84265731", "s3cr3tpass", "6402", "93147258", "pa55word2"};
  const core::Field fields[] = {core::PinSim1, core::PukSim1, core::PassGPRS1,
                                core::PinSim2, core::PukSim2, core::PassGPRS2};
  for (std::size_t i = 0; i < std::size(fields); ++i)
    core::WriteText(record.data(), fields[i], secrets[i]);
  std::memcpy(alice->Slot(12), record.data(), kSlot);
  ASSERT_EQ(alice->Write(12, WriteKind::kSave).outcome, WriteOutcome::kWritten);
  core::WriteText(alice->Slot(12), core::Note, "changed");
  ASSERT_EQ(alice->Write(12, WriteKind::kSave).outcome, WriteOutcome::kWritten);

  auto vera = Open("vera");
  ASSERT_TRUE(vera->Writable());
  EXPECT_EQ(core::GetI32(vera->Slot(12), core::CodeUO), 4242);
  EXPECT_EQ(core::ReadText(vera->Slot(12), core::Note), "changed");
  core::HistoryReply history;
  vera->ReadHistory(12, [&history](const core::HistoryReply& r) { history = r; });
  ASSERT_TRUE(history.ok) << history.error;
  ASSERT_EQ(history.entries.size(), 2u);
  vera.reset();  // its copy is on the disk, whole
  const dbtest::Bytes file = dbtest::ReadFile(CopyOf("vera"));
  const std::string copy(file.begin(), file.end());
  for (const std::string& secret : secrets) {
    EXPECT_EQ(copy.find(secret), std::string::npos) << secret;
    for (const core::HistoryEntry& e : history.entries) {
      EXPECT_EQ(e.oldBytes.find(secret), std::string::npos) << secret;
      EXPECT_EQ(e.newBytes.find(secret), std::string::npos) << secret;
    }
  }
  // An installer sees them, as the device needs them.
  EXPECT_EQ(core::ReadText(alice->Slot(12), core::PinSim1), secrets[0]);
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

#if !defined(_WIN32)
// At a site without the network: a record saved, then programmed with it, both kept in the copy.
// The device holds the record as it is, before they are sent and after: the history names the
// version the save became as the one the device got, for this computer and any other, also
// after this one starts again.
TEST_F(TeamOffline, ARecordSavedAndProgrammedOfflineIsProgrammedAsItIsOnceSent) {
  using core::ProgrammedAs;
  test::DelayRelay relay(std::stoi(server.Port()), 0);
  const std::string viaRelay = "host=127.0.0.1 port=" + std::to_string(relay.Port()) +
                               " user=alice dbname=" + db + " password=" + server.Password();
  const int slot = 41;
  {
    auto alice = Open("alice", nullptr, viaRelay);
    Fill(*alice, slot, 41, 4141);
    ASSERT_EQ(alice->Write(slot, WriteKind::kSave).outcome, WriteOutcome::kWritten);
    relay.SetMode(test::DelayRelay::Mode::kSilent);
    relay.CutAll();
    ASSERT_TRUE(Until(
        *alice, [&] { return !alice->Link().reached; }, test::kPatienceMs));

    core::WriteText(alice->Slot(slot), core::Note, "changed on site");
    ASSERT_EQ(alice->Write(slot, WriteKind::kSave).outcome, WriteOutcome::kQueued);
    EXPECT_EQ(alice->Programmed(slot), ProgrammedAs::kChanged);
    core::SlotChange change;
    change.index = slot;
    change.kind = WriteKind::kProgramming;
    std::memcpy(change.bytes.data(), alice->Slot(slot), kSlot);
    core::StoreProgrammingResult(change.bytes.data(), 0xABCD, "05.01.2027 10:00:00");
    change.expected = alice->Version(slot);
    change.base = change.expected;
    change.keepOnFailure = true;
    core::WriteResult result;
    alice->Submit(change, [&result](const core::WriteResult& r) { result = r; });
    ASSERT_EQ(result.outcome, WriteOutcome::kQueued);
    EXPECT_EQ(alice->Programmed(slot), ProgrammedAs::kCurrent);
    EXPECT_EQ(alice->ProgrammedStates()[static_cast<std::size_t>(slot)], ProgrammedAs::kCurrent);

    // Sent, and the answers taken.
    relay.SetMode(test::DelayRelay::Mode::kForward);
    EXPECT_TRUE(Until(
        *alice,
        [&] {
          return alice->Link().reached && alice->Waiting().changes == 0 &&
                 alice->Programmed(slot) == ProgrammedAs::kCurrent;
        },
        test::kPatienceMs));
  }
  // The device got the version the save became.
  EXPECT_EQ(Count("SELECT count(*) FROM q7.history p JOIN q7.history s ON s.slot = p.slot"
                  " AND s.action = 'save' AND s.version = p.base_version"
                  " WHERE p.action = 'programming' AND p.slot = " +
                  std::to_string(slot)),
            1);
  auto bob = Open("bob");
  EXPECT_EQ(bob->Programmed(slot), ProgrammedAs::kCurrent);
  auto again = Open("alice");
  EXPECT_EQ(again->Programmed(slot), ProgrammedAs::kCurrent);
}

// A start with a copy reads only the rows that changed since the copy was last read, in the same
// round trip as the checks, and has them: a few kilobytes where the whole database is megabytes.
TEST_F(TeamOffline, AStartWithACopyReadsOnlyWhatChanged) {
  { auto alice = Open("alice"); }
  {
    auto bob = Open("bob");
    for (int slot : {3, 4, 5}) {
      Fill(*bob, slot, 40 + slot, 400 + slot);
      ASSERT_EQ(bob->Write(slot, WriteKind::kSave).outcome, WriteOutcome::kWritten);
    }
  }
  test::DelayRelay relay(std::stoi(server.Port()), 0);
  auto alice = Open("alice", nullptr,
                    "host=127.0.0.1 port=" + std::to_string(relay.Port()) +
                        " user=alice dbname=" + db + " password=" + server.Password());
  ASSERT_TRUE(alice->Link().reached);
  for (int slot : {3, 4, 5}) EXPECT_EQ(Bytes(*alice, slot), ServerBytes(slot)) << slot;
  EXPECT_LT(relay.Counted().toClient, 100'000u);
  // And again with nothing changed: nothing but the checks.
  alice.reset();
  relay.ResetCounts();
  alice = Open("alice", nullptr,
               "host=127.0.0.1 port=" + std::to_string(relay.Port()) + " user=alice dbname=" + db +
                   " password=" + server.Password());
  ASSERT_TRUE(alice->Link().reached);
  EXPECT_LT(relay.Counted().toClient, 20'000u);
}

// Each change is announced with its slot and version: a colleague's save costs this store one
// round trip to read its row, and the announcement of its own save costs it none.
TEST_F(TeamOffline, AColleaguesSaveCostsOneRoundTripAndOnesOwnNone) {
  test::DelayRelay relay(std::stoi(server.Port()), 0);
  TeamStore alice("host=127.0.0.1 port=" + std::to_string(relay.Port()) +
                  " user=alice dbname=" + db + " password=" + server.Password());
  team::LinkLimits limits;
  limits.heartbeatMs = 600'000;  // no question of its own meanwhile
  alice.SetLimits(limits);
  alice.LoadDatabase({});
  ASSERT_TRUE(alice.Link().reached);
  auto bob = Open("bob");
  relay.ResetCounts();
  Fill(alice, 3, 3, 303);
  ASSERT_EQ(alice.Write(3, WriteKind::kSave).outcome, WriteOutcome::kWritten);
  Fill(*bob, 4, 4, 404);
  ASSERT_EQ(bob->Write(4, WriteKind::kSave).outcome, WriteOutcome::kWritten);
  // Announcements come in the order of the commits: once bob's row is here, alice's own was
  // announced to her before it.
  ASSERT_TRUE(Until(
      alice, [&] { return Bytes(alice, 4) == ServerBytes(4); }, test::kPatienceMs));
  EXPECT_EQ(relay.Counted().roundTrips, 2u);
  EXPECT_EQ(Bytes(alice, 3), ServerBytes(3));
}

// A change that was under way on the server while the copy was read, and committed only after
// the program closed, arrives at the next start, although later changes were read before it.
TEST_F(TeamOffline, AChangeUnderWayWhileTheCopyWasReadArrivesAtTheNextStart) {
  team::Connection admin;
  ASSERT_TRUE(admin.Open(server.Conninfo("q7admin", db), {}, 10'000)) << admin.Error();
  const auto theirs = dbtest::TaggedSlot(77, 707);
  ASSERT_TRUE(admin.Exec("BEGIN", {}, 5000).Ok());
  ASSERT_TRUE(admin
                  .Exec("UPDATE q7.slots SET data = $1 WHERE slot = 7",
                        {{std::string(reinterpret_cast<const char*>(theirs.data()), kSlot), true}},
                        5000)
                  .Ok())
      << admin.Error();
  {
    auto bob = Open("bob");
    Fill(*bob, 8, 88, 808);
    ASSERT_EQ(bob->Write(8, WriteKind::kSave).outcome, WriteOutcome::kWritten);
  }
  { auto alice = Open("alice"); }
  ASSERT_TRUE(admin.Exec("COMMIT", {}, 5000).Ok()) << admin.Error();
  auto alice = Open("alice");
  ASSERT_TRUE(alice->Link().reached);
  EXPECT_EQ(Bytes(*alice, 7), std::string(reinterpret_cast<const char*>(theirs.data()), kSlot));
  EXPECT_EQ(Bytes(*alice, 8), ServerBytes(8));
}

// A copy that says it was read at a snapshot the server has not reached (a server brought back
// from an older backup) is read whole, and has every change.
TEST_F(TeamOffline, ACopyTheServerHasNotReachedIsReadWhole) {
  { auto alice = Open("alice"); }
  {
    core::TeamCopy copy(core::PlatformStoreIo(), CopyOf("alice"));
    std::string why;
    ASSERT_EQ(copy.Open(&why), core::TeamCopy::Opened::kOpened) << why;
    ASSERT_TRUE(copy.Commit(
        core::CopyChange().Synced("90000000000:90000000000:", copy.MayWrite(), copy.Location())));
  }
  {
    auto bob = Open("bob");
    Fill(*bob, 9, 99, 909);
    ASSERT_EQ(bob->Write(9, WriteKind::kSave).outcome, WriteOutcome::kWritten);
  }
  test::DelayRelay relay(std::stoi(server.Port()), 0);
  auto alice = Open("alice", nullptr,
                    "host=127.0.0.1 port=" + std::to_string(relay.Port()) +
                        " user=alice dbname=" + db + " password=" + server.Password());
  ASSERT_TRUE(alice->Link().reached);
  EXPECT_EQ(Bytes(*alice, 9), ServerBytes(9));
  EXPECT_GT(relay.Counted().toClient, core::kImageSize);
}
#endif
