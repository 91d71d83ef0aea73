// A bulk change over the local database file: the plan names what would change and what a
// save's checks would refuse, in their order; the writing changes exactly the fields named and
// the save date, one durable write per record, and stops or is cancelled between records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/device_database.h"
#include "database/store_texts.h"
#include "editor/bulk_change.h"
#include "editor/save_record.h"
#include "support/fault_store_io.h"
#include "support/slot_builder.h"
#include "text/bulk_texts.h"
#include "text/texts.h"

namespace {

using namespace q7;
using core::BulkField;
using ::testing::ElementsAre;

constexpr std::size_t kSlot = core::kSlotSize;
constexpr const char* kNow = "05.01.2027 10:20:30";

// A record as years of work leave one: every field filled, and bytes behind the texts' ends and
// in the reserved areas that a save never writes, so a change that touched them would show.
core::SlotBytes WornRecord(int record) {
  core::SlotBytes s = test::FilledRecord(record % 6400);
  for (std::size_t i = 0; i < kSlot; ++i) {
    if (s[i] == 0) s[i] = static_cast<std::uint8_t>(0x40 + (record * 7 + i * 3) % 50);
  }
  // The fields whose zeros mean something keep them: the texts end, the modes and masks hold
  // what a save would.
  test::InSlot(s.data())
      .Used()
      .Code(record % 6400)
      .Text(core::CardPCN, "card-" + std::to_string(record))
      .Text(core::PinSim1, "1234")
      .Text(core::AccessGPRS1, "internet")
      .Text(core::LoginGPRS1, "user")
      .Text(core::PassGPRS1, "pass")
      .Text(core::PinSim2, "4321")
      .Text(core::AccessGPRS2, "internet2")
      .Text(core::LoginGPRS2, "user2")
      .Text(core::PassGPRS2, "pass2")
      .Text(core::IPdns1, "10.0.0.1")
      .Text(core::IPdns2, "10.0.0.2")
      .U16(core::PortServ1, 6000)
      .U16(core::PortServ2, 6001)
      .U8(core::ModeBits, 0x81)  // duplication and the delay on
      .U8(core::DelayOn, 1)
      .U8(core::DelaySec, 20)
      .U8(core::PassMask, 0x04)
      .Octets(core::IPServ3, {10, 1, 1, 1})
      .U16(core::PortServ3, 7003)
      .Octets(core::IPServ4, {10, 1, 1, 2})
      .U16(core::PortServ4, 7004)
      .U8(core::DupAlarmMask, 3)
      .Text(core::EditDate, "01.02.2024 10:11:12")
      .Text(core::ProgDate, "03.04.2024 11:12:13")
      .Text(core::ObjectName, "object " + std::to_string(record))
      .Text(core::Note, "note");
  return s;
}

// A full database holds more records than there are device codes: records 6401.. repeat the
// codes of records 1.., which a save refuses. The records from here on hold codes of their own.
constexpr int kOwnCodes = 2600;

class BulkChange : public ::testing::Test {
 protected:
  // A full database file: 8999 records, the defaults slot filled too.
  void SetUp() override {
    dbtest::Bytes image(core::kImageSize);
    for (int n = 1; n <= core::kRecordCount; ++n) {
      const core::SlotBytes s = WornRecord(n);
      std::copy(s.begin(), s.end(), image.begin() + (n - 1) * kSlot);
    }
    test::InSlot(image.data() + core::kDefaultsOffset)
        .Text(core::AccessGPRS1, "default.apn")
        .Text(core::IPdns1, "default.srv");
    dbtest::WriteFile(dir.NewFile(), image);
  }

  std::unique_ptr<core::TDeviceDatabase> Open(core::IStoreIo& io = core::PlatformStoreIo()) {
    auto db = std::make_unique<core::TDeviceDatabase>(io, dir.path());
    db->LoadDatabase(msgs.Sink());
    EXPECT_TRUE(db->FileOpen());
    return db;
  }

  static core::BulkValues ServersAndApn() {
    core::BulkValues v;
    v.SetText(BulkField::kServer1, "new.station.ru");
    v.SetPort(BulkField::kPort1, 7777);
    v.SetText(BulkField::kServer2, "backup.station.ru");
    v.SetText(BulkField::kApn1, "m2m.station");
    v.SetText(BulkField::kApn2, "m2m");
    return v;
  }

