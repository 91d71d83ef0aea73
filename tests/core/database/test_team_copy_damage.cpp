// This computer's copy of a team database when its file is damaged: damage is never taken for
// the cut-short last record a kill or a power cut leaves. The copy is set aside and said, what
// its whole records hold goes on in its place, and every acknowledged change either survives or
// is named in the message; only a cut-short last record is dropped without a word. A copy in the
// format written before still opens, and comes through damage the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "copy/team_copy.h"
#include "database/slot_journal.h"
#include "support/memory_store_io.h"

namespace {

using q7::core::CopyChange;
using q7::core::CopySnapshot;
using q7::core::OutboxEntry;
using q7::core::TeamCopy;
constexpr std::size_t kSlot = q7::core::kSlotSize;
const std::string kPath = "copies/0123456789abcdef.q7copy";
const std::string kName = "0123456789abcdef.q7copy";
const std::string kAside = kName + "-damaged";

std::array<std::uint8_t, kSlot> Pattern(int slot, int generation) {
  std::array<std::uint8_t, kSlot> bytes{};
  bytes[0] = 1;
  for (std::size_t i = 1; i < kSlot; ++i)
    bytes[i] = static_cast<std::uint8_t>(slot * 7 + generation * 31 + i);
  return bytes;
}

CopySnapshot Server() {
  CopySnapshot s;
  s.image.assign(q7::core::kImageSize, 0);
  s.versions.resize(q7::core::kSlotCount);
  s.damaged.assign(q7::core::kSlotCount, false);
  for (std::size_t i = 0; i < q7::core::kSlotCount; ++i) s.versions[i] = 100 + static_cast<int>(i);
  s.damaged[5] = true;
  s.databaseId = "db-1";
  s.syncedAt = 1'700'000'000;
  return s;
}

// A save of `slot`, the `n`th of the run.
OutboxEntry Save(int n, int slot) {
  OutboxEntry e;
  e.id = "change-" + std::to_string(n);
  e.slot = slot;
  e.base = 100 + slot;
  e.madeAt = 1'700'000'100 + n;
  e.bytes = Pattern(slot, n);
  return e;
}

std::vector<std::string> Ids(const std::vector<OutboxEntry>& entries) {
  std::vector<std::string> ids;
  for (const OutboxEntry& e : entries) ids.push_back(e.id);
  return ids;
}

// A copy that took `slots.size()` saves after it was written whole (one appended record each):
// its file, the saves, and where each one's record ends.
struct Queued {
  MemoryStoreIo io;
  std::vector<OutboxEntry> saves;
  std::vector<std::size_t> ends;  // ends[0]: where the records written whole end
};

void QueueSaves(Queued& q, const std::vector<int>& slots) {
  TeamCopy copy(q.io, kPath);
  ASSERT_TRUE(copy.Replace(Server()));
  q.ends.push_back(q.io.File(kName).size());
  for (std::size_t i = 0; i < slots.size(); ++i) {
    q.saves.push_back(Save(static_cast<int>(i), slots[i]));
    ASSERT_TRUE(copy.Commit(CopyChange().Queue(q.saves.back())));
    q.ends.push_back(q.io.File(kName).size());
  }
}

// The next start on `file`.
struct Start {
  TeamCopy::Opened opened = TeamCopy::Opened::kRefused;
  std::string why;
  std::vector<OutboxEntry> outbox;
  bool loaded = false;
};

Start StartOn(MemoryStoreIo& io) {
  TeamCopy copy(io, kPath);
  Start s;
  s.opened = copy.Open(&s.why);
  s.outbox = copy.Outbox();
  s.loaded = copy.Loaded();
  return s;
}

std::string Record(int slot) {
  return "запись № " + std::to_string(slot + 1);
}

// The records the message names as holding changes that could not be read ("... ждавших
// отправки (записи № 3, 8 и значения по умолчанию): ..."), by number.
std::vector<int> NamedRecords(const std::string& why) {
  std::vector<int> records;
  const std::string opening = "отправки (";
  const std::size_t from = why.find(opening);
  if (from == std::string::npos) return records;
  const std::string list = why.substr(from + opening.size(), why.find("):", from) - from);
  for (std::size_t i = 0; i < list.size();) {
    if (list[i] < '0' || list[i] > '9') {
      ++i;
      continue;
    }
    std::size_t used = 0;
    records.push_back(std::stoi(list.substr(i), &used));
    i += used;
  }
  if (list.find("значения по умолчанию") != std::string::npos)
    records.push_back(q7::core::kDefaultsSlot + 1);
  return records;
}

// Every save of `saves` is waiting, whole, or its record is named in the message; a record's
// save is also kept when a later save of the same record (made on top of it) is.
void ExpectKeptOrNamed(const std::vector<OutboxEntry>& saves, const Start& s,
                       const std::string& label) {
  for (std::size_t i = 0; i < saves.size(); ++i) {
    const OutboxEntry& e = saves[i];
    const auto same = [&](const OutboxEntry& w) {
      return w.id == e.id && w.slot == e.slot && w.bytes == e.bytes && w.base == e.base;
    };
    if (std::any_of(s.outbox.begin(), s.outbox.end(), same)) continue;
    const bool later = std::any_of(
        saves.begin() + static_cast<std::ptrdiff_t>(i) + 1, saves.end(), [&](const OutboxEntry& w) {
          return w.slot == e.slot &&
                 std::any_of(s.outbox.begin(), s.outbox.end(),
                             [&](const OutboxEntry& o) { return o.id == w.id; });
        });
    if (later) continue;
    const std::vector<int> named = NamedRecords(s.why);
    const bool unknown = s.why.find("не удалось прочитать совсем") != std::string::npos;
    EXPECT_TRUE(std::count(named.begin(), named.end(), e.slot + 1) > 0 || unknown)
        << label << ": " << e.id << " is neither kept nor named. " << s.why;
  }
}

// Where the parts of a record of the copy's file lie: its head (steps length, names length,
// head check), its names and their check, its steps and their check.
std::uint32_t Get32(const std::string& file, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= std::uint32_t(static_cast<std::uint8_t>(file[at + static_cast<std::size_t>(i)]))
         << (8 * i);
  return v;
}

struct Spot {
  const char* part;
  std::uint8_t bit;
  bool costsTheChange;  // the record's steps are hit: its change is lost, and named
};

std::size_t Where(const Spot& spot, const std::string& file, std::size_t begin, std::size_t end) {
  const std::size_t names = Get32(file, begin + 4);
  const std::size_t steps = end - 8 - Get32(file, begin);
  const std::string part = spot.part;
  if (part == "steps length") return begin;
  if (part == "names length") return begin + 5;
  if (part == "head check") return begin + 10;
  if (part == "names") return begin + 12 + 3;
  if (part == "names check") return begin + 12 + names + 7;
  if (part == "step kind") return steps;
  if (part == "change id") return steps + 3 + 4;
  if (part == "record number") return steps + 3 + 8;  // after the id "change-N"
  if (part == "record's bytes") return end - 8 - 300;
  return end - 3;  // "steps check"
}

const Spot kSpots[] = {
    {"steps length", 0x01, false},  {"steps length", 0x40, false}, {"names length", 0x02, false},
    {"head check", 0x80, false},    {"names", 0x08, false},        {"names check", 0x10, false},
    {"step kind", 0x04, true},      {"change id", 0x20, true},     {"record number", 0x01, true},
    {"record's bytes", 0x40, true}, {"steps check", 0x02, true},
};

}  // namespace

