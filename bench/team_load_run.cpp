// Twenty installers at once on one team database (scripts/team/bench.sh starts the server), each
// through a store of their own in a thread of their own, saving and deleting records of a small
// shared set with device codes out of a small range, so that version conflicts and taken codes
// happen all the time. Each does what the editor does with the answer: after a taken code or a
// failed write the record goes back to what it was, after a conflict the newer version that the
// store brought in stays. Reports operations per second, latencies and outcomes; then holds the
// server against what the stores were told:
//   - every acknowledged write is in the history at its version with exactly its bytes, and it
//     replaced exactly the version and bytes its writer had seen (nothing was overwritten
//     unseen), and the history holds no write that no store was told of;
//   - each row holds its newest history entry, at or past the newest acknowledged version;
//   - no device code is held by two filled records;
//   - once the writing stops, every store's image catches up with the server.
// Exits non-zero when any of these fails.
//
//   team_load_run [--seconds=N] [--installers=N] [--seed=N] [--own-records] [--rate=R]
//                 [--no-announce] [benchmark flags]
//   team_load_run --cluster=DIR [--kill-after=S] ...
// --own-records: each installer saves a record of its own (with a code of its own) instead of the
// shared set, so nothing conflicts and every save is news to every other installer: how soon the
// others see it is reported (from the moment its writer began the save to the moment another
// installer's store holds that version). --rate=R: each installer saves R times a second (0.2:
// one save every 5 s, a human's pace), else as fast as it can. --no-announce: the database's
// changes are not announced (the trigger's pg_notify taken out), to measure what announcing
// costs the writers; the others then see nothing, and their catching up is not checked.
// --unheard: the changes are announced on a channel nobody listens to, so the commits pay for
// announcing and nobody reads a row again: what the announcement itself costs.
// Up to 200 installers (the test server takes 300 connections).
// The duration also comes from Q7_LOAD_SECONDS (the argument wins); 20 s unless told. With
// --cluster the installers work on the primary and standby that scripts/team/ha_cluster.sh
// started in DIR, through its multi-host connection string, and --kill-after kills the primary
// S seconds into the run, and the run goes on past its duration until the server that took over
// has acknowledged writes begun after the kill: the checks then hold it against what every store
// was told, no change id is applied twice, and the time from the primary's death to the first
// write the new primary acknowledged is reported with the throughput and latencies before and
// after it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "full_database.h"
#include "pg_connection.h"
#include "records/record_layout.h"
#include "support/team_server.h"
#include "team_database.h"
#include "team_store.h"
#include "transfer.h"

using namespace q7;
using core::WriteKind;
using core::WriteOutcome;
using Clock = std::chrono::steady_clock;
using Bytes = std::array<std::uint8_t, core::kSlotSize>;