  static core::BulkResult RunAll(core::DeviceStore& db, const core::BulkPlan& plan) {
    core::BulkRun run(db, plan.changes);
    while (run.Step()) {
    }
    EXPECT_TRUE(run.Finished());
    return run.Result();
  }

  dbtest::TempDir dir;
  dbtest::Messages msgs;
};

// What a save writes of a text: the text and its end; the bytes after that stay.
void Saved(std::uint8_t* slot, core::Field f, const std::string& text) {
  std::memcpy(slot + f.offset, text.c_str(), text.size() + 1);
}

// The servers and APNs of 300 records of a full database, changed in one go: on the disk, each
// holds the new values and the change's moment as its save date, and every other byte of it,
// of the other records and of the defaults slot is as it was.
TEST_F(BulkChange, ChangesExactlyTheNamedFieldsAndTheSaveDate) {
  const dbtest::Bytes before = dbtest::ReadFile(dir.NewFile());
  std::vector<int> chosen;
  for (int n = kOwnCodes + 1; chosen.size() < 300; n += 12) chosen.push_back(n);
  std::reverse(chosen.begin(), chosen.end());  // the order chosen does not matter
  std::optional<core::Refusal> findings;
  {
    auto db = Open();
    findings = db->CheckRecords();
    const core::BulkPlan plan = core::PlanBulkChange(*db, chosen, ServersAndApn(), kNow);
    EXPECT_EQ(plan.chosen, 300);
    EXPECT_EQ(plan.empty, 0);
    EXPECT_TRUE(plan.leftOut.empty()) << plan.leftOut.front().why.text;
    ASSERT_EQ(plan.changes.size(), 300u);
    EXPECT_TRUE(std::is_sorted(plan.changes.begin(), plan.changes.end(),
                               [](const auto& a, const auto& b) { return a.index < b.index; }));
    const core::BulkResult result = RunAll(*db, plan);
    EXPECT_EQ(result.changed.size(), 300u);
    EXPECT_TRUE(result.refused.empty());
    EXPECT_FALSE(result.stopped);
  }
  EXPECT_TRUE(msgs.list.empty());
  const dbtest::Bytes after = dbtest::ReadFile(dir.NewFile());
  ASSERT_EQ(after.size(), core::kImageSize);
  dbtest::Bytes expected = before;
  for (int n : chosen) {
    std::uint8_t* s = expected.data() + (n - 1) * kSlot;
    Saved(s, core::IPdns1, "new.station.ru");
    core::SetU16(s, core::PortServ1, 7777);
    Saved(s, core::IPdns2, "backup.station.ru");
    Saved(s, core::AccessGPRS1, "m2m.station");
    Saved(s, core::AccessGPRS2, "m2m");
    Saved(s, core::EditDate, kNow);
  }
  for (int slot = 0; slot < static_cast<int>(core::kSlotCount); ++slot) {
    ASSERT_TRUE(std::equal(after.begin() + slot * kSlot, after.begin() + (slot + 1) * kSlot,
                           expected.begin() + slot * kSlot))
        << "slot " << slot;
  }
  // The next start finds the file as it was left, and says nothing new of its records.
  auto again = Open();
  EXPECT_TRUE(msgs.list.empty());
  ASSERT_TRUE(findings);
  EXPECT_EQ(again->CheckRecords()->text, findings->text);
}

// The option dialogs' values go in as the dialogs store them, the pass-through loops cut to
// loops 2..6; nothing else moves.
TEST_F(BulkChange, DuplicationAndDelayValuesAreTheDialogsValues) {
  core::BulkValues v;
  core::DupParams dup;
  dup.ip3 = {192, 168, 5, 1};
  dup.port3 = 9001;
  dup.ip4 = {192, 168, 5, 2};
  dup.port4 = 9002;
  dup.mask = 5;
  v.SetDuplication(dup);
  v.SetDelay({45, 0xFF});
  auto db = Open();
  const core::SlotBytes old = WornRecord(3005);
  const core::BulkPlan plan = core::PlanBulkChange(*db, {3005}, v, kNow);
  ASSERT_EQ(plan.changes.size(), 1u);
  core::SlotBytes expected = old;
  test::InSlot(expected.data())
      .Octets(core::IPServ3, dup.ip3)
      .U16(core::PortServ3, 9001)
      .Octets(core::IPServ4, dup.ip4)
      .U16(core::PortServ4, 9002)
      .U8(core::DupAlarmMask, 5)
      .U8(core::DelaySec, 45)
      .U8(core::PassMask, 0x3E);
  Saved(expected.data(), core::EditDate, kNow);
  EXPECT_EQ(plan.changes[0].bytes, expected);
  EXPECT_EQ(plan.changes[0].kind, core::WriteKind::kBulk);
}

// Each record meets the checks of "Сохранить" in their order, with the new values in place: the
// first that fails names it and leaves it out. Empty records are no records to change, and a
// record that holds every new value already needs no write.
TEST_F(BulkChange, RecordsASaveWouldRefuseAreNamedWithTheCheckInItsOrder) {
  struct Case {
    const char* name;
    int record;
    std::function<void(std::uint8_t*)> spoil;
    std::string why;  // "" when it changes
  };
  const Case cases[] = {
      {"as saved", 3010, [](std::uint8_t*) {}, ""},
      {"an empty PIN, and a short server 2 address: the required fields come first", 3011,
       [](std::uint8_t* s) {
         core::WriteText(s, core::PinSim2, "");
         core::WriteText(s, core::IPdns2, "a.b");
       },
       std::string(core::kTextRequiredFields)},
      {"duplication on without its values", 3012,
       [](std::uint8_t* s) { core::SetU8(s, core::IPServ4, 0); },
       std::string(core::kTextDuplicationIncomplete)},
      {"a device code out of range", 3013,
       [](std::uint8_t* s) { core::SetI32(s, core::CodeUO, 7000); },
       std::string(core::kTextCodeRange)},
      {"a device code another record holds", 3014,
       [](std::uint8_t* s) { core::SetI32(s, core::CodeUO, 3100); },
       core::CodeTakenText(3100, 3100)},
      {"a server 2 address too short", 3015,
       [](std::uint8_t* s) { core::WriteText(s, core::IPdns2, "1.2.3"); },
       std::string(core::kTextAddress2)},
      {"a server 2 port out of range", 3016,
       [](std::uint8_t* s) { core::SetU16(s, core::PortServ2, 5999); },
       std::string(core::kTextPort2)},
  };
  {
    auto db = Open();
    for (const Case& c : cases) c.spoil(db->Record(c.record));
    for (const Case& c : cases) ASSERT_TRUE(db->WriteSlot(c.record - 1));
    // Record 3020 is empty; record 3021 holds the new values already.
    std::memset(db->Record(3020), 0, kSlot);
    ASSERT_TRUE(db->WriteSlot(3019));
    core::WriteText(db->Record(3021), core::AccessGPRS1, "m2m.station");
    ASSERT_TRUE(db->WriteSlot(3020));
  }
  auto db = Open();
  core::BulkValues v;
  v.SetText(BulkField::kApn1, "m2m.station");
  std::vector<int> chosen{3020, 3021};
  for (const Case& c : cases) chosen.push_back(c.record);
  const core::BulkPlan plan = core::PlanBulkChange(*db, chosen, v, kNow);
  EXPECT_EQ(plan.chosen, 9);
  EXPECT_EQ(plan.empty, 1);
  EXPECT_THAT(plan.unchanged, ElementsAre(3021));
  std::vector<int> changed;
  for (const auto& change : plan.changes) changed.push_back(change.index + 1);
  std::vector<std::string> reasons;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto left =
        std::find_if(plan.leftOut.begin(), plan.leftOut.end(),
                     [&c](const core::BulkLeftOut& l) { return l.record == c.record; });
    if (c.why.empty()) {
      EXPECT_EQ(left, plan.leftOut.end());
      EXPECT_NE(std::find(changed.begin(), changed.end(), c.record), changed.end());
    } else {
      ASSERT_NE(left, plan.leftOut.end());
      EXPECT_EQ(left->why.text, c.why);
    }
  }
  EXPECT_EQ(plan.leftOut.size(), 6u);
  EXPECT_TRUE(std::is_sorted(plan.leftOut.begin(), plan.leftOut.end(),
                             [](const auto& a, const auto& b) { return a.record < b.record; }));
}

