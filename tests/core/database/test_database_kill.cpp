// A process that saves slots in a loop is killed at random moments once it has saved at least
// one; on the next start the database file must have its exact size and every slot must hold
// either what it held before or one whole written slot. Each start also shows that the killed
// writer left no lock behind. A first start that migrates the older file dies at each of its
// steps in turn, and a copy of a team database is killed after it has acknowledged changes, so
// what each test needs to see happens on any machine, however fast or busy.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>

#include "copy/team_copy.h"
#include "database/device_database.h"
#include "support/dying_store_io.h"
#include "support/fault_store_io.h"

namespace {

constexpr std::size_t kSlot = q7::core::kSlotSize;
constexpr std::uint32_t kGenerationsPerRound = 100'000'000;

// A slot's contents for write number `gen`: its own index and the number up front, then bytes
// that depend on both, so a torn write or a write at another slot's offset cannot pass for one.
void FillPattern(std::uint8_t* slot, int index, std::uint32_t gen) {
  slot[0] = static_cast<std::uint8_t>(index);
  slot[1] = static_cast<std::uint8_t>(index >> 8);
  for (int i = 0; i < 4; ++i) slot[2 + i] = static_cast<std::uint8_t>(gen >> (8 * i));
  for (std::size_t k = 6; k < kSlot; ++k) {
    slot[k] = static_cast<std::uint8_t>(index * 7 + gen * 13 + k * 3);
  }
}

// The write number of a whole pattern slot, or 0 when the bytes are no such slot.
std::uint32_t PatternGeneration(const std::uint8_t* slot, int index) {
  std::uint32_t gen = 0;
  for (int i = 0; i < 4; ++i) gen |= std::uint32_t(slot[2 + i]) << (8 * i);
  if (gen == 0) return 0;
  std::uint8_t expected[kSlot];
  FillPattern(expected, index, gen);
  return std::equal(expected, expected + kSlot, slot) ? gen : 0;
}

bool StraddlesPage(int index) {
  const std::size_t begin = static_cast<std::size_t>(index) * kSlot;
  return begin / 4096 != (begin + kSlot - 1) / 4096;
}

[[noreturn]] void WriteSlotsUntilKilled(const std::string& dir, int round, int readyFd) {
  q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir);
  db.LoadDatabase(nullptr);
  const char state = db.FileOpen() ? 'y' : 'n';
  (void)!::write(readyFd, &state, 1);
  if (!db.FileOpen()) ::_exit(2);
  std::mt19937 rng(static_cast<unsigned>(::getpid()) * 2654435761u + round);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(q7::core::kSlotCount) - 1);
  std::uint32_t gen = static_cast<std::uint32_t>(round) * kGenerationsPerRound + 1;
  for (bool first = true;; first = false) {
    // Slots that straddle a page boundary are where the system may cut a write short when the
    // process dies, so most writes go there.
    int index = pick(rng);
    while (gen % 8 != 0 && !StraddlesPage(index)) index = pick(rng);
    FillPattern(db.Slot(index), index, gen++);
    const bool ok = index == q7::core::kDefaultsSlot ? db.WriteDefaultsSlot() : db.WriteSlot(index);
    if (!ok) ::_exit(3);
    // The first save is on the disk: from now on a kill tests something.
    if (first) (void)!::write(readyFd, "w", 1);
  }
}