// One bit flipped in each appended record in turn, the last one too, at each part of it: the
// copy is set aside and said; a change whose steps were hit is named by its record, and every
// other acknowledged change is read and goes on, also at the start after.
TEST(TeamCopyDamage, OneFlippedBitCostsAtMostItsOwnChangeAndThatIsNamed) {
  const std::vector<int> slots = {10, 11, 12, 13, 14, 15, 16, 17, 18, q7::core::kDefaultsSlot};
  Queued q;
  QueueSaves(q, slots);
  if (HasFatalFailure()) return;
  const std::string whole = q.io.File(kName);
  const std::vector<std::string> all = Ids(q.saves);
  for (std::size_t k = 0; k < slots.size(); ++k) {
    for (const Spot& spot : kSpots) {
      const std::string label = "record " + std::to_string(k + 1) + ", " + spot.part;
      MemoryStoreIo io;
      io.File(kName) = whole;
      std::string& file = io.File(kName);
      file[Where(spot, file, q.ends[k], q.ends[k + 1])] ^= static_cast<char>(spot.bit);
      const std::string damaged = file;
      const Start s = StartOn(io);
      ASSERT_EQ(s.opened, TeamCopy::Opened::kOpened) << label << ": " << s.why;
      EXPECT_NE(s.why.find("повреждена"), std::string::npos) << label << ": " << s.why;
      EXPECT_EQ(io.File(kAside), damaged) << label << ": the damaged bytes are kept aside";
      std::vector<std::string> expected = all;
      if (spot.costsTheChange) {
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(k));
        const std::string record =
            slots[k] == q7::core::kDefaultsSlot ? "значения по умолчанию" : Record(slots[k]);
        EXPECT_NE(s.why.find("Не удалось прочитать 1 изменение, ждавшее отправки (" + record +
                             "): его нужно сделать заново."),
                  std::string::npos)
            << label << ": " << s.why;
        EXPECT_NE(s.why.find("Остальные изменения, ждущие отправки (9), прочитаны"),
                  std::string::npos)
            << label << ": " << s.why;
      } else {
        EXPECT_NE(s.why.find("Все изменения, ждущие отправки (10), прочитаны"), std::string::npos)
            << label << ": " << s.why;
      }
      EXPECT_EQ(s.why.find("совсем"), std::string::npos) << label << ": " << s.why;
      EXPECT_EQ(Ids(s.outbox), expected) << label;
      ExpectKeptOrNamed(q.saves, s, label);
      // What was read is the copy now, whole again.
      const Start again = StartOn(io);
      EXPECT_EQ(again.opened, TeamCopy::Opened::kOpened) << label;
      EXPECT_EQ(again.why, "") << label;
      EXPECT_EQ(Ids(again.outbox), expected) << label;
    }
  }
}

