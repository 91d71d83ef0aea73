// Loading a full database (8999 filled records) next to a plain read of the same file, the look
// at its records that every start makes after the load, and the device-code lookup that save runs
// when no other record has the code.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "database/device_database.h"
#include "full_database.h"

using namespace q7;
using namespace q7::core;

namespace {

void BM_LoadDatabase(benchmark::State& state) {
  const std::string dir = bench::SharedFullDatabase().dir();
  for (auto _ : state) {
    q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir);
    db.LoadDatabase(nullptr);
    benchmark::DoNotOptimize(db.Image());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(core::kImageSize));
}
BENCHMARK(BM_LoadDatabase)->Unit(benchmark::kMillisecond);

// The floor: open, read the whole file into a fresh buffer, close.
void BM_PlainFileRead(benchmark::State& state) {
  const std::string path = bench::SharedFullDatabase().file();
  for (auto _ : state) {
    std::vector<char> buffer(core::kImageSize);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t n = ::pread(fd, buffer.data() + done, buffer.size() - done, done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(core::kImageSize));
}
BENCHMARK(BM_PlainFileRead)->Unit(benchmark::kMillisecond);

// The same read into memory fresh from the system each time, as a start-up gets it; the buffer
// above is handed back by the allocator already mapped, so it pays no page faults.
void BM_PlainFileReadFreshPages(benchmark::State& state) {
  const std::string path = bench::SharedFullDatabase().file();
  for (auto _ : state) {
    void* p = ::mmap(nullptr, core::kImageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
    auto* buffer = static_cast<char*>(p);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t done = 0;
    while (done < core::kImageSize) {
      const ssize_t n = ::pread(fd, buffer + done, core::kImageSize - done, done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buffer);
    ::munmap(p, core::kImageSize);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(core::kImageSize));
}
BENCHMARK(BM_PlainFileReadFreshPages)->Unit(benchmark::kMillisecond);

// The benchmark's database holds 2599 codes twice, so the look writes its message too.
void BM_CheckRecords(benchmark::State& state) {
  q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), bench::SharedFullDatabase().dir());
  db.LoadDatabase(nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(db.CheckRecords());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(core::kImageSize));
}
BENCHMARK(BM_CheckRecords)->Unit(benchmark::kMillisecond);

void BM_FindCodeUONoHit(benchmark::State& state) {
  q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), bench::SharedFullDatabase().dir());
  db.LoadDatabase(nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(db.FindCodeUO(7000, 0));
}
BENCHMARK(BM_FindCodeUONoHit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