TEST(DatabaseKill, SlotsAreWholeAfterTheWriterIsKilled) {
  dbtest::TempDir dir;
  {
    q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
    db.LoadDatabase(nullptr);
    ASSERT_TRUE(db.FileOpen());
  }
  std::mt19937 rng(20240601);
  std::uniform_int_distribution<int> pause(0, 40'000);
  int changedSlots = 0;
  for (int round = 1; round <= 12; ++round) {
    const dbtest::Bytes before = dbtest::ReadFile(dir.NewFile());
    ASSERT_EQ(before.size(), q7::core::kImageSize);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) WriteSlotsUntilKilled(dir.path(), round, ready[1]);
    ::close(ready[1]);
    char state = 0;
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ASSERT_EQ(state, 'y') << "the writer could not open the file";
    ASSERT_EQ(::read(ready[0], &state, 1), 1) << "the writer stopped before its first save";
    ::close(ready[0]);
    ::usleep(static_cast<useconds_t>(pause(rng)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;

    // The next start completes a write that the kill interrupted; what it sees must be whole.
    dbtest::Bytes loaded;
    {
      q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
      dbtest::Messages msgs;
      db.LoadDatabase(msgs.Sink());
      ASSERT_TRUE(msgs.list.empty());
      ASSERT_TRUE(db.FileOpen());
      loaded.assign(db.Image(), db.Image() + q7::core::kImageSize);
    }
    const dbtest::Bytes after = dbtest::ReadFile(dir.NewFile());
    ASSERT_EQ(after, loaded) << "round " << round;
    EXPECT_FALSE(dbtest::FileExists(dir.NewFile() + "-journal"));
    ASSERT_EQ(after.size(), q7::core::kImageSize) << "round " << round;
    const std::uint32_t firstGen = static_cast<std::uint32_t>(round) * kGenerationsPerRound + 1;
    for (int i = 0; i < static_cast<int>(q7::core::kSlotCount); ++i) {
      const std::uint8_t* now = after.data() + i * kSlot;
      if (std::equal(now, now + kSlot, before.data() + i * kSlot)) continue;
      const std::uint32_t gen = PatternGeneration(now, i);
      ASSERT_TRUE(gen >= firstGen && gen < firstGen + kGenerationsPerRound)
          << "round " << round << ": slot " << i << " holds neither its old nor a written slot";
      ++changedSlots;
    }
  }
  EXPECT_GT(changedSlots, 0);
}

// A first start that migrates the older file dies at each of its steps in turn: the database's
// name never shows a partial file, and the next start always ends with every older record.
TEST(DatabaseKill, MigrationKilledAtAnyMomentLosesNothing) {
  dbtest::TempDir dir;
  dbtest::Bytes old(q7::core::kOldImageSize);
  for (std::size_t i = 0; i < old.size(); ++i)
    old[i] = static_cast<std::uint8_t>(i * 13 + i / kSlot);
  dbtest::WriteFile(dir.OldFile(), old);
  dbtest::Bytes migrated(q7::core::kImageSize);
  std::copy(old.begin(), old.begin() + q7::core::kOldDefaultsOffset, migrated.begin());
  std::copy(old.begin() + q7::core::kOldDefaultsOffset, old.end(),
            migrated.begin() + q7::core::kDefaultsOffset);

  // The steps of one whole migration, counted.
  int steps = 0;
  {
    DyingStoreIo io(0, DyingStoreIo::Where::kBefore);
    q7::core::TDeviceDatabase db(io, dir.path());
    db.LoadDatabase(nullptr);
    ASSERT_TRUE(db.FileOpen());
    steps = io.Changes();
  }
  ASSERT_GT(steps, 2);

  int keptPartial = 0;
  for (int step = 1; step <= steps; ++step) {
    for (const auto where : {DyingStoreIo::Where::kBefore, DyingStoreIo::Where::kHalfway}) {
      const std::string round = "step " + std::to_string(step) +
                                (where == DyingStoreIo::Where::kBefore ? "" : ", halfway");
      ASSERT_EQ(::unlink(dir.NewFile().c_str()), 0) << round;
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        DyingStoreIo io(step, where);
        q7::core::TDeviceDatabase db(io, dir.path());
        db.LoadDatabase(nullptr);
        ::_exit(4);  // the migration ended before its step
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status))
          << round << ": the migration took fewer steps, status " << status;

      // Under the database's name there is nothing yet, or the whole migrated file.
      if (dbtest::FileExists(dir.NewFile())) {
        ASSERT_EQ(dbtest::ReadFile(dir.NewFile()), migrated) << round;
      }
      if (dbtest::FileExists(dir.NewFile() + "-new")) ++keptPartial;
      dbtest::Messages msgs;
      q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
      db.LoadDatabase(msgs.Sink());
      ASSERT_TRUE(msgs.list.empty()) << round << ": " << msgs.list.front();
      ASSERT_TRUE(db.FileOpen()) << round;
      ASSERT_TRUE(std::equal(migrated.begin(), migrated.end(), db.Image())) << round;
      ASSERT_EQ(dbtest::ReadFile(dir.OldFile()), old) << round;
    }
  }
  // Some deaths came while the new file was being built.
  EXPECT_GT(keptPartial, 0);
}