// The last record cut at every byte, as a kill or a power cut leaves it: it was never
// acknowledged and goes without a word; the file is cut back to the record before, and the next
// change follows that.
TEST(TeamCopyDamage, OnlyALastRecordCutShortIsDroppedWithoutAWord) {
  Queued q;
  QueueSaves(q, {10, 11, 12, 13});
  if (HasFatalFailure()) return;
  const std::string whole = q.io.File(kName);
  const std::size_t begin = q.ends[3];
  const std::vector<std::string> three = {"change-0", "change-1", "change-2"};
  for (std::size_t cut = begin; cut < q.ends[4]; ++cut) {
    MemoryStoreIo io;
    io.File(kName) = whole.substr(0, cut);
    const Start s = StartOn(io);
    ASSERT_EQ(s.opened, TeamCopy::Opened::kOpened) << "cut at " << cut << ": " << s.why;
    EXPECT_EQ(s.why, "") << "cut at " << cut;
    EXPECT_EQ(Ids(s.outbox), three) << "cut at " << cut;
    EXPECT_EQ(io.File(kName).size(), begin) << "cut at " << cut;
    EXPECT_FALSE(io.Has(kAside)) << "cut at " << cut;
  }
  MemoryStoreIo io;
  io.File(kName) = whole.substr(0, begin + (q.ends[4] - begin) / 2);
  {
    TeamCopy copy(io, kPath);
    std::string why;
    ASSERT_EQ(copy.Open(&why), TeamCopy::Opened::kOpened) << why;
    ASSERT_TRUE(copy.Commit(CopyChange().Queue(Save(9, 20))));
  }
  const Start s = StartOn(io);
  EXPECT_EQ(s.why, "");
  EXPECT_EQ(Ids(s.outbox),
            (std::vector<std::string>{"change-0", "change-1", "change-2", "change-9"}));
}

