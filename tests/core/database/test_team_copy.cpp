// This computer's copy of a team database: what it is told comes back at the next open exactly,
// a record's later changes follow its earlier ones onto the versions the server gave them, the
// changes to send come in the outbox's order, a record cut short is dropped and a damaged copy is
// set aside, and under the power-loss model no acknowledged change is ever lost or half kept.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "copy/team_copy.h"
#include "support/memory_store_io.h"
#include "support/power_cut.h"

namespace {

using q7::core::ConflictKind;
using q7::core::CopyChange;
using q7::core::CopySnapshot;
using q7::core::OutboxEntry;
using q7::core::SlotConflict;
using q7::core::TeamCopy;
using q7::core::WriteKind;
constexpr std::size_t kSlot = q7::core::kSlotSize;
const std::string kPath = "copies/0123456789abcdef.q7copy";

std::array<std::uint8_t, kSlot> Pattern(int slot, int generation) {
  std::array<std::uint8_t, kSlot> bytes{};
  bytes[0] = 1;
  for (std::size_t i = 1; i < kSlot; ++i)
    bytes[i] = static_cast<std::uint8_t>(slot * 7 + generation * 31 + i);
  return bytes;
}

// The server's side: every slot at version 100 + slot, slot 5 damaged.
CopySnapshot Server(std::int64_t syncedAt = 1'700'000'000) {
  CopySnapshot s;
  s.image.assign(q7::core::kImageSize, 0);
  s.versions.resize(q7::core::kSlotCount);
  s.damaged.assign(q7::core::kSlotCount, false);
  for (std::size_t i = 0; i < q7::core::kSlotCount; ++i) s.versions[i] = 100 + static_cast<int>(i);
  const auto two = Pattern(2, 0);
  std::memcpy(s.image.data() + 2 * kSlot, two.data(), kSlot);
  s.damaged[5] = true;
  s.databaseId = "db-1";
  s.syncedAt = syncedAt;
  return s;
}

OutboxEntry Change(const std::string& id, int slot, std::int64_t base, int generation) {
  OutboxEntry e;
  e.id = id;
  e.slot = slot;
  e.base = base;
  e.madeAt = 1'700'000'100 + generation;
  e.bytes = Pattern(slot, generation);
  return e;
}

std::string Shown(const TeamCopy& copy, int slot) {
  std::string bytes(kSlot, '\0');
  copy.ShownSlot(slot, reinterpret_cast<std::uint8_t*>(bytes.data()));
  return bytes;
}

std::string Text(const std::array<std::uint8_t, kSlot>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), kSlot);
}

std::vector<std::string> Ids(const std::vector<OutboxEntry>& entries) {
  std::vector<std::string> ids;
  for (const OutboxEntry& e : entries) ids.push_back(e.id + "@" + std::to_string(e.base));
  return ids;
}