// The copy of a team database, killed while it takes changes and now and then writes itself
// whole: the next open finds every change it acknowledged, in order, and no other.
[[noreturn]] void QueueChangesUntilKilled(const std::string& path, int first, int ackFd) {
  q7::core::TeamCopy copy(q7::core::PlatformStoreIo(), path);
  std::string why;
  if (copy.Open(&why) != q7::core::TeamCopy::Opened::kOpened) ::_exit(2);
  copy.SetRewriteAfter(40 * kSlot);
  for (int n = first;; ++n) {
    q7::core::OutboxEntry e;
    e.id = std::to_string(n);
    e.slot = n % 50;
    e.base = n;
    FillPattern(e.bytes.data(), e.slot, static_cast<std::uint32_t>(n));
    q7::core::CopyChange change;
    change.Queue(e);
    // Half the records' earlier changes reach the server meanwhile.
    if (n % 2 == 0) change.Applied(std::to_string(n - 1), n);
    if (!copy.Commit(change)) ::_exit(3);
    (void)!::write(ackFd, &n, sizeof n);
  }
}

TEST(DatabaseKill, TheTeamCopyKeepsEveryAcknowledgedChange) {
  dbtest::TempDir dir;
  const std::string path = dir.path() + "/copy.q7copy";
  {
    q7::core::TeamCopy copy(q7::core::PlatformStoreIo(), path);
    q7::core::CopySnapshot server;
    server.image.assign(q7::core::kImageSize, 0);
    server.versions.assign(q7::core::kSlotCount, 1);
    server.damaged.assign(q7::core::kSlotCount, false);
    ASSERT_TRUE(copy.Replace(server));
  }
  std::mt19937 rng(20270102);
  std::uniform_int_distribution<int> pause(0, 40'000);
  int next = 1;
  for (int round = 1; round <= 12; ++round) {
    int acks[2];
    ASSERT_EQ(::pipe(acks), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) QueueChangesUntilKilled(path, next, acks[1]);
    ::close(acks[1]);
    // Two changes acknowledged first, so that every round has something to lose.
    int acked = next - 1, n = 0;
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(::read(acks[0], &n, sizeof n), static_cast<ssize_t>(sizeof n))
          << "round " << round << ": the writer stopped";
      acked = n;
    }
    ::usleep(static_cast<useconds_t>(pause(rng)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;
    while (::read(acks[0], &n, sizeof n) == sizeof n) acked = n;
    ::close(acks[0]);

    q7::core::TeamCopy copy(q7::core::PlatformStoreIo(), path);
    std::string why;
    ASSERT_EQ(copy.Open(&why), q7::core::TeamCopy::Opened::kOpened) << "round " << round << why;
    // A kill cuts at most the last record short, and that goes without a word.
    EXPECT_EQ(why, "") << "round " << round;
    // Odd changes stay until the next even one applies them; the even ones stay.
    int last = 0;
    for (const q7::core::OutboxEntry& e : copy.Outbox()) {
      const int id = std::stoi(e.id);
      ASSERT_GT(id, last) << "round " << round << ": out of order";
      ASSERT_EQ(PatternGeneration(e.bytes.data(), e.slot), static_cast<std::uint32_t>(id));
      last = id;
    }
    ASSERT_GE(last, acked) << "round " << round << ": an acknowledged change is gone";
    ASSERT_LE(last, acked + 1) << "round " << round;
    ASSERT_EQ(static_cast<int>(copy.OutboxSize()), (last + 1) / 2) << "round " << round;
    next = last + 1;
  }
  EXPECT_GT(next, 24);
}

}  // namespace
