// The main window on a full database (8999 filled records): filling the grid, showing a record,
// constructing the window with its start-up next to an empty window, and the peak memory of the
// started utility.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "database/record_layout.h"
#include "shell/mainform.h"
#include "shell/message_box.h"

namespace {

// A database file with every record filled, in a folder of its own.
class FullDatabase {
 public:
  FullDatabase() {
    std::string image(rec::kImageSize, '\0');
    auto* bytes = reinterpret_cast<std::uint8_t*>(image.data());
    for (int i = 0; i < rec::kRecordCount; ++i) {
      std::uint8_t* s = bytes + static_cast<std::size_t>(i) * rec::kSlotSize;
      rec::SetU8(s, rec::Used, 1);
      rec::SetI32(s, rec::CodeUO, i % 6400);
      rec::WriteText(s, rec::CardPCN, std::to_string(1000000 + i));
      rec::WriteText(s, rec::PinSim1, "1234");
      rec::WriteFixed(s, rec::NumSim1, "89701012345678901234");
      rec::WriteText(s, rec::AccessGPRS1, "internet.example");
      rec::WriteText(s, rec::LoginGPRS1, "gdata");
      rec::WriteText(s, rec::PassGPRS1, "gdata");
      rec::WriteText(s, rec::IPdns1, "192.168.100.200");
      rec::WriteText(s, rec::IPdns2, "pcn.example.org");
      rec::SetU16(s, rec::PortServ1, 6001);
      rec::SetU16(s, rec::PortServ2, 6002);
      rec::SetU8(s, rec::CordMaskA, 0x15);
      rec::SetU8(s, rec::CordMaskB, 0x23);
      rec::SetU8(s, rec::ModeBits, static_cast<std::uint8_t>(0x81 | (i & 0x7E)));
      rec::SetU8(s, rec::DelayOn, 1);
      rec::SetU8(s, rec::DelaySec, 30);
      rec::SetU8(s, rec::PassMask, 0x14);
      rec::WriteText(s, rec::EditDate, "07.03.2024 14:05:09");
      rec::WriteText(s, rec::ProgDate, "08.03.2024 10:00:00");
      rec::SetU16(s, rec::ProgId, static_cast<std::uint16_t>(i * 7));
      rec::SetU16(s, rec::PrevProgId, static_cast<std::uint16_t>(i * 3));
      // "Магазин №" and a number: Cyrillic texts as users type them.
      rec::WriteText(s, rec::ObjectName, "\xCC\xE0\xE3\xE0\xE7\xE8\xED \xB9" + std::to_string(i));
      rec::WriteText(s, rec::Note, "\xEF\xF0\xE8\xEC\xE5\xF7\xE0\xED\xE8\xE5");
    }
    QFile f(m_dir.filePath("InfoProgram.Rxd"));
    if (!f.open(QIODevice::WriteOnly) || f.write(image.data(), static_cast<qint64>(image.size())) !=
                                             static_cast<qint64>(image.size()))
      std::abort();
  }
  QString Path() const { return m_dir.path(); }

 private:
  QTemporaryDir m_dir;
};

FullDatabase& Database() {
  static FullDatabase db;
  return db;
}

long PeakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

std::unique_ptr<TMainForm> StartedWindow() {
  auto form = std::make_unique<TMainForm>(db::PosixStoreIo(), Database().Path());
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
    record = record % rec::kRecordCount + 1;
    form->CurrentRecord = record;
    form->ShowRecord();
  }
}
BENCHMARK(BM_ShowRecord)->Unit(benchmark::kMicrosecond);

void BM_MainWindowStart(benchmark::State& state) {
  for (auto _ : state) {
    auto form = std::make_unique<TMainForm>(db::PosixStoreIo(), Database().Path());
    benchmark::DoNotOptimize(form.get());
    state.PauseTiming();
    form.reset();
    state.ResumeTiming();
  }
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
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  // Start-up messages would wait for a click: answer them at once.
  mb::SetResponder([](const mb::BoxCall&) { return static_cast<int>(mb::kIdOk); });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
