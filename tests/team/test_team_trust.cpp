// What makes the team database trustworthy, against a real PostgreSQL 15 server (started by the
// tests' fixture): a history that no statement an installer may run can bypass, roles that belong
// to one database, TLS to any other computer with the server's certificate checked or pinned, no
// secret in any text, no save that commits after the user was told it failed, and imports that
// never lose a save nor run twice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "database/device_database.h"
#include "pg_connection.h"
#include "schema.h"
#include "server_trust.h"
#include "support/fault_store_io.h"
#include "support/file_access.h"
#include "support/own_server_fixture.h"
#include "support/store_helpers.h"
#include "support/team_server.h"
#include "team_store.h"
#include "team_texts.h"
#include "transfer.h"
#if !defined(_WIN32)
#include "support/delay_relay.h"
#endif

using namespace q7;
using core::WriteKind;
using core::WriteOutcome;
using q7::test::TeamServer;
using q7::test::Fill;
using q7::test::Told;
using team::TeamStore;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr std::size_t kSlot = core::kSlotSize;
const std::string kZeros = "decode(repeat('00', 545), 'hex')";

class TeamTrust : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server.Available()) GTEST_SKIP() << "no test server (Q7_TEAM_SERVER)";
    db = test::DatabaseNameFor("s_",
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_EQ(server.NewDatabase(db), "");
  }

  std::unique_ptr<TeamStore> Open(const std::string& conninfo,
                                  std::vector<std::string>* said = nullptr,
                                  team::ServerCheck check = {}) {
    auto store = std::make_unique<TeamStore>(conninfo, TeamStore::PasswordPrompt{}, check);
    store->LoadDatabase(test::SaidTo(said));
    return store;
  }

  // One value of `sql` as the administrator.
  std::int64_t Count(const std::string& sql) {
    return test::QueryNumber(server.Conninfo("q7admin", db), sql);
  }


  // After a reload: a new session sees `file` as the server's certificate (the postmaster takes
  // the reload in its own time), for at most the tests' patience.
  bool ServesCertificate(const std::string& file) {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(test::kPatienceMs);
    while (Count("SELECT (current_setting('ssl_cert_file') = '" + file + "')::int") != 1) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  TeamServer& server = TeamServer::Get();
  std::string db;
};

// Every slot whose row was ever changed has a history row of exactly its current bytes and
// version.
const char* const kRowsWithoutHistory =
    "SELECT count(*) FROM q7.slots s WHERE s.action <> 'create' AND NOT EXISTS (SELECT 1 FROM "
    "q7.history h WHERE h.slot = s.slot AND h.version = s.version AND h.new_data = s.data)";

}  // namespace