namespace {

// The shared records: slots 100..147. Their codes come out of 1..24, so at most half of them can
// be filled at once and a save of an empty one often finds its code taken; every other record is
// filled with a code far out of that range.
constexpr int kSharedFirst = 100;
constexpr int kSharedCount = 48;
constexpr std::int32_t kCodeFirst = 1;
constexpr std::int32_t kCodeCount = 24;
constexpr std::int32_t kOtherCodesFrom = 1'000'000;
// Out of 100 operations: this many ask for others' changes; of the rest, a filled record is
// deleted this often, otherwise saved.
constexpr int kTakePercent = 10;
constexpr int kDeletePercent = 30;
// A bound on each installer's operations, whatever the duration.
constexpr std::uint64_t kMaxOpsPerInstaller = 2'000'000;
// How long the stores get to catch up once the writing stops (they stop waiting once they have).
constexpr int kCatchUpMs = 60'000;
// With a kill, the run goes on past its duration until this many writes that began after the kill
// were acknowledged by the server that took over, for at most kFailoverWaitS more: the checks
// then always hold writes on both servers, however long a busy machine takes to fail over.
constexpr int kWritesAfterKill = 50;
constexpr int kFailoverWaitS = 180;
// With a kill, the stores' limits: a write in flight when the primary died is looked up on the
// server that took over, which a busy machine may take longer to bring up than the defaults allow.
constexpr int kFailoverWriteMs = 5'000;
constexpr int kFailoverConnectMs = 60'000;
constexpr int kAdminTimeoutMs = 120'000;
constexpr int kOutcomes = 9;  // WriteOutcome's values

// With --own-records: installer i's record is slot kOwnFirst + i, its code kOwnCodes + i.
constexpr int kOwnFirst = 1000;
constexpr std::int32_t kOwnCodes = 2'000'000;
constexpr int kMaxInstallers = 200;

struct Options {
  int seconds = 20;
  int installers = 20;
  std::uint64_t seed = 7;
  bool own = false;
  double rate = 0;  // saves per installer per second; 0: as fast as it can
  bool announce = true;
  bool heard = true;    // announced on the channel the stores listen on
  std::string cluster;  // a cluster's folder, or nothing for the test server
  int killAfter = 0;    // seconds into the run; 0: no kill
};
Options g_options;
bool g_failed = false;

const char* OutcomeName(int outcome) {
  switch (static_cast<WriteOutcome>(outcome)) {
    case WriteOutcome::kWritten:
      return "written";
    case WriteOutcome::kWriteFailed:
      return "write_failed";
    case WriteOutcome::kNotWritten:
      return "not_written";
    case WriteOutcome::kPending:
      return "pending";
    case WriteOutcome::kConflict:
      return "conflict";
    case WriteOutcome::kCodeTaken:
      return "code_taken";
    case WriteOutcome::kReadOnly:
      return "read_only";
    case WriteOutcome::kDamaged:
      return "damaged";
    case WriteOutcome::kQueued:
      return "queued";
  }
  return "?";
}

// One write the store answered kWritten.
struct Ack {
  Clock::time_point began;  // when its writer began it
  int slot = 0;
  std::int64_t base = 0;     // the version the store had when it wrote
  std::int64_t version = 0;  // the version the store was given
  bool deletion = false;
  Bytes seen{};  // the slot as the installer had it before the edit
  Bytes bytes{};
};

struct ServerRow {
  std::int64_t version = -1;
  Bytes bytes{};
};

// What the main thread hands the installers: the start, the stop, and the server's rows once
// the writing has stopped.
struct Run {
  std::latch loaded;
  std::latch go{1};
  std::latch stopped;
  std::latch snapshotTaken{1};
  std::atomic<bool> abort{false};
  std::atomic<bool> stop{false};
  std::atomic<std::uint32_t> killMs{0};  // ms into the run when the primary was dead; 0: alive
  std::atomic<int> writtenAfterKill{0};  // writes begun after that and acknowledged
  std::map<int, ServerRow> snapshot;
  explicit Run(int installers) : loaded(installers), stopped(installers) {}
};

struct Installer {
  int id = 0;
  std::string user;
  std::string conninfo;
  std::string loadProblem;
  // Outcomes of saves and deletions, by WriteOutcome.
  std::array<std::uint64_t, kOutcomes> saves{}, deletions{};
  std::uint64_t takes = 0, takenSlots = 0;
  std::vector<std::uint32_t> saveUs, deletionUs, takeUs;
  // Every write: when it began and ended (ms into the run), and whether it was written.
  struct Timed {
    std::uint32_t beganMs, endedMs;
    bool written;
  };
  std::vector<Timed> timed;
  std::vector<Ack> acks;
  // Others' versions as this store came to hold them: slot, version, when.
  struct Seen {
    int slot;
    std::int64_t version;
    Clock::time_point at;
  };
  std::vector<Seen> seen;
  std::map<std::string, std::uint64_t> failures;  // kWriteFailed reasons
  // What the store said that does not add up on its own.
  std::uint64_t writtenNoNewer = 0;    // kWritten without a newer version
  std::uint64_t conflictNoNewer = 0;   // kConflict and the store kept the version it had
  std::uint64_t conflictNoName = 0;    // kConflict without who
  std::uint64_t holderUnknown = 0;     // kCodeTaken without the holder
  std::uint64_t holderNotInImage = 0;  // kCodeTaken, and the image's holder has another code
  // After the stop.
  int staleSlots = -1;
  std::int64_t catchUpMs = -1;
};

std::string Slice(const Bytes& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

Bytes CopyOf(const std::uint8_t* slot) {
  Bytes b;
  std::memcpy(b.data(), slot, b.size());
  return b;
}

std::uint32_t MicrosSince(Clock::time_point t0) {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count());
}

Clock::time_point g_runStart;

std::uint32_t MsIntoRun(Clock::time_point t) {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(t - g_runStart).count());
}

void Edit(Installer& me, Run& run, team::TeamStore& store, int slot, bool deletion,
          std::int32_t code, std::uint64_t op) {
  std::uint8_t* s = store.Slot(slot);
  const Bytes before = CopyOf(s);
  const std::int64_t base = store.Version(slot);
  std::memset(s, 0, core::kSlotSize);
  if (!deletion) {
    bench::FillTypicalRecord(s, slot + 1);
    core::SetI32(s, core::CodeUO, code);
    char note[48];
    std::snprintf(note, sizeof note, "installer %d edit %llu", me.id,
                  static_cast<unsigned long long>(op));
    core::WriteText(s, core::Note, note);
  }
  const Bytes written = CopyOf(s);
  const Clock::time_point t0 = Clock::now();
  const core::WriteResult r = store.Write(slot, deletion ? WriteKind::kDeletion : WriteKind::kSave);
  (deletion ? me.deletionUs : me.saveUs).push_back(MicrosSince(t0));
  me.timed.push_back({MsIntoRun(t0), MsIntoRun(Clock::now()), r.Written()});
  const std::uint32_t killMs = run.killMs;
  if (r.Written() && killMs != 0 && me.timed.back().beganMs >= killMs) ++run.writtenAfterKill;
  (deletion ? me.deletions : me.saves)[static_cast<std::size_t>(r.outcome)]++;
  switch (r.outcome) {
    case WriteOutcome::kWritten: {
      Ack ack;
      ack.began = t0;
      ack.slot = slot;
      ack.base = base;
      // The version the write made: the image may show a colleague's newer one already.
      ack.version = r.version >= 0 ? r.version : store.Version(slot);
      ack.deletion = deletion;
      ack.seen = before;
      ack.bytes = written;
      if (ack.version <= base) me.writtenNoNewer++;
      me.acks.push_back(ack);
      break;
    }
    case WriteOutcome::kConflict:
      // The newer version is in memory now, and the editor shows it.
      if (store.Version(slot) == base) me.conflictNoNewer++;
      if (r.changedBy.empty()) me.conflictNoName++;
      break;
    case WriteOutcome::kCodeTaken:
      if (r.codeHolder <= 0) {
        me.holderUnknown++;
      } else {
        const std::uint8_t* holder = store.Record(r.codeHolder);
        if (!core::IsUsed(holder) || core::GetI32(holder, core::CodeUO) != code)
          me.holderNotInImage++;
      }
      store.RevertSlot(slot, before.data());
      break;
    case WriteOutcome::kWriteFailed:
      me.failures[r.refusal ? r.refusal->remedy : std::string()]++;
      store.RevertSlot(slot, before.data());
      break;
    default:
      store.RevertSlot(slot, before.data());
      break;
  }
}