// Cancelled between two records: those written are changed on the disk, the rest as they were.
TEST_F(BulkChange, ACancelBetweenRecordsLeavesTheRestAsTheyWere) {
  const dbtest::Bytes before = dbtest::ReadFile(dir.NewFile());
  auto db = Open();
  const core::BulkPlan plan =
      core::PlanBulkChange(*db, {3003, 3004, 3005, 3006, 3007}, ServersAndApn(), kNow);
  std::vector<int> heard;
  core::BulkRun run(*db, plan.changes, [&heard](int record, const core::WriteResult& r) {
    EXPECT_TRUE(r.Written());
    heard.push_back(record);
  });
  ASSERT_TRUE(run.Step());
  ASSERT_TRUE(run.Step());
  EXPECT_FALSE(run.Finished());
  run.Cancel();
  EXPECT_TRUE(run.Finished());
  EXPECT_FALSE(run.Step());
  EXPECT_THAT(heard, ElementsAre(3003, 3004));
  EXPECT_THAT(run.Result().changed, ElementsAre(3003, 3004));
  EXPECT_THAT(run.Result().notWritten, ElementsAre(3005, 3006, 3007));
  const dbtest::Bytes after = dbtest::ReadFile(dir.NewFile());
  for (int n = 3001; n <= 3009; ++n) {
    const bool changed = n == 3003 || n == 3004;
    const std::uint8_t* expected =
        changed ? plan.changes[static_cast<std::size_t>(n - 3003)].bytes.data()
                : before.data() + (n - 1) * kSlot;
    EXPECT_TRUE(std::equal(expected, expected + kSlot, after.begin() + (n - 1) * kSlot)) << n;
  }
}