TEST(TeamCopy, WhatItIsToldComesBackAtTheNextOpen) {
  MemoryStoreIo io;
  {
    TeamCopy copy(io, kPath);
    std::string why;
    ASSERT_EQ(copy.Open(&why), TeamCopy::Opened::kMissing);
    ASSERT_TRUE(copy.Replace(Server()));
    ASSERT_TRUE(copy.Durable());
    // Two changes of record 3 (the second made on top of the first), one of record 8 and one of
    // the defaults, over any version.
    ASSERT_TRUE(copy.Commit(CopyChange().Queue(Change("a", 2, 102, 1))));
    ASSERT_TRUE(copy.Commit(CopyChange().Queue(Change("b", 7, 107, 1))));
    ASSERT_TRUE(copy.Commit(CopyChange().Queue(Change("c", 2, 102, 2))));
    OutboxEntry defaults = Change("d", q7::core::kDefaultsSlot, q7::core::kAnyVersion, 1);
    defaults.kind = WriteKind::kDefaults;
    ASSERT_TRUE(copy.Commit(CopyChange().Queue(defaults)));
    // The server took the first change of record 3 as version 500: the second now follows it.
    ASSERT_TRUE(copy.Commit(CopyChange().Applied("a", 500)));
    // Record 8 changed on the server meanwhile; its change waits for the user.
    const auto theirs = Pattern(7, 9);
    SlotConflict conflict;
    conflict.serverVersion = 501;
    conflict.by = "bob";
    conflict.at = "02.01.2027 10:00:00";
    ASSERT_TRUE(copy.Commit(CopyChange()
                                .Server(7, 501, theirs.data(), false)
                                .Conflict(7, conflict)
                                .Stamp(1'700'000'200)));
  }
  TeamCopy copy(io, kPath);
  std::string why;
  ASSERT_EQ(copy.Open(&why), TeamCopy::Opened::kOpened) << why;
  EXPECT_EQ(copy.SyncedAt(), 1'700'000'200);
  EXPECT_EQ(copy.DatabaseId(), "db-1");
  EXPECT_EQ(
      Ids(copy.Outbox()),
      (std::vector<std::string>{"b@107", "c@500", "d@" + std::to_string(q7::core::kAnyVersion)}));
  EXPECT_EQ(copy.ServerVersion(2), 500);
  EXPECT_EQ(copy.ServerVersion(7), 501);
  EXPECT_TRUE(copy.ServerDamaged(5));
  // What the user sees: a record's newest change, else the server's bytes.
  EXPECT_EQ(Shown(copy, 2), Text(Pattern(2, 2)));
  EXPECT_EQ(Shown(copy, 7), Text(Pattern(7, 1)));
  std::string server(kSlot, '\0');
  copy.ServerSlot(7, reinterpret_cast<std::uint8_t*>(server.data()));
  EXPECT_EQ(server, Text(Pattern(7, 9)));
  ASSERT_TRUE(copy.ConflictOf(7));
  EXPECT_EQ(copy.ConflictOf(7)->by, "bob");
  EXPECT_EQ(copy.ConflictOf(7)->serverVersion, 501);
  // Dropping the record's changes ends its conflict; the server's bytes show again.
  ASSERT_TRUE(copy.Commit(CopyChange().Drop(7)));
  EXPECT_FALSE(copy.ConflictOf(7));
  EXPECT_EQ(Shown(copy, 7), Text(Pattern(7, 9)));
}

// The snapshot of the server a copy was read at comes back at the next open with the rest, and
// moves on with a change that says so. A copy written before it was kept (format 2) still opens
// with everything it holds and no snapshot, so the next load reads all; it is then written anew
// with one.
TEST(TeamCopy, TheSnapshotItWasReadAtComesBackAndACopyWithoutOneStillOpens) {
  MemoryStoreIo io;
  const std::string name = "0123456789abcdef.q7copy";
  {
    TeamCopy copy(io, kPath);
    std::string why;
    ASSERT_EQ(copy.Open(&why), TeamCopy::Opened::kMissing);
    ASSERT_TRUE(copy.Replace(Server()));
    ASSERT_TRUE(copy.Commit(CopyChange().Queue(Change("a", 2, 102, 1))));
  }
  // Today's steps without the snapshot under the header of format 2: a copy as written before.
  std::string older = io.File(name);
  ASSERT_EQ(older[4], 3);
  older[4] = 2;
  io.File(name) = older;
  {
    TeamCopy copy(io, kPath);
    std::string why;
    ASSERT_EQ(copy.Open(&why), TeamCopy::Opened::kOpened) << why;
    EXPECT_EQ(why, "");
    EXPECT_EQ(copy.Mark(), "");
    EXPECT_EQ(Ids(copy.Outbox()), (std::vector<std::string>{"a@102"}));
    EXPECT_EQ(copy.ServerVersion(3), 103);
    CopySnapshot read = Server();
    read.mark = "100:105:101,103";
    ASSERT_TRUE(copy.Replace(read));
  }
  EXPECT_EQ(io.File(name)[4], 3);
  {
    TeamCopy copy(io, kPath);
    std::string why;
    ASSERT_EQ(copy.Open(&why), TeamCopy::Opened::kOpened) << why;
    EXPECT_EQ(copy.Mark(), "100:105:101,103");
    EXPECT_EQ(Ids(copy.Outbox()), (std::vector<std::string>{"a@102"}));
    ASSERT_TRUE(copy.Commit(CopyChange()
                                .Server(3, 700, Pattern(3, 4).data(), false)
                                .Synced("200:210:", false, "somewhere")));
  }
  TeamCopy copy(io, kPath);
  std::string why;
  ASSERT_EQ(copy.Open(&why), TeamCopy::Opened::kOpened) << why;
  EXPECT_EQ(copy.Mark(), "200:210:");
  EXPECT_FALSE(copy.MayWrite());
  EXPECT_EQ(copy.Location(), "somewhere");
  EXPECT_EQ(copy.ServerVersion(3), 700);
}

// A window that has not yet heard that the server took its change of a record still shows the
// record with the version the change was made from; a change made from it goes onto the version
// the first one became, and one made from a version that no change of its own made stays as it
// is (the server then tells a conflict, never an overwrite).
TEST(TeamCopy, AChangeMadeBeforeTheWindowHeardOfItsLastOneGoesOntoWhatThatBecame) {
  TeamCopy copy(q7::core::PlatformStoreIo(), "");
  ASSERT_TRUE(copy.Replace(Server()));
  ASSERT_TRUE(copy.Queue(Change("a", 2, 102, 1), false));
  ASSERT_TRUE(copy.Commit(CopyChange().Applied("a", 500)));
  ASSERT_TRUE(copy.Queue(Change("b", 2, 102, 2), false));
  ASSERT_TRUE(copy.Commit(CopyChange().Applied("b", 510)));
  ASSERT_TRUE(copy.Queue(Change("c", 2, 102, 3), false));
  ASSERT_TRUE(copy.Queue(Change("d", 3, 99, 1), false));
  EXPECT_EQ(Ids(copy.Outbox()), (std::vector<std::string>{"c@510", "d@99"}));
  // Giving one's own version over the server's replaces the record's waiting changes.
  ASSERT_TRUE(copy.Queue(Change("e", 2, 700, 4), true));
  EXPECT_EQ(Ids(copy.Outbox()), (std::vector<std::string>{"d@99", "e@700"}));
}

// A device programmed with a record while a change of it waited got the record as that change
// made it: once the server takes the change, the result names the version it became, whether the
// result was queued before the answer or after; a result of another run keeps its own.
TEST(TeamCopy, AProgrammingResultNamesTheVersionTheChangeItWasMadeOnBecame) {
  MemoryStoreIo io;
  const auto programming = [](const std::string& id, int slot, std::int64_t base,
                              std::int64_t runBase) {
    OutboxEntry e = Change(id, slot, base, 5);
    e.kind = WriteKind::kProgramming;
    e.runBase = runBase;
    return e;
  };
  const auto runBases = [](const TeamCopy& copy) {
    std::vector<std::string> bases;
    for (const OutboxEntry& e : copy.Outbox())
      bases.push_back(e.id + "@" + std::to_string(e.base) + "/" + std::to_string(e.runBase));
    return bases;
  };
  {
    TeamCopy copy(io, kPath);
    std::string why;
    ASSERT_EQ(copy.Open(&why), TeamCopy::Opened::kMissing);
    ASSERT_TRUE(copy.Replace(Server()));
    ASSERT_TRUE(copy.Queue(Change("save3", 3, 103, 1), false));
    ASSERT_TRUE(copy.Queue(programming("run3", 3, 103, 103), false));
    ASSERT_TRUE(copy.Queue(Change("save4", 4, 104, 1), false));
    ASSERT_TRUE(copy.Queue(programming("other4", 4, 104, 90), false));
    ASSERT_TRUE(copy.Commit(CopyChange().Applied("save3", 600)));
    ASSERT_TRUE(copy.Commit(CopyChange().Applied("save4", 610)));
    // Queued after the answer, made when the window still showed the version before it.
    ASSERT_TRUE(copy.Queue(programming("late4", 4, 104, 104), false));
    EXPECT_EQ(runBases(copy),
              (std::vector<std::string>{"run3@600/600", "other4@610/90", "late4@610/610"}));
  }
  TeamCopy copy(io, kPath);
  std::string why;
  ASSERT_EQ(copy.Open(&why), TeamCopy::Opened::kOpened) << why;
  EXPECT_EQ(runBases(copy),
            (std::vector<std::string>{"run3@600/600", "other4@610/90", "late4@610/610"}));
}

TEST(TeamCopy, ChangesAreSentInTheOrderTheyWereMade) {
  struct Case {
    const char* name;
    std::vector<int> slots;      // the outbox, oldest first; ids are "e0", "e1", ...
    std::vector<int> conflicts;  // records in conflict
    std::size_t limit;
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {"one of each record", {1, 2, 3}, {}, 10, {"e0", "e1", "e2"}},
      {"a record's second change waits for its first", {1, 2, 1, 3}, {}, 10, {"e0", "e1"}},
      {"records in conflict are held, the others go on", {1, 2, 3}, {2}, 10, {"e0", "e2"}},
      {"a batch has a limit", {1, 2, 3}, {}, 2, {"e0", "e1"}},
      {"all in conflict", {4, 4}, {4}, 10, {}},
  };
  for (const Case& c : cases) {
    TeamCopy copy(q7::core::PlatformStoreIo(), "");
    ASSERT_TRUE(copy.Replace(Server()));
    for (std::size_t i = 0; i < c.slots.size(); ++i)
      copy.Commit(CopyChange().Queue(Change("e" + std::to_string(i), c.slots[i], 1, 1)));
    for (int slot : c.conflicts) copy.Commit(CopyChange().Conflict(slot, {}));
    std::vector<std::string> sent;
    for (const OutboxEntry& e : copy.Sendable(c.limit)) sent.push_back(e.id);
    EXPECT_EQ(sent, c.sent) << c.name;
    EXPECT_FALSE(copy.Durable()) << "a copy without a file keeps nothing";
  }
}

TEST(TeamCopy, ARecordCutShortIsDroppedAndADamagedCopyIsSetAside) {
  MemoryStoreIo io;
  {
    TeamCopy copy(io, kPath);
    ASSERT_TRUE(copy.Replace(Server()));
    ASSERT_TRUE(copy.Commit(CopyChange().Queue(Change("a", 1, 101, 1))));
    ASSERT_TRUE(copy.Commit(CopyChange().Queue(Change("b", 2, 102, 1))));
  }
  const std::string whole = io.File("0123456789abcdef.q7copy");
  // The last record cut short, as a kill leaves it: it was never acknowledged and goes.
  io.File("0123456789abcdef.q7copy") = whole.substr(0, whole.size() - 20);
  {
    TeamCopy copy(io, kPath);
    std::string why;
    ASSERT_EQ(copy.Open(&why), TeamCopy::Opened::kOpened) << why;
    EXPECT_EQ(Ids(copy.Outbox()), (std::vector<std::string>{"a@101"}));
    ASSERT_TRUE(copy.Commit(CopyChange().Queue(Change("c", 3, 103, 1))));
  }
  {
    TeamCopy copy(io, kPath);
    std::string why;
    ASSERT_EQ(copy.Open(&why), TeamCopy::Opened::kOpened) << why;
    EXPECT_EQ(Ids(copy.Outbox()), (std::vector<std::string>{"a@101", "c@103"}));
  }
  // A byte changed inside an earlier record: no kill does that. The copy is set aside whole,
  // said, and what could be read of it goes on in its place: the change whose record was
  // damaged is named, the one after it is kept.
  std::string damaged = io.File("0123456789abcdef.q7copy");
  damaged[damaged.size() - 700] ^= 0x40;
  io.File("0123456789abcdef.q7copy") = damaged;
  {
    TeamCopy copy(io, kPath);
    std::string why;
    EXPECT_EQ(copy.Open(&why), TeamCopy::Opened::kOpened);
    EXPECT_NE(why.find("0123456789abcdef.q7copy-damaged"), std::string::npos) << why;
    EXPECT_NE(why.find("Не удалось прочитать 1 изменение, ждавшее отправки (запись № 2)"),
              std::string::npos)
        << why;
    EXPECT_EQ(Ids(copy.Outbox()), (std::vector<std::string>{"c@103"}));
    EXPECT_EQ(io.File("0123456789abcdef.q7copy-damaged"), damaged);
  }
  // What was read is the copy now: the next start opens it without a word.
  TeamCopy copy(io, kPath);
  std::string why;
  ASSERT_EQ(copy.Open(&why), TeamCopy::Opened::kOpened) << why;
  EXPECT_EQ(why, "");
  EXPECT_EQ(Ids(copy.Outbox()), (std::vector<std::string>{"c@103"}));
  EXPECT_TRUE(copy.ServerDamaged(5));
}

// A start's first change is one record appended, as every later one is: the copy is written
// whole again only when the records appended since it last was pass their limit.
TEST(TeamCopy, AStartsFirstChangeIsAppendedNotTheWholeCopyWrittenAgain) {
  MemoryStoreIo io;
  {
    TeamCopy copy(io, kPath);
    ASSERT_TRUE(copy.Replace(Server()));
  }
  TeamCopy copy(io, kPath);
  std::string why;
  ASSERT_EQ(copy.Open(&why), TeamCopy::Opened::kOpened) << why;
  io.log.clear();
  ASSERT_TRUE(copy.Commit(CopyChange().Queue(Change("a", 1, 101, 1))));
  std::size_t written = 0;
  for (const powercut::Change& c : io.log) {
    EXPECT_NE(c.kind, powercut::Change::kCreate) << "no file is built beside the copy";
    EXPECT_NE(c.kind, powercut::Change::kRename);
    if (c.kind == powercut::Change::kWrite) written += c.bytes.size();
  }
  EXPECT_GT(written, kSlot);
  EXPECT_LT(written, 2 * kSlot);
}

// A run of changes, with a whole rewrite of the file among them, under the power-loss model:
// whatever a power cut leaves, the next open shows exactly the changes acknowledged before it,
// and of the one under way either all or nothing.
TEST(TeamCopy, APowerCutKeepsEveryAcknowledgedChangeWhole) {
  MemoryStoreIo io;
  {
    TeamCopy copy(io, kPath);
    ASSERT_TRUE(copy.Replace(Server()));
  }
  const powercut::DiskState start = powercut::Snapshot(io);
  io.log.clear();
  // After each change: the log's length and the outbox as it then was.
  std::vector<std::pair<std::size_t, std::vector<std::string>>> acknowledged;
  {
    TeamCopy copy(io, kPath);
    std::string why;
    ASSERT_EQ(copy.Open(&why), TeamCopy::Opened::kOpened);
    copy.SetRewriteAfter(4 * kSlot);
    acknowledged.push_back({io.log.size(), Ids(copy.Outbox())});
    const auto step = [&](const CopyChange& change) {
      ASSERT_TRUE(copy.Commit(change));
      acknowledged.push_back({io.log.size(), Ids(copy.Outbox())});
    };
    step(CopyChange().Queue(Change("a", 1, 101, 1)));
    step(CopyChange().Queue(Change("b", 1, 101, 2)));
    step(CopyChange().Applied("a", 600).Queue(Change("c", 9, 109, 1)));
    // This one passes the limit: the file is written whole again.
    step(CopyChange().Queue(Change("d", 3, 103, 1)).Drop(9));
    step(CopyChange().Queue(Change("e", 4, 104, 1)));
  }
  const std::vector<powercut::Change> log = io.log;
  std::mt19937 rng(5);
  int states = 0;
  for (std::size_t cut = 0; cut <= log.size(); ++cut) {
    // The outbox acknowledged last before the cut, and the next one, which may or may not be in.
    std::size_t done = 0;
    while (done + 1 < acknowledged.size() && acknowledged[done + 1].first <= cut) ++done;
    std::vector<std::vector<std::string>> allowed = {acknowledged[done].second};
    if (done + 1 < acknowledged.size()) allowed.push_back(acknowledged[done + 1].second);
    powercut::ForEachCrashState(start, log, cut, rng, [&](powercut::DiskState d) {
      MemoryStoreIo again;
      powercut::Load(again, std::move(d));
      TeamCopy copy(again, kPath);
      std::string why;
      ASSERT_EQ(copy.Open(&why), TeamCopy::Opened::kOpened) << "cut " << cut << ": " << why;
      const std::vector<std::string> now = Ids(copy.Outbox());
      ASSERT_TRUE(now == allowed[0] || (allowed.size() > 1 && now == allowed[1]))
          << "cut " << cut << ": the outbox is no acknowledged state";
      ++states;
    });
    if (HasFatalFailure()) return;
  }
  RecordProperty("crash_states", states);
}

}  // namespace