// Takes the store's news and notes when each of others' versions came.
void TakeSeen(Installer& me, team::TeamStore& store) {
  const Clock::time_point t0 = Clock::now();
  const std::vector<int> changed = store.TakeChangedSlots();
  const Clock::time_point now = Clock::now();
  me.takeUs.push_back(MicrosSince(t0));
  me.takes++;
  me.takenSlots += changed.size();
  for (const int slot : changed) me.seen.push_back({slot, store.Version(slot), now});
}

// Saves the installer's own record over and over, at the pace asked for, taking news as soon as
// there are any meanwhile.
void OwnRecord(Installer& me, Run& run, team::TeamStore& store, std::mt19937_64& random) {
  std::mutex mutex;
  std::condition_variable woken;
  bool news = false;
  store.SetWake([&] {
    std::lock_guard lock(mutex);
    news = true;
    woken.notify_one();
  });
  const int slot = kOwnFirst + me.id;
  const std::int32_t code = kOwnCodes + me.id;
  // The installers' saves spread over each period rather than all at its start.
  const auto period = g_options.rate > 0 ? std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(1.0 / g_options.rate))
                                         : Clock::duration::zero();
  Clock::time_point next = Clock::now() + period * static_cast<int>(random() % 1000) / 1000;
  for (std::uint64_t op = 0; op < kMaxOpsPerInstaller && !run.stop; ++op) {
    for (;;) {
      {
        std::unique_lock lock(mutex);
        // The stop is looked at now and then: nothing wakes this wait for it.
        woken.wait_until(lock, std::min(next, Clock::now() + std::chrono::milliseconds(100)),
                         [&] { return news || run.stop.load(); });
        news = false;
      }
      TakeSeen(me, store);
      if (run.stop || Clock::now() >= next) break;
    }
    if (run.stop) break;
    Edit(me, run, store, slot, false, code, op);
    next += period;
    if (g_options.rate <= 0) next = Clock::now();
  }
  store.SetWake({});
}

