// The card of a record in PDF: drawn (the PDF writer, its embedded font), and drawn and written
// to a file as the grid's menu writes it (owner-only, synced). The first card of a run also finds
// and loads the font, which every later one reuses: its time is the counter first_card_ms. A
// page of a list's file costs about what one card does: the ten-card file tells.
#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <vector>

#include "records/record_layout.h"
#include "services/record_card.h"
#include "support/slot_builder.h"

using namespace q7;
using namespace q7::app;

namespace {

using Slot = std::array<std::uint8_t, core::kSlotSize>;

// Every field filled, as long as a field holds, so the page is as full as a card gets.
Slot FullRecord(std::int32_t code) {
  return test::SlotBuilder()
      .Used()
      .Code(code)
      .Text(core::CardPCN, "1773001773")
      .Text(core::ObjectName, std::string(47, 'O'))
      .Text(core::Note, std::string(47, 'N'))
      .Text(core::AccessGPRS1, std::string(34, 'a'))
      .Text(core::LoginGPRS1, "login1login1")
      .Text(core::PassGPRS1, "password1pass")
      .Text(core::PinSim1, "1357")
      .Text(core::PhoneSim1, "+79001234567")
      .Text(core::PukSim1, "31415926")
      .Fixed(core::NumSim1, "89701012345678901234")
      .Text(core::AccessGPRS2, std::string(34, 'b'))
      .Text(core::LoginGPRS2, "login2login2")
      .Text(core::PassGPRS2, "password2pass")
      .Text(core::PinSim2, "2468")
      .Text(core::PhoneSim2, "+79007654321")
      .Text(core::PukSim2, "27182818")
      .Fixed(core::NumSim2, "89701098765432109876")
      .Text(core::IPdns1, "pcn1.example.ru")
      .U16(core::PortServ1, 6100)
      .Text(core::IPdns2, "pcn2.example.ru")
      .U16(core::PortServ2, 6200)
      .U8(core::CordMaskA, 0x2D)
      .U8(core::CordMaskB, 0x36)
      .U8(core::ModeBits, 0xFF)
      .Octets(core::IPServ3, {192, 168, 100, 200})
      .U16(core::PortServ3, 7000)
      .Octets(core::IPServ4, {10, 100, 200, 250})
      .U16(core::PortServ4, 7001)
      .U8(core::DupAlarmMask, 0x07)
      .U8(core::DelayOn, 1)
      .U8(core::DelaySec, 120)
      .U8(core::PassMask, 0x3E)
      .Text(core::EditDate, "01.02.2024 10:11:12")
      .Text(core::ProgDate, "02.02.2024 09:00:00")
      .U16(core::ProgId, 0xBEEF)
      .U16(core::PrevProgId, 0x3C3C)
      .bytes;
}

const Slot& Record() {
  static const Slot slot = FullRecord(1234);
  return slot;
}

const CardOptions kOptions{true, QDateTime(QDate(2027, 1, 5), QTime(14, 22, 10))};

double g_firstCardMs = 0;

void BM_CardPdf(benchmark::State& state) {
  for (auto _ : state) {
    const QByteArray pdf = RecordCardsPdf({{17, Record().data()}}, kOptions);
    benchmark::DoNotOptimize(pdf.data());
  }
  state.counters["first_card_ms"] = g_firstCardMs;
}
BENCHMARK(BM_CardPdf)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_CardWrittenToFile(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("card.pdf"));
  std::string ownFile;
  for (auto _ : state) {
    const core::ExportWrite written = WriteRecordCards(
        core::PlatformStoreIo(), path, {{17, Record().data()}}, kOptions, {}, &ownFile);
    if (written != core::ExportWrite::kWritten) state.SkipWithError("the card was not written");
  }
}
BENCHMARK(BM_CardWrittenToFile)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_TenCardsInOneFile(benchmark::State& state) {
  std::vector<CardRecord> cards;
  for (int record = 1; record <= 10; ++record) cards.push_back({record, Record().data()});
  for (auto _ : state) {
    const QByteArray pdf = RecordCardsPdf(cards, kOptions);
    benchmark::DoNotOptimize(pdf.data());
  }
}
BENCHMARK(BM_TenCardsInOneFile)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  QElapsedTimer first;
  first.start();
  benchmark::DoNotOptimize(RecordCardsPdf({{17, Record().data()}}, kOptions).size());
  g_firstCardMs = static_cast<double>(first.nsecsElapsed()) / 1e6;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
