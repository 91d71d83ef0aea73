// Editor timings on a full database (8999 filled records): a search cycle that finds nothing,
// a save without its message boxes (checks, storing and the two slot writes to a real file),
// building the text export of one record, and a bulk change of 1000 records.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "database/device_database.h"
#include "editor/bulk_change.h"
#include "editor/save_record.h"
#include "editor/search.h"
#include "editor/text_export.h"
#include "full_database.h"
#include "records/record_layout.h"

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

// The fields of a save of record 6400, the record that alone holds code 6399: its uniqueness
// scan runs over every record.
core::SaveInput SaveOfLastRecord() {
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
  return in;
}

void BM_SaveWithoutBoxes(benchmark::State& state) {
  FullDatabase full;
  if (!full.db().FileOpen()) {
    state.SkipWithError("database file not open");
    return;
  }
  const core::SaveInput in = SaveOfLastRecord();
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

// A durable save as the editor's Save makes it (the checks, the code's uniqueness among 8999
// records, the record and the defaults each written through the journal), beside its floor: the
// four writes of a slot's size and the four fdatasync calls that make them durable, on a file in
// the same folder. Pairs of the two, their medians and the ratio.
void BM_DurableSaveBesideFloor(benchmark::State& state) {
  FullDatabase full;
  if (!full.db().FileOpen()) {
    state.SkipWithError("database file not open");
    return;
  }
  const core::SaveInput in = SaveOfLastRecord();
  const std::string floorPath = std::filesystem::path(full.db().FilePath()).parent_path() / "floor";
  const int fd = ::open(floorPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    state.SkipWithError("no floor file");
    return;
  }
  std::array<std::uint8_t, core::kSlotSize> bytes{};
  using Clock = std::chrono::steady_clock;
  std::vector<double> floorUs, saveUs;
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    for (int i = 0; i < 4; ++i) {
      bytes[0] = static_cast<std::uint8_t>(i);
      if (::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(i) * 4096) !=
              static_cast<ssize_t>(bytes.size()) ||
          ::fdatasync(fd) != 0) {
        state.SkipWithError("floor write failed");
        break;
      }
    }
    floorUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    t0 = Clock::now();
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
    saveUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (!outcome.Written()) {
      state.SkipWithError("save not written");
      break;
    }
    state.SetIterationTime(saveUs.back() / 1e6);
  }
  ::close(fd);
  ::unlink(floorPath.c_str());
  const auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double f = median(floorUs), m = median(saveUs);
  state.counters["floor_us"] = f;
  state.counters["save_us"] = m;
  state.counters["ratio"] = f > 0 ? m / f : 0;
  std::printf(
      "durable save: floor (4 writes, 4 fdatasync) %.1f us, save %.1f us, ratio %.2f "
      "(goal <= 1.30)%s\n",
      f, m, f > 0 ? m / f : 0, f > 0 && m / f > 1.3 ? "   <-- over" : "");
}
BENCHMARK(BM_DurableSaveBesideFloor)
    ->Iterations(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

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

// A bulk change of 1000 records (both servers, a port, an APN and the duplication), planned with
// the save's checks over a full database and written one durable record at a time as the list
// window writes it, beside its floor: a record's two writes of a slot's size (the journal's note
// and the slot) and the two fdatasync calls that make them durable, a thousand times, on a file in
// the same folder. Records 2601..3600 hold codes no other record holds, so each one changes.
void BM_BulkChangeBesideFloor(benchmark::State& state) {
  FullDatabase full;
  if (!full.db().FileOpen()) {
    state.SkipWithError("database file not open");
    return;
  }
  std::vector<int> records;
  for (int n = 2601; n <= 3600; ++n) records.push_back(n);
  const std::string floorPath = std::filesystem::path(full.db().FilePath()).parent_path() / "floor";
  const int fd = ::open(floorPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    state.SkipWithError("no floor file");
    return;
  }
  std::array<std::uint8_t, core::kSlotSize> bytes{};
  using Clock = std::chrono::steady_clock;
  std::vector<double> floorMs, bulkMs;
  int round = 0;
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    for (std::size_t r = 0; r < records.size(); ++r) {
      for (int i = 0; i < 2; ++i) {
        bytes[0] = static_cast<std::uint8_t>(r + i);
        if (::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(i) * 4096) !=
                static_cast<ssize_t>(bytes.size()) ||
            ::fdatasync(fd) != 0) {
          state.SkipWithError("floor write failed");
          break;
        }
      }
    }
    floorMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    // Each round sets other values, so every record changes.
    ++round;
    core::BulkValues values;
    values.SetText(core::BulkField::kServer1, round % 2 ? "new.station.a" : "new.station.b");
    values.SetPort(core::BulkField::kPort1, static_cast<std::uint16_t>(7000 + round % 2));
    values.SetText(core::BulkField::kServer2, round % 2 ? "10.1.1.1" : "10.2.2.2");
    values.SetText(core::BulkField::kApn1, round % 2 ? "apn.a" : "apn.b");
    // The records duplicate their alarms: the standby station moves with them.
    core::DupParams dup;
    dup.ip3 = {10, 0, 0, 3};
    dup.ip4 = {10, 0, 0, 4};
    dup.port3 = 7003;
    dup.port4 = 7004;
    dup.mask = 0x0F;
    values.SetDuplication(dup);
    t0 = Clock::now();
    const core::BulkPlan plan =
        core::PlanBulkChange(full.db(), records, values, "01.02.2024 10:11:12");
    core::BulkRun run(full.db(), plan.changes);
    while (run.Step()) {
    }
    bulkMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (run.Result().changed.size() != records.size()) {
      std::printf("changed %zu, left out %zu (%s)\n", run.Result().changed.size(),
                  plan.leftOut.size(),
                  plan.leftOut.empty() ? "" : plan.leftOut[0].why.text.c_str());
      state.SkipWithError("not every record changed");
      break;
    }
    state.SetIterationTime(bulkMs.back() / 1e3);
  }
  ::close(fd);
  ::unlink(floorPath.c_str());
  const auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double f = median(floorMs), m = median(bulkMs);
  state.counters["floor_ms"] = f;
  state.counters["bulk_ms"] = m;
  state.counters["ratio"] = f > 0 ? m / f : 0;
  std::printf(
      "bulk change of 1000 records: floor (2000 writes, 2000 fdatasync) %.0f ms, bulk %.0f ms, "
      "ratio %.2f (goal < 3000 ms)%s\n",
      f, m, f > 0 ? m / f : 0, m >= 3000 ? "   <-- over" : "");
}
BENCHMARK(BM_BulkChangeBesideFloor)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
