// A bulk change cut short: killed at each of its disk steps in turn, or by a power cut at any
// moment, the next start finds every record whole, each either as it was or as changed, the
// records changed before the one being written all changed, and says nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "database/device_database.h"
#include "editor/bulk_change.h"
#include "support/fault_store_io.h"
#include "support/memory_store_io.h"
#include "support/power_cut.h"
#include "support/slot_builder.h"
#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>

#include "support/dying_store_io.h"
#endif

namespace {

using namespace q7;
constexpr std::size_t kSlot = core::kSlotSize;
constexpr int kFilled = 40;
const std::vector<int> kChosen{3, 7, 8, 15, 22, 31};

std::string Image() {
  std::string image(core::kImageSize, '\0');
  for (int n = 1; n <= kFilled; ++n) {
    const core::SlotBytes s = test::FilledRecord(n);
    std::memcpy(image.data() + (n - 1) * kSlot, s.data(), kSlot);
  }
  return image;
}

core::BulkValues NewServers() {
  core::BulkValues v;
  v.SetText(core::BulkField::kServer1, "moved.station.ru");
  v.SetPort(core::BulkField::kPort1, 7400);
  v.SetText(core::BulkField::kApn1, "m2m.moved");
  return v;
}

// The plan the change writes, and its run to the end.
std::vector<core::SlotChange> Plan(core::DeviceStore& db) {
  return core::PlanBulkChange(db, kChosen, NewServers(), "06.01.2027 09:00:00").changes;
}
void RunToEnd(core::DeviceStore& db) {
  core::BulkRun run(db, Plan(db));
  while (run.Step()) {
  }
}

// The records of `image` against the change: each chosen one old or new, those before a new one
// new too (they were written before it), every other slot as it was. How many are new.
int CheckWhole(const std::string& image, const std::string& before,
               const std::vector<core::SlotChange>& changes, const std::string& where) {
  int changed = 0;
  bool oldSeen = false;
  for (const core::SlotChange& c : changes) {
    const std::string now = image.substr(c.index * kSlot, kSlot);
    const bool isNew = std::memcmp(now.data(), c.bytes.data(), kSlot) == 0;
    const bool isOld = now == before.substr(c.index * kSlot, kSlot);
    EXPECT_TRUE(isNew || isOld) << where << ": record " << c.index + 1 << " is torn";
    if (isNew) {
      EXPECT_FALSE(oldSeen) << where << ": record " << c.index + 1
                            << " changed after an unchanged one";
      ++changed;
    } else {
      oldSeen = true;
    }
  }
  for (int slot = 0; slot < static_cast<int>(core::kSlotCount); ++slot) {
    if (std::any_of(changes.begin(), changes.end(),
                    [slot](const auto& c) { return c.index == slot; }))
      continue;
    EXPECT_EQ(image.compare(slot * kSlot, kSlot, before, slot * kSlot, kSlot), 0)
        << where << ": slot " << slot;
  }
  return changed;
}

// Every disk state a power cut may leave, at every moment of the change.
TEST(BulkDurability, APowerCutLeavesEveryRecordOldOrChanged) {
  using namespace powercut;
  MemoryStoreIo io;
  io.File(core::kDatabaseFileName) = Image();
  const std::string before = Image();
  const DiskState start = Snapshot(io);
  std::vector<core::SlotChange> changes;
  std::vector<std::size_t> acknowledgedAt;  // log position after each record's write
  {
    core::TDeviceDatabase db(io);
    db.LoadDatabase(nullptr);
    ASSERT_TRUE(db.FileOpen());
    changes = Plan(db);
    ASSERT_EQ(changes.size(), kChosen.size());
    core::BulkRun run(db, changes, [&](int, const core::WriteResult& r) {
      EXPECT_TRUE(r.Written());
      acknowledgedAt.push_back(io.log.size());
    });
    while (run.Step()) {
    }
  }
  const std::vector<Change> log = io.log;
  std::mt19937 rng(27);
  int states = 0;
  for (std::size_t cut = 0; cut <= log.size(); ++cut) {
    ForEachCrashState(start, log, cut, rng, [&](DiskState d) {
      MemoryStoreIo again;
      Load(again, std::move(d));
      std::vector<std::string> said;
      core::TDeviceDatabase db(again);
      db.LoadDatabase([&said](const core::Refusal& r) { said.push_back(r.text); });
      ASSERT_TRUE(said.empty()) << "cut " << cut << ": " << said.front();
      ASSERT_TRUE(db.FileOpen());
      const std::string image(reinterpret_cast<const char*>(db.Image()), core::kImageSize);
      const int changed = CheckWhole(image, before, changes, "cut " + std::to_string(cut));
      const auto acknowledged =
          static_cast<int>(std::count_if(acknowledgedAt.begin(), acknowledgedAt.end(),
                                         [cut](std::size_t at) { return at <= cut; }));
      ASSERT_GE(changed, acknowledged) << "cut " << cut << ": an acknowledged record is lost";
      ++states;
    });
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(states, static_cast<int>(log.size()));
}

#if !defined(_WIN32)
// The process that writes the change is killed at each of its disk steps, before the step or,
// for a write, halfway through it.
TEST(BulkDurability, KilledAtEveryDiskStepEveryRecordIsWholeAndOldOrChanged) {
  dbtest::TempDir dir;
  const std::string before = Image();
  const dbtest::Bytes beforeBytes(before.begin(), before.end());
  int steps = 0;
  std::vector<core::SlotChange> changes;
  {
    dbtest::WriteFile(dir.NewFile(), beforeBytes);
    DyingStoreIo io(0, DyingStoreIo::Where::kBefore);
    core::TDeviceDatabase db(io, dir.path());
    db.LoadDatabase(nullptr);
    ASSERT_TRUE(db.FileOpen());
    changes = Plan(db);
    const int loaded = io.Changes();
    RunToEnd(db);
    steps = io.Changes();
    ASSERT_GT(steps - loaded, static_cast<int>(3 * changes.size()));
  }
  int partial = 0;
  for (int step = 1; step <= steps; ++step) {
    for (const auto where : {DyingStoreIo::Where::kBefore, DyingStoreIo::Where::kHalfway}) {
      const std::string round = "step " + std::to_string(step) +
                                (where == DyingStoreIo::Where::kHalfway ? ", halfway" : "");
      dbtest::WriteFile(dir.NewFile(), beforeBytes);
      ::unlink((dir.NewFile() + core::kJournalSuffix).c_str());
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        DyingStoreIo io(step, where);
        core::TDeviceDatabase db(io, dir.path());
        db.LoadDatabase(nullptr);
        RunToEnd(db);
        ::_exit(4);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << round << ": the change took fewer steps";

      dbtest::Messages msgs;
      core::TDeviceDatabase db(core::PlatformStoreIo(), dir.path());
      db.LoadDatabase(msgs.Sink());
      ASSERT_TRUE(msgs.list.empty()) << round << ": " << msgs.list.front();
      ASSERT_TRUE(db.FileOpen()) << round;
      const std::string image(reinterpret_cast<const char*>(db.Image()), core::kImageSize);
      const int changed = CheckWhole(image, before, changes, round);
      if (changed > 0 && changed < static_cast<int>(changes.size())) ++partial;
      // What the next start found is what is on the disk.
      const dbtest::Bytes onDisk = dbtest::ReadFile(dir.NewFile());
      ASSERT_EQ(onDisk.size(), core::kImageSize) << round;
      ASSERT_EQ(std::memcmp(onDisk.data(), image.data(), core::kImageSize), 0) << round;
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(partial, 0);
}
#endif

}  // namespace
