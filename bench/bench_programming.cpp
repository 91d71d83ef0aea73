// Building a configuration image and its frame, and a whole programming run against a simulated
// device that answers at once, on real time, next to the run's floor: the 800 ms wait after the
// write, the first 300 ms poll wait and the frame's time on the wire at 115200 baud.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <array>
#include <vector>

#include "controllers/usb_thread.h"
#include "programming/config_image.h"
#include "programming/frame.h"
#include "records/record_layout.h"
#include "support/d2xx_sim.h"
#include "support/slot_builder.h"

using namespace q7;
using namespace q7::core;
using namespace q7::app;
using namespace q7::test;

namespace {

using Slot = std::array<std::uint8_t, core::kSlotSize>;

// Fills one used slot with two complete station, SIM and access-point sets; `extended` adds the
// mode, the delay and a third station, so both benchmarks can run with and without them.
Slot Record(bool extended) {
  SlotBuilder s;
  s.Used()
      .Code(4321)
      .Text(core::CardPCN, "1234567890")
      .Text(core::IPdns1, "gprs.example.ru")
      .U16(core::PortServ1, 6000)
      .Text(core::PinSim1, "1234")
      .Text(core::AccessGPRS1, "internet.mts.ru")
      .Text(core::LoginGPRS1, "mts")
      .Text(core::PassGPRS1, "mts")
      .U8(core::CordMaskA, 0x3F)
      .Text(core::IPdns2, "10.20.30.40")
      .U16(core::PortServ2, 65000)
      .Text(core::PinSim2, "9876")
      .Text(core::AccessGPRS2, "internet.beeline.ru")
      .Text(core::LoginGPRS2, "beeline")
      .Text(core::PassGPRS2, "beeline");
  if (extended) {
    s.U8(core::ModeBits, 0x81)
        .U8(core::DelayOn, 1)
        .U8(core::DelaySec, 30)
        .Octets(core::IPServ3, {192, 168, 1, 10})
        .U16(core::PortServ3, 5000);
  }
  return s.bytes;
}

void BM_ImageAndFrame(benchmark::State& state) {
  Slot slot = Record(state.range(0) != 0);
  core::TxFrameBytes frame;
  std::uint32_t seconds = 1'700'000'000;
  for (auto _ : state) {
    // The argument to RandomTag rises by one each pass, so the passes don't all repeat one input.
    const core::ConfigImage image = core::BuildConfigImage(slot.data(), core::RandomTag(seconds++));
    benchmark::DoNotOptimize(core::BuildFrame(image.bytes.data(), image.length, frame));
    // Nothing reads the frame's bytes, so this keeps the compiler from dropping the stores into
    // it.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ImageAndFrame)->Arg(0)->Arg(1)->ArgName("extended");

void BM_ProgrammingRun(benchmark::State& state) {
  const bool extended = state.range(0) != 0;
  Slot slot = Record(extended);
  // Built once outside the loop, so the timed runs cover the frame and the transfer but not the
  // image.
  const core::ConfigImage image = core::BuildConfigImage(slot.data(), 1);
  SimulatedD2xx sim;
  SetD2xxBackend(&sim);
  int done = 0;
  for (auto _ : state) {
    LinkHandoffs handoffs;
    // Adds 1 for a report of exactly 100 and 0 for any other value.
    handoffs.report = [&done](int value, std::uint16_t) { done += value == 100; };
    TUSBThread worker(handoffs, SystemClock());
    worker.BuildFrame(image.bytes.data(), image.length, "FT123456");
    worker.start();
    while (!worker.wait(QDeadlineTimer(1))) worker.DeliverHandoffs();
    // Delivers what was queued between the loop's last delivery and the thread's end; without it a
    // final report could go uncounted.
    worker.DeliverHandoffs();
  }
  // The backend pointer refers to the local `sim`, so it is cleared before `sim` goes out of
  // scope.
  SetD2xxBackend(nullptr);
  if (done != static_cast<int>(state.iterations()))
    state.SkipWithError("a run was not acknowledged");
  // Three bytes on top of the image, ten bits per byte on the line: a length of 573 would give 576
  // * 10 * 1000 / 115200 = 50 ms, and a floor of 1150 ms.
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
  // Takes the library's own flags out of argv, so whatever is left counts as unrecognized below.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
