// The team store against a real PostgreSQL server on this machine (scripts/team/bench.sh starts a
// throwaway one and sets Q7_TEAM_SERVER): loading a database of 8999 filled records, next to the
// pieces a load is made of over a plain connection (connecting, with and without TLS; a new
// connection and the same query; the query over an open connection), and one save's round trip
// next to the bare round trip of the line. Through a relay that delays each direction by 0, 50 or
// 100 ms: a load, a save, a conflict and another installer's news; and the longest turn of the
// window's loop while a save waits on a locked table or a server that is gone; a bulk change of
// 1000 records through the copy's outbox.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <poll.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "editor/bulk_change.h"
#include "pg_connection.h"
#include "records/record_layout.h"
#include "support/delay_relay.h"
#include "support/team_server.h"
#include "team_database.h"
#include "team_store.h"

using namespace q7;
using core::WriteKind;
using core::WriteOutcome;

namespace {

constexpr int kTimeoutMs = 60'000;
// The columns the store reads for each slot.
const char* const kLoadQuery =
    "SELECT slot, data, version, code_uo, changed_by, extract(epoch from changed_at)::bigint"
    " FROM q7.slots ORDER BY slot";

// The same rows through the view the store reads.
const char* const kViewQuery =
    "SELECT slot, data, version, code_uo, changed_by, extract(epoch from changed_at)::bigint"
    " FROM q7.records";

bool g_failed = false;

struct Databases {
  std::string load;  // 8999 filled records, never written by the benchmarks
  std::string save;  // the same, for the save benchmark to write into
  std::string error;
};

const Databases& Fixture() {
  static const Databases databases = [] {
    Databases d;
    test::TeamServer& server = test::TeamServer::Get();
    d.error = bench::NewFilledTeamDatabase(server, "bench_team_load", 0);
    if (d.error.empty()) d.error = bench::NewFilledTeamDatabase(server, "bench_team_save", 0);
    if (d.error.empty()) {
      d.load = server.Conninfo("alice", "bench_team_load");
      d.save = server.Conninfo("alice", "bench_team_save");
    }
    return d;
  }();
  return databases;
}

bool Ready(benchmark::State& state) {
  if (Fixture().error.empty()) return true;
  g_failed = true;
  state.SkipWithError(("no team database: " + Fixture().error).c_str());
  return false;
}

void Fail(benchmark::State& state, const std::string& why) {
  g_failed = true;
  state.SkipWithError(why.c_str());
}

int FilledRecords(const core::DeviceStore& store) {
  int filled = 0;
  for (int n = 1; n <= core::kRecordCount; ++n) filled += core::IsUsed(store.Record(n));
  return filled;
}

// Milliseconds of real time, five runs, their mean, median and spread.
void FiveRealTimeRuns(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
}

// What the window waits for at start-up: connecting (TLS and a password), the checks of the
// tables and of this user's rights, and all 9000 rows into the image.
void BM_TeamLoad(benchmark::State& state) {
  if (!Ready(state)) return;
  bool checked = false;
  for (auto _ : state) {
    team::TeamStore store(Fixture().load);
    std::string said;
    store.LoadDatabase([&said](const q7::core::Refusal& refusal) {
      const std::string& text = refusal.text;
      said += text;
    });
    if (!store.Writable() || !said.empty()) {
      Fail(state, "load failed: " + said);
      break;
    }
    benchmark::DoNotOptimize(store.Image());
    if (!checked) {
      state.PauseTiming();
      checked = true;
      if (FilledRecords(store) != core::kRecordCount) {
        Fail(state, "the loaded image lacks records");
        break;
      }
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(core::kImageSize));
}
BENCHMARK(BM_TeamLoad)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

// What every load pays first: a connection with TLS and a password, and its end.
void BM_PlainConnect(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    team::Connection c;
    if (!c.Open(Fixture().load, {}, kTimeoutMs)) {
      Fail(state, c.Error());
      break;
    }
  }
}
BENCHMARK(BM_PlainConnect)->Apply(FiveRealTimeRuns);

// The same without TLS, to tell the handshake from the password exchange and the new server
// process.
void BM_PlainConnectNoTls(benchmark::State& state) {
  if (!Ready(state)) return;
  const std::string conninfo = Fixture().load + " sslmode=disable";
  for (auto _ : state) {
    team::Connection c;
    if (!c.Open(conninfo, {}, kTimeoutMs)) {
      Fail(state, c.Error());
      break;
    }
  }
}
BENCHMARK(BM_PlainConnectNoTls)->Apply(FiveRealTimeRuns);

// Copies the slot of one row of the store's query into `image`.
void TakeRow(const team::Result& r, int i, std::vector<std::uint8_t>& image) {
  const std::string data = r.Bytes(i, 1);
  const auto slot = static_cast<std::size_t>(r.Int(i, 0));
  if (slot < core::kSlotCount && data.size() == core::kSlotSize)
    std::memcpy(image.data() + slot * core::kSlotSize, data.data(), core::kSlotSize);
}

// The store's query, row by row as the store takes it, each row's bytes copied into `image`;
// false, with the benchmark failed, when not every row came.
bool QueryRowByRow(benchmark::State& state, team::Connection& c, std::vector<std::uint8_t>& image) {
  int rows = 0;
  const team::Result all = c.Exec(kLoadQuery, {}, kTimeoutMs, [&](const team::Result& one) {
    TakeRow(one, 0, image);
    ++rows;
  });
  if (all.Ok() && rows == static_cast<int>(core::kSlotCount)) return true;
  Fail(state, "query failed: " + c.Error());
  return false;
}

// A new connection and the store's query, row by row, and nothing else: the floor of a load.
// A new server process reads the table's catalog entries and plans the query afresh, which a
// query over an open connection no longer pays.
void BM_PlainConnectAndLoadQuery(benchmark::State& state) {
  if (!Ready(state)) return;
  std::vector<std::uint8_t> image(core::kImageSize);
  for (auto _ : state) {
    team::Connection c;
    if (!c.Open(Fixture().load, {}, kTimeoutMs)) {
      Fail(state, c.Error());
      break;
    }
    if (!QueryRowByRow(state, c, image)) break;
    benchmark::DoNotOptimize(image.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(core::kImageSize));
}
BENCHMARK(BM_PlainConnectAndLoadQuery)->Apply(FiveRealTimeRuns);

// The store's query over an open connection, row by row as the store takes it, each row's bytes
// copied into an image: the floor of the load's rows.
void BM_PlainLoadQueryRowByRow(benchmark::State& state) {
  if (!Ready(state)) return;
  team::Connection c;
  if (!c.Open(Fixture().load, {}, kTimeoutMs)) return Fail(state, c.Error());
  std::vector<std::uint8_t> image(core::kImageSize);
  for (auto _ : state) {
    if (!QueryRowByRow(state, c, image)) break;
    benchmark::DoNotOptimize(image.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(core::kImageSize));
}
BENCHMARK(BM_PlainLoadQueryRowByRow)->Apply(FiveRealTimeRuns);

// The same query with the rows in one result, as libpq gathers them by default.
void BM_PlainLoadQueryWhole(benchmark::State& state) {
  if (!Ready(state)) return;
  team::Connection c;
  if (!c.Open(Fixture().load, {}, kTimeoutMs)) return Fail(state, c.Error());
  std::vector<std::uint8_t> image(core::kImageSize);
  for (auto _ : state) {
    const team::Result all = c.Exec(kLoadQuery, {}, kTimeoutMs);
    if (!all.Ok() || all.Rows() != static_cast<int>(core::kSlotCount)) {
      Fail(state, "query failed: " + c.Error());
      break;
    }
    for (int i = 0; i < all.Rows(); ++i) TakeRow(all, i, image);
    benchmark::DoNotOptimize(image.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(core::kImageSize));
}
BENCHMARK(BM_PlainLoadQueryWhole)->Apply(FiveRealTimeRuns);

// The bare round trip of a statement on this line, the floor of any write.
void BM_PlainRoundTrip(benchmark::State& state) {
  if (!Ready(state)) return;
  team::Connection c;
  if (!c.Open(Fixture().load, {}, kTimeoutMs)) return Fail(state, c.Error());
  for (auto _ : state) {
    if (!c.Exec("SELECT 1", {}, kTimeoutMs).Ok()) {
      Fail(state, c.Error());
      break;
    }
  }
}
BENCHMARK(BM_PlainRoundTrip)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// --- over a slow network: a relay on 127.0.0.1 adds the argument's milliseconds each way ---

std::string Through(const test::DelayRelay& relay, const std::string& database) {
  return "host=127.0.0.1 port=" + std::to_string(relay.Port()) + " user=alice dbname=" + database +
         " password=" + test::TeamServer::Get().Password();
}

int ServerPort() {
  return std::stoi(test::TeamServer::Get().Port());
}

// 0, 50 and 100 ms each way between this computer and the server, ten times each.
void AtDelays(benchmark::internal::Benchmark* b) {
  b->Arg(0)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
}

// This installer's store, `delayMs` away from the server, and another installer's store beside
// it, both loaded.
struct Installers {
  explicit Installers(std::int64_t delayMs)
      : relay(ServerPort(), static_cast<int>(delayMs)),
        mine(Through(relay, "bench_team_save")),
        theirs(test::TeamServer::Get().Conninfo("bob", "bench_team_save")) {
    mine.LoadDatabase({});
    theirs.LoadDatabase({});
  }
  bool Loaded() const { return mine.Writable() && theirs.Writable(); }
  // The other installer saves `note` into `slot`.
  bool TheyWrite(int slot, const std::string& note) {
    theirs.TakeNews();
    core::WriteText(theirs.Slot(slot), core::Note, note);
    return theirs.Write(slot, WriteKind::kSave).Written();
  }

  test::DelayRelay relay;
  team::TeamStore mine;
  team::TeamStore theirs;
};

void BM_TeamLoadThroughDelay(benchmark::State& state) {
  if (!Ready(state)) return;
  test::DelayRelay relay(ServerPort(), static_cast<int>(state.range(0)));
  for (auto _ : state) {
    team::TeamStore store(Through(relay, "bench_team_load"));
    std::string said;
    store.LoadDatabase([&said](const q7::core::Refusal& refusal) {
      const std::string& text = refusal.text;
      said += text;
    });
    if (!store.Writable()) return Fail(state, "load failed: " + said);
  }
}
BENCHMARK(BM_TeamLoadThroughDelay)
    ->Arg(0)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_TeamSaveThroughDelay(benchmark::State& state) {
  if (!Ready(state)) return;
  test::DelayRelay relay(ServerPort(), static_cast<int>(state.range(0)));
  team::TeamStore store(Through(relay, "bench_team_save"));
  store.LoadDatabase({});
  if (!store.Writable()) return Fail(state, "load failed");
  static std::uint64_t edits = 0;
  for (auto _ : state) {
    core::WriteText(store.Slot(4501), core::Note, "slow " + std::to_string(++edits));
    const core::WriteResult r = store.Write(4501, WriteKind::kSave);
    if (!r.Written())
      return Fail(state, "save not written: " + (r.refusal ? r.refusal->Message() : std::string()));
  }
}
BENCHMARK(BM_TeamSaveThroughDelay)->Apply(AtDelays);

// A save over a version that another installer wrote meanwhile: until the user has the conflict
// and the other version in memory.
void BM_TeamConflictThroughDelay(benchmark::State& state) {
  if (!Ready(state)) return;
  Installers two(state.range(0));
  if (!two.Loaded()) return Fail(state, "load failed");
  team::TeamStore& mine = two.mine;
  static std::uint64_t edits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!two.TheyWrite(4502, "theirs " + std::to_string(++edits)))
      return Fail(state, "their save failed");
    core::WriteText(mine.Slot(4502), core::Note, "mine " + std::to_string(edits));
    state.ResumeTiming();
    if (mine.Write(4502, WriteKind::kSave).outcome != WriteOutcome::kConflict)
      return Fail(state, "no conflict");
  }
}
BENCHMARK(BM_TeamConflictThroughDelay)->Apply(AtDelays);

// From another installer's committed save to this store having the new bytes.
void BM_TeamNotificationThroughDelay(benchmark::State& state) {
  if (!Ready(state)) return;
  Installers two(state.range(0));
  if (!two.Loaded()) return Fail(state, "load failed");
  team::TeamStore& mine = two.mine;
  static std::uint64_t edits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!two.TheyWrite(4503, "news " + std::to_string(++edits)))
      return Fail(state, "their save failed");
    state.ResumeTiming();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (mine.TakeChangedSlots().empty()) {
      if (std::chrono::steady_clock::now() > until) return Fail(state, "no news");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}
BENCHMARK(BM_TeamNotificationThroughDelay)->Apply(AtDelays);

// A bulk change of 1000 records (a server, a port and an APN) as the list window makes it: the
// save's checks over a full database, the changes kept in this computer's copy in one step, and
// then sent from its outbox in batches, until the server holds every one. Beside it, its floor:
// the round trips of those batches alone. Records 2601..3600 hold codes no other record holds.
void BM_TeamBulkChangeThroughDelay(benchmark::State& state) {
  if (!Ready(state)) return;
  const int delayMs = static_cast<int>(state.range(0));
  test::DelayRelay relay(ServerPort(), delayMs);
  std::string folder = (std::filesystem::temp_directory_path() / "q7bulk-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return Fail(state, "no folder for the copy");
  {
    team::TeamStore store(Through(relay, "bench_team_save"), {}, {}, folder + "/bench.q7copy");
    store.LoadDatabase({});
    if (!store.Writable()) return Fail(state, "load failed");
    std::vector<int> records;
    for (int n = 2601; n <= 3600; ++n) records.push_back(n);
    // Each round sets other values than the last, in this run or the one before.
    static int round = 0;
    std::vector<double> bulkMs;
    for (auto _ : state) {
      ++round;
      core::BulkValues values;
      values.SetText(core::BulkField::kServer1, round % 2 ? "bulk.station.a" : "bulk.station.b");
      values.SetPort(core::BulkField::kPort1, static_cast<std::uint16_t>(7000 + round % 2));
      values.SetText(core::BulkField::kApn1, round % 2 ? "apn.a" : "apn.b");
      // The records duplicate their alarms: the standby station moves with them.
      core::DupParams dup;
      dup.ip3 = {10, 0, 0, 3};
      dup.ip4 = {10, 0, 0, 4};
      dup.port3 = 7003;
      dup.port4 = 7004;
      dup.mask = static_cast<std::uint8_t>(0x0E + round % 2);
      values.SetDuplication(dup);
      const auto t0 = std::chrono::steady_clock::now();
      const core::BulkPlan plan =
          core::PlanBulkChange(store, records, values, "01.02.2024 10:11:12");
      if (plan.changes.size() != records.size()) return Fail(state, "not every record changes");
      core::BulkRun run(store, plan.changes);
      run.SubmitRest();
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (store.Waiting().changes > 0) {
        if (std::chrono::steady_clock::now() > until)
          return Fail(state, "the changes did not arrive");
        store.TakeNews();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      bulkMs.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      if (store.Waiting().conflicts > 0) return Fail(state, "a conflict");
    }
    std::sort(bulkMs.begin(), bulkMs.end());
    const double median = bulkMs.empty() ? 0 : bulkMs[bulkMs.size() / 2];
    // 200 changes a round trip.
    const double floorMs = 5.0 * 2 * delayMs;
    state.counters["bulk_ms"] = median;
    state.counters["floor_ms"] = floorMs;
    std::printf(
        "team bulk change of 1000 records, %d ms each way: %.0f ms (5 round trips %.0f ms; goal "
        "< 2000 ms at 50 ms)%s\n",
        delayMs, median, floorMs, delayMs == 50 && median >= 2000 ? "   <-- over" : "");
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_TeamBulkChangeThroughDelay)
    ->Arg(0)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// --- beside their floors, measured in the same run through the same relay ---
//
// Each pair runs the floor (plain libpq doing the least the same work needs) and then the store,
// and the benchmark reports both medians, their ratio, and the round trips and bytes each took.

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Plain libpq: a connection of `conninfo` (the same TLS and password exchange), one statement
// with its rows in one result, and the end. The number of rows, or -1.
int PlainConnectAndSelect(const std::string& conninfo, const std::string& sql,
                          const std::vector<std::string>& params = {}) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    PQfinish(c);
    return -1;
  }
  std::vector<const char*> values;
  for (const std::string& p : params) values.push_back(p.c_str());
  PGresult* r = PQexecParams(c, sql.c_str(), static_cast<int>(values.size()), nullptr,
                             values.data(), nullptr, nullptr, 1);
  const int rows = PQresultStatus(r) == PGRES_TUPLES_OK ? PQntuples(r) : -1;
  PQclear(r);
  PQfinish(c);
  return rows;
}

// One side of a comparison: its times, and what crossed the relay in its last run.
struct Side {
  std::vector<double> ms;
  test::DelayRelay::Counts counts;
};

// The two sides' medians and their ratio as counters and as a line of the summary.
void Compare(benchmark::State& state, const char* what, const Side& floor, const Side& store,
             double goal) {
  const double f = Median(floor.ms), m = Median(store.ms);
  state.counters["floor_ms"] = f;
  state.counters["store_ms"] = m;
  state.counters["ratio"] = f > 0 ? m / f : 0;
  state.counters["floor_round_trips"] = static_cast<double>(floor.counts.roundTrips);
  state.counters["store_round_trips"] = static_cast<double>(store.counts.roundTrips);
  state.counters["floor_kb_in"] = static_cast<double>(floor.counts.toClient) / 1024;
  state.counters["store_kb_in"] = static_cast<double>(store.counts.toClient) / 1024;
  std::printf(
      "%-34s floor %8.1f ms (%2llu round trips, %8.1f KB in)  store %8.1f ms (%2llu round trips, "
      "%8.1f KB in)  ratio %.2f (goal <= %.2f)%s\n",
      what, f, static_cast<unsigned long long>(floor.counts.roundTrips),
      static_cast<double>(floor.counts.toClient) / 1024, m,
      static_cast<unsigned long long>(store.counts.roundTrips),
      static_cast<double>(store.counts.toClient) / 1024, f > 0 ? m / f : 0, goal,
      f > 0 && m / f > goal ? "   <-- over" : "");
}

constexpr int kPairs = 5;

// A load of 8999 filled records without a copy, beside a plain connection and one SELECT of the
// same rows and columns through the same view.
void BM_LoadBesideFloor(benchmark::State& state) {
  if (!Ready(state)) return;
  test::DelayRelay relay(ServerPort(), static_cast<int>(state.range(0)));
  const std::string conninfo = Through(relay, "bench_team_load");
  Side floor, store;
  for (auto _ : state) {
    for (int i = 0; i < kPairs; ++i) {
      relay.ResetCounts();
      Clock::time_point t0 = Clock::now();
      if (PlainConnectAndSelect(conninfo, kViewQuery) != static_cast<int>(core::kSlotCount))
        return Fail(state, "the plain load failed");
      floor.ms.push_back(MsSince(t0));
      floor.counts = relay.Counted();
      relay.ResetCounts();
      t0 = Clock::now();
      {
        team::TeamStore s(conninfo);
        s.LoadDatabase({});
        if (!s.Writable()) return Fail(state, "load failed");
        store.ms.push_back(MsSince(t0));
      }
      store.counts = relay.Counted();
    }
    state.SetIterationTime(Median(store.ms) / 1000);
  }
  Compare(state, ("full load, " + std::to_string(state.range(0)) + " ms each way").c_str(), floor,
          store, 1.15);
}
BENCHMARK(BM_LoadBesideFloor)
    ->Arg(50)
    ->Arg(100)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A start with this computer's copy after another installer changed 10 records, beside a plain
// connection and one SELECT of those 10 rows.
void BM_WarmStartBesideFloor(benchmark::State& state) {
  if (!Ready(state)) return;
  constexpr int kChanged = 10;
  test::DelayRelay relay(ServerPort(), static_cast<int>(state.range(0)));
  const std::string conninfo = Through(relay, "bench_team_save");
  std::string folder = (std::filesystem::temp_directory_path() / "q7bench-copy-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return Fail(state, "no temporary folder");
  const std::string copy = folder + "/bench.q7copy";
  {
    team::TeamStore first(conninfo, {}, {}, copy);
    first.LoadDatabase({});
    if (!first.Writable()) return Fail(state, "the first load failed");
  }
  team::Connection other;
  if (!other.Open(test::TeamServer::Get().Conninfo("q7admin", "bench_team_save"), {}, 10'000))
    return Fail(state, "no other installer: " + other.Error());
  std::vector<int> slots;
  for (int i = 0; i < kChanged; ++i) slots.push_back(4600 + i);
  const std::string list = bench::IntArray(slots);
  Side floor, store;
  bool within = true;
  static int edits = 0;
  for (auto _ : state) {
    for (int i = 0; i < kPairs; ++i) {
      // Another installer changes the records while this one is away.
      if (!other
               .Exec("UPDATE q7.slots SET data = overlay(data PLACING convert_to($1, 'UTF8')"
                     " FROM 400) WHERE slot = ANY($2::integer[])",
                     {{"edit " + std::to_string(++edits)}, {list}}, 10'000)
               .Ok())
        return Fail(state, "their change failed: " + other.Error());
      relay.ResetCounts();
      Clock::time_point t0 = Clock::now();
      if (PlainConnectAndSelect(conninfo,
                                "SELECT slot, data, version, code_uo, changed_by,"
                                " extract(epoch from changed_at)::bigint FROM q7.records"
                                " WHERE slot = ANY($1::integer[])",
                                {list}) != kChanged)
        return Fail(state, "the plain read failed");
      floor.ms.push_back(MsSince(t0));
      floor.counts = relay.Counted();
      relay.ResetCounts();
      t0 = Clock::now();
      {
        team::TeamStore s(conninfo, {}, {}, copy);
        s.LoadDatabase({});
        if (!s.Link().reached) return Fail(state, "the start did not reach the server");
        store.ms.push_back(MsSince(t0));
        const std::string now = test::ServerSlotBytes(
            test::TeamServer::Get().Conninfo("q7admin", "bench_team_save"), slots.back());
        if (std::memcmp(s.Slot(slots.back()), now.data(), core::kSlotSize) != 0)
          return Fail(state, "the start lacks the changed rows");
      }
      store.counts = relay.Counted();
      const std::uint64_t bound = 2 * kChanged * core::kSlotSize + 10 * 1024;
      within = within && store.counts.toClient <= bound;
    }
    state.SetIterationTime(Median(store.ms) / 1000);
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  Compare(state, ("warm start, 10 changed, " + std::to_string(state.range(0)) + " ms").c_str(),
          floor, store, 1.15);
  std::printf("%-34s bytes in %llu, bound 2 x %zu + 10 KB = %zu%s\n", "",
              static_cast<unsigned long long>(store.counts.toClient), kChanged * core::kSlotSize,
              2 * kChanged * core::kSlotSize + 10 * 1024, within ? "" : "   <-- over");
  state.counters["bytes_in_within_bound"] = within ? 1 : 0;
}
BENCHMARK(BM_WarmStartBesideFloor)
    ->Arg(50)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Waits for a notification on `c`; false after 10 s.
bool AwaitNotification(PGconn* c) {
  const Clock::time_point until = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    PQconsumeInput(c);
    if (PGnotify* n = PQnotifies(c)) {
      PQfreemem(n);
      return true;
    }
    if (Clock::now() > until) return false;
    pollfd p{PQsocket(c), POLLIN, 0};
    ::poll(&p, 1, 100);
  }
}

// From another installer's committed save to this store having the new bytes, beside a plain
// LISTEN through the same relay getting a NOTIFY committed the same way.
void BM_SeenBesideFloor(benchmark::State& state) {
  if (!Ready(state)) return;
  const int delay = static_cast<int>(state.range(0));
  Installers two(delay);
  if (!two.Loaded()) return Fail(state, "load failed");
  PGconn* listener = PQconnectdb(Through(two.relay, "bench_team_save").c_str());
  PGconn* notifier =
      PQconnectdb(test::TeamServer::Get().Conninfo("q7admin", "bench_team_save").c_str());
  const auto done = [&] {
    PQfinish(listener);
    PQfinish(notifier);
  };
  PGresult* l = PQexec(listener, "LISTEN q7_bench_floor");
  const bool listening = PQresultStatus(l) == PGRES_COMMAND_OK;
  PQclear(l);
  if (!listening || PQstatus(notifier) != CONNECTION_OK) {
    done();
    return Fail(state, "no plain listener");
  }
  static std::uint64_t edits = 0;
  Side floor, store;
  for (auto _ : state) {
    for (int i = 0; i < 10; ++i) {
      PGresult* n = PQexec(notifier, "NOTIFY q7_bench_floor, 'x'");
      Clock::time_point t0 = Clock::now();
      PQclear(n);
      if (!AwaitNotification(listener)) {
        done();
        return Fail(state, "no plain notification");
      }
      floor.ms.push_back(MsSince(t0));
      two.mine.TakeChangedSlots();
      if (!two.TheyWrite(4505, "seen " + std::to_string(++edits))) {
        done();
        return Fail(state, "their save failed");
      }
      t0 = Clock::now();
      const Clock::time_point until = t0 + std::chrono::seconds(10);
      while (two.mine.TakeChangedSlots().empty()) {
        if (Clock::now() > until) {
          done();
          return Fail(state, "no news");
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      store.ms.push_back(MsSince(t0));
    }
    state.SetIterationTime(Median(store.ms) / 1000);
  }
  done();
  const double f = Median(floor.ms), m = Median(store.ms);
  // The goal: at once without delay; with it, the announcement's way and one round trip to read
  // the row, and 10 ms.
  const double goal = delay == 0 ? 5.0 : 3.0 * delay + 10;
  state.counters["floor_ms"] = f;
  state.counters["store_ms"] = m;
  state.counters["goal_ms"] = goal;
  std::printf("%-34s floor %8.2f ms  store %8.2f ms  (goal <= %.0f ms)%s\n",
              ("a colleague's save seen, " + std::to_string(delay) + " ms").c_str(), f, m, goal,
              m > goal ? "   <-- over" : "");
}
BENCHMARK(BM_SeenBesideFloor)
    ->Arg(0)
    ->Arg(50)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The window's side of the store while a save waits on the server: a loop on the caller's thread
// that takes news every 10 ms, as the window's event loop does, and its longest turn. Argument 0:
// the table is locked by another session; 1: the server is gone (the relay passes nothing on).
void BM_TeamWindowStall(benchmark::State& state) {
  if (!Ready(state)) return;
  const bool gone = state.range(0) == 1;
  test::DelayRelay relay(ServerPort(), 0);
  team::TeamStore store(Through(relay, "bench_team_save"));
  store.SetTimeouts(3000, 3000);
  std::atomic<bool> news{false};
  store.SetWake([&news] { news = true; });
  store.LoadDatabase({});
  const auto wait = [&store](const std::function<bool()>& done) {
    std::int64_t worst = 0;
    auto last = std::chrono::steady_clock::now();
    while (!done()) {
      store.TakeNews();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const auto now = std::chrono::steady_clock::now();
      worst = std::max<std::int64_t>(
          worst, std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
      last = now;
    }
    return worst;
  };
  wait([&store] { return !store.Loading(); });
  if (!store.Writable()) return Fail(state, "load failed");
  team::Connection holder;
  std::int64_t worst = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (gone) {
      relay.SetMode(test::DelayRelay::Mode::kSilent);
      relay.CutAll();
    } else if (!holder.Open(test::TeamServer::Get().Conninfo("q7admin", "bench_team_save"), {},
                            10'000) ||
               !holder.Exec("BEGIN", {}, 5000).Ok() ||
               !holder.Exec("LOCK TABLE q7.slots IN ACCESS EXCLUSIVE MODE", {}, 5000).Ok()) {
      return Fail(state, "could not lock the table");
    }
    state.ResumeTiming();
    core::SlotChange change;
    change.index = 4504;
    std::memcpy(change.bytes.data(), store.Slot(4504), core::kSlotSize);
    change.expected = store.Version(4504);
    bool answered = false;
    store.Submit(change, [&answered](const core::WriteResult&) { answered = true; });
    worst = std::max(worst, wait([&answered] { return answered; }));
    state.PauseTiming();
    holder.Close();
    relay.SetMode(test::DelayRelay::Mode::kForward);
    state.ResumeTiming();
  }
  state.counters["worst_stall_ms"] = static_cast<double>(worst);
}
BENCHMARK(BM_TeamWindowStall)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// One save of a changed record as the editor's Save button makes it: the checked update, its
// history row and its announcement, committed.
void BM_TeamSaveRoundTrip(benchmark::State& state) {
  if (!Ready(state)) return;
  constexpr int kSlot = 4500;
  static std::uint64_t edits = 0;  // across runs, so that every save changes the bytes
  team::TeamStore store(Fixture().save);
  std::string said;
  store.LoadDatabase([&said](const q7::core::Refusal& refusal) {
    const std::string& text = refusal.text;
    said += text;
  });
  if (!store.Writable() || !said.empty()) return Fail(state, "load failed: " + said);
  for (auto _ : state) {
    core::WriteText(store.Slot(kSlot), core::Note, "edit " + std::to_string(++edits));
    const core::WriteResult r = store.Write(kSlot, WriteKind::kSave);
    if (r.outcome != WriteOutcome::kWritten) {
      Fail(state, "save not written: " + (r.refusal ? r.refusal->Message() : std::string()));
      break;
    }
  }
  // Its own announcements only; none of them is news to the store.
  if (!store.TakeChangedSlots().empty())
    Fail(state, "the store saw its own saves as others' changes");
}
BENCHMARK(BM_TeamSaveRoundTrip)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  if (bench::TeamServerOrSay("bench_team") == nullptr) return 0;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return g_failed ? 1 : 0;
}
