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

namespace {

void FillRecord(std::uint8_t* s, int record) {
  char buf[64];
  rec::SetU8(s, rec::Used, 1);
  rec::SetI32(s, rec::CodeUO, (record - 1) % 6400);
  std::snprintf(buf, sizeof buf, "card-%d", record);
  rec::WriteText(s, rec::CardPCN, buf);
  rec::WriteText(s, rec::PinSim1, "1234");
  rec::WriteText(s, rec::PukSim1, "12345678");
  rec::WriteText(s, rec::PhoneSim1, "+79001234567");
  rec::WriteFixed(s, rec::NumSim1, "89701012345678901234");
  rec::WriteText(s, rec::AccessGPRS1, "internet.operator.example");
  rec::WriteText(s, rec::LoginGPRS1, "gdata-login");
  rec::WriteText(s, rec::PassGPRS1, "gdata-pass");
  rec::WriteText(s, rec::PinSim2, "4321");
  rec::WriteText(s, rec::PukSim2, "87654321");
  rec::WriteText(s, rec::PhoneSim2, "+79007654321");
  rec::WriteFixed(s, rec::NumSim2, "89701098765432109876");
  rec::WriteText(s, rec::AccessGPRS2, "internet.other.example");
  rec::WriteText(s, rec::LoginGPRS2, "login-two");
  rec::WriteText(s, rec::PassGPRS2, "pass-two");
  rec::WriteText(s, rec::IPdns1, "192.168.100.200");
  rec::WriteText(s, rec::IPdns2, "station.example");
  rec::SetU16(s, rec::PortServ1, 7000);
  rec::SetU16(s, rec::PortServ2, 7001);
  rec::SetU8(s, rec::CordMaskA, 0x2B);
  rec::SetU8(s, rec::CordMaskB, 0x1D);
  rec::SetU8(s, rec::ModeBits, 0x28);
  rec::WriteText(s, rec::EditDate, "01.02.2024 10:11:12");
  rec::WriteText(s, rec::ProgDate, "03.04.2024 11:12:13");
  rec::SetU16(s, rec::ProgId, 0xBEEF);
  rec::SetU16(s, rec::PrevProgId, 0x1234);
  std::snprintf(buf, sizeof buf, "Object number %d on Main street", record);
  rec::WriteText(s, rec::ObjectName, buf);
  rec::WriteText(s, rec::Note, "keys at the guard post, call before visiting");
}

// A database file of 8999 filled records in a fresh temporary folder, loaded and held open.
class FullDatabase {
 public:
  FullDatabase() {
    char pattern[] = "/tmp/q7bench-XXXXXX";
    dir_ = mkdtemp(pattern);
    db_ = std::make_unique<TDeviceDatabase>(db::PosixStoreIo(), dir_);
    db_->LoadDatabase({});
    for (int r = 1; r <= rec::kRecordCount; ++r) FillRecord(db_->Record(r), r);
  }
  ~FullDatabase() {
    db_.reset();
    std::filesystem::remove_all(dir_);
  }
  TDeviceDatabase& db() { return *db_; }

 private:
  std::string dir_;
  std::unique_ptr<TDeviceDatabase> db_;
};

void BM_SearchCycleFindingNothing(benchmark::State& state) {
  FullDatabase full;
  for (auto _ : state) {
    editor::SearchState s;
    auto hit = editor::FindNext(full.db().Image(), "no such text", 4500, s);
    benchmark::DoNotOptimize(hit);
  }
}
BENCHMARK(BM_SearchCycleFindingNothing)->Unit(benchmark::kMillisecond);

// Digits may match the rendered codes and ports, so every record renders its numbers.
void BM_SearchCycleFindingNothingDigits(benchmark::State& state) {
  FullDatabase full;
  for (auto _ : state) {
    editor::SearchState s;
    auto hit = editor::FindNext(full.db().Image(), "7777", 4500, s);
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
  editor::SaveInput in;
  in.codeUO = "6399";
  in.cardPCN = "4455";
  in.pinSim1 = "1234";
  in.accessGPRS1 = "internet";
  in.loginGPRS1 = "user";
  in.passGPRS1 = "pw";
  in.ipDns1 = "srv1.example";
  in.portServ1 = "7100";
  in.pinSim2 = "4321";
  in.accessGPRS2 = "internet2";
  in.loginGPRS2 = "user2";
  in.passGPRS2 = "pw2";
  in.ipDns2 = "srv2.example";
  in.portServ2 = "7200";
  in.loops = {1, 2, 3, 0, 1, 2};
  in.modes = {false, true, false, true, false, true, false, false};
  for (auto _ : state) {
    const editor::SaveCheck check = editor::CheckSave(in, full.db(), 6400);
    if (!check.Accepted()) {
      state.SkipWithError("save refused");
      break;
    }
    auto outcome = editor::CommitSave(full.db(), 6400, in, check, "01.02.2024 10:11:12");
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(BM_SaveWithoutBoxes)->Unit(benchmark::kMicrosecond);

void BM_ExportText(benchmark::State& state) {
  std::array<std::uint8_t, rec::kSlotSize> slot{};
  FillRecord(slot.data(), 4242);
  for (auto _ : state) {
    std::string text = editor::ExportText(slot.data());
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ExportText)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