// Every statement an installer's rights allow, and those they do not: a statement either is
// refused and changes nothing, or leaves one history row for each row it changed. The kind of a
// change is the server's to decide, from the bytes.
TEST_F(TeamTrust, NoStatementAnInstallerMayRunBypassesTheHistory) {
  auto alice = Open(server.Conninfo("alice", db));
  Fill(*alice, 0, 1, 100);
  ASSERT_TRUE(alice->Write(0, WriteKind::kSave).Written());
  team::Connection c;
  ASSERT_TRUE(c.Open(server.Conninfo("alice", db), {}, 10'000)) << c.Error();

  struct Case {
    const char* what;
    std::string sql;
    int historyRows;  // -1: refused
  };
  const std::vector<Case> cases = {
      {"erase all, calling it a creation",
       "UPDATE q7.slots SET data = " + kZeros + ", action = 'create'", -1},
      {"set the version", "UPDATE q7.slots SET version = 1 WHERE slot = 0", -1},
      {"set the author", "UPDATE q7.slots SET changed_by = 'nobody' WHERE slot = 0", -1},
      {"move a row", "UPDATE q7.slots SET slot = 8998 WHERE slot = 0", -1},
      {"delete a row", "DELETE FROM q7.slots WHERE slot = 0", -1},
      {"add a row", "INSERT INTO q7.slots (slot, data) VALUES (9000, " + kZeros + ")", -1},
      {"empty the table", "TRUNCATE q7.slots", -1},
      {"empty the history", "DELETE FROM q7.history", -1},
      {"rewrite the history", "UPDATE q7.history SET new_data = old_data", -1},
      {"switch the trigger off", "ALTER TABLE q7.slots DISABLE TRIGGER record", -1},
      {"drop the trigger", "DROP TRIGGER record ON q7.slots", -1},
      {"replica mode skips triggers", "SET session_replication_role = replica", -1},
      {"a table of one's own", "CREATE TEMP TABLE scratch (x integer)", -1},
      {"call the stamp", "SELECT q7.stamp()", -1},
      {"erase three records", "UPDATE q7.slots SET data = " + kZeros + " WHERE slot < 3", 3},
      {"write every row as it is", "UPDATE q7.slots SET data = data", 9000},
      {"an id and a base of one's own",
       "UPDATE q7.slots SET data = data, change_id = gen_random_uuid(), base_version = 5 WHERE "
       "slot = 4",
       1},
      {"through a common table expression",
       "WITH w AS (UPDATE q7.slots SET data = data WHERE slot = 5 RETURNING 1) SELECT count(*) "
       "FROM w",
       1},
      // An import of nothing, alone: it takes the table for its own statement only.
      {"import as an import does", "SELECT q7.import_slots(ARRAY[]::integer[], ARRAY[]::bytea[])",
       0},

  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::int64_t before = Count("SELECT count(*) FROM q7.history");
    const std::int64_t slotsBefore = Count("SELECT sum(version)::bigint FROM q7.slots");
    const team::Result r = c.Exec(k.sql, {}, 30'000);
    if (!c.Connected()) {
      ASSERT_TRUE(c.Open(server.Conninfo("alice", db), {}, 10'000));
    }
    EXPECT_EQ(r.Ok(), k.historyRows >= 0) << c.Error();
    const std::int64_t added = Count("SELECT count(*) FROM q7.history") - before;
    EXPECT_EQ(added, std::max(k.historyRows, 0));
    if (k.historyRows < 0) {
      EXPECT_EQ(Count("SELECT sum(version)::bigint FROM q7.slots"), slotsBefore);
    }
    EXPECT_EQ(Count(kRowsWithoutHistory), 0);
  }
  // Nobody takes the table and keeps it: a session that imports in a transaction of its own and
  // then idles holds no save back.
  ASSERT_TRUE(c.Exec("BEGIN", {}, 10'000).Ok());
  ASSERT_TRUE(
      c.Exec("SELECT q7.import_slots(ARRAY[]::integer[], ARRAY[]::bytea[])", {}, 10'000).Ok());
  auto now = Open(server.Conninfo("alice", db));
  Fill(*now, 7, 7, 707);
  EXPECT_TRUE(now->Write(7, WriteKind::kSave).Written());
  c.Exec("ROLLBACK", {}, 10'000);
  // The server named each change: the erased records are deletions, whatever the client said.
  EXPECT_EQ(Count("SELECT count(*) FROM q7.history WHERE slot = 0 AND action = 'deletion' AND "
                  "old_data <> " +
                  kZeros),
            1);
  EXPECT_EQ(Count("SELECT count(*) FROM q7.history WHERE change_id IS NOT NULL AND slot = 4"), 1);
}

// The roles of one database reach no other database on the server, and no login reaches a
// database whose roles it lacks.
TEST_F(TeamTrust, RolesBelongToOneDatabase) {
  const std::string other = db + "_other";
  ASSERT_EQ(server.NewDatabase(other), "");
  ASSERT_EQ(server.Admin(other, "GRANT q7_installer_" + other + " TO carol"), "");
  team::Connection carol;
  ASSERT_TRUE(carol.Open(server.Conninfo("carol", other), {}, 10'000)) << carol.Error();
  EXPECT_FALSE(carol.Open(server.Conninfo("carol", db), {}, 10'000));
  EXPECT_EQ(carol.Error(), "нет права на это действие");
  EXPECT_THAT(carol.ErrorDetails(), HasSubstr("CONNECT"));
  EXPECT_EQ(Count("SELECT has_database_privilege('public', current_database(), 'CONNECT')::int"),
            0);
  EXPECT_EQ(Count("SELECT has_database_privilege('public', current_database(), 'TEMP')::int"), 0);
  // Alice is an installer of both here, but by two roles: granting one database gives no other.
  EXPECT_EQ(Count("SELECT count(*) FROM pg_roles WHERE rolname IN ('q7_installer_" + db +
                  "', 'q7_installer_" + other + "')"),
            2);
}

// No secret of a connection string appears in what the store says or shows, whatever form the
// string has, even when libpq cannot read it.
TEST_F(TeamTrust, NoSecretInAnyTextOfTheStore) {
  const std::string secret = "Secr3t-P4ss";
  const std::vector<std::string> strings = {
      server.Conninfo("alice", "no_such_db", "password=" + secret + " sslpassword=" + secret,
                      false),
      "postgresql://alice:" + secret + "@127.0.0.1:" + server.Port() + "/no_such_db",
      "host=127.0.0.1 port=" + server.Port() + " password='" + secret + " dbname=unterminated",
      "postgresql://alice:" + secret + "@127.0.0.1:" + server.Port() + "/" + db +
          "?sslmode=disable",
  };
  for (const std::string& conninfo : strings) {
    SCOPED_TRACE(team::WithoutSecrets(conninfo));
    std::vector<std::string> said;
    auto store = Open(conninfo, &said);
    said.push_back(store->Location());
    said.push_back(team::WithoutSecrets(conninfo));
    for (const std::string& text : said) EXPECT_THAT(text, Not(HasSubstr(secret)));
  }
  EXPECT_TRUE(team::CarriesPassword(strings[0]));
  EXPECT_TRUE(team::CarriesPassword(strings[1]));
}

// The server's own limits are below the client's: a save that waits on a lock is given up by the
// server before the client gives up on it, the user is told, and it never commits later.
TEST_F(TeamTrust, ASaveThatTimedOutNeverCommits) {
  auto alice = Open(server.Conninfo("alice", db));
  alice->SetTimeouts(3000, 3000);
  team::Connection holder;
  ASSERT_TRUE(holder.Open(server.Conninfo("q7admin", db), {}, 10'000));
  ASSERT_TRUE(holder.Exec("BEGIN", {}, 5000).Ok());
  ASSERT_TRUE(holder.Exec("LOCK TABLE q7.slots IN ACCESS EXCLUSIVE MODE", {}, 5000).Ok());
  Fill(*alice, 10, 10, 1010);
  const auto started = std::chrono::steady_clock::now();
  const core::WriteResult r = alice->Write(10, WriteKind::kSave);
  RecordProperty("write_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - started)
                                                  .count()));
  EXPECT_FALSE(r.Written());
  // The server gave up first and said so: the client did not give up on an unknown outcome.
  ASSERT_TRUE(r.refusal.has_value());
  EXPECT_EQ(r.refusal->remedy, team::kTextBusyTryAgain);
  // The lock goes a while after the client gave up: nothing of that save lands.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_TRUE(holder.Exec("COMMIT", {}, 5000).Ok());
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(Count("SELECT count(*) FROM q7.history WHERE slot = 10"), 0);
  EXPECT_EQ(Count("SELECT get_byte(data, 0) FROM q7.slots WHERE slot = 10"), 0);
}

// When a change was made is the client's word, and the server bounds it: never after it arrived,
// never before 1970, never an infinity; one made long before it arrived is shown as doubtful,
// and no stored value keeps the history from being read.
TEST_F(TeamTrust, AClientsTimeIsBoundedAndTheHistoryStaysReadable) {
  team::Connection c;
  ASSERT_TRUE(c.Open(server.Conninfo("alice", db), {}, 10'000)) << c.Error();
  for (const char* made : {"'infinity'", "'-infinity'", "'9999-01-01'", "'1900-01-01'"}) {
    SCOPED_TRACE(made);
    EXPECT_TRUE(c.Exec("UPDATE q7.slots SET data = set_byte(data, 100, (get_byte(data, 100) + 1) "
                       "% 256), made_at = " +
                           std::string(made) + " WHERE slot = 30",
                       {}, 10'000)
                    .Ok())
        << c.Error();
  }
  const std::string zeros(kSlot, '\0');
  for (const char* made : {"1000000000000", "10", "-5"}) {
    SCOPED_TRACE(made);
    EXPECT_TRUE(c.Exec("SELECT * FROM q7.apply_changes(ARRAY[gen_random_uuid()], ARRAY[31], "
                       "set_byte($1, 200, " +
                           std::to_string(std::strlen(made)) + "), ARRAY[NULL]::bigint[], ARRAY[" +
                           made + "]::bigint[], 1000, ARRAY[false], ARRAY[NULL]::bigint[])",
                       {{zeros, true}}, 10'000)
                    .Ok())
        << c.Error();
  }
  EXPECT_EQ(Count("SELECT count(*) FROM q7.history WHERE slot IN (30, 31) AND made_at IS NOT NULL"
                  " AND (NOT isfinite(made_at) OR made_at > changed_at OR made_at < 'epoch')"),
            0);
  auto alice = Open(server.Conninfo("alice", db));
  for (int slot : {30, 31}) {
    SCOPED_TRACE(slot);
    core::HistoryReply reply;
    alice->ReadHistory(slot, [&reply](const core::HistoryReply& r) { reply = r; });
    ASSERT_TRUE(reply.ok) << reply.error;
    ASSERT_FALSE(reply.entries.empty());
    // Made in 1970 (or said to be): long before it arrived.
    if (slot == 31) {
      EXPECT_TRUE(reply.entries.front().madeDoubtful);
    }
  }
}

// An import checks the file as a restore checks a copy, before anything is sent: a file of random
// bytes of a database's size is refused and the team database stays empty.
TEST_F(TeamTrust, AFileOfRandomBytesIsNotImported) {
  dbtest::TempDir dir;
  dbtest::Bytes noise(core::kImageSize);
  std::mt19937 random(7);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  dbtest::WriteFile(dir.File("noise.Rxd"), noise);
  const team::TransferOutcome in = team::ImportDatabaseFile(
      server.Conninfo("alice", db), core::PlatformStoreIo(), dir.File("noise.Rxd"), {}, {});
  EXPECT_FALSE(in.Ok());
  EXPECT_THAT(Told(in), HasSubstr("ничего не загружено"));
  EXPECT_EQ(Count("SELECT count(*) FROM q7.slots WHERE data <> " + kZeros), 0);
}

// Imports and saves at the same time: the emptiness check and the upload hold the table, so two
// imports never both succeed, and a save acknowledged around an import is never lost.
TEST_F(TeamTrust, ImportsAndSavesAtOnceLoseNothing) {
  dbtest::TempDir dir;
  dbtest::Bytes image(core::kImageSize, 0);
  for (int slot = 0; slot < 3000; ++slot) {
    const auto s = dbtest::TaggedSlot(static_cast<std::uint32_t>(slot), slot);
    std::copy(s.begin(), s.end(), image.begin() + static_cast<std::ptrdiff_t>(slot * kSlot));
  }
  dbtest::WriteFile(dir.File("a.Rxd"), image);
  auto bob = Open(server.Conninfo("bob", db));
  bob->SetTimeouts(4000, 4000);
  std::atomic<int> importsDone{0};
  std::vector<std::optional<team::TransferOutcome>> outcomes(2);
  std::vector<std::thread> imports;
  for (int i = 0; i < 2; ++i) {
    imports.emplace_back([&, i] {
      outcomes[static_cast<std::size_t>(i)] = team::ImportDatabaseFile(
          server.Conninfo("alice", db), core::PlatformStoreIo(), dir.File("a.Rxd"), {}, {});
      ++importsDone;
    });
  }
  // The saves begin while the imports are under way.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  std::map<int, std::string> acknowledged;
  for (int n = 0; importsDone < 2 || n < 5; ++n) {
    const int slot = 5000 + n % 20;
    Fill(*bob, slot, 7000 + static_cast<std::uint32_t>(n), 6000 + n % 20);
    const std::string bytes(reinterpret_cast<const char*>(bob->Slot(slot)), kSlot);
    if (bob->Write(slot, WriteKind::kSave).Written()) acknowledged[slot] = bytes;
    bob->TakeNews();
  }
  for (std::thread& t : imports) t.join();
  EXPECT_LE(
      std::count_if(outcomes.begin(), outcomes.end(), [](const auto& o) { return o && o->Ok(); }),
      1);
  auto fresh = Open(server.Conninfo("bob", db));
  for (const auto& [slot, bytes] : acknowledged) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fresh->Slot(slot)), kSlot), bytes) << slot;
  }
  const bool imported = (outcomes[0] && outcomes[0]->Ok()) || (outcomes[1] && outcomes[1]->Ok());
  if (imported) {
    EXPECT_EQ(std::memcmp(fresh->Slot(1234), image.data() + 1234 * kSlot, kSlot), 0);
  }
}

#if !defined(_WIN32)

namespace {

// Pins kept in memory; the first certificate of a server is answered from `trust`.
struct MemoryPins : team::CertificatePins {
  std::map<std::string, std::string> pinned;
  std::vector<std::string> asked;
  bool trust = true;
  std::string Pinned(const std::string& server) override {
    const auto it = pinned.find(server);
    return it == pinned.end() ? std::string() : it->second;
  }
  void Pin(const std::string& server, const std::string& fingerprint) override {
    pinned[server] = fingerprint;
  }
  bool Confirm(const std::string& text) override {
    asked.push_back(text);
    return trust;
  }
};

}  // namespace

// A host that is not this computer gets TLS without being asked for it: a relay that answers "no
// TLS" as a man in the middle would gets nothing in the clear, and only a connection string that
// names a weaker mode goes on unencrypted, which the window then says.
TEST_F(TeamTrust, AnotherComputerIsReachedOverTlsOrNotAtAll) {
  test::DelayRelay relay(std::stoi(server.Port()), 0, test::DelayRelay::Mode::kRefuseTls);
  const std::string remote =
      "host=db.example.test hostaddr=127.0.0.1 port=" + std::to_string(relay.Port()) +
      " user=alice dbname=" + db + " password=" + server.Password();
  MemoryPins pins;
  std::vector<std::string> said;
  auto refused = Open(remote, &said, team::PinningCheck(pins));
  EXPECT_FALSE(refused->Writable());
  ASSERT_EQ(said.size(), 1u);
  EXPECT_THAT(said[0], HasSubstr("Не удалось подключиться к общей базе"));
  EXPECT_EQ(relay.ClearBytesAfterRefusal(), 0u);

  said.clear();
  auto clear = Open(remote + " sslmode=disable", &said);
  EXPECT_TRUE(clear->Writable()) << (said.empty() ? "" : said[0]);
  EXPECT_THAT(clear->Location(), HasSubstr("(соединение не зашифровано)"));
  EXPECT_GT(relay.ClearBytesAfterRefusal(), 0u);
}

// Every host libpq may go to is checked before anything is sent to it: the second host of a
// multi-host string (an impostor with a certificate of its own, reached once the first, pinned
// server is read-only), and the hosts of a service file, which get TLS as the string's would.
TEST_F(TeamTrust, EveryHostIsCheckedBeforeItIsSentAnything) {
  const std::string real = "host=db.example.test hostaddr=127.0.0.1 port=" + server.Port() +
                           " user=alice dbname=" + db + " password=" + server.Password();
  MemoryPins pins;
  std::vector<std::string> said;
  ASSERT_TRUE(Open(real, &said, team::PinningCheck(pins))->Writable());
  ASSERT_EQ(pins.pinned.size(), 1u);
  pins.asked.clear();
  pins.trust = false;

  // The first host only reads now; the second is another server altogether.
  test::OwnTeamServer impostor;
  ASSERT_TRUE(impostor.Started()) << impostor.Error();
  ASSERT_EQ(server.Admin(db, "ALTER ROLE alice IN DATABASE " + db +
                                 " SET default_transaction_read_only = on"),
            "");
  const std::string both =
      "host=db.example.test,db.example.test hostaddr=127.0.0.1,127.0.0.1"
      " port=" +
      server.Port() + "," + impostor.Server().Port() +
      " target_session_attrs=read-write user=alice dbname=" + db + " password=" + server.Password();
  said.clear();
  auto refused = Open(both, &said, team::PinningCheck(pins));
  server.Admin(db, "ALTER ROLE alice IN DATABASE " + db + " RESET default_transaction_read_only");
  EXPECT_FALSE(refused->Writable());
  ASSERT_EQ(pins.asked.size(), 1u) << (said.empty() ? "" : said[0]);
  EXPECT_THAT(pins.asked[0], HasSubstr("db.example.test:" + impostor.Server().Port()));
  EXPECT_EQ(pins.pinned.size(), 1u);

  // A service file names a host that is not this computer: TLS is required of it, so a relay
  // that answers "no TLS" gets nothing in the clear.
  test::DelayRelay relay(std::stoi(server.Port()), 0, test::DelayRelay::Mode::kRefuseTls);
  dbtest::TempDir dir;
  const std::string file = dir.File("pg_service.conf");
  const std::string service =
      "[team]\nhost=db.example.test\nhostaddr=127.0.0.1\nport=" + std::to_string(relay.Port()) +
      "\ndbname=" + db + "\n";
  dbtest::WriteFile(file, dbtest::Bytes(service.begin(), service.end()));
  setenv("PGSERVICEFILE", file.c_str(), 1);
  said.clear();
  auto viaService = Open("service=team user=alice password=" + server.Password(), &said,
                         team::PinningCheck(pins));
  unsetenv("PGSERVICEFILE");
  EXPECT_FALSE(viaService->Writable());
  EXPECT_EQ(relay.ClearBytesAfterRefusal(), 0u);
}

// With no CA of the user's, the first connection to a server shows its certificate's fingerprint
// and asks; later connections go ahead quietly, and a changed certificate is refused with both
// fingerprints named. With a CA (root.crt), the server's name is checked against it.
TEST_F(TeamTrust, AServerCertificateIsPinnedOnFirstUseAndAChangeIsRefused) {
  const std::string remote = "host=db.example.test hostaddr=127.0.0.1 port=" + server.Port() +
                             " user=alice dbname=" + db + " password=" + server.Password();
  MemoryPins pins;
  pins.trust = false;
  std::vector<std::string> said;
  EXPECT_FALSE(Open(remote, &said, team::PinningCheck(pins))->Writable());
  ASSERT_EQ(pins.asked.size(), 1u) << (said.empty() ? "" : said[0]);
  EXPECT_TRUE(pins.pinned.empty());

  pins.trust = true;
  EXPECT_TRUE(Open(remote, &said, team::PinningCheck(pins))->Writable());
  ASSERT_EQ(pins.asked.size(), 2u);
  ASSERT_EQ(pins.pinned.size(), 1u);
  const auto [where, fingerprint] = *pins.pinned.begin();
  EXPECT_EQ(where, "db.example.test:" + server.Port());
  EXPECT_THAT(pins.asked[1], HasSubstr(fingerprint));
  EXPECT_TRUE(Open(remote, &said, team::PinningCheck(pins))->Writable());
  EXPECT_EQ(pins.asked.size(), 2u);

  // The server changes its certificate.
  ASSERT_EQ(server.Admin("postgres", "ALTER SYSTEM SET ssl_cert_file = 'other.crt'"), "");
  ASSERT_EQ(server.Admin("postgres", "ALTER SYSTEM SET ssl_key_file = 'other.key'"), "");
  ASSERT_EQ(server.Admin("postgres", "SELECT pg_reload_conf()"), "");
  ASSERT_TRUE(ServesCertificate("other.crt"));
  said.clear();
  auto changed = Open(remote, &said, team::PinningCheck(pins));
  EXPECT_FALSE(changed->Writable());
  EXPECT_EQ(pins.asked.size(), 2u);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_THAT(said[0], HasSubstr("изменился"));
  EXPECT_THAT(said[0], HasSubstr(fingerprint));
  EXPECT_EQ(pins.pinned.begin()->second, fingerprint);
  ASSERT_EQ(server.Admin("postgres", "ALTER SYSTEM RESET ssl_cert_file"), "");
  ASSERT_EQ(server.Admin("postgres", "ALTER SYSTEM RESET ssl_key_file"), "");
  ASSERT_EQ(server.Admin("postgres", "SELECT pg_reload_conf()"), "");
  ASSERT_TRUE(ServesCertificate("server.crt"));

  // With the user's CA the name is checked: the certificate is for localhost, not this name.
  setenv("PGSSLROOTCERT", server.CaFile().c_str(), 1);
  said.clear();
  MemoryPins unused;
  EXPECT_FALSE(Open(remote, &said, team::PinningCheck(unused))->Writable());
  unsetenv("PGSSLROOTCERT");
  EXPECT_TRUE(unused.asked.empty());
  ASSERT_EQ(said.size(), 1u);
  EXPECT_THAT(said[0], HasSubstr("db.example.test"));
}

#endif

#if !defined(_WIN32)
// A write whose answer is lost: the connection goes after the statement was sent, so the client
// cannot know whether it committed. Once the server's own limit has passed, the store looks the
// change up by its id and says which it was: done when the server did the work and only the
// answer was lost, not done when the statement never arrived.
TEST_F(TeamTrust, AWriteWhoseAnswerWasLostIsLookedUp) {
  struct Case {
    const char* what;
    bool statementArrives;
  };
  for (const Case& k : {Case{"the answer is lost", true}, Case{"the statement is lost", false}}) {
    SCOPED_TRACE(k.what);
    test::DelayRelay relay(std::stoi(server.Port()), 0);
    auto alice = Open("host=127.0.0.1 port=" + std::to_string(relay.Port()) +
                      " user=alice dbname=" + db + " password=" + server.Password());
    // The lookup goes on for a connection's time after the server's limit: long enough for the
    // network to come back on a busy machine too.
    alice->SetTimeouts(2000, 20'000);
    const int slot = k.statementArrives ? 20 : 21;
    Fill(*alice, slot, 20, 2000 + slot);
    relay.Drop(!k.statementArrives, k.statementArrives);
    // The network comes back while the client waits for the server's limit to pass.
    std::thread heal([&relay] {
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      relay.Drop(false, false);
      relay.CutAll();
    });
    const core::WriteResult r = alice->Write(slot, WriteKind::kSave);
    heal.join();
    EXPECT_EQ(r.Written(), k.statementArrives) << (r.refusal ? r.refusal->Message() : "");
    EXPECT_EQ(Count("SELECT count(*) FROM q7.history WHERE slot = " + std::to_string(slot)),
              k.statementArrives ? 1 : 0);
    if (k.statementArrives) {
      EXPECT_EQ(alice->Version(slot),
                Count("SELECT version FROM q7.slots WHERE slot = " + std::to_string(slot)));
    } else {
      ASSERT_TRUE(r.refusal.has_value());
      EXPECT_THAT(r.refusal->remedy, HasSubstr("не сохранено"));
    }
  }
}
#endif