// Bytes lost out of the middle of a record (its later records now lie elsewhere), or a record
// overwritten with zeros: the record is named and every later one is still found.
TEST(TeamCopyDamage, ARecordAfterADamagedOneIsFoundWhereverItLies) {
  struct Case {
    const char* name;
    std::size_t record;  // 0-based appended record
    bool zeros;          // zeros over the whole record, else 40 bytes cut out of its steps
  };
  const Case cases[] = {
      {"bytes cut out of the first record", 0, false},
      {"bytes cut out of a middle record", 2, false},
      {"a middle record zeroed", 2, true},
  };
  Queued q;
  QueueSaves(q, {10, 11, 12, 13, 14});
  if (HasFatalFailure()) return;
  for (const Case& c : cases) {
    MemoryStoreIo io;
    std::string file = q.io.File(kName);
    const std::size_t begin = q.ends[c.record], end = q.ends[c.record + 1];
    if (c.zeros)
      std::fill(file.begin() + static_cast<std::ptrdiff_t>(begin),
                file.begin() + static_cast<std::ptrdiff_t>(end), '\0');
    else
      file.erase(end - 200, 40);
    io.File(kName) = file;
    const Start s = StartOn(io);
    ASSERT_EQ(s.opened, TeamCopy::Opened::kOpened) << c.name << ": " << s.why;
    std::vector<std::string> expected = Ids(q.saves);
    expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(c.record));
    EXPECT_EQ(Ids(s.outbox), expected) << c.name;
    ExpectKeptOrNamed(q.saves, s, c.name);
    if (!c.zeros) {
      EXPECT_NE(s.why.find("(" + Record(10 + static_cast<int>(c.record)) + ")"), std::string::npos)
          << c.name << ": " << s.why;
    }
  }
}

// Random rounds of 40 saves (records saved again among them), then bits flipped inside the
// appended records and the last record perhaps cut short: whatever was acknowledged is waiting
// or named; a copy that says nothing lost at most its cut-short last change.
TEST(TeamCopyDamage, RandomDamageNeverLosesAnAcknowledgedChangeWithoutAWord) {
  std::mt19937 rng(20270301);
  for (int round = 0; round < 30; ++round) {
    std::vector<int> slots;
    for (int i = 0; i < 40; ++i) slots.push_back(std::uniform_int_distribution<int>(0, 30)(rng));
    Queued q;
    QueueSaves(q, slots);
    if (HasFatalFailure()) return;
    std::string file = q.io.File(kName);
    const int flips = std::uniform_int_distribution<int>(0, 3)(rng);
    for (int f = 0; f < flips; ++f) {
      const std::size_t at =
          std::uniform_int_distribution<std::size_t>(q.ends[0], file.size() - 1)(rng);
      file[at] ^= static_cast<char>(1u << std::uniform_int_distribution<int>(0, 7)(rng));
    }
    std::vector<OutboxEntry> acknowledged = q.saves;
    const bool cut = flips == 0 || std::bernoulli_distribution(0.5)(rng);
    if (cut) {
      // The last save's record cut short: the crash came before it was acknowledged.
      file.resize(std::uniform_int_distribution<std::size_t>(q.ends[39], q.ends[40] - 1)(rng));
      acknowledged.pop_back();
    }
    MemoryStoreIo io;
    io.File(kName) = file;
    const Start s = StartOn(io);
    const std::string label = "round " + std::to_string(round);
    ASSERT_EQ(s.opened, TeamCopy::Opened::kOpened) << label << ": " << s.why;
    ExpectKeptOrNamed(acknowledged, s, label);
    if (flips == 0) {
      EXPECT_EQ(s.why, "") << label;
      EXPECT_EQ(s.outbox.size(), acknowledged.size()) << label;
    }
    if (s.why.empty()) {
      EXPECT_EQ(Ids(s.outbox), Ids(acknowledged)) << label;
    }
    // The first start said it all: the next one reads what it read, without a word.
    const Start again = StartOn(io);
    EXPECT_EQ(again.why, "") << label;
    EXPECT_EQ(Ids(again.outbox), Ids(s.outbox)) << label;
  }
}

