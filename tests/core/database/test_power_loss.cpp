// A power-loss model of the store. The store runs on an in-memory file system that logs every
// change and every sync. For each moment of a run, every disk state a power cut could leave is
// built: the changes a later sync made durable are there, and of the others any subset (writes
// split into 4 KiB pages, each page landing or not). The next start loads each such state and
// must show every slot either old or new, every acknowledged save present, and no refusal.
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

namespace {

using Change = MemoryStoreIo::Change;
constexpr std::size_t kSlot = q7::core::kSlotSize;
constexpr std::size_t kPage = 4096;

// Names and file contents, by inode.
struct DiskState {
  std::map<std::string, std::uint64_t> names;
  std::map<std::uint64_t, std::string> files;
};

DiskState Snapshot(const MemoryStoreIo& io) {
  DiskState d;
  for (const auto& [name, node] : io.names) {
    d.names[name] = node->inode;
    d.files[node->inode] = node->bytes;
  }
  return d;
}

// One unit that may or may not reach the disk: a whole change, or one page of a write.
struct Piece {
  std::size_t change;
  std::uint64_t offset = 0;
  std::string bytes;
};

std::vector<Piece> Split(const std::vector<Change>& log, std::size_t i) {
  const Change& c = log[i];
  if (c.kind == Change::kSync || c.kind == Change::kSyncFolder) return {};  // no effect of its own
  if (c.kind != Change::kWrite) return {Piece{i, 0, {}}};
  std::vector<Piece> pieces;
  std::uint64_t at = c.offset;
  const std::uint64_t end = c.offset + c.bytes.size();
  while (at < end) {
    const std::uint64_t next = std::min<std::uint64_t>(end, (at / kPage + 1) * kPage);
    pieces.push_back({i, at, c.bytes.substr(at - c.offset, next - at)});
    at = next;
  }
  return pieces;
}

bool IsNameChange(const Change& c) {
  return c.kind == Change::kCreate || c.kind == Change::kRename || c.kind == Change::kRemove;
}

// Whether a sync before `cut` made change `i` durable.
bool Forced(const std::vector<Change>& log, std::size_t i, std::size_t cut) {
  const Change& c = log[i];
  for (std::size_t j = i + 1; j < cut; ++j) {
    if (IsNameChange(c) && log[j].kind == Change::kSyncFolder) return true;
    if ((c.kind == Change::kWrite || c.kind == Change::kTruncate) && log[j].kind == Change::kSync &&
        log[j].inode == c.inode) {
      return true;
    }
  }
  return false;
}

void Apply(DiskState& d, const Change& c, const Piece& p) {
  switch (c.kind) {
    case Change::kWrite: {
      std::string& f = d.files[c.inode];
      if (f.size() < p.offset + p.bytes.size()) f.resize(p.offset + p.bytes.size(), '\0');
      std::memcpy(f.data() + p.offset, p.bytes.data(), p.bytes.size());
      break;
    }
    case Change::kTruncate:
      d.files[c.inode].resize(c.offset, '\0');
      break;
    case Change::kCreate:
      d.names[c.name] = c.inode;
      d.files.emplace(c.inode, std::string());
      break;
    case Change::kRename: {
      auto it = d.names.find(c.from);
      if (it != d.names.end() && it->second == c.inode) {
        d.names[c.name] = c.inode;
        d.names.erase(it);
      }
      break;
    }
    case Change::kRemove: {
      auto it = d.names.find(c.name);
      if (it != d.names.end() && it->second == c.inode) d.names.erase(it);
      break;
    }
    case Change::kSync:
    case Change::kSyncFolder:
      break;
  }
}

// Every disk state a power cut just before change `cut` may leave (a sample when there are many).
template <typename F>
void ForEachCrashState(const DiskState& start, const std::vector<Change>& log, std::size_t cut,
                       std::mt19937& rng, F check) {
  std::vector<Piece> forced, loose;
  std::vector<std::pair<bool, Piece>> order;  // in log order: forced?, piece
  for (std::size_t i = 0; i < cut; ++i) {
    const bool f = Forced(log, i, cut);
    for (Piece& p : Split(log, i)) order.push_back({f, std::move(p)});
  }
  std::vector<std::size_t> looseIdx;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (!order[k].first) looseIdx.push_back(k);
  }
  std::vector<std::vector<bool>> choices;
  if (looseIdx.size() <= 10) {
    for (std::uint32_t m = 0; m < (1u << looseIdx.size()); ++m) {
      std::vector<bool> pick(looseIdx.size());
      for (std::size_t b = 0; b < looseIdx.size(); ++b) pick[b] = (m >> b) & 1;
      choices.push_back(pick);
    }
  } else {
    choices.push_back(std::vector<bool>(looseIdx.size(), false));
    choices.push_back(std::vector<bool>(looseIdx.size(), true));
    std::bernoulli_distribution coin(0.5);
    for (int s = 0; s < 48; ++s) {
      std::vector<bool> pick(looseIdx.size());
      for (std::size_t b = 0; b < pick.size(); ++b) pick[b] = coin(rng);
      choices.push_back(pick);
    }
  }
  for (const auto& pick : choices) {
    DiskState d = start;
    std::size_t li = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
      const bool lands = order[k].first || pick[li];
      if (!order[k].first) ++li;
      if (lands) Apply(d, log[order[k].second.change], order[k].second);
    }
    check(std::move(d));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Starts the store on a disk state; returns its image and messages.
struct Restart {
  std::string image;
  std::vector<std::string> messages;
  bool fileOpen = false;
};

// A file system holding a disk state, numbering new files after every inode the state knows.
void Load(MemoryStoreIo& io, DiskState d) {
  std::uint64_t maxInode = 0;
  for (const auto& [name, inode] : d.names) {
    auto node = std::make_shared<MemoryStoreIo::Node>();
    node->inode = inode;
    node->bytes = std::move(d.files.at(inode));
    io.names[name] = node;
    maxInode = std::max(maxInode, inode);
  }
  for (const auto& [inode, bytes] : d.files) maxInode = std::max(maxInode, inode);
  io.nextInode = maxInode + 1;
}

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
