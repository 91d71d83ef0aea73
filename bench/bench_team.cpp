// The team store against a real PostgreSQL server on this machine (scripts/team/bench.sh starts a
// throwaway one and sets Q7_TEAM_SERVER): loading a database of 8999 filled records, next to the
// pieces a load is made of over a plain connection (connecting, with and without TLS; a new
// connection and the same query; the query over an open connection), and one save's round trip
// next to the bare round trip of the line.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "database/record_layout.h"
#include "pg_connection.h"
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

// What the window waits for at start-up: connecting (TLS and a password), the checks of the
// tables and of this user's rights, and all 9000 rows into the image.
void BM_TeamLoad(benchmark::State& state) {
  if (!Ready(state)) return;
  bool checked = false;
  for (auto _ : state) {
    team::TeamStore store(Fixture().load);
    std::string said;
    store.LoadDatabase([&said](const std::string& text) { said += text; });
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
BENCHMARK(BM_PlainConnect)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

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
BENCHMARK(BM_PlainConnectNoTls)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Copies the slot of one row of the store's query into `image`.
void TakeRow(const team::Result& r, int i, std::vector<std::uint8_t>& image) {
  const std::string data = r.Bytes(i, 1);
  const auto slot = static_cast<std::size_t>(r.Int(i, 0));
  if (slot < core::kSlotCount && data.size() == core::kSlotSize)
    std::memcpy(image.data() + slot * core::kSlotSize, data.data(), core::kSlotSize);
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
    int rows = 0;
    const team::Result all = c.Exec(kLoadQuery, {}, kTimeoutMs, [&](const team::Result& one) {
      TakeRow(one, 0, image);
      ++rows;
    });
    if (!all.Ok() || rows != static_cast<int>(core::kSlotCount)) {
      Fail(state, "query failed: " + c.Error());
      break;
    }
    benchmark::DoNotOptimize(image.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(core::kImageSize));
}
BENCHMARK(BM_PlainConnectAndLoadQuery)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The store's query over an open connection, row by row as the store takes it, each row's bytes
// copied into an image: the floor of the load's rows.
void BM_PlainLoadQueryRowByRow(benchmark::State& state) {
  if (!Ready(state)) return;
  team::Connection c;
  if (!c.Open(Fixture().load, {}, kTimeoutMs)) return Fail(state, c.Error());
  std::vector<std::uint8_t> image(core::kImageSize);
  for (auto _ : state) {
    int rows = 0;
    const team::Result all = c.Exec(kLoadQuery, {}, kTimeoutMs, [&](const team::Result& one) {
      TakeRow(one, 0, image);
      ++rows;
    });
    if (!all.Ok() || rows != static_cast<int>(core::kSlotCount)) {
      Fail(state, "query failed: " + c.Error());
      break;
    }
    benchmark::DoNotOptimize(image.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(core::kImageSize));
}
BENCHMARK(BM_PlainLoadQueryRowByRow)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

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
BENCHMARK(BM_PlainLoadQueryWhole)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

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

// One save of a changed record as the editor's Save button makes it: the checked update, its
// history row and its announcement, committed.
void BM_TeamSaveRoundTrip(benchmark::State& state) {
  if (!Ready(state)) return;
  constexpr int kSlot = 4500;
  static std::uint64_t edits = 0;  // across runs, so that every save changes the bytes
  team::TeamStore store(Fixture().save);
  std::string said;
  store.LoadDatabase([&said](const std::string& text) { said += text; });
  if (!store.Writable() || !said.empty()) return Fail(state, "load failed: " + said);
  for (auto _ : state) {
    core::WriteText(store.Slot(kSlot), core::Note, "edit " + std::to_string(++edits));
    const core::WriteResult r = store.Write(kSlot, WriteKind::kSave);
    if (r.outcome != WriteOutcome::kWritten) {
      Fail(state, "save not written: " + r.reason);
      break;
    }
  }
  // Its own announcements only; none of them is news to the store.
  if (!store.TakeChangedSlots().empty()) Fail(state, "the store saw its own saves as others' changes");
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