// Damage to the server's side, which the whole file's first record holds: the waiting changes,
// each in a record of its own, are kept, and wait for the next load from the server, also
// across a start without it; a load brings the server's side back, the changes still waiting.
TEST(TeamCopyDamage, WithTheServersSideLostTheWaitingChangesWaitForTheNextLoad) {
  MemoryStoreIo io;
  {
    TeamCopy copy(io, kPath);
    ASSERT_TRUE(copy.Replace(Server()));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(copy.Commit(CopyChange().Queue(Save(i, 10 + i))));
    // Written whole again: the changes now lie after the server's side.
    ASSERT_TRUE(copy.Replace(Server()));
  }
  io.File(kName)[1'000'000] ^= 0x04;
  {
    const Start s = StartOn(io);
    EXPECT_EQ(s.opened, TeamCopy::Opened::kMissing) << s.why;
    EXPECT_FALSE(s.loaded);
    EXPECT_NE(s.why.find("Все изменения, ждущие отправки (3), прочитаны и будут отправлены после "
                         "загрузки из общей базы."),
              std::string::npos)
        << s.why;
    EXPECT_EQ(Ids(s.outbox), (std::vector<std::string>{"change-0", "change-1", "change-2"}));
  }
  {
    const Start s = StartOn(io);
    EXPECT_EQ(s.opened, TeamCopy::Opened::kMissing);
    EXPECT_EQ(s.why, "");
    EXPECT_EQ(s.outbox.size(), 3u);
  }
  {
    TeamCopy copy(io, kPath);
    std::string why;
    ASSERT_EQ(copy.Open(&why), TeamCopy::Opened::kMissing);
    EXPECT_EQ(copy.DatabaseId(), "db-1") << "its database is known still";
    ASSERT_TRUE(copy.Replace(Server()));
  }
  const Start s = StartOn(io);
  EXPECT_EQ(s.opened, TeamCopy::Opened::kOpened);
  EXPECT_EQ(Ids(s.outbox), (std::vector<std::string>{"change-0", "change-1", "change-2"}));
}

// A record whose steps were lost keeps the drops its names tell: a change the user dropped
// (taking the server's version) does not come back to be sent.
TEST(TeamCopyDamage, ADropWhoseRecordWasDamagedStillHolds) {
  MemoryStoreIo io;
  std::size_t drop = 0;  // where the drop's record begins
  {
    TeamCopy copy(io, kPath);
    ASSERT_TRUE(copy.Replace(Server()));
    ASSERT_TRUE(copy.Commit(CopyChange().Queue(Save(0, 10))));
    ASSERT_TRUE(copy.Commit(CopyChange().Queue(Save(1, 11))));
    drop = io.File(kName).size();
    ASSERT_TRUE(copy.Commit(CopyChange().Drop(10)));
    ASSERT_TRUE(copy.Commit(CopyChange().Queue(Save(5, 12))));
  }
  std::string& file = io.File(kName);
  // Its steps follow its head, its names and their check.
  file[drop + 12 + Get32(file, drop + 4) + 8] ^= 0x01;
  const Start s = StartOn(io);
  ASSERT_EQ(s.opened, TeamCopy::Opened::kOpened) << s.why;
  EXPECT_NE(s.why.find("повреждена"), std::string::npos) << s.why;
  EXPECT_EQ(Ids(s.outbox), (std::vector<std::string>{"change-1", "change-5"}));
}

