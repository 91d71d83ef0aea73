// The team store against a real PostgreSQL 15 server (started by the tests' fixture): several
// installers on one database, each through a store of their own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "database/device_database.h"
#include "editor/save_record.h"
#include "pg_connection.h"
#include "schema.h"
#include "support/fault_store_io.h"
#include "support/file_access.h"
#include "support/own_server_fixture.h"
#include "support/slot_builder.h"
#include "support/store_helpers.h"
#include "support/team_server.h"
#include "team_store.h"
#include "team_texts.h"
#include "transfer.h"

using namespace q7;
using core::WriteKind;
using core::WriteOutcome;
using q7::test::TeamServer;
using q7::test::Bytes;
using q7::test::Fill;
using q7::test::Told;
using team::TeamStore;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr std::size_t kSlot = core::kSlotSize;

class TeamStoreTest : public ::testing::Test {
 protected:
  explicit TeamStoreTest(TeamServer& server = TeamServer::Get()) : server(server) {}

  void SetUp() override {
    if (!server.Available()) GTEST_SKIP() << "no test server (Q7_TEAM_SERVER)";
    db = test::DatabaseNameFor("t_",
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_EQ(server.NewDatabase(db), "");
  }

  // A loaded store of `user`; its messages go to `said`.
  std::unique_ptr<TeamStore> Open(const std::string& user, std::vector<std::string>* said = nullptr,
                                  const std::string& extra = {}) {
    auto store = std::make_unique<TeamStore>(server.Conninfo(user, db, extra));
    store->LoadDatabase(test::SaidTo(said));
    return store;
  }


  // Asks `store` for others' changes until `slot` is among them, for at most `ms`.
  static bool SeesChange(TeamStore& store, int slot, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      const std::vector<int> changed = store.TakeChangedSlots();
      if (std::find(changed.begin(), changed.end(), slot) != changed.end()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  TeamServer& server;
  std::string db;
};

// A test that crashes its server and starts it again has one of its own.
using TeamStoreOwnServer = test::OnOwnServer<TeamStoreTest>;

}  // namespace

TEST_F(TeamStoreTest, TheTablesAreMadeOnceAndKnowTheirVersion) {
  team::Connection c;
  ASSERT_TRUE(c.Open(server.Conninfo("q7admin", db), {}, 10'000)) << c.Error();
  EXPECT_TRUE(team::CreateSchema(c));  // again: nothing changes
  const core::Outcome<int> version = team::SchemaVersion(c, 5000);
  ASSERT_TRUE(version);
  EXPECT_EQ(version.Value(), team::kSchemaVersion);
  const team::Result rows = c.Exec("SELECT count(*), min(slot), max(slot) FROM q7.slots", {}, 5000);
  ASSERT_TRUE(rows.Ok());
  EXPECT_EQ(rows.Int(0, 0), 9000);
  EXPECT_EQ(rows.Int(0, 1), 0);
  EXPECT_EQ(rows.Int(0, 2), 8999);

  std::vector<std::string> said;
  auto alice = Open("alice", &said);
  EXPECT_THAT(said, IsEmpty());
  EXPECT_TRUE(alice->Writable());
  EXPECT_TRUE(alice->MayWrite());
  EXPECT_EQ(alice->Location(),
            "общая база " + db + " на сервере 127.0.0.1:" + server.Port() + ", пользователь alice");
}

// Bytes travel as they are, and as parameters: a text that looks like SQL is just text.
TEST_F(TeamStoreTest, SavedBytesComeBackExactlyAndTheServerNotesWhoAndWhen) {
  auto alice = Open("alice");
  Fill(*alice, 5, 5, 120);
  core::WriteText(alice->Slot(5), core::ObjectName, "'); DROP TABLE q7.slots; --");
  ASSERT_EQ(alice->Write(5, WriteKind::kSave).outcome, WriteOutcome::kWritten);
  std::memcpy(alice->Defaults(), dbtest::TaggedSlot(77, 0).data(), kSlot);
  ASSERT_EQ(alice->Write(core::kDefaultsSlot, WriteKind::kDefaults).outcome,
            WriteOutcome::kWritten);

  auto bob = Open("bob");
  EXPECT_EQ(Bytes(*bob, 5), Bytes(*alice, 5));
  EXPECT_EQ(Bytes(*bob, core::kDefaultsSlot), Bytes(*alice, core::kDefaultsSlot));
  EXPECT_EQ(bob->FindCodeUO(120, -1), 6);
  team::Connection c;
  ASSERT_TRUE(c.Open(server.Conninfo("q7admin", db), {}, 10'000));
  const team::Result who =
      c.Exec("SELECT changed_by, action FROM q7.history WHERE slot = 5 ORDER BY id", {}, 5000);
  ASSERT_TRUE(who.Ok());
  ASSERT_EQ(who.Rows(), 1);
  EXPECT_EQ(who.Bytes(0, 0), "alice");
  EXPECT_EQ(who.Bytes(0, 1), "save");
}

// Two installers on one record: the second save finds the first one's version, overwrites
// nothing, names who changed it, and brings that version into memory; saved again on purpose it
// goes through.
TEST_F(TeamStoreTest, ASaveOverAnotherInstallersChangeIsAConflict) {
  for (WriteKind kind : {WriteKind::kSave, WriteKind::kDeletion}) {
    auto alice = Open("alice");
    auto bob = Open("bob");
    Fill(*alice, 9, 1, 300);
    ASSERT_EQ(alice->Write(9, WriteKind::kSave).outcome, WriteOutcome::kWritten);
    const std::string alices = Bytes(*alice, 9);

    Fill(*bob, 9, 2, 301);
    if (kind == WriteKind::kDeletion) std::memset(bob->Slot(9), 0, kSlot);
    const core::WriteResult clash = bob->Write(9, kind);
    EXPECT_EQ(clash.outcome, WriteOutcome::kConflict);
    EXPECT_EQ(clash.changedBy, "alice");
    EXPECT_EQ(clash.changedAt.size(), 19u);
    EXPECT_EQ(Bytes(*bob, 9), alices);

    auto carol = Open("alice");
    EXPECT_EQ(Bytes(*carol, 9), alices);

    Fill(*bob, 9, 2, 301);
    EXPECT_EQ(bob->Write(9, WriteKind::kSave).outcome, WriteOutcome::kWritten);
    // Alice's store is the stale one now. Its link has heard of Bob's change meanwhile, but she
    // has not taken it: her edit is of the bytes she sees, and must not go over his.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Fill(*alice, 9, 3, 302);
    EXPECT_EQ(alice->Write(9, WriteKind::kSave).outcome, WriteOutcome::kConflict);
    EXPECT_EQ(core::GetI32(alice->Slot(9), core::CodeUO), 301);
  }
}

// The server keeps codes unique, also when two installers commit the same code at one instant.
TEST_F(TeamStoreTest, TheSameCodeFromTwoInstallersAtOnceIsSavedOnce) {
  auto alice = Open("alice");
  auto bob = Open("bob");
  for (int round = 0; round < 25; ++round) {
    const std::int32_t code = 1000 + round;
    const int a = 100 + 2 * round, b = a + 1;
    Fill(*alice, a, 1, code);
    Fill(*bob, b, 2, code);
    std::atomic<int> ready{0};
    core::WriteResult ra, rb;
    std::thread ta([&] {
      ++ready;
      while (ready < 2) {
      }
      ra = alice->Write(a, WriteKind::kSave);
    });
    std::thread tb([&] {
      ++ready;
      while (ready < 2) {
      }
      rb = bob->Write(b, WriteKind::kSave);
    });
    ta.join();
    tb.join();
    ASSERT_EQ((ra.outcome == WriteOutcome::kWritten) + (rb.outcome == WriteOutcome::kWritten), 1)
        << "round " << round;
    const core::WriteResult& refused = ra.Written() ? rb : ra;
    EXPECT_EQ(refused.outcome, WriteOutcome::kCodeTaken);
    EXPECT_EQ(refused.codeHolder, (ra.Written() ? a : b) + 1);
    // With the refused record put back, as the editor does, the refused installer's memory
    // knows the record that holds the code.
    TeamStore& loser = ra.Written() ? *bob : *alice;
    std::memset(loser.Slot(ra.Written() ? b : a), 0, kSlot);
    EXPECT_EQ(loser.FindCodeUO(code, -1), (ra.Written() ? a : b) + 1);
  }
}

// Others' changes reach a second store through the server's notifications, without it asking
// (how soon: the notification benchmark).
TEST_F(TeamStoreTest, OthersChangesArriveOnTheirOwn) {
  auto alice = Open("alice");
  auto bob = Open("bob");
  EXPECT_THAT(bob->TakeChangedSlots(), IsEmpty());
  Fill(*alice, 42, 4, 4242);
  ASSERT_EQ(alice->Write(42, WriteKind::kSave).outcome, WriteOutcome::kWritten);
  ASSERT_TRUE(SeesChange(*bob, 42, test::kPatienceMs));
  EXPECT_EQ(Bytes(*bob, 42), Bytes(*alice, 42));
  EXPECT_EQ(bob->Version(42), alice->Version(42));
  // A store is not told about its own writes.
  EXPECT_THAT(alice->TakeChangedSlots(), IsEmpty());
}

// Others' changes reach the index of device codes too: after each of a colleague's saves and
// deletions, the code check answers what a look at every record answers.
TEST_F(TeamStoreTest, TheCodeCheckFollowsOthersChanges) {
  auto alice = Open("alice");
  auto bob = Open("bob");
  const auto scan = [&alice](std::int32_t code) {
    const core::DeviceStore& view = *alice;
    for (int i = 0; i < core::kRecordCount; ++i) {
      const std::uint8_t* slot = view.Slot(i);
      if (core::IsUsed(slot) && core::GetI32(slot, core::CodeUO) == code) return i + 1;
    }
    return 0;
  };
  // Codes 1000 + slot, moved between the slots and let go again.
  const int slots[] = {7, 8, 9, 7, 8, 7, 9, 8};
  for (std::size_t round = 0; round < std::size(slots); ++round) {
    const int slot = slots[round];
    const bool deletion = round % 3 == 2;
    if (deletion) {
      std::memset(bob->Slot(slot), 0, kSlot);
    } else {
      Fill(*bob, slot, static_cast<std::uint32_t>(round), 1000 + static_cast<int>(round % 4));
    }
    ASSERT_EQ(bob->Write(slot, deletion ? WriteKind::kDeletion : WriteKind::kSave).outcome,
              WriteOutcome::kWritten)
        << round;
    ASSERT_TRUE(SeesChange(*alice, slot, test::kPatienceMs)) << round;
    for (std::int32_t code = 1000; code < 1004; ++code)
      EXPECT_EQ(alice->FindCodeUO(code, -1), scan(code)) << "round " << round << " code " << code;
  }
}

TEST_F(TeamStoreTest, AViewerReadsButMayNotWrite) {
  auto alice = Open("alice");
  Fill(*alice, 3, 3, 33);
  ASSERT_EQ(alice->Write(3, WriteKind::kSave).outcome, WriteOutcome::kWritten);
  auto vera = Open("vera");
  EXPECT_TRUE(vera->Writable());
  EXPECT_FALSE(vera->MayWrite());
  // Everything but the secrets, which only those who program devices see.
  std::string seen = Bytes(*alice, 3);
  for (const core::Field& f : core::kSecretFields) seen.replace(f.offset, f.size, f.size, '\0');
  EXPECT_EQ(Bytes(*vera, 3), seen);
  Fill(*vera, 3, 9, 99);
  EXPECT_EQ(vera->Write(3, WriteKind::kSave).outcome, WriteOutcome::kReadOnly);
  // The server refuses too, whatever the client believes.
  EXPECT_NE(server.Admin(db, "SET ROLE vera; UPDATE q7.slots SET action = 'save' WHERE slot = 3"),
            "");
}

// Rows the utility did not write as it writes rows are shown empty, said once, and never written
// over; a database made by a newer version is not used at all.
TEST_F(TeamStoreTest, DamagedRowsAreSaidAndNeverWrittenOver) {
  auto alice = Open("alice");
  Fill(*alice, 4, 4, 444);
  ASSERT_EQ(alice->Write(4, WriteKind::kSave).outcome, WriteOutcome::kWritten);
  ASSERT_EQ(server.Admin(db, "ALTER TABLE q7.slots DROP CONSTRAINT slots_data_check"), "");
  ASSERT_EQ(server.Admin(db, "ALTER TABLE q7.slots ALTER COLUMN code_uo DROP EXPRESSION"), "");
  ASSERT_EQ(server.Admin(db, "UPDATE q7.slots SET data = '\\x01' WHERE slot = 2"), "");
  ASSERT_EQ(server.Admin(db, "UPDATE q7.slots SET code_uo = 999 WHERE slot = 4"), "");
  ASSERT_EQ(server.Admin(db, "DELETE FROM q7.slots WHERE slot = 7"), "");

  std::vector<std::string> said;
  auto bob = Open("bob", &said);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_THAT(said[0], ::testing::StartsWith("Записи № 3, 5, 8 (общая база "));
  for (int slot : {2, 4, 7}) {
    EXPECT_EQ(Bytes(*bob, slot), std::string(kSlot, '\0')) << slot;
    Fill(*bob, slot, 5, 555);
    EXPECT_EQ(bob->Write(slot, WriteKind::kSave).outcome, WriteOutcome::kDamaged) << slot;
  }
  team::Connection c;
  ASSERT_TRUE(c.Open(server.Conninfo("q7admin", db), {}, 10'000));
  EXPECT_EQ(c.Exec("SELECT octet_length(data) FROM q7.slots WHERE slot = 2", {}, 5000).Int(0, 0),
            1);
  // An export writes them empty, names them, and does not report success.
  dbtest::TempDir dir;
  const team::TransferOutcome out = team::ExportDatabaseFile(
      server.Conninfo("bob", db), core::PlatformStoreIo(), dir.File("damaged.Rxd"), {}, {});
  EXPECT_FALSE(out.Ok());
  EXPECT_THAT(Told(out), ::testing::HasSubstr("Записи № 3, 5, 8 повреждены в общей базе"));
  EXPECT_EQ(dbtest::ReadFile(dir.File("damaged.Rxd")).size(), core::kImageSize);

  ASSERT_EQ(server.Admin(db, "UPDATE q7.schema_version SET version = 99"), "");
  said.clear();
  auto carol = Open("bob", &said);
  EXPECT_FALSE(carol->Writable());
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find(team::kTextNewerSchema), std::string::npos);
  EXPECT_EQ(carol->Write(1, WriteKind::kSave).outcome, WriteOutcome::kNotWritten);
}

// The server goes away in the middle of saves and comes back: no save hangs, every acknowledged
// save is in the database, and once reconnected memory equals the database.
TEST_F(TeamStoreOwnServer, ALostServerFailsTheWriteAndTheNextActionReconnects) {
  auto alice = Open("alice");
  alice->SetTimeouts(3000, 3000);
  std::map<int, std::string> acknowledged;  // slot -> its last acknowledged bytes
  int inFlight = -1;
  std::string inFlightBytes, inFlightBefore;
  std::atomic<bool> crashed{false};
  std::atomic<int> written{0};
  std::thread writer([&] {
    for (std::uint32_t i = 0; i < 100'000; ++i) {
      const int slot = 200 + static_cast<int>(i % 50);
      const std::string before = Bytes(*alice, slot);
      Fill(*alice, slot, 1000 + i, 0);
      core::SetU8(alice->Slot(slot), core::Used, 0);
      const std::string attempted = Bytes(*alice, slot);
      // Never waiting for the server's return: its own limits end it (6.5 s here).
      const auto started = std::chrono::steady_clock::now();
      const core::WriteResult r = alice->Write(slot, WriteKind::kSave);
      EXPECT_LT(std::chrono::steady_clock::now() - started,
                std::chrono::milliseconds(test::kPatienceMs));
      if (r.Written()) {
        acknowledged[slot] = Bytes(*alice, slot);
        ++written;
        continue;
      }
      // As the editor does: memory goes back to what the database held.
      EXPECT_TRUE(r.refusal && !r.refusal->remedy.empty());
      inFlight = slot;
      inFlightBytes = attempted;
      inFlightBefore = before;
      alice->RevertSlot(slot, reinterpret_cast<const std::uint8_t*>(before.data()));
      EXPECT_TRUE(crashed);
      break;
    }
  });
  // A few saves are acknowledged first, and more follow while the server goes.
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(test::kPatienceMs);
  while (written < 3 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  crashed = true;
  ASSERT_TRUE(server.Crash());
  writer.join();
  ASSERT_GE(inFlight, 0);
  EXPECT_GT(acknowledged.size(), 0u);

  // While it is down: a clear failure, soon.
  Fill(*alice, 300, 7, 0);
  core::SetU8(alice->Slot(300), core::Used, 0);
  const core::WriteResult down = alice->Write(300, WriteKind::kSave);
  EXPECT_EQ(down.outcome, WriteOutcome::kWriteFailed);
  ASSERT_TRUE(down.refusal.has_value());
  EXPECT_THAT(down.refusal->remedy, ::testing::StartsWith("Нет связи с общей базой"));
  ASSERT_TRUE(server.Restart());

  // The next action reconnects and reads again what changed meanwhile.
  EXPECT_EQ(alice->Write(300, WriteKind::kSave).outcome, WriteOutcome::kWritten);
  alice->TakeChangedSlots();
  auto fresh = Open("bob");
  ASSERT_TRUE(fresh->Writable());
  for (const auto& [slot, bytes] : acknowledged) {
    if (slot == inFlight) continue;
    EXPECT_EQ(Bytes(*fresh, slot), bytes) << "slot " << slot;
  }
  const std::string landed = Bytes(*fresh, inFlight);
  EXPECT_TRUE(landed == inFlightBefore || landed == inFlightBytes);
  for (int slot = 200; slot < 250; ++slot) EXPECT_EQ(Bytes(*alice, slot), Bytes(*fresh, slot));
  EXPECT_EQ(Bytes(*fresh, 300), Bytes(*alice, 300));
}

// The link hears that the server went before the window does: a save made in between is
// answered while the server is still gone (it failed), not when the server comes back.
TEST_F(TeamStoreOwnServer, ASaveAfterTheLinkLostTheServerIsAnsweredWhileItIsGone) {
  auto alice = Open("alice");
  alice->SetTimeouts(3000, 1500);
  std::mutex mutex;
  std::condition_variable changed;
  bool woke = false, answered = false, restarted = false;
  alice->SetWake([&] {
    std::lock_guard lock(mutex);
    woke = true;
    changed.notify_all();
  });
  ASSERT_TRUE(server.Crash());
  {
    // The link's news of the loss waits for the window, which does not take it.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return woke; }));
  }
  alice->SetWake({});
  // Should the save wait for the server after all, the server comes back, so the test ends.
  std::thread back([&] {
    std::unique_lock lock(mutex);
    if (changed.wait_for(lock, std::chrono::seconds(60), [&] { return answered; })) return;
    restarted = true;
    lock.unlock();
    server.Restart();
  });
  Fill(*alice, 7, 7, 0);
  core::SetU8(alice->Slot(7), core::Used, 0);
  const core::WriteResult r = alice->Write(7, WriteKind::kSave);
  {
    std::lock_guard lock(mutex);
    answered = true;
    changed.notify_all();
  }
  back.join();
  EXPECT_FALSE(restarted) << "the save waited for the server to come back";
  EXPECT_EQ(r.outcome, WriteOutcome::kWriteFailed);
  ASSERT_TRUE(r.refusal.has_value());
  EXPECT_THAT(r.refusal->remedy, ::testing::StartsWith("Нет связи с общей базой"));
}

// A local file goes up into an empty team database and comes back byte for byte.
TEST_F(TeamStoreTest, ImportAndExportGiveTheSameBytesBack) {
  dbtest::TempDir dir;
  dbtest::Bytes image(core::kImageSize, 0);
  for (int slot = 0; slot < 3000; slot += 3) {
    const auto s = dbtest::TaggedSlot(static_cast<std::uint32_t>(slot), slot);
    std::copy(s.begin(), s.end(), image.begin() + static_cast<std::ptrdiff_t>(slot * kSlot));
  }
  const auto defaults =
      q7::test::SlotBuilder().Text(core::AccessGPRS1, "internet").U16(core::PortServ1, 6000).bytes;
  std::copy(defaults.begin(), defaults.end(), image.begin() + core::kDefaultsOffset);
  const std::string source = dir.File("InfoProgram.Rxd");
  dbtest::WriteFile(source, image);

  const std::string admin = server.Conninfo("alice", db);
  const team::TransferOutcome in =
      team::ImportDatabaseFile(admin, core::PlatformStoreIo(), source, {}, {});
  ASSERT_TRUE(in.Ok()) << Told(in);
  EXPECT_THAT(Told(in), ::testing::StartsWith("Загружено записей: 1000 "));
  const team::TransferOutcome again =
      team::ImportDatabaseFile(admin, core::PlatformStoreIo(), source, {}, {});
  EXPECT_FALSE(again.Ok());
  EXPECT_NE(Told(again).find(team::kTextImportNotEmpty), std::string::npos);

  const std::string copy = dir.File("copy.Rxd");
  const team::TransferOutcome out =
      team::ExportDatabaseFile(admin, core::PlatformStoreIo(), copy, {}, {});
  ASSERT_TRUE(out.Ok()) << Told(out);
  EXPECT_EQ(dbtest::ReadFile(copy), image);
  EXPECT_TRUE(dbtest::IsOwnerOnly(copy));
  const team::TransferOutcome over =
      team::ExportDatabaseFile(admin, core::PlatformStoreIo(), copy, {}, {});
  EXPECT_FALSE(over.Ok());
  EXPECT_EQ(dbtest::ReadFile(copy), image);
}

// All or nothing: a file with a device code twice leaves the team database empty; an older
// 1000-slot file goes up as its migration maps it.
TEST_F(TeamStoreTest, ImportIsAllOrNothingAndTakesTheOlderFile) {
  dbtest::TempDir dir;
  dbtest::Bytes old(core::kOldImageSize, 0);
  for (int slot : {0, 500}) {
    const auto s = dbtest::TaggedSlot(static_cast<std::uint32_t>(slot), 77);
    std::copy(s.begin(), s.end(), old.begin() + static_cast<std::ptrdiff_t>(slot * kSlot));
  }
  dbtest::WriteFile(dir.File("ProgramInfo.Rxd"), old);
  const std::string conninfo = server.Conninfo("alice", db);
  const team::TransferOutcome twice = team::ImportDatabaseFile(conninfo, core::PlatformStoreIo(),
                                                               dir.File("ProgramInfo.Rxd"), {}, {});
  EXPECT_FALSE(twice.Ok());
  auto store = Open("bob");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(store->Image()), core::kImageSize),
            std::string(core::kImageSize, '\0'));

  const auto second = dbtest::TaggedSlot(500, 78);
  std::copy(second.begin(), second.end(), old.begin() + 500 * kSlot);
  const auto defaults =
      q7::test::SlotBuilder().Text(core::AccessGPRS2, "internet2").U16(core::PortServ2, 6001).bytes;
  std::copy(defaults.begin(), defaults.end(), old.begin() + core::kOldDefaultsOffset);
  dbtest::WriteFile(dir.File("ProgramInfo.Rxd"), old);
  const team::TransferOutcome in = team::ImportDatabaseFile(conninfo, core::PlatformStoreIo(),
                                                            dir.File("ProgramInfo.Rxd"), {}, {});
  ASSERT_TRUE(in.Ok()) << Told(in);
  store = Open("bob");
  EXPECT_EQ(Bytes(*store, 500), std::string(second.begin(), second.end()));
  EXPECT_EQ(Bytes(*store, core::kDefaultsSlot), std::string(defaults.begin(), defaults.end()));

  dbtest::WriteFile(dir.File("short.Rxd"), dbtest::Bytes(1000));
  const team::TransferOutcome bad =
      team::ImportDatabaseFile(conninfo, core::PlatformStoreIo(), dir.File("short.Rxd"), {}, {});
  EXPECT_FALSE(bad.Ok());
  EXPECT_EQ(Told(bad), core::TextNotADatabase(dir.File("short.Rxd")));
}

// TLS with the server's name checked; no password is kept anywhere but in memory, and one the
// server wants is asked for.
TEST_F(TeamStoreTest, TlsWithAVerifiedServerAndAPasswordAskedFor) {
  const std::string tls = "sslmode=verify-full sslrootcert=" + server.CaFile();
  std::vector<std::string> said;
  auto store = std::make_unique<TeamStore>(
      "host=localhost port=" + server.Port() + " user=alice dbname=" + db + " " + tls,
      [this](const std::string&, bool again) -> std::optional<std::string> {
        return again ? std::nullopt : std::optional<std::string>(server.Password());
      });
  store->LoadDatabase([&said](const q7::core::Refusal& refusal) {
    const std::string& text = refusal.text;
    said.push_back(text);
  });
  EXPECT_THAT(said, IsEmpty());
  EXPECT_TRUE(store->Writable());
  team::Connection c;
  ASSERT_TRUE(c.Open(server.Conninfo("alice", db, tls), {}, 10'000)) << c.Error();
  const team::Result ssl =
      c.Exec("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()", {}, 5000);
  ASSERT_TRUE(ssl.Ok());
  EXPECT_EQ(ssl.Int(0, 0), 1);

  // A server whose certificate the given CA did not sign is refused.
  said.clear();
  TeamStore wrong(server.Conninfo(
      "alice", db, "sslmode=verify-full sslrootcert=" + server.CaFile() + ".missing"));
  wrong.LoadDatabase([&said](const q7::core::Refusal& refusal) {
    const std::string& text = refusal.text;
    said.push_back(text);
  });
  EXPECT_FALSE(wrong.Writable());
  ASSERT_EQ(said.size(), 1u);
  EXPECT_THAT(said[0], ::testing::StartsWith("Не удалось подключиться к общей базе"));

  // Declining the password: a clear message, no records.
  said.clear();
  TeamStore declined(server.Conninfo("alice", db, {}, false),
                     [](const std::string&, bool) { return std::optional<std::string>(); });
  declined.LoadDatabase([&said](const q7::core::Refusal& refusal) {
    const std::string& text = refusal.text;
    said.push_back(text);
  });
  EXPECT_FALSE(declined.Writable());
  EXPECT_EQ(said.size(), 1u);
}

namespace {

// A programming result as a run submits it: onto the record's version now, naming the version the
// device got (`runBase`).
core::WriteResult Program(TeamStore& store, int slot, std::int64_t runBase, std::uint16_t id) {
  core::SlotChange change;
  change.index = slot;
  change.kind = WriteKind::kProgramming;
  std::memcpy(change.bytes.data(), store.Slot(slot), kSlot);
  core::StoreProgrammingResult(change.bytes.data(), id, "05.03.2024 10:00:00");
  change.expected = store.Version(slot);
  change.base = runBase;
  change.keepOnFailure = true;
  core::WriteResult result;
  store.Submit(change, [&result](const core::WriteResult& r) { result = r; });
  return result;
}

bool Saved(TeamStore& store, int slot, const char* note) {
  core::WriteText(store.Slot(slot), core::Note, note);
  return store.Write(slot, WriteKind::kSave).Written();
}

}  // namespace

// Which records a device holds as they are now comes from the history's versions, read with the
// slots in one load and moved by the answers to this computer's programming results: programmed
// and not changed since; programmed, then saved; never programmed (the dates decide); a result
// that went onto a colleague's newer version (the device holds the older record); programmed,
// emptied and filled again as another device.
TEST_F(TeamStoreTest, TheHistoryTellsWhichRecordsADeviceHoldsAsTheyAreNow) {
  using core::ProgrammedAs;
  auto alice = Open("alice");
  auto bob = Open("bob");
  for (int slot = 0; slot < 5; ++slot) {
    Fill(*alice, slot, 40 + slot, 500 + slot);
    ASSERT_TRUE(alice->Write(slot, WriteKind::kSave).Written());
  }
  for (int slot = 0; slot < 5; ++slot) EXPECT_EQ(alice->Programmed(slot), ProgrammedAs::kDates);

  ASSERT_TRUE(Program(*alice, 0, alice->Version(0), 0x1111).Written());
  ASSERT_TRUE(Program(*alice, 1, alice->Version(1), 0x2222).Written());
  ASSERT_TRUE(Saved(*alice, 1, "changed after programming"));
  // Slot 3: the run began at the version alice had; bob saved meanwhile.
  const std::int64_t run3 = alice->Version(3);
  ASSERT_TRUE(SeesChange(*bob, 3, 10'000));
  ASSERT_TRUE(Saved(*bob, 3, "bob's"));
  ASSERT_TRUE(SeesChange(*alice, 3, 10'000));
  ASSERT_TRUE(Program(*alice, 3, run3, 0x4444).Written());
  EXPECT_EQ(core::ReadText(alice->Slot(3), core::Note), "bob's");
  ASSERT_TRUE(Program(*alice, 4, alice->Version(4), 0x5555).Written());
  std::memset(alice->Slot(4), 0, kSlot);
  ASSERT_TRUE(alice->Write(4, WriteKind::kDeletion).Written());
  Fill(*alice, 4, 77, 777);
  ASSERT_TRUE(alice->Write(4, WriteKind::kSave).Written());

  const std::vector<ProgrammedAs> expected = {ProgrammedAs::kCurrent, ProgrammedAs::kChanged,
                                              ProgrammedAs::kDates, ProgrammedAs::kChanged,
                                              ProgrammedAs::kDates};
  // A viewer reads the same from the history.
  auto vera = Open("vera");
  for (TeamStore* store : {alice.get(), vera.get()}) {
    const std::vector<ProgrammedAs> states = store->ProgrammedStates();
    ASSERT_EQ(states.size(), static_cast<std::size_t>(core::kRecordCount));
    for (int slot = 0; slot < 5; ++slot) {
      EXPECT_EQ(states[static_cast<std::size_t>(slot)], expected[static_cast<std::size_t>(slot)])
          << slot;
      EXPECT_EQ(store->Programmed(slot), expected[static_cast<std::size_t>(slot)]) << slot;
    }
    EXPECT_EQ(states[5], ProgrammedAs::kDates);
  }
}

// A colleague's programming result and save reach a store by its news, with what they mean.
TEST_F(TeamStoreTest, AColleaguesProgrammingAndSaveReachTheStoreByItsNews) {
  using core::ProgrammedAs;
  auto alice = Open("alice");
  Fill(*alice, 7, 9, 9007);
  ASSERT_TRUE(alice->Write(7, WriteKind::kSave).Written());
  auto bob = Open("bob");
  EXPECT_EQ(bob->Programmed(7), ProgrammedAs::kDates);
  ASSERT_TRUE(Program(*alice, 7, alice->Version(7), 0x7777).Written());
  ASSERT_TRUE(SeesChange(*bob, 7, 10'000));
  EXPECT_EQ(bob->Programmed(7), ProgrammedAs::kCurrent);
  ASSERT_TRUE(Saved(*alice, 7, "after"));
  ASSERT_TRUE(SeesChange(*bob, 7, 10'000));
  EXPECT_EQ(bob->Programmed(7), ProgrammedAs::kChanged);
}
