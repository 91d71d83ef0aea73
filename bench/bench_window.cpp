// The main window on a full database (8999 filled records): filling the grid, showing a record,
// constructing the window with its start-up next to an empty window, and the peak memory of the
// started utility.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMainWindow>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "full_database.h"
#include "records/record_layout.h"
#include "windows/mainform.h"

using namespace q7;
using namespace q7::core;
using namespace q7::app;

namespace {

// The folder is filled on the first call and shared by all windows after that; the static's
// destructor removes it at exit.
const QString& DatabaseDir() {
  static bench::FullDatabaseDir files;
  static const QString dir = QString::fromStdString(files.dir());
  return dir;
}

// Gives the peak of the whole process so far, which includes benchmarks that ran earlier, or -1
// when the line can't be found. For "VmHWM:   51200 kB", strtol starts after the six-character
// prefix, skips the blanks and stops at the unit: 51200.
long PeakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// Start-up messages would wait for a click: they are answered at once.
class AnsweredBoxes : public MessageBoxes {
 public:
  BoxResult Show(const BoxCall&) override { return BoxResult::kOk; }
  int Choose(const ChoiceCall&) override { return -1; }
};

Services BenchServices() {
  // Static because Services keeps only a pointer to it, which must stay valid as long as a window
  // may use it.
  static AnsweredBoxes boxes;
  Services services;
  services.boxes = &boxes;
  return services;
}

std::unique_ptr<TMainForm> StartedWindow() {
  auto form = std::make_unique<TMainForm>(BenchServices(), DatabaseDir());
  form->CreateDialogs();
  return form;
}

void BM_FillGrid(benchmark::State& state) {
  auto form = StartedWindow();
  for (auto _ : state) form->FillGrid();
}
BENCHMARK(BM_FillGrid)->Unit(benchmark::kMillisecond);

void BM_ShowRecord(benchmark::State& state) {
  auto form = StartedWindow();
  int record = 1;
  for (auto _ : state) {
    // Steps through 2, 3, ... 8999, then 8999 % 8999 + 1 = 1, so the number stays within
    // 1..kRecordCount and each pass shows another record.
    record = record % core::kRecordCount + 1;
    form->Editor().SetCurrentRecord(record);
    form->ShowRecord();
  }
}
BENCHMARK(BM_ShowRecord)->Unit(benchmark::kMicrosecond);

void BM_MainWindowStart(benchmark::State& state) {
  for (auto _ : state) {
    auto form = std::make_unique<TMainForm>(BenchServices(), DatabaseDir());
    benchmark::DoNotOptimize(form.get());
    // Destroying the window is kept out of the measured time.
    state.PauseTiming();
    form.reset();
    state.ResumeTiming();
  }
  // Created after the timed loop, so CreateDialogs adds to the peak read next but not to the
  // start-up time.
  auto form = StartedWindow();
  state.counters["VmHWM_kB"] = static_cast<double>(PeakResidentKb());
}
BENCHMARK(BM_MainWindowStart)->Unit(benchmark::kMillisecond);

void BM_EmptyMainWindow(benchmark::State& state) {
  for (auto _ : state) {
    auto window = std::make_unique<QMainWindow>();
    window->resize(880, 696);
    benchmark::DoNotOptimize(window.get());
    state.PauseTiming();
    window.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_EmptyMainWindow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must precede QApplication, which picks its platform when constructed; the 0 keeps a value
  // already set in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
