// The store under the power-loss model (support/power_cut.h): for each moment of a run, every
// disk state a power cut could leave is loaded by the next start, which must show every slot
// either old or new, every acknowledged save present, and no refusal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "database/device_database.h"
#include "support/memory_store_io.h"
#include "support/power_cut.h"

namespace {

using powercut::Apply;
using powercut::Change;
using powercut::DiskState;
using powercut::ForEachCrashState;
using powercut::Load;
using powercut::Piece;
using powercut::Snapshot;
using powercut::Split;
constexpr std::size_t kSlot = q7::core::kSlotSize;

// Starts the store on a disk state; returns its image and messages.
struct Restart {
  std::string image;
  std::vector<std::string> messages;
  bool fileOpen = false;
};

Restart StartOn(DiskState d) {
  MemoryStoreIo io;
  Load(io, std::move(d));
  Restart r;
  q7::core::TDeviceDatabase db(io);
  db.LoadDatabase([&](const q7::core::Refusal& refusal) {
    const std::string& t = refusal.text;
    r.messages.push_back(t);
  });
  r.fileOpen = db.FileOpen();
  if (db.HasImage())
    r.image.assign(reinterpret_cast<const char*>(db.Image()), q7::core::kImageSize);
  return r;
}

std::string SlotOf(const std::string& image, int slot) {
  return image.substr(static_cast<std::size_t>(slot) * kSlot, kSlot);
}

std::string Pattern(int slot, int generation) {
  std::string s(kSlot, '\0');
  for (std::size_t i = 0; i < kSlot; ++i) s[i] = static_cast<char>(slot * 7 + generation * 31 + i);
  s[0] = 1;
  return s;
}

// A slot write in the run: the log position where it began and ended, and the bytes.
struct SlotWrite {
  std::size_t begin, end;
  int slot;
  std::string before, after;
  bool acknowledged;
};

TEST(PowerLoss, EverySlotIsOldOrNewAndNoAcknowledgedSaveIsLost) {
  MemoryStoreIo io;
  q7::core::TDeviceDatabase db(io);
  db.LoadDatabase(nullptr);
  ASSERT_TRUE(db.FileOpen());
  const DiskState start = Snapshot(io);
  const std::size_t logStart = io.log.size();

  // Slots inside a page, across a page boundary, the defaults slot, and the same slot twice.
  std::vector<SlotWrite> writes;
  const int slots[] = {3, 7, 1007, q7::core::kDefaultsSlot, 7};
  int generation = 1;
  for (int slot : slots) {
    SlotWrite w{
        io.log.size(),
        0,
        slot,
        SlotOf(std::string(reinterpret_cast<const char*>(db.Image()), q7::core::kImageSize), slot),
        Pattern(slot, generation++),
        false};
    std::memcpy(db.Slot(slot), w.after.data(), kSlot);
    w.acknowledged = db.WriteSlot(slot);
    ASSERT_TRUE(w.acknowledged);
    w.end = io.log.size();
    writes.push_back(w);
  }
  const std::vector<Change> log(io.log.begin() + static_cast<std::ptrdiff_t>(logStart),
                                io.log.end());
  for (auto& w : writes) {
    w.begin -= logStart;
    w.end -= logStart;
  }

  std::mt19937 rng(7);
  int statesChecked = 0;
  for (std::size_t cut = 0; cut <= log.size(); ++cut) {
    ForEachCrashState(start, log, cut, rng, [&](DiskState d) {
      const Restart r = StartOn(std::move(d));
      ++statesChecked;
      ASSERT_TRUE(r.messages.empty()) << "cut " << cut << ": " << r.messages.front();
      ASSERT_TRUE(r.fileOpen) << "cut " << cut;
      // Each slot: its last acknowledged bytes, or those of the write under way at the cut.
      std::map<int, std::vector<std::string>> allowed;
      for (const SlotWrite& w : writes) {
        if (w.end <= cut) {
          allowed[w.slot] = {w.after};
        } else if (w.begin < cut) {
          if (!allowed.count(w.slot)) allowed[w.slot] = {w.before};
          allowed[w.slot].push_back(w.after);
        } else if (!allowed.count(w.slot)) {
          allowed[w.slot] = {w.before};
        }
      }
      for (const auto& [slot, options] : allowed) {
        const std::string now = SlotOf(r.image, slot);
        ASSERT_TRUE(std::find(options.begin(), options.end(), now) != options.end())
            << "cut " << cut << ": slot " << slot << " is neither old nor new";
      }
      static const std::string kEmpty(kSlot, '\0');
      for (int s = 0; s < static_cast<int>(q7::core::kSlotCount); ++s) {
        if (allowed.count(s)) continue;
        ASSERT_EQ(r.image.compare(s * kSlot, kSlot, kEmpty), 0) << "cut " << cut << " slot " << s;
      }
    });
  }
  EXPECT_GT(statesChecked, static_cast<int>(log.size()));  // some cuts had several outcomes
  RecordProperty("crash_states", statesChecked);
}

// A run is killed in the middle of a slot write, say after writing its note and before syncing
// it: what it wrote is in the system's memory only, and the next start reads it from there. A
// power cut during that start's replay must still leave the slot old or new, so the replay makes
// the note durable before it touches the slot. Every kill point of the write is tried.
TEST(PowerLoss, AReplayedNoteIsOnTheDiskBeforeItsSlotChanges) {
  MemoryStoreIo io;
  {
    q7::core::TDeviceDatabase db(io);
    db.LoadDatabase(nullptr);
  }
  const DiskState start = Snapshot(io);
  io.log.clear();
  const std::string old7(kSlot, '\0');
  std::size_t begin = 0, end = 0;
  {
    q7::core::TDeviceDatabase db(io);
    db.LoadDatabase(nullptr);
    // An acknowledged save first, so the journal on the disk holds an older note for another slot.
    std::memcpy(db.Slot(3), Pattern(3, 1).data(), kSlot);
    ASSERT_TRUE(db.WriteSlot(3));
    begin = io.log.size();
    std::memcpy(db.Slot(7), Pattern(7, 1).data(), kSlot);
    ASSERT_TRUE(db.WriteSlot(7));
    end = io.log.size();
  }

  std::mt19937 rng(13);
  int states = 0;
  for (std::size_t killedAt = begin + 1; killedAt <= end; ++killedAt) {
    std::vector<Change> log(io.log.begin(), io.log.begin() + static_cast<std::ptrdiff_t>(killedAt));
    // The killed process's writes are all in the system's memory, where the next start reads them.
    DiskState cached = start;
    for (std::size_t i = 0; i < log.size(); ++i) {
      for (const Piece& p : Split(log, i)) Apply(cached, log[i], p);
    }
    MemoryStoreIo again;
    Load(again, cached);
    {
      q7::core::TDeviceDatabase db(again);
      db.LoadDatabase(nullptr);
      ASSERT_TRUE(db.FileOpen());
    }
    log.insert(log.end(), again.log.begin(), again.log.end());
    for (std::size_t cut = killedAt; cut <= log.size(); ++cut) {
      ForEachCrashState(start, log, cut, rng, [&](DiskState d) {
        const Restart r = StartOn(std::move(d));
        ++states;
        ASSERT_TRUE(r.messages.empty())
            << "killed at " << killedAt << ", cut " << cut << ": " << r.messages.front();
        ASSERT_EQ(SlotOf(r.image, 3), Pattern(3, 1)) << "killed at " << killedAt << ", cut " << cut;
        const std::string now = SlotOf(r.image, 7);
        ASSERT_TRUE(now == old7 || now == Pattern(7, 1))
            << "killed at " << killedAt << ", cut " << cut << ": slot 7 is torn";
      });
      if (HasFatalFailure()) return;
    }
  }
  RecordProperty("crash_states", states);
}

// A power cut while the first start migrates the older file: every state ends, at the next start,
// with all the older records and its defaults, and the older file untouched.
TEST(PowerLoss, FirstStartMigrationIsAllOrNothing) {
  MemoryStoreIo io;
  std::string old(q7::core::kOldImageSize, '\0');
  for (std::size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>(i * 13 + i / kSlot);
  io.File("ProgramInfo.Rxd") = old;
  const DiskState start = Snapshot(io);
  std::size_t acknowledgedAt = 0;
  {
    q7::core::TDeviceDatabase db(io);
    db.LoadDatabase(nullptr);
    ASSERT_TRUE(db.FileOpen());
    std::memcpy(db.Slot(20), Pattern(20, 1).data(), kSlot);
    ASSERT_TRUE(db.WriteSlot(20));
    acknowledgedAt = io.log.size();
  }
  std::string migrated(q7::core::kImageSize, '\0');
  std::memcpy(migrated.data(), old.data(), q7::core::kOldDefaultsOffset);
  std::memcpy(migrated.data() + q7::core::kDefaultsOffset,
              old.data() + q7::core::kOldDefaultsOffset, kSlot);
  const std::vector<Change> log = io.log;

  std::mt19937 rng(11);
  for (std::size_t cut = 0; cut <= log.size(); ++cut) {
    ForEachCrashState(start, log, cut, rng, [&](DiskState d) {
      ASSERT_EQ(d.files.at(d.names.at("ProgramInfo.Rxd")), old);
      const Restart r = StartOn(std::move(d));
      ASSERT_TRUE(r.messages.empty()) << "cut " << cut << ": " << r.messages.front();
      ASSERT_TRUE(r.fileOpen);
      std::string expected = migrated;
      const std::string now = SlotOf(r.image, 20);
      if (cut >= acknowledgedAt) {
        ASSERT_EQ(now, Pattern(20, 1)) << "cut " << cut;
      }
      if (now == Pattern(20, 1)) std::memcpy(expected.data() + 20 * kSlot, now.data(), kSlot);
      ASSERT_TRUE(r.image == expected) << "cut " << cut;
    });
  }
}

}  // namespace
