// The list window on a full database (8999 filled records, each with dates of its own and names
// that begin with different letters): opened and filled, one keystroke of its filter, an order
// by a column (text, number, date), and the file of the whole list for a spreadsheet.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "database/device_database.h"
#include "editor/list_columns.h"
#include "editor/list_csv.h"
#include "full_database.h"
#include "models/record_list_model.h"
#include "records/record_layout.h"
#include "windows/mainform.h"
#include "windows/record_list_form.h"

using namespace q7;
using namespace q7::core;
using namespace q7::app;

namespace {

// A full database whose records differ where the list looks: names of many first letters,
// save and programming dates of their own, some saved after their programming, some never
// programmed.
class VariedDatabaseDir {
 public:
  VariedDatabaseDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "q7bench-list-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    m_dir = pattern;
    TDeviceDatabase db(PlatformStoreIo(), m_dir);
    db.LoadDatabase(nullptr);
    if (!db.FileOpen()) std::abort();
    // "Аптека", "Ёлочка", "Магазин", "Школа", "склад", "Жилой дом" in Windows-1251.
    const char* names[] = {"\xC0\xEF\xF2\xE5\xEA\xE0",     "\xA8\xEB\xEE\xF7\xEA\xE0",
                           "\xCC\xE0\xE3\xE0\xE7\xE8\xED", "\xD8\xEA\xEE\xEB\xE0",
                           "\xF1\xEA\xEB\xE0\xE4",         "\xC6\xE8\xEB\xEE\xE9 \xE4\xEE\xEC"};
    for (int n = 1; n <= kRecordCount; ++n) {
      std::uint8_t* s = db.Record(n);
      bench::FillTypicalRecord(s, n);
      char text[40];
      std::snprintf(text, sizeof text, "%s \xB9%d", names[(n * 7) % 6], n);
      WriteText(s, ObjectName, text);
      std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", 1 + n % 28, 1 + n % 12,
                    2015 + n % 10, n % 24, n % 60, (n * 7) % 60);
      WriteText(s, EditDate, text);
      std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", 1 + (n * 3) % 28,
                    1 + (n * 5) % 12, 2015 + (n * 3) % 10, (n * 5) % 24, (n * 11) % 60, n % 60);
      WriteText(s, ProgDate, n % 9 == 0 ? "" : text);
      if (!db.WriteSlot(n - 1)) std::abort();
    }
  }
  ~VariedDatabaseDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  const std::string& dir() const { return m_dir; }

 private:
  std::string m_dir;
};

const QString& DatabaseDir() {
  static VariedDatabaseDir files;
  static const QString dir = QString::fromStdString(files.dir());
  return dir;
}

class AnsweredBoxes : public MessageBoxes {
 public:
  BoxResult Show(const BoxCall&) override { return BoxResult::kOk; }
  int Choose(const ChoiceCall&) override { return -1; }
};

std::unique_ptr<TMainForm> StartedWindow() {
  static AnsweredBoxes boxes;
  Services services;
  services.boxes = &boxes;
  auto form = std::make_unique<TMainForm>(services, DatabaseDir());
  form->CreateDialogs();
  return form;
}

// Built, shown and laid out with its first rows, as the user sees it open.
void BM_ListWindowOpen(benchmark::State& state) {
  auto form = StartedWindow();
  for (auto _ : state) {
    form->ListAction();
    QApplication::processEvents();
    benchmark::DoNotOptimize(form->ListWindow()->Model().ShownCount());
    state.PauseTiming();
    delete form->ListWindow();
    QApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ListWindowOpen)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// One key more in the filter, over the whole list: "м", "ма", ... "магазин", then again.
void BM_ListFilterKeystroke(benchmark::State& state) {
  auto form = StartedWindow();
  form->ListAction();
  auto* filter = form->ListWindow()->findChild<QLineEdit*>(QStringLiteral("ListFilterEdit"));
  const QString word = QStringLiteral("магазин 1");
  int typed = 0;
  for (auto _ : state) {
    if (typed == word.size()) {
      state.PauseTiming();
      filter->clear();
      QApplication::processEvents();
      typed = 0;
      state.ResumeTiming();
    }
    filter->insert(word.mid(typed++, 1));
    QApplication::processEvents();
  }
}
BENCHMARK(BM_ListFilterKeystroke)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// An order by one column of the whole list (each run the other way round).
void BM_ListSort(benchmark::State& state) {
  auto form = StartedWindow();
  form->ListAction();
  RecordListModel& model = form->ListWindow()->Model();
  const int column = static_cast<int>(state.range(0));
  for (auto _ : state) {
    model.SortBy(column);
    QApplication::processEvents();
  }
}
// The object name (Russian collation), the device code, the save date.
BENCHMARK(BM_ListSort)
    ->Arg(21)
    ->Arg(1)
    ->Arg(23)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The file of all 8999 records with the list's columns, or with every column and the secrets.
void BM_ListCsv(benchmark::State& state) {
  auto form = StartedWindow();
  const RecordList& list = form->Editor().List();
  std::vector<int> records(kRecordCount);
  for (int n = 1; n <= kRecordCount; ++n) records[static_cast<std::size_t>(n - 1)] = n;
  std::vector<int> columns = DefaultListColumns();
  if (state.range(0) != 0) {
    columns.clear();
    for (int c = kListNumberColumn; c <= kListStateColumn; ++c) columns.push_back(c);
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string csv =
        ListCsv(form->Editor().Database().Image(), list, records, columns, state.range(0) != 0);
    bytes = csv.size();
    benchmark::DoNotOptimize(csv.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ListCsv)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
