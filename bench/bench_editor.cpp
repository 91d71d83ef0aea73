// Editor timings on a full database (8999 filled records): a search cycle that finds nothing,
// a save without its message boxes (checks, storing and the two slot writes to a real file),
// and building the text export of one record.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QString>
#include <cstdio>
#include <filesystem>
#include <string>

#include "database/device_database.h"
#include "database/record_layout.h"
#include "editor/save_record.h"
#include "editor/search.h"
#include "editor/text_export.h"
#include "full_database.h"

using namespace q7;
using namespace q7::core;

namespace {

// A database file of 8999 filled records in a fresh temporary folder, loaded and held open.
class FullDatabase {
 public:
  FullDatabase() : m_database(q7::core::PlatformStoreIo(), m_files.dir()) {
    m_database.LoadDatabase({});
  }
  q7::core::TDeviceDatabase& db() { return m_database; }

 private:
  bench::FullDatabaseDir m_files;
  q7::core::TDeviceDatabase m_database;
};

void BM_SearchCycleFindingNothing(benchmark::State& state) {
  FullDatabase full;
  for (auto _ : state) {
    core::SearchState s;
    auto hit = core::FindNext(full.db().Image(), "no such text", 4500, s);
    benchmark::DoNotOptimize(hit);
  }
}
BENCHMARK(BM_SearchCycleFindingNothing)->Unit(benchmark::kMillisecond);

// Digits may match the rendered codes and ports, so every record renders its numbers.
void BM_SearchCycleFindingNothingDigits(benchmark::State& state) {
  FullDatabase full;
  for (auto _ : state) {
    core::SearchState s;
    auto hit = core::FindNext(full.db().Image(), "7777", 4500, s);
    benchmark::DoNotOptimize(hit);
  }
}
BENCHMARK(BM_SearchCycleFindingNothingDigits)->Unit(benchmark::kMillisecond);

void BM_SaveWithoutBoxes(benchmark::State& state) {
  FullDatabase full;
  if (!full.db().FileOpen()) {
    state.SkipWithError("database file not open");
    return;
  }
  // Record 6400 alone holds code 6399, so the uniqueness scan runs over every record.
  core::SaveInput in;
  in[CodeUO] = "6399";
  in[CardPCN] = "4455";
  in[PinSim1] = "1234";
  in[AccessGPRS1] = "internet";
  in[LoginGPRS1] = "user";
  in[PassGPRS1] = "pw";
  in[IPdns1] = "srv1.example";
  in[PortServ1] = "7100";
  in[PinSim2] = "4321";
  in[AccessGPRS2] = "internet2";
  in[LoginGPRS2] = "user2";
  in[PassGPRS2] = "pw2";
  in[IPdns2] = "srv2.example";
  in[PortServ2] = "7200";
  in.loops = {1, 2, 3, 0, 1, 2};
  in.modes = {false, true, false, true, false, true, false, false};
  for (auto _ : state) {
    const auto check = core::CheckSave(in, full.db(), 6400);
    if (!check.Ok()) {
      state.SkipWithError("save refused");
      break;
    }
    core::WriteResult outcome;
    core::CommitSave(full.db(),
                     core::BuildSave(6400, full.db().Record(6400), full.db().Defaults(), in,
                                     check.Value(), "01.02.2024 10:11:12", core::kAnyVersion),
                     [&outcome](const core::WriteResult& r) { outcome = r; });
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(BM_SaveWithoutBoxes)->Unit(benchmark::kMicrosecond);

void BM_ExportText(benchmark::State& state) {
  std::array<std::uint8_t, core::kSlotSize> slot{};
  bench::FillTypicalRecord(slot.data(), 4242);
  for (auto _ : state) {
    std::string text = core::ExportText(slot.data());
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ExportText)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
