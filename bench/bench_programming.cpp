// Building a configuration image and its frame, and a whole programming run against a simulated
// device that answers at once, on real time, next to the run's floor: the 800 ms wait after the
// write, the first 300 ms poll wait and the frame's time on the wire at 115200 baud.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <array>
#include <vector>

#include "database/record_layout.h"
#include "programming/config_image.h"
#include "support/d2xx_sim.h"
#include "programming/frame.h"
#include "controllers/usb_thread.h"

namespace {

using Slot = std::array<std::uint8_t, rec::kSlotSize>;

Slot Record(bool extended) {
  Slot s{};
  std::uint8_t* p = s.data();
  rec::SetU8(p, rec::Used, 1);
  rec::SetI32(p, rec::CodeUO, 4321);
  rec::WriteText(p, rec::CardPCN, "1234567890");
  rec::WriteText(p, rec::IPdns1, "gprs.example.ru");
  rec::SetU16(p, rec::PortServ1, 6000);
  rec::WriteText(p, rec::PinSim1, "1234");
  rec::WriteText(p, rec::AccessGPRS1, "internet.mts.ru");
  rec::WriteText(p, rec::LoginGPRS1, "mts");
  rec::WriteText(p, rec::PassGPRS1, "mts");
  rec::SetU8(p, rec::CordMaskA, 0x3F);
  rec::WriteText(p, rec::IPdns2, "10.20.30.40");
  rec::SetU16(p, rec::PortServ2, 65000);
  rec::WriteText(p, rec::PinSim2, "9876");
  rec::WriteText(p, rec::AccessGPRS2, "internet.beeline.ru");
  rec::WriteText(p, rec::LoginGPRS2, "beeline");
  rec::WriteText(p, rec::PassGPRS2, "beeline");
  if (extended) {
    rec::SetU8(p, rec::ModeBits, 0x81);
    rec::SetU8(p, rec::DelayOn, 1);
    rec::SetU8(p, rec::DelaySec, 30);
    const std::uint8_t ip[4] = {192, 168, 1, 10};
    std::copy(ip, ip + 4, p + rec::IPServ3.offset);
    rec::SetU16(p, rec::PortServ3, 5000);
  }
  return s;
}

void BM_ImageAndFrame(benchmark::State& state) {
  Slot slot = Record(state.range(0) != 0);
  prg::TxFrameBytes frame;
  std::uint32_t seconds = 1'700'000'000;
  for (auto _ : state) {
    const prg::ConfigImage image = prg::BuildConfigImage(slot.data(), prg::RandomTag(seconds++));
    benchmark::DoNotOptimize(prg::BuildFrame(image.bytes.data(), image.length, frame));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ImageAndFrame)->Arg(0)->Arg(1)->ArgName("extended");

void BM_ProgrammingRun(benchmark::State& state) {
  const bool extended = state.range(0) != 0;
  Slot slot = Record(extended);
  const prg::ConfigImage image = prg::BuildConfigImage(slot.data(), 1);
  SimulatedD2xx sim;
  SetD2xxBackend(&sim);
  SetLinkClock(nullptr);
  int done = 0;
  for (auto _ : state) {
    LinkHandoffs handoffs;
    handoffs.report = [&done](int value, std::uint16_t) { done += value == 100; };
    TUSBThread worker(handoffs);
    worker.BuildFrame(image.bytes.data(), image.length, "FT123456");
    worker.start();
    while (!worker.wait(QDeadlineTimer(1))) worker.DeliverHandoffs();
    worker.DeliverHandoffs();
  }
  SetD2xxBackend(nullptr);
  if (done != static_cast<int>(state.iterations()))
    state.SkipWithError("a run was not acknowledged");
  const double wireMs = (image.length + 3) * 10 * 1000.0 / 115200.0;
  state.counters["floor_ms"] = 800.0 + 300.0 + wireMs;
}
BENCHMARK(BM_ProgrammingRun)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("extended")
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The worker's hand-offs are queued calls to objects of this thread.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