void Work(Installer& me, Run& run) {
  auto store = std::make_unique<team::TeamStore>(me.conninfo);
  if (g_options.killAfter > 0) store->SetTimeouts(kFailoverWriteMs, kFailoverConnectMs);
  store->LoadDatabase([&me](const q7::core::Refusal& refusal) {
    const std::string& text = refusal.text;
    me.loadProblem += text;
  });
  if (!store->Writable() && me.loadProblem.empty()) me.loadProblem = "not writable";
  run.loaded.count_down();
  run.go.wait();
  std::mt19937_64 random(g_options.seed * 1000 + static_cast<std::uint64_t>(me.id));
  const auto percent = [&random] { return static_cast<int>(random() % 100); };
  if (!run.abort && g_options.own) {
    OwnRecord(me, run, *store, random);
  } else if (!run.abort) {
    for (std::uint64_t op = 0; op < kMaxOpsPerInstaller && !run.stop; ++op) {
      if (percent() < kTakePercent) {
        const Clock::time_point t0 = Clock::now();
        const std::vector<int> changed = store->TakeChangedSlots();
        me.takeUs.push_back(MicrosSince(t0));
        me.takes++;
        me.takenSlots += changed.size();
        continue;
      }
      const int slot = kSharedFirst + static_cast<int>(random() % kSharedCount);
      const bool deletion = core::IsUsed(store->Slot(slot)) && percent() < kDeletePercent;
      const auto code = kCodeFirst + static_cast<std::int32_t>(random() % kCodeCount);
      Edit(me, run, *store, slot, deletion, code, op);
    }
  }
  run.stopped.count_down();

  // Everybody has stopped: the announcements bring this store up to the server's rows.
  run.snapshotTaken.wait();
  const Clock::time_point t0 = Clock::now();
  const auto current = [&] {
    for (const auto& [slot, row] : run.snapshot) {
      if (store->Version(slot) != row.version) return false;
    }
    return true;
  };
  while (g_options.announce && g_options.heard && !current() &&
         Clock::now() - t0 < std::chrono::milliseconds(kCatchUpMs)) {
    store->TakeChangedSlots();
    if (current()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  me.catchUpMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  me.staleSlots = 0;
  for (const auto& [slot, row] : run.snapshot) {
    if (store->Version(slot) != row.version ||
        std::memcmp(store->Slot(slot), row.bytes.data(), core::kSlotSize) != 0)
      me.staleSlots++;
  }
  store.reset();
}

// The records the installers write: the shared set, or each installer's own.
std::vector<int> SharedSlots() {
  std::vector<int> slots;
  if (g_options.own) {
    for (int i = 0; i < g_options.installers; ++i) slots.push_back(kOwnFirst + i);
  } else {
    for (int i = 0; i < kSharedCount; ++i) slots.push_back(kSharedFirst + i);
  }
  return slots;
}

// The shared rows as the server holds them now.
bool ReadRows(team::Connection& c, std::map<int, ServerRow>* rows) {
  const team::Result r =
      c.Exec("SELECT slot, version, data FROM q7.slots WHERE slot = ANY($1::integer[])",
             {{bench::IntArray(SharedSlots())}}, kAdminTimeoutMs);
  if (!r.Ok()) return false;
  rows->clear();
  for (int i = 0; i < r.Rows(); ++i) {
    ServerRow row;
    row.version = r.Int(i, 1);
    const std::string data = r.Bytes(i, 2);
    if (data.size() != core::kSlotSize) return false;
    std::memcpy(row.bytes.data(), data.data(), core::kSlotSize);
    (*rows)[static_cast<int>(r.Int(i, 0))] = row;
  }
  return rows->size() == SharedSlots().size();
}

std::uint32_t Percentile(std::vector<std::uint32_t> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto rank = static_cast<std::size_t>(p * static_cast<double>(v.size()) + 0.999999);
  return v[std::min(v.size() - 1, rank == 0 ? 0 : rank - 1)];
}

struct Verdict {
  std::uint64_t acks = 0;
  std::uint64_t lost = 0;              // acknowledged, but not in the history with its bytes
  std::uint64_t wrongAction = 0;       // in the history as another kind of write or another user
  std::uint64_t blind = 0;             // replaced a version other than the one its writer had
  std::uint64_t unseenBytes = 0;       // replaced bytes other than those its writer had
  std::uint64_t unacknowledged = 0;    // in the history, but no store was told it was written
  std::uint64_t staleRows = 0;         // a row that is not its newest history entry
  std::uint64_t behindAck = 0;         // a row older than an acknowledged version
  std::uint64_t duplicateCodes = 0;    // codes held twice by the generated column
  std::uint64_t duplicateInBytes = 0;  // codes held twice, read from the records' bytes
  std::uint64_t idsTwice = 0;          // change ids applied more than once
  std::uint64_t staleImages = 0;       // slots of stores that did not catch up
  std::string error;
};

Verdict Verify(const std::string& admin, const std::vector<std::unique_ptr<Installer>>& installers,
               const std::map<int, std::int64_t>& startVersions) {
  Verdict v;
  team::Connection c;
  if (!c.Open(admin, {}, 10'000)) {
    v.error = c.Error();
    return v;
  }
  struct Entry {
    std::string action, by, oldData, newData;
    bool matched = false;
  };
  // slot -> version -> entry
  std::map<int, std::map<std::int64_t, Entry>> history;
  const team::Result h = c.Exec(
      "SELECT slot, version, action, changed_by, old_data, new_data FROM q7.history"
      " WHERE slot = ANY($1::integer[]) ORDER BY slot, version",
      {{bench::IntArray(SharedSlots())}}, kAdminTimeoutMs);
  if (!h.Ok()) {
    v.error = c.Error();
    return v;
  }
  for (int i = 0; i < h.Rows(); ++i) {
    // What happened before the run (a cluster's database is used again) is not the run's.
    const int slot = static_cast<int>(h.Int(i, 0));
    if (h.Int(i, 1) <= startVersions.at(slot)) continue;
    Entry e{h.Bytes(i, 2), h.Bytes(i, 3), h.Bytes(i, 4), h.Bytes(i, 5)};
    history[slot][h.Int(i, 1)] = e;
  }

  std::map<int, std::int64_t> newestAck;
  for (const auto& me : installers) {
    for (const Ack& ack : me->acks) {
      v.acks++;
      newestAck[ack.slot] = std::max(newestAck[ack.slot], ack.version);
      auto& entries = history[ack.slot];
      const auto at = entries.find(ack.version);
      if (at == entries.end() || at->second.newData != Slice(ack.bytes)) {
        v.lost++;
        continue;
      }
      Entry& e = at->second;
      e.matched = true;
      if (e.action != (ack.deletion ? "deletion" : "save") || e.by != me->user) v.wrongAction++;
      // The version it replaced: the entry before it, or the row as it was at the start.
      const std::int64_t replaced =
          at == entries.begin() ? startVersions.at(ack.slot) : std::prev(at)->first;
      if (replaced != ack.base) v.blind++;
      if (e.oldData != Slice(ack.seen)) v.unseenBytes++;
    }
  }
  for (const auto& [slot, entries] : history) {
    for (const auto& [version, e] : entries) v.unacknowledged += !e.matched;
  }

  std::map<int, ServerRow> rows;
  if (!ReadRows(c, &rows)) {
    v.error = "cannot read the rows: " + c.Error();
    return v;
  }
  for (const auto& [slot, row] : rows) {
    const auto& entries = history[slot];
    if (entries.empty()) {
      if (row.version != startVersions.at(slot)) v.staleRows++;
    } else if (entries.rbegin()->first != row.version ||
               entries.rbegin()->second.newData != Slice(row.bytes)) {
      v.staleRows++;
    }
    if (const auto ack = newestAck.find(slot); ack != newestAck.end() && row.version < ack->second)
      v.behindAck++;
  }

  const team::Result dup = c.Exec(
      "SELECT count(*) FROM (SELECT code_uo FROM q7.slots WHERE code_uo IS NOT NULL"
      " GROUP BY code_uo HAVING count(*) > 1) AS twice",
      {}, kAdminTimeoutMs);
  if (!dup.Ok()) {
    v.error = c.Error();
    return v;
  }
  v.duplicateCodes = static_cast<std::uint64_t>(dup.Int(0, 0));
  const team::Result twice = c.Exec(
      "SELECT count(*) - count(DISTINCT change_id) FROM q7.history WHERE change_id IS NOT NULL", {},
      kAdminTimeoutMs);
  if (!twice.Ok()) {
    v.error = c.Error();
    return v;
  }
  v.idsTwice = static_cast<std::uint64_t>(twice.Int(0, 0));
  // Not trusting the generated column: the codes as the records' bytes hold them.
  const team::Result all =
      c.Exec("SELECT data FROM q7.slots WHERE slot < 8999", {}, kAdminTimeoutMs);
  if (!all.Ok()) {
    v.error = c.Error();
    return v;
  }
  std::map<std::int32_t, int> holders;
  for (int i = 0; i < all.Rows(); ++i) {
    const std::string data = all.Bytes(i, 0);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    if (data.size() == core::kSlotSize && core::IsUsed(bytes))
      holders[core::GetI32(bytes, core::CodeUO)]++;
  }
  for (const auto& [code, count] : holders) v.duplicateInBytes += count > 1;

  if (g_options.announce && g_options.heard) {
    for (const auto& me : installers)
      v.staleImages += static_cast<std::uint64_t>(std::max(0, me->staleSlots));
  }
  return v;
}

// Where the installers work: a new database of the test server, or the cluster's (its tables
// made or brought up to date through its connection string, its records filled anew).
struct Place {
  std::string admin;  // a connection string that may read and write everything
  std::string error;
  std::vector<std::string> users, conninfos;  // per installer
};

Place PrepareCluster(int installers) {
  Place p;
  std::ifstream in(g_options.cluster + "/conninfo");
  std::string conninfo;
  std::getline(in, conninfo);
  if (conninfo.empty()) {
    p.error = "no " + g_options.cluster + "/conninfo";
    return p;
  }
  const team::TransferOutcome made = team::CreateSchemaIn(conninfo, {});
  if (!made) p.error = made.Why().text;
  team::Connection c;
  if (p.error.empty() && !(c.Open(conninfo, {}, 15'000) &&
                           c.Exec("GRANT q7_installer_q7team TO installer", {}, 15'000).Ok()))
    p.error = c.Error();
  if (p.error.empty()) p.error = bench::FillTeamDatabase(conninfo, kOtherCodesFrom, SharedSlots());
  p.admin = conninfo;
  p.users.assign(static_cast<std::size_t>(installers), "installer");
  p.conninfos.assign(static_cast<std::size_t>(installers), conninfo);
  return p;
}

Place PrepareServer(int installers) {
  test::TeamServer& server = test::TeamServer::Get();
  const std::string db = "bench_team_installers";
  Place p;
  p.error = bench::NewFilledTeamDatabase(server, db, kOtherCodesFrom, SharedSlots());
  p.admin = server.Conninfo("q7admin", db);
  if (p.error.empty() && g_options.announce && !g_options.heard) {
    // Announced as always, on a channel nobody listens to: the commits pay for announcing, and
    // nobody reads a row again.
    p.error = server.Admin(
        db,
        "DO $$ DECLARE def text; BEGIN"
        " SELECT pg_get_functiondef('q7.record()'::regprocedure) INTO def;"
        " EXECUTE replace(def, 'pg_notify(''q7_slots''', 'pg_notify(''q7_unheard'''); END $$");
  }
  if (p.error.empty() && !g_options.announce) {
    // The record of each change stays; only its announcement goes (concat takes what pg_notify
    // took and does nothing with it).
    p.error =
        server.Admin(db,
                     "DO $$ DECLARE def text; BEGIN"
                     " SELECT pg_get_functiondef('q7.record()'::regprocedure) INTO def;"
                     " EXECUTE replace(def, 'PERFORM pg_notify(', 'PERFORM concat('); END $$");
  }
  for (int i = 0; i < installers; ++i) {
    p.users.push_back(i % 2 == 0 ? "alice" : "bob");
    p.conninfos.push_back(server.Conninfo(p.users.back(), db));
  }
  return p;
}

// The failover, from the writes' times: the first write that began after the kill and was
// written, and the throughput and latencies of the writes before the kill and after that one.
void ReportFailover(const std::vector<std::unique_ptr<Installer>>& installers, std::uint32_t killMs,
                    std::uint32_t endMs, benchmark::State& state) {
  std::uint32_t back = UINT32_MAX;
  for (const auto& me : installers) {
    for (const auto& t : me->timed) {
      if (t.beganMs >= killMs && t.written) back = std::min(back, t.endedMs);
    }
  }
  std::vector<std::uint32_t> beforeUs, afterUs;
  for (const auto& me : installers) {
    for (const auto& t : me->timed) {
      const std::uint32_t us = (t.endedMs - t.beganMs) * 1000;
      if (t.endedMs < killMs) beforeUs.push_back(us);
      if (back != UINT32_MAX && t.beganMs >= back) afterUs.push_back(us);
    }
  }
  if (back == UINT32_MAX) {
    std::printf("  the primary was killed at %.1f s; no write was acknowledged after it\n",
                killMs / 1000.0);
    g_failed = true;
    return;
  }
  const double before = beforeUs.size() / (killMs / 1000.0);
  const double after = endMs > back ? afterUs.size() / ((endMs - back) / 1000.0) : 0;
  std::printf(
      "  primary killed at %.1f s; first write on the new primary %.2f s later\n"
      "  writes before the kill %.0f/s (p99 %.1f ms), after the failover %.0f/s (p99 %.1f ms)\n",
      killMs / 1000.0, (back - killMs) / 1000.0, before, Percentile(beforeUs, 0.99) / 1000.0, after,
      Percentile(afterUs, 0.99) / 1000.0);
  state.counters["failover_s"] = (back - killMs) / 1000.0;
  state.counters["writes_per_s_before"] = before;
  state.counters["writes_per_s_after"] = after;
}

std::string Pace(double rate) {
  char text[64];
  std::snprintf(text, sizeof text, "one save every %.3g s each", 1.0 / rate);
  return text;
}

// How soon the others held each acknowledged save: from the moment its writer began it to the
// moment another installer's store held that version (or a newer one of the record).
void ReportSeen(const std::vector<std::unique_ptr<Installer>>& installers,
                benchmark::State& state) {
  std::map<std::pair<int, std::int64_t>, Clock::time_point> began;
  for (const auto& me : installers) {
    for (const Ack& ack : me->acks) began[{ack.slot, ack.version}] = ack.began;
  }
  std::vector<std::uint32_t> us;
  for (const auto& me : installers) {
    for (const Installer::Seen& s : me->seen) {
      const auto it = began.find({s.slot, s.version});
      if (it == began.end()) continue;
      us.push_back(static_cast<std::uint32_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(s.at - it->second).count()));
    }
  }
  const std::uint32_t worst = us.empty() ? 0 : *std::max_element(us.begin(), us.end());
  std::printf(
      "  %-10s %8zu   p50 %8.3f ms   p99 %8.3f ms   max %8.3f ms   (from the save's start)\n",
      "seen", us.size(), Percentile(us, 0.50) / 1000.0, Percentile(us, 0.99) / 1000.0,
      worst / 1000.0);
  state.counters["seen_p50_ms"] = Percentile(us, 0.50) / 1000.0;
  state.counters["seen_p99_ms"] = Percentile(us, 0.99) / 1000.0;
}

void BM_TeamInstallersAtOnce(benchmark::State& state) {
  const auto fail = [&state](const std::string& why) {
    g_failed = true;
    state.SkipWithError(why.c_str());
  };
  const int n = g_options.installers;
  const Place place = g_options.cluster.empty() ? PrepareServer(n) : PrepareCluster(n);
  if (!place.error.empty()) return fail("no team database: " + place.error);
  std::map<int, std::int64_t> startVersions;
  {
    team::Connection c;
    std::map<int, ServerRow> rows;
    if (!c.Open(place.admin, {}, 10'000) || !ReadRows(c, &rows))
      return fail("cannot read the shared rows: " + c.Error());
    for (const auto& [slot, row] : rows) startVersions[slot] = row.version;
  }

  std::vector<std::unique_ptr<Installer>> installers;
  for (int i = 0; i < n; ++i) {
    auto me = std::make_unique<Installer>();
    me->id = i;
    me->user = place.users[static_cast<std::size_t>(i)];
    me->conninfo = place.conninfos[static_cast<std::size_t>(i)];
    installers.push_back(std::move(me));
  }
  Run run(n);
  std::vector<std::thread> threads;
  for (auto& me : installers) threads.emplace_back(Work, std::ref(*me), std::ref(run));
  run.loaded.wait();
  for (const auto& me : installers) {
    if (!me->loadProblem.empty()) {
      run.abort = true;
      fail("installer " + std::to_string(me->id) + " could not load: " + me->loadProblem);
      break;
    }
  }

  double seconds = 0;
  bool started = false;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    g_runStart = start;
    started = true;
    std::thread killer;
    if (g_options.killAfter > 0) {
      killer = std::thread([&run] {
        std::this_thread::sleep_until(g_runStart + std::chrono::seconds(g_options.killAfter));
        const std::string kill = "bash '" Q7_SOURCE_DIR
                                 "/scripts/team/ha_cluster.sh' kill-primary '" +
                                 g_options.cluster + "' >&2";
        if (std::system(kill.c_str()) != 0)
          std::fprintf(stderr, "team_load_run: the kill failed\n");
        // The primary is gone once the command returns: its processes are dead by then.
        run.killMs = std::max<std::uint32_t>(1, MsIntoRun(Clock::now()));
      });
    }
    run.go.count_down();
    std::this_thread::sleep_until(start + std::chrono::seconds(g_options.seconds));
    const Clock::time_point lastChance =
        start + std::chrono::seconds(g_options.seconds + kFailoverWaitS);
    while (g_options.killAfter > 0 &&
           (run.killMs == 0 || run.writtenAfterKill < kWritesAfterKill) &&
           Clock::now() < lastChance)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    run.stop = true;
    run.stopped.wait();
    if (killer.joinable()) killer.join();
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (g_options.killAfter > 0) {
      // The set is whole again for whatever runs on it next.
      for (const char* node : {"node1", "node2"}) {
        const std::string back = "bash '" Q7_SOURCE_DIR
                                 "/scripts/team/ha_cluster.sh' restart-node '" +
                                 g_options.cluster + "' " + node + " >/dev/null 2>&1";
        (void)std::system(back.c_str());
      }
    }
  }
  if (!started) {  // skipped: the installers are let go without writing
    run.abort = true;
    run.go.count_down();
    run.stopped.wait();
  }
  {
    team::Connection c;
    if (!c.Open(place.admin, {}, 10'000) || !ReadRows(c, &run.snapshot)) {
      run.snapshot.clear();
      fail("cannot read the rows after the run: " + c.Error());
    }
  }
  run.snapshotTaken.count_down();
  for (std::thread& t : threads) t.join();
  if (run.abort) return;

  // Throughput, latencies and outcomes.
  std::array<std::uint64_t, kOutcomes> saves{}, deletions{};
  std::uint64_t takes = 0, takenSlots = 0, writtenNoNewer = 0, conflictNoNewer = 0,
                conflictNoName = 0, holderUnknown = 0, holderNotInImage = 0;
  std::vector<std::uint32_t> writeUs, saveUs, deletionUs, takeUs;
  std::map<std::string, std::uint64_t> failures;
  std::int64_t catchUpMs = 0;
  for (const auto& me : installers) {
    for (int o = 0; o < kOutcomes; ++o) {
      saves[o] += me->saves[o];
      deletions[o] += me->deletions[o];
    }
    takes += me->takes;
    takenSlots += me->takenSlots;
    writtenNoNewer += me->writtenNoNewer;
    conflictNoNewer += me->conflictNoNewer;
    conflictNoName += me->conflictNoName;
    holderUnknown += me->holderUnknown;
    holderNotInImage += me->holderNotInImage;
    saveUs.insert(saveUs.end(), me->saveUs.begin(), me->saveUs.end());
    deletionUs.insert(deletionUs.end(), me->deletionUs.begin(), me->deletionUs.end());
    takeUs.insert(takeUs.end(), me->takeUs.begin(), me->takeUs.end());
    for (const auto& [why, count] : me->failures) failures[why] += count;
    catchUpMs = std::max(catchUpMs, me->catchUpMs);
  }
  writeUs = saveUs;
  writeUs.insert(writeUs.end(), deletionUs.begin(), deletionUs.end());
  std::vector<std::uint32_t> allUs = writeUs;
  allUs.insert(allUs.end(), takeUs.begin(), takeUs.end());
  const double ops = static_cast<double>(allUs.size());

  std::printf(
      "\n%d installers for %.1f s (seed %llu; %s, %s, %s): %.0f operations, %.0f/s; %zu writes, "
      "%.0f/s\n",
      n, seconds, static_cast<unsigned long long>(g_options.seed),
      g_options.own ? "each its own record" : "a shared set of records",
      g_options.rate > 0 ? Pace(g_options.rate).c_str() : "saving flat out",
      !g_options.announce ? "changes not announced"
      : g_options.heard   ? "changes announced"
                          : "changes announced unheard",
      ops, ops / seconds, writeUs.size(), static_cast<double>(writeUs.size()) / seconds);
  const auto latencies = [](const char* what, const std::vector<std::uint32_t>& us) {
    const std::uint32_t worst = us.empty() ? 0 : *std::max_element(us.begin(), us.end());
    std::printf("  %-10s %8zu   p50 %8.3f ms   p99 %8.3f ms   max %8.3f ms\n", what, us.size(),
                Percentile(us, 0.50) / 1000.0, Percentile(us, 0.99) / 1000.0, worst / 1000.0);
  };
  latencies("all", allUs);
  latencies("writes", writeUs);
  latencies("saves", saveUs);
  latencies("deletions", deletionUs);
  latencies("takes", takeUs);
  std::printf("  outcome        saves  deletions\n");
  for (int o = 0; o < kOutcomes; ++o) {
    if (saves[o] + deletions[o] == 0) continue;
    std::printf("  %-12s %7llu  %9llu\n", OutcomeName(o), static_cast<unsigned long long>(saves[o]),
                static_cast<unsigned long long>(deletions[o]));
  }
  std::printf("  TakeChangedSlots: %llu calls, %llu slots reported\n",
              static_cast<unsigned long long>(takes), static_cast<unsigned long long>(takenSlots));
  for (const auto& [why, count] : failures)
    std::printf("  write failed x%llu: %s\n", static_cast<unsigned long long>(count), why.c_str());
  std::printf(
      "  answers that do not add up: written without a newer version %llu, conflict keeping the "
      "old version %llu, conflict without who %llu, code taken without holder %llu, holder not "
      "holding the code in the image %llu\n",
      static_cast<unsigned long long>(writtenNoNewer),
      static_cast<unsigned long long>(conflictNoNewer),
      static_cast<unsigned long long>(conflictNoName),
      static_cast<unsigned long long>(holderUnknown),
      static_cast<unsigned long long>(holderNotInImage));

  if (g_options.own && g_options.announce && g_options.heard) ReportSeen(installers, state);
  if (run.killMs > 0)
    ReportFailover(installers, run.killMs, static_cast<std::uint32_t>(seconds * 1000), state);
  const Verdict v = Verify(place.admin, installers, startVersions);
  if (!v.error.empty()) return fail("cannot verify: " + v.error);
  const auto line = [](const char* what, std::uint64_t count) {
    std::printf("  %-58s %8llu%s\n", what, static_cast<unsigned long long>(count),
                count ? "   <-- FAILED" : "");
    return count == 0;
  };
  std::printf("Checks against the server (%llu acknowledged writes):\n",
              static_cast<unsigned long long>(v.acks));
  bool ok = true;
  ok &= line("lost (acknowledged, not in history with its bytes)", v.lost);
  ok &= line("recorded as another action or user", v.wrongAction);
  ok &= line("replaced a version its writer had not seen", v.blind);
  ok &= line("replaced bytes its writer had not seen", v.unseenBytes);
  ok &= line("in history but never acknowledged", v.unacknowledged);
  ok &= line("rows not holding their newest history entry", v.staleRows);
  ok &= line("rows older than an acknowledged version", v.behindAck);
  ok &= line("device codes held twice (code_uo column)", v.duplicateCodes);
  ok &= line("device codes held twice (record bytes)", v.duplicateInBytes);
  ok &= line("change ids applied twice", v.idsTwice);
  ok &= line("store slots still stale after catching up", v.staleImages);
  std::printf("  slowest store to catch up: %lld ms\n\n", static_cast<long long>(catchUpMs));
  if (!ok) fail("the checks against the server failed");

  state.counters["ops_per_s"] = ops / seconds;
  state.counters["p50_ms"] = Percentile(allUs, 0.50) / 1000.0;
  state.counters["p99_ms"] = Percentile(allUs, 0.99) / 1000.0;
  state.counters["write_p50_ms"] = Percentile(writeUs, 0.50) / 1000.0;
  state.counters["write_p99_ms"] = Percentile(writeUs, 0.99) / 1000.0;
  for (int o = 0; o < kOutcomes; ++o) {
    if (saves[o] + deletions[o])
      state.counters[OutcomeName(o)] = static_cast<double>(saves[o] + deletions[o]);
  }
  state.counters["lost"] = static_cast<double>(v.lost);
  state.counters["dup_codes"] = static_cast<double>(v.duplicateCodes + v.duplicateInBytes);
}
BENCHMARK(BM_TeamInstallersAtOnce)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// Takes --seconds=, --installers= and --seed= out of the arguments; false on a bad value.
bool TakeOptions(int* argc, char** argv) {
  if (const char* env = std::getenv("Q7_LOAD_SECONDS"); env && *env)
    g_options.seconds = std::atoi(env);
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&arg](const char* key) -> const char* {
      const std::size_t n = std::strlen(key);
      return arg.compare(0, n, key) == 0 ? arg.c_str() + n : nullptr;
    };
    if (const char* v = value("--seconds=")) {
      g_options.seconds = std::atoi(v);
    } else if (const char* v = value("--installers=")) {
      g_options.installers = std::atoi(v);
    } else if (const char* v = value("--seed=")) {
      g_options.seed = std::strtoull(v, nullptr, 10);
    } else if (const char* v = value("--cluster=")) {
      g_options.cluster = v;
    } else if (const char* v = value("--kill-after=")) {
      g_options.killAfter = std::atoi(v);
    } else if (const char* v = value("--rate=")) {
      g_options.rate = std::atof(v);
    } else if (arg == "--own-records") {
      g_options.own = true;
    } else if (arg == "--no-announce") {
      g_options.announce = false;
    } else if (arg == "--unheard") {
      g_options.heard = false;
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  // Bounded both ways: a run stops by itself, and the server has 300 connections.
  return g_options.seconds >= 1 && g_options.seconds <= 600 && g_options.installers >= 1 &&
         g_options.installers <= kMaxInstallers && g_options.rate >= 0 && g_options.rate <= 1000;
}

}  // namespace

int main(int argc, char** argv) {
  if (!TakeOptions(&argc, argv)) {
    std::fprintf(stderr,
                 "team_load_run: --seconds must be 1..600, --installers 1..200 and --rate "
                 "0..1000\n");
    return 2;
  }
  if (g_options.cluster.empty() && bench::TeamServerOrSay("team_load_run") == nullptr) return 0;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return g_failed ? 1 : 0;
}
