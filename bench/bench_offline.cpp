// Working without the team server, against a real PostgreSQL server on this machine
// (scripts/team/bench.sh starts a throwaway one and sets Q7_TEAM_SERVER): the start of the main
// window from this computer's copy of a full database while the server does not answer (the
// relay in front of it swallows everything), to the grid filled; the same copy opened alone; and
// an outbox of 1000 changes made without the server sent when it is back, through a relay that
// delays each direction by 0 or 50 ms.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "copy/team_copy.h"
#include "pg_connection.h"
#include "records/record_layout.h"
#include "server_link.h"
#include "support/delay_relay.h"
#include "support/scripted_boxes.h"
#include "support/team_server.h"
#include "support/virtual_clock.h"
#include "team_database.h"
#include "team_store.h"
#include "windows/mainform.h"

using namespace q7;

namespace {

constexpr int kChanges = 1000;
bool g_failed = false;

void Fail(benchmark::State& state, const std::string& why) {
  g_failed = true;
  state.SkipWithError(why.c_str());
}

std::string Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/q7-offline-bench.XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  return folder;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A copy as the utility keeps it: its owner's alone, or it is refused.
void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  ::chmod(path.c_str(), 0600);
}

struct Fixture {
  std::string error;
  std::string fullCopy;    // the copy of a full database
  std::string outboxCopy;  // the copy of a database with 1000 changes waiting
  std::string outboxDb = "bench_offline_send";
};

// A full database and its copy; another one whose copy holds 1000 changes made without the
// server, with the server as it was when they were made kept as a template to start each run
// from.
const Fixture& Setup() {
  static const Fixture fixture = [] {
    Fixture f;
    test::TeamServer& server = test::TeamServer::Get();
    f.error = bench::NewFilledTeamDatabase(server, "bench_offline_full", 0);
    if (f.error.empty()) f.error = bench::NewFilledTeamDatabase(server, f.outboxDb, 20'000);
    if (!f.error.empty()) return f;
    f.fullCopy = Folder() + "/full.q7copy";
    f.outboxCopy = Folder() + "/outbox.q7copy";
    {
      team::TeamStore full(server.Conninfo("alice", "bench_offline_full"), {}, {}, f.fullCopy);
      full.LoadDatabase({});
      team::TeamStore online(server.Conninfo("alice", f.outboxDb), {}, {}, f.outboxCopy);
      online.LoadDatabase({});
    }
    team::TeamStore offline("host=127.0.0.1 port=1 user=alice dbname=x", {}, {}, f.outboxCopy);
    offline.LoadDatabase({});
    for (int i = 0; i < kChanges; ++i) {
      core::WriteText(offline.Record(i + 1), core::Note, "made without the server");
      if (offline.Write(i, core::WriteKind::kSave).outcome != core::WriteOutcome::kQueued) {
        f.error = "a change was not kept";
        return f;
      }
    }
    const std::string day = f.outboxDb + "_day";
    f.error = server.Admin("postgres", "DROP DATABASE IF EXISTS " + day);
    if (f.error.empty())
      f.error = server.Admin("postgres", "CREATE DATABASE " + day + " TEMPLATE " + f.outboxDb);
    return f;
  }();
  return fixture;
}

bool Ready(benchmark::State& state) {
  if (Setup().error.empty()) return true;
  Fail(state, "no team database: " + Setup().error);
  return false;
}

// The window opened on the copy of a full database while the server swallows everything: from
// constructing it to the grid filled with the copy's 8999 records. The connection attempt goes
// on in the background meanwhile.
void BM_WindowFromCopyWithoutServer(benchmark::State& state) {
  if (!Ready(state)) return;
  test::TeamServer& server = test::TeamServer::Get();
  test::DelayRelay silent(std::stoi(server.Port()), 0, test::DelayRelay::Mode::kSilent);
  const std::string conninfo = "host=127.0.0.1 port=" + std::to_string(silent.Port()) +
                               " user=alice dbname=bench_offline_full connect_timeout=10";
  for (auto _ : state) {
    test::ScriptedBoxes boxes;
    test::VirtualClock clock;
    test::ScriptedFileDialog files;
    team::TeamStore store(conninfo, {}, {}, Setup().fullCopy);
    app::Services services{&core::PlatformStoreIo(), &boxes, &clock, &files, nullptr};
    services.database = &store;
    auto form = std::make_unique<app::TMainForm>(services, QString::fromStdString(Folder()));
    while (form->Editor().Grid().Cell(core::kRecordCount, 1).isEmpty())
      QCoreApplication::processEvents();
    state.PauseTiming();
    if (store.Link().reached) Fail(state, "the server answered");
    form.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WindowFromCopyWithoutServer)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

// The copy of a full database opened and read into an image, alone.
void BM_CopyOpen(benchmark::State& state) {
  if (!Ready(state)) return;
  std::vector<std::uint8_t> image(core::kImageSize);
  for (auto _ : state) {
    core::TeamCopy copy(core::PlatformStoreIo(), Setup().fullCopy);
    std::string why;
    if (copy.Open(&why) != core::TeamCopy::Opened::kOpened) {
      Fail(state, "the copy did not open: " + why);
      break;
    }
    copy.ShownImage(image.data());
    benchmark::DoNotOptimize(image.data());
  }
}
BENCHMARK(BM_CopyOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

// 1000 changes made without the server, sent when it is back, through a relay that delays each
// direction by the argument's milliseconds: from the copy's records loaded to the outbox empty.
void BM_SendOutbox(benchmark::State& state) {
  if (!Ready(state)) return;
  test::TeamServer& server = test::TeamServer::Get();
  const Fixture& f = Setup();
  const std::string outbox = Read(f.outboxCopy);
  test::DelayRelay relay(std::stoi(server.Port()), static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    server.Admin("postgres", "DROP DATABASE " + f.outboxDb + " WITH (FORCE)");
    server.Admin("postgres", "CREATE DATABASE " + f.outboxDb + " TEMPLATE " + f.outboxDb + "_day");
    const std::string path = Folder() + "/sending.q7copy";
    Write(path, outbox);
    core::TeamCopy copy(core::PlatformStoreIo(), path);
    std::string why;
    copy.Open(&why);
    team::ServerLink link("host=127.0.0.1 port=" + std::to_string(relay.Port()) +
                              " user=alice dbname=" + f.outboxDb + " password=" + server.Password(),
                          {}, copy);
    const team::ServerLink::Loaded loaded = link.Load({});
    if (!loaded.ok || copy.OutboxSize() != static_cast<std::size_t>(kChanges)) {
      Fail(state, "the outbox was not loaded: " + loaded.failure + why + " (" +
                      std::to_string(copy.OutboxSize()) + " changes)");
      break;
    }
    state.ResumeTiming();
    while (copy.OutboxSize() > 0) {
      const team::ServerLink::Sent sent = link.SendWaiting();
      if (sent.outcomes.empty() || sent.lost) break;
    }
    state.PauseTiming();
    if (copy.OutboxSize() != 0) Fail(state, "changes were left unsent");
    state.ResumeTiming();
  }
  state.counters["changes"] = kChanges;
}
BENCHMARK(BM_SendOutbox)
    ->Arg(0)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (bench::TeamServerOrSay("bench_offline") == nullptr) return 0;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::system(("rm -rf '" + Folder() + "'").c_str());
  return g_failed ? 1 : 0;
}