// A write that fails (a full disk) stops the change there: that record is as it was, in memory
// and on the disk, the ones before it are changed and the ones after it not tried.
TEST_F(BulkChange, AFailedWriteStopsTheChangeAtThatRecord) {
  const dbtest::Bytes before = dbtest::ReadFile(dir.NewFile());
  dbtest::FaultStoreIo io;
  auto db = Open(io);
  const core::BulkPlan plan =
      core::PlanBulkChange(*db, {3003, 3004, 3005, 3006}, ServersAndApn(), kNow);
  // Each durable write makes two syncs: the note and the slot. The third record's note fails.
  io.FailFrom(dbtest::Op::kSync, io.Calls(dbtest::Op::kSync) + 5);
  const core::BulkResult result = RunAll(*db, plan);
  EXPECT_THAT(result.changed, ElementsAre(3003, 3004));
  ASSERT_EQ(result.refused.size(), 1u);
  EXPECT_EQ(result.refused[0].record, 3005);
  EXPECT_EQ(result.refused[0].why.text, core::kTextWriteFailed);
  ASSERT_TRUE(result.stopped);
  EXPECT_THAT(result.notWritten, ElementsAre(3006));
  const auto at = [](int record) { return static_cast<std::ptrdiff_t>(record - 1) * kSlot; };
  EXPECT_TRUE(std::equal(before.begin() + at(3005), before.begin() + at(3006), db->Record(3005)));
  db.reset();
  const dbtest::Bytes after = dbtest::ReadFile(dir.NewFile());
  EXPECT_TRUE(std::equal(plan.changes[1].bytes.begin(), plan.changes[1].bytes.end(),
                         after.begin() + at(3004)));
  EXPECT_TRUE(std::equal(before.begin() + at(3005), before.end(), after.begin() + at(3005)));
}

// A template's settings as new values: every field a bulk change may set, from the template, and
// nothing the template does not hold (its loops and mode boxes stay each record's own).
TEST(BulkValues, FromATemplateTheyAreTheTemplatesSettingsOfTheBulkFields) {
  core::SlotBytes sample = WornRecord(3040);
  test::InSlot(sample.data()).U8(core::CordMaskA, 0x01).U8(core::ModeBits, 0x00);
  const core::BulkValues v = core::BulkValues::FromSettings(core::SettingsOf(sample.data()));
  for (const core::BulkFieldRow& row : core::kBulkFields) EXPECT_TRUE(v.Changes(row.id));
  core::SlotBytes target = WornRecord(3041);
  const core::SlotBytes old = target;
  v.ApplyTo(target.data());
  for (const core::BulkFieldRow& row : core::kBulkFields) {
    if (row.text) {
      EXPECT_EQ(core::ReadText(target.data(), row.field), core::ReadText(sample.data(), row.field));
    } else {
      EXPECT_TRUE(std::equal(target.begin() + row.field.offset, target.begin() + row.field.end(),
                             sample.begin() + row.field.offset));
    }
  }
  EXPECT_EQ(target[core::CordMaskA.offset], old[core::CordMaskA.offset]);
  EXPECT_EQ(target[core::ModeBits.offset], old[core::ModeBits.offset]);
  EXPECT_EQ(core::ReadText(target.data(), core::CardPCN),
            core::ReadText(old.data(), core::CardPCN));
}

}  // namespace