namespace {

void Put(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void PutText(std::string& out, const std::string& text) {
  Put(out, text.size(), 2);
  out += text;
}

// A copy as the program wrote it before (format 1): the header, then records of a length, the
// steps, and an XXH64 of both seeded with the record's offset; the first record the server's
// side (every slot at version 100 + slot), then one change per record, of `slots`.
std::string Format1Copy(const std::vector<int>& slots, std::vector<std::size_t>* ends) {
  std::string file;
  Put(file, 0x43543751, 4);
  Put(file, 1, 4);
  Put(file, 0, 8);
  const auto record = [&](const std::string& steps) {
    const std::size_t at = file.size();
    std::string r;
    Put(r, steps.size(), 4);
    r += steps;
    Put(r, q7::core::ContentHash(reinterpret_cast<const std::uint8_t*>(r.data()), r.size(), at), 8);
    file += r;
    ends->push_back(file.size());
  };
  std::string snapshot;
  Put(snapshot, 1, 1);
  PutText(snapshot, "db-1");
  PutText(snapshot, "");
  Put(snapshot, 1'700'000'000, 8);
  Put(snapshot, 1, 1);
  for (std::size_t i = 0; i < q7::core::kSlotCount; ++i) {
    Put(snapshot, 100 + i, 8);
    Put(snapshot, 0, 1);
    snapshot += std::string(kSlot, '\0');
  }
  record(snapshot);
  for (std::size_t n = 0; n < slots.size(); ++n) {
    const OutboxEntry e = Save(static_cast<int>(n), slots[n]);
    std::string queue;
    Put(queue, 3, 1);
    PutText(queue, e.id);
    Put(queue, static_cast<std::uint64_t>(e.slot), 2);
    Put(queue, 0, 1);
    Put(queue, static_cast<std::uint64_t>(e.base), 8);
    Put(queue, static_cast<std::uint64_t>(e.runBase), 8);
    Put(queue, static_cast<std::uint64_t>(e.madeAt), 8);
    queue.append(reinterpret_cast<const char*>(e.bytes.data()), kSlot);
    record(queue);
  }
  return file;
}

}  // namespace

// A copy in the format written before opens as it always did, takes changes in it, and comes
// through damage as a copy of today does: a cut-short last record goes without a word, damage is
// set aside and said, and the copy is then written anew in today's format.
TEST(TeamCopyDamage, ACopyInTheFormatWrittenBeforeOpensAndComesThroughDamage) {
  const std::vector<int> slots = {10, 11, 12, 13};
  std::vector<std::size_t> ends;
  const std::string whole = Format1Copy(slots, &ends);
  std::vector<OutboxEntry> saves;
  for (std::size_t n = 0; n < slots.size(); ++n)
    saves.push_back(Save(static_cast<int>(n), slots[n]));
  enum class Harm { kNone, kCutLast, kFlipLength, kFlipBytes, kFlipChecksum };
  struct Case {
    const char* name;
    Harm harm;
    std::vector<std::string> waiting;
    bool said;
    int named;  // the slot whose change is named as lost, or -1
  };
  const std::vector<std::string> all = Ids(saves);
  const Case cases[] = {
      {"as it was written", Harm::kNone, all, false, -1},
      {"its last record cut short",
       Harm::kCutLast,
       {"change-0", "change-1", "change-2"},
       false,
       -1},
      {"a record's length damaged", Harm::kFlipLength, all, true, -1},
      {"a change's bytes damaged",
       Harm::kFlipBytes,
       {"change-0", "change-2", "change-3"},
       true,
       11},
      {"a record's checksum damaged",
       Harm::kFlipChecksum,
       {"change-0", "change-2", "change-3"},
       true,
       11},
  };
  for (const Case& c : cases) {
    MemoryStoreIo io;
    std::string file = whole;
    // The second change's record: from ends[1] to ends[2].
    switch (c.harm) {
      case Harm::kNone:
        break;
      case Harm::kCutLast:
        file.resize(ends[3] + 100);
        break;
      case Harm::kFlipLength:
        file[ends[1]] ^= 0x04;
        break;
      case Harm::kFlipBytes:
        file[ends[2] - 100] ^= 0x04;
        break;
      case Harm::kFlipChecksum:
        file[ends[2] - 5] ^= 0x04;
        break;
    }
    io.File(kName) = file;
    const Start s = StartOn(io);
    ASSERT_EQ(s.opened, TeamCopy::Opened::kOpened) << c.name << ": " << s.why;
    EXPECT_EQ(Ids(s.outbox), c.waiting) << c.name;
    EXPECT_EQ(!s.why.empty(), c.said) << c.name << ": " << s.why;
    EXPECT_EQ(io.Has(kAside), c.said) << c.name;
    if (c.named >= 0) {
      EXPECT_NE(s.why.find("(" + Record(c.named) + ")"), std::string::npos)
          << c.name << ": " << s.why;
    }
    {
      // It goes on: a change after it, then the next start finds them all, without a word.
      TeamCopy copy(io, kPath);
      std::string why;
      ASSERT_EQ(copy.Open(&why), TeamCopy::Opened::kOpened) << c.name;
      EXPECT_EQ(why, "") << c.name;
      ASSERT_TRUE(copy.Commit(CopyChange().Queue(Save(9, 20)))) << c.name;
    }
    // Appended in the format the file is in; written anew in today's after damage.
    EXPECT_EQ(Get32(io.File(kName), 4), c.said ? 3u : 1u) << c.name;
    const Start again = StartOn(io);
    std::vector<std::string> waiting = c.waiting;
    waiting.push_back("change-9");
    EXPECT_EQ(again.why, "") << c.name;
    EXPECT_EQ(Ids(again.outbox), waiting) << c.name;
    EXPECT_EQ(again.loaded, true) << c.name;
  }
}
