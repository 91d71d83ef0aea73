// Copies of a full database (8999 filled records): one synced copy next to the plain
// read-write-sync of the same bytes, and a start-up with the look at the newest copy next to one
// without it, both on the day whose copy is made already and on the first start of a day when
// nothing has changed since the newest copy.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/backup.h"
#include "database/device_database.h"
#include "full_database.h"

using namespace q7;
using namespace q7::core;

namespace {

std::string Folder(const char* name) {
  const std::string folder = bench::SharedFullDatabase().dir() + "/" + name;
  std::filesystem::create_directories(folder);
  return folder;
}

void BM_BackupCopy(benchmark::State& state) {
  TDeviceDatabase db(PlatformStoreIo(), bench::SharedFullDatabase().dir());
  db.LoadDatabase(nullptr);
  const std::string path = Folder("copies") + "/InfoProgram-copy.Rxd";
  for (auto _ : state) {
    if (CopyDatabaseFile(db, PlatformStoreIo(), path)) {
      state.SkipWithError("the copy failed");
      break;
    }
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kImageSize));
}
BENCHMARK(BM_BackupCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: read the file, write the bytes to a new file, sync it, rename it, sync the folder.
void BM_PlainCopySynced(benchmark::State& state) {
  const std::string from = bench::SharedFullDatabase().file();
  const std::string folder = Folder("plain");
  const std::string building = folder + "/copy-new";
  const std::string path = folder + "/copy";
  std::vector<char> buffer(kImageSize);
  for (auto _ : state) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t n = ::pread(in, buffer.data() + done, buffer.size() - done, done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(in);
    const int out = ::open(building.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    for (done = 0; done < buffer.size();) {
      const ssize_t n = ::pwrite(out, buffer.data() + done, buffer.size() - done, done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::fsync(out);
    ::close(out);
    ::rename(building.c_str(), path.c_str());
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(dir);
    ::close(dir);
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kImageSize));
}
BENCHMARK(BM_PlainCopySynced)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr Day kToday{2026, 12, 14};
constexpr Day kTomorrow{2026, 12, 15};

// Start-up: the database opened and read, and with the check (arg 1) the day's copy, made
// already, read and compared (nothing changed, so it is not made anew); with arg 2 the same on a
// new day, when the newest copy is the day before's.
void BM_StartUp(benchmark::State& state) {
  Folder("Backup");
  {
    TDeviceDatabase db(PlatformStoreIo(), bench::SharedFullDatabase().dir());
    db.LoadDatabase(nullptr);
    if (!MakeDailyBackup(db, PlatformStoreIo(), BackupPlaceOf(db, ""), kToday)) std::abort();
  }
  const int check = static_cast<int>(state.range(0));
  const Day day = check == 2 ? kTomorrow : kToday;
  for (auto _ : state) {
    TDeviceDatabase db(PlatformStoreIo(), bench::SharedFullDatabase().dir());
    db.LoadDatabase(nullptr);
    if (check != 0) {
      const Outcome<BackupMade> r =
          MakeDailyBackup(db, PlatformStoreIo(), BackupPlaceOf(db, ""), day);
      if (!r || r.Value().made) {
        state.SkipWithError("a copy was made where none was due");
        break;
      }
    }
    benchmark::DoNotOptimize(db.Image());
  }
}
BENCHMARK(BM_StartUp)->ArgName("check")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
