// Checks, storing and file writes of a save, and the deletion of a record, on record bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "database/device_database.h"
#include "editor/save_record.h"
#include "records/record_layout.h"
#include "support/memory_store_io.h"
#include "support/slot_builder.h"
#include "text/texts.h"

using namespace q7;
using namespace q7::core;
using namespace q7::test;

using core::RefusalKind;
using core::SaveInput;
using core::WriteOutcome;

namespace {

// Which check a case expects to refuse the save.
enum class SaveStep {
  kAccepted,
  kRequiredFields,
  kDuplication,
  kCodeRange,
  kCodeUnique,
  kAddress1,
  kPort1,
  kAddress2,
  kPort2,
  kConversion,
};

// The kind and the exact text of each check's refusal (the code's holder names a record).
struct Refused {
  RefusalKind kind;
  std::string text;
};
Refused Expected(SaveStep step) {
  switch (step) {
    case SaveStep::kRequiredFields:
      return {RefusalKind::kSaveRefused, std::string(core::kTextRequiredFields)};
    case SaveStep::kDuplication:
      return {RefusalKind::kSaveRefused, std::string(core::kTextDuplicationIncomplete)};
    case SaveStep::kCodeRange:
      return {RefusalKind::kSaveRefused,
              "Неверно указано значение кода УО. Это значение должно быть в диапазоне от 0 до "
              "6399."};
    case SaveStep::kAddress1:
      return {RefusalKind::kSaveRefused, std::string(core::kTextAddress1)};
    case SaveStep::kAddress2:
      return {RefusalKind::kSaveRefused, std::string(core::kTextAddress2)};
    case SaveStep::kPort1:
      return {RefusalKind::kConfigRefused,
              "Неверное значение порта (1) сервера. Допустимый диапазон от 6000 до 65000."};
    case SaveStep::kPort2:
      return {RefusalKind::kConfigRefused,
              "Неверное значение порта (2) сервера. Допустимый диапазон от 6000 до 65000."};
    case SaveStep::kConversion:
      return {RefusalKind::kRetryInput,
              "Вы ввели недопустимый символ в одно из полей. Проверьте значения кода УО, IP "
              "адресов и портов сервера!"};
    case SaveStep::kCodeUnique:
      return {RefusalKind::kCodeTaken, {}};
    case SaveStep::kAccepted:
      break;
  }
  return {RefusalKind::kDatabase, {}};
}

// The check a result stands for.
SaveStep StepOf(const core::Outcome<core::SaveValues>& r) {
  if (r.Ok()) return SaveStep::kAccepted;
  for (SaveStep step : {SaveStep::kRequiredFields, SaveStep::kDuplication, SaveStep::kCodeRange,
                        SaveStep::kAddress1, SaveStep::kPort1, SaveStep::kAddress2,
                        SaveStep::kPort2, SaveStep::kConversion}) {
    const Refused e = Expected(step);
    if (r.Why().kind == e.kind && r.Why().text == e.text) return step;
  }
  return r.Why().kind == RefusalKind::kCodeTaken ? SaveStep::kCodeUnique : SaveStep::kAccepted;
}

SaveInput ValidInput() {
  SaveInput in;
  in[CodeUO] = "12";
  in[CardPCN] = "1773";
  in[PinSim1] = "1111";
  in[AccessGPRS1] = "internet";
  in[LoginGPRS1] = "gdata";
  in[PassGPRS1] = "gpass";
  in[IPdns1] = "10.0.0.1";
  in[PortServ1] = "7000";
  in[PinSim2] = "2222";
  in[AccessGPRS2] = "apn2";
  in[LoginGPRS2] = "log2";
  in[PassGPRS2] = "pas2";
  in[IPdns2] = "server.ru";
  in[PortServ2] = "7001";
  return in;
}

class SaveCore : public ::testing::Test {
 protected:
  void SetUp() override {
    db.LoadDatabase({});
    ASSERT_TRUE(db.HasImage());
    ASSERT_TRUE(db.FileOpen());
    io.writes.clear();
  }
  void Fill(int record, std::int32_t code, std::uint8_t used = 1) {
    InSlot(db.Record(record)).Used(used).Code(code);
  }
  void SetDupFields(int record, std::uint8_t ip3, std::uint16_t port3, std::uint8_t ip4,
                    std::uint16_t port4, std::uint8_t mask) {
    InSlot(db.Record(record))
        .U8(core::IPServ3, ip3)
        .U16(core::PortServ3, port3)
        .U8(core::IPServ4, ip4)
        .U16(core::PortServ4, port4)
        .U8(core::DupAlarmMask, mask);
  }

  MemoryStoreIo io;
  q7::core::TDeviceDatabase db{io};
};

struct CheckCase {
  const char* name;
  std::function<void(SaveInput&)> edit;
  SaveStep step;
};

}  // namespace

TEST_F(SaveCore, ChecksRunInTheirFixedOrderWithExactMessages) {
  const CheckCase cases[] = {
      {"valid", [](SaveInput&) {}, SaveStep::kAccepted},
      {"blank counts as content", [](SaveInput& i) { i[CardPCN] = " "; }, SaveStep::kAccepted},
      {"empty card", [](SaveInput& i) { i[CardPCN].clear(); }, SaveStep::kRequiredFields},
      {"empty card wins over bad code",
       [](SaveInput& i) {
         i[CardPCN].clear();
         i[CodeUO] = "9999";
       },
       SaveStep::kRequiredFields},
      {"empty card wins over non-number code",
       [](SaveInput& i) {
         i[CardPCN].clear();
         i[CodeUO] = "12a";
       },
       SaveStep::kRequiredFields},
      {"optional fields may be empty",
       [](SaveInput& i) {
         i[PukSim1] = i[PhoneSim1] = i[NumSim1] = i[PukSim2] = i[PhoneSim2] = i[NumSim2] = "";
         i[Note] = i[ObjectName] = "";
       },
       SaveStep::kAccepted},
      {"code 0", [](SaveInput& i) { i[CodeUO] = "0"; }, SaveStep::kAccepted},
      {"code 6399", [](SaveInput& i) { i[CodeUO] = "6399"; }, SaveStep::kAccepted},
      {"code with leading zeros", [](SaveInput& i) { i[CodeUO] = "0012"; }, SaveStep::kAccepted},
      {"code 6400", [](SaveInput& i) { i[CodeUO] = "6400"; }, SaveStep::kCodeRange},
      {"code -1", [](SaveInput& i) { i[CodeUO] = "-1"; }, SaveStep::kCodeRange},
      {"code 12a", [](SaveInput& i) { i[CodeUO] = "12a"; }, SaveStep::kConversion},
      {"code with a blank", [](SaveInput& i) { i[CodeUO] = " 12"; }, SaveStep::kConversion},
      {"code hexadecimal", [](SaveInput& i) { i[CodeUO] = "0x1"; }, SaveStep::kConversion},
      {"code beyond 32 bits", [](SaveInput& i) { i[CodeUO] = "4294967308"; },
       SaveStep::kConversion},
      {"code sign alone", [](SaveInput& i) { i[CodeUO] = "-"; }, SaveStep::kConversion},
      {"range failure before a later conversion failure",
       [](SaveInput& i) {
         i[CodeUO] = "6400";
         i[PortServ1] = "6x00";
       },
       SaveStep::kCodeRange},
      {"address 1 of 5 characters", [](SaveInput& i) { i[IPdns1] = "1.2.3"; }, SaveStep::kAddress1},
      {"address 1 check before port 1 conversion",
       [](SaveInput& i) {
         i[IPdns1] = "1.2.3";
         i[PortServ1] = "6x00";
       },
       SaveStep::kAddress1},
      {"address 1 of 6 characters", [](SaveInput& i) { i[IPdns1] = "a.b.cd"; },
       SaveStep::kAccepted},
      {"address 1 content not examined", [](SaveInput& i) { i[IPdns1] = "999.999.999.999"; },
       SaveStep::kAccepted},
      {"port 1 5999", [](SaveInput& i) { i[PortServ1] = "5999"; }, SaveStep::kPort1},
      {"port 1 65001", [](SaveInput& i) { i[PortServ1] = "65001"; }, SaveStep::kPort1},
      {"port 1 6000", [](SaveInput& i) { i[PortServ1] = "6000"; }, SaveStep::kAccepted},
      {"port 1 65000", [](SaveInput& i) { i[PortServ1] = "65000"; }, SaveStep::kAccepted},
      {"port 1 6x00", [](SaveInput& i) { i[PortServ1] = "6x00"; }, SaveStep::kConversion},
      {"port 1 conversion before address 2",
       [](SaveInput& i) {
         i[PortServ1] = "6x00";
         i[IPdns2] = "short";
       },
       SaveStep::kConversion},
      {"address 2 of 5 characters", [](SaveInput& i) { i[IPdns2] = "1.2.3"; }, SaveStep::kAddress2},
      {"address 2 before port 2 conversion",
       [](SaveInput& i) {
         i[IPdns2] = "1.2.3";
         i[PortServ2] = "x";
       },
       SaveStep::kAddress2},
      {"port 2 5999", [](SaveInput& i) { i[PortServ2] = "5999"; }, SaveStep::kPort2},
      {"port 2 65001", [](SaveInput& i) { i[PortServ2] = "65001"; }, SaveStep::kPort2},
      {"port 2 6x00", [](SaveInput& i) { i[PortServ2] = "6x00"; }, SaveStep::kConversion},
      {"port 2 beyond 32 bits", [](SaveInput& i) { i[PortServ2] = "99999999999"; },
       SaveStep::kConversion},
      {"duplication ticked, never confirmed", [](SaveInput& i) { i.modes[0] = true; },
       SaveStep::kDuplication},
      {"duplication before code range",
       [](SaveInput& i) {
         i.modes[0] = true;
         i[CodeUO] = "6400";
       },
       SaveStep::kDuplication},
      {"required before duplication",
       [](SaveInput& i) {
         i.modes[0] = true;
         i[PinSim2].clear();
       },
       SaveStep::kRequiredFields},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    SaveInput in = ValidInput();
    c.edit(in);
    const auto r = core::CheckSave(in, db, 9);
    EXPECT_EQ(StepOf(r), c.step);
    if (c.step == SaveStep::kAccepted || c.step == SaveStep::kCodeUnique) continue;
    ASSERT_FALSE(r.Ok());
    EXPECT_EQ(r.Why().kind, Expected(c.step).kind);
    EXPECT_EQ(r.Why().text, Expected(c.step).text);
  }
}

TEST_F(SaveCore, EveryRequiredFieldIsCheckedAndNoOther) {
  const Field required[] = {CodeUO,     CardPCN,   PinSim1,   AccessGPRS1, LoginGPRS1,
                            PassGPRS1,  IPdns1,    PortServ1, PinSim2,     AccessGPRS2,
                            LoginGPRS2, PassGPRS2, IPdns2,    PortServ2};
  for (const Field field : required) {
    SaveInput in = ValidInput();
    in[field] = "";
    EXPECT_TRUE(core::RequiredFieldsEmpty(in));
    EXPECT_EQ(StepOf(core::CheckSave(in, db, 1)), SaveStep::kRequiredFields);
  }
  EXPECT_FALSE(core::RequiredFieldsEmpty(ValidInput()));
}

TEST_F(SaveCore, ConvertedValuesComeWithAcceptance) {
  SaveInput in = ValidInput();
  in[CodeUO] = "0012";
  in[PortServ1] = "65000";
  in[PortServ2] = "6000";
  const auto r = core::CheckSave(in, db, 1);
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.Value().code, 12);
  EXPECT_EQ(r.Value().port1, 65000);
  EXPECT_EQ(r.Value().port2, 6000);
}

TEST_F(SaveCore, UniquenessNamesTheFirstFilledHolderAndIgnoresDeletedAndOwn) {
  Fill(5, 120);
  Fill(7, 120);
  Fill(3, 300, 0);  // deleted: its code bytes do not count
  Fill(4, 301, 2);  // only Used = 1 counts as filled
  Fill(9, 450);     // the record being saved
  Fill(9000, 500);  // the defaults slot is never examined

  SaveInput in = ValidInput();
  in[CodeUO] = "120";
  const auto r = core::CheckSave(in, db, 9);
  ASSERT_FALSE(r.Ok());
  EXPECT_EQ(r.Why().kind, RefusalKind::kCodeTaken);
  EXPECT_EQ(r.Why().text,
            "Код УО: 120 уже используется в базе утилиты!!! Возможно ранее прибор с таким "
            "кодом уже программировался в системе (смотрите номер записи: 5). Введите, "
            "пожалуйста, в поле \"Код УО\" другое значение для нового прибора или используйте "
            "имеющуюся в утилите строку записи для перепрограммирования действующего прибора с "
            "этим кодом!");

  for (const char* free : {"300", "301", "450", "500"}) {
    in[CodeUO] = free;
    EXPECT_TRUE(core::CheckSave(in, db, 9).Ok()) << free;
  }
  // Record 5 saved again under its own code passes; record 9 with it does not.
  in[CodeUO] = "450";
  EXPECT_EQ(StepOf(core::CheckSave(in, db, 5)), SaveStep::kCodeUnique);
}

TEST_F(SaveCore, DuplicationParametersMustAllBeSetWhenTicked) {
  EXPECT_FALSE(core::DupParamsIncomplete(false, db.Record(2)));
  EXPECT_TRUE(core::DupParamsIncomplete(true, db.Record(2)));
  SetDupFields(2, 10, 7000, 11, 7001, 7);
  EXPECT_FALSE(core::DupParamsIncomplete(true, db.Record(2)));
  // A first octet alone counts as an address, whatever the other three hold.
  EXPECT_EQ(core::GetU8(db.Record(2), core::Field{380, 1}), 0);

  const std::function<void()> clearOne[] = {
      [&] { core::SetU8(db.Record(2), core::IPServ3, 0); },
      [&] { core::SetU16(db.Record(2), core::PortServ3, 0); },
      [&] { core::SetU8(db.Record(2), core::IPServ4, 0); },
      [&] { core::SetU16(db.Record(2), core::PortServ4, 0); },
      [&] { core::SetU8(db.Record(2), core::DupAlarmMask, 0); },
  };
  for (const auto& clear : clearOne) {
    SetDupFields(2, 10, 7000, 11, 7001, 7);
    clear();
    EXPECT_TRUE(core::DupParamsIncomplete(true, db.Record(2)));
    EXPECT_FALSE(core::DupParamsIncomplete(false, db.Record(2)));
  }
  SetDupFields(2, 10, 7000, 11, 7001, 7);
  SaveInput in = ValidInput();
  in.modes[0] = true;
  EXPECT_TRUE(core::CheckSave(in, db, 2).Ok());
}

TEST(StoreRecord, WritesEveryOwnedFieldAndKeepsTheRest) {
  std::mt19937 rng(7);
  std::array<std::uint8_t, core::kSlotSize> slot{}, defaults{};
  for (auto& b : slot) b = static_cast<std::uint8_t>(rng());
  for (auto& b : defaults) b = static_cast<std::uint8_t>(rng());
  const auto slotBefore = slot;
  const auto defaultsBefore = defaults;

  SaveInput in = ValidInput();
  in[PukSim1] = "12345678";
  in[PhoneSim1] = "+79001234567";
  in[NumSim1] = "89701012345678901234";  // 20 characters
  in[NumSim2] = "8970";
  in[PukSim2] = "87654321";
  in[PhoneSim2] = "+79007654321";
  in[Note] = "note";
  in[ObjectName] = "\xCE\xE1\xFA\xE5\xEA\xF2";  // "Объект" in Windows-1251
  in.loops = {0, 3, 0, 0, 0, 0};
  in.modes = {true, false, true, false, false, false, false, true};
  core::StoreRecord(slot.data(), defaults.data(), in, 12, 7000, 7001, "01.02.2024 10:11:12");

  const std::uint8_t* s = slot.data();
  EXPECT_EQ(core::GetU8(s, core::Used), 1);
  EXPECT_EQ(core::GetI32(s, core::CodeUO), 12);
  EXPECT_EQ(core::ReadText(s, core::CardPCN), "1773");
  EXPECT_EQ(core::ReadText(s, core::PinSim1), "1111");
  EXPECT_EQ(core::ReadText(s, core::PukSim1), "12345678");
  EXPECT_EQ(core::ReadText(s, core::PhoneSim1), "+79001234567");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s + core::NumSim1.offset), 20),
            "89701012345678901234");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s + core::NumSim2.offset), 20),
            std::string("8970") + std::string(16, '\0'));
  EXPECT_EQ(core::ReadText(s, core::AccessGPRS1), "internet");
  EXPECT_EQ(core::ReadText(s, core::LoginGPRS1), "gdata");
  EXPECT_EQ(core::ReadText(s, core::PassGPRS1), "gpass");
  EXPECT_EQ(core::ReadText(s, core::PinSim2), "2222");
  EXPECT_EQ(core::ReadText(s, core::PukSim2), "87654321");
  EXPECT_EQ(core::ReadText(s, core::PhoneSim2), "+79007654321");
  EXPECT_EQ(core::ReadText(s, core::AccessGPRS2), "apn2");
  EXPECT_EQ(core::ReadText(s, core::LoginGPRS2), "log2");
  EXPECT_EQ(core::ReadText(s, core::PassGPRS2), "pas2");
  EXPECT_EQ(core::GetU8(s, core::CordMaskA), 0x02);
  EXPECT_EQ(core::GetU8(s, core::CordMaskB), 0x02);
  EXPECT_EQ(core::GetU8(s, core::ModeBits), 0x85);
  EXPECT_EQ(core::GetU8(s, core::DelayOn), 1);
  EXPECT_EQ(core::ReadText(s, core::IPdns1), "10.0.0.1");
  EXPECT_EQ(core::ReadText(s, core::IPdns2), "server.ru");
  EXPECT_EQ(core::GetU16(s, core::PortServ1), 7000);
  EXPECT_EQ(core::GetU16(s, core::PortServ2), 7001);
  EXPECT_EQ(core::ReadText(s, core::EditDate), "01.02.2024 10:11:12");
  EXPECT_EQ(core::ReadText(s, core::Note), "note");
  EXPECT_EQ(core::ReadText(s, core::ObjectName), "\xCE\xE1\xFA\xE5\xEA\xF2");

  // Texts are copied with their NUL; the area behind it keeps its old bytes.
  EXPECT_EQ(0, std::memcmp(s + core::CardPCN.offset + 5,
                           slotBefore.data() + core::CardPCN.offset + 5, core::CardPCN.size - 5));
  EXPECT_EQ(0, std::memcmp(s + core::Note.offset + 5, slotBefore.data() + core::Note.offset + 5,
                           core::Note.size - 5));

  // Fields the save does not own keep their bytes.
  for (core::Field f :
       {core::Reserved1, core::Reserved2, core::IPServ3, core::PortServ3, core::IPServ4,
        core::PortServ4, core::DupAlarmMask, core::DelaySec, core::PassMask, core::Reserved3,
        core::ProgDate, core::ProgId, core::PrevProgId, core::Reserved4}) {
    EXPECT_EQ(0, std::memcmp(s + f.offset, slotBefore.data() + f.offset, f.size)) << f.offset;
  }

  // In the defaults slot exactly the ten network fields change.
  const core::Field owned[] = {
      core::AccessGPRS1, core::LoginGPRS1, core::PassGPRS1, core::AccessGPRS2, core::LoginGPRS2,
      core::PassGPRS2,   core::IPdns1,     core::IPdns2,    core::PortServ1,   core::PortServ2};
  for (std::size_t i = 0; i < core::kSlotSize; ++i) {
    bool inOwned = false;
    for (const core::Field& f : owned) inOwned |= i >= f.offset && i < f.end();
    if (!inOwned) {
      EXPECT_EQ(defaults[i], defaultsBefore[i]) << "defaults byte " << i;
    }
  }
  for (const core::Field& f : owned) {
    if (f.size == 2) {
      EXPECT_EQ(core::GetU16(defaults.data(), f), core::GetU16(s, f));
    } else {
      EXPECT_EQ(core::ReadText(defaults.data(), f), core::ReadText(s, f));
    }
  }
}

TEST(StoreRecord, LoopMasksAndModeBitsFollowTheControls) {
  struct Case {
    std::array<int, 6> loops;
    std::uint8_t a, b;
  } cases[] = {
      {{0, 3, 0, 0, 0, 0}, 0x02, 0x02}, {{1, 1, 1, 1, 1, 1}, 0x3F, 0x00},
      {{3, 0, 0, 0, 0, 2}, 0x01, 0x21}, {{2, 2, 2, 2, 2, 2}, 0x00, 0x3F},
      {{3, 3, 3, 3, 3, 3}, 0x3F, 0x3F}, {{-1, -1, -1, -1, -1, -1}, 0x00, 0x00},
      {{0, 0, 0, 0, 0, 0}, 0x00, 0x00}, {{1, 2, 3, 0, 1, 2}, 0x15, 0x26},
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, core::kSlotSize> slot, defaults{};
    slot.fill(0xFF);  // old masks with every bit set, bits 6 and 7 included
    SaveInput in = ValidInput();
    in.loops = c.loops;
    core::StoreRecord(slot.data(), defaults.data(), in, 1, 6000, 6000, "d");
    EXPECT_EQ(core::GetU8(slot.data(), core::CordMaskA), c.a);
    EXPECT_EQ(core::GetU8(slot.data(), core::CordMaskB), c.b);
  }
  for (int k = 0; k < 8; ++k) {
    for (std::uint8_t old : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
      std::array<std::uint8_t, core::kSlotSize> slot, defaults{};
      slot.fill(old);
      SaveInput in = ValidInput();
      in.modes[k] = true;
      core::StoreRecord(slot.data(), defaults.data(), in, 1, 6000, 6000, "d");
      EXPECT_EQ(core::GetU8(slot.data(), core::ModeBits), 1u << k);
      EXPECT_EQ(core::GetU8(slot.data(), core::DelayOn), k == 7 ? 1 : 0);
      EXPECT_EQ(core::GetU8(slot.data(), core::DelaySec), old);
      EXPECT_EQ(core::GetU8(slot.data(), core::PassMask), old);
    }
  }
}

// An accepted save as the editor makes it, from the record and defaults the image holds, and its
// outcome (a store on this computer answers at once).
WriteResult SaveNow(core::DeviceStore& db, int record, const SaveInput& in,
                    const core::Outcome<core::SaveValues>& ok) {
  static const std::array<std::uint8_t, core::kSlotSize> kEmpty{};
  const std::uint8_t* slot = db.Record(record) ? db.Record(record) : kEmpty.data();
  const std::uint8_t* defaults = db.Defaults() ? db.Defaults() : kEmpty.data();
  WriteResult result;
  core::CommitSave(
      db, core::BuildSave(record, slot, defaults, in, ok.Value(), "now", core::kAnyVersion),
      [&result](const WriteResult& r) { result = r; });
  return result;
}

WriteResult DeleteNow(core::DeviceStore& db, int record) {
  WriteResult result;
  db.Submit(core::BuildDeletion(record, core::kAnyVersion),
            [&result](const WriteResult& r) { result = r; });
  return result;
}

TEST_F(SaveCore, SaveWritesTheRecordSlotThenTheDefaultsSlot) {
  SaveInput in = ValidInput();
  const auto ok = core::CheckSave(in, db, 42);
  ASSERT_TRUE(ok.Ok());
  EXPECT_EQ(SaveNow(db, 42, in, ok).outcome, WriteOutcome::kWritten);
  ASSERT_EQ(io.writes.size(), 2u);
  EXPECT_EQ(io.writes[0].offset, 41u * 545u);
  EXPECT_EQ(io.writes[0].size, 545u);
  EXPECT_EQ(io.writes[1].offset, 4904455u);
  EXPECT_EQ(io.writes[1].size, 545u);
  ASSERT_EQ(io.File().size(), core::kImageSize);
  EXPECT_EQ(0, std::memcmp(io.File().data(), db.Image(), core::kImageSize));
  EXPECT_EQ(core::GetI32(db.Record(42), core::CodeUO), 12);
}

TEST_F(SaveCore, FailedRecordWriteSkipsTheDefaultsSlotAndMemoryFollowsTheFile) {
  const std::string fileBefore = io.File();
  io.failWrites = true;
  SaveInput in = ValidInput();
  const auto ok = core::CheckSave(in, db, 3);
  EXPECT_EQ(SaveNow(db, 3, in, ok).outcome, WriteOutcome::kWriteFailed);
  EXPECT_TRUE(io.writes.empty());
  EXPECT_EQ(io.File(), fileBefore);
  // Memory holds what the file holds, so nothing can be saved against a record that is not there.
  EXPECT_EQ(0, std::memcmp(io.File().data(), db.Image(), core::kImageSize));
  EXPECT_TRUE(db.UnsavedSlots().empty());
}

TEST_F(SaveCore, FailedDefaultsWriteKeepsTheSavedRecordAndTheEarlierDefaults) {
  struct FailDefaultsWrite : MemoryStoreIo {
    long long WriteAt(int h, const void* d, std::size_t n, std::uint64_t o) override {
      if (o == core::kDefaultsOffset) return -1;
      return MemoryStoreIo::WriteAt(h, d, n, o);
    }
  } failing;
  q7::core::TDeviceDatabase fdb(failing);
  fdb.LoadDatabase({});
  SaveInput in = ValidInput();
  const auto ok = core::CheckSave(in, fdb, 3);
  EXPECT_EQ(SaveNow(fdb, 3, in, ok).outcome, WriteOutcome::kWritten);
  EXPECT_TRUE(core::IsUsed(fdb.Record(3)));
  EXPECT_EQ(0, std::memcmp(failing.File().data(), fdb.Image(), core::kImageSize));
}

TEST(SaveWithoutFile, StaysInMemoryAndReportsNothingWritten) {
  MemoryStoreIo io;
  io.refuseOpen = true;
  q7::core::TDeviceDatabase db(io);
  db.LoadDatabase({});
  ASSERT_TRUE(db.HasImage());
  ASSERT_FALSE(db.FileOpen());
  SaveInput in = ValidInput();
  const auto ok = core::CheckSave(in, db, 3);
  EXPECT_EQ(SaveNow(db, 3, in, ok).outcome, WriteOutcome::kNotWritten);
  EXPECT_TRUE(core::IsUsed(db.Record(3)));
  EXPECT_TRUE(io.writes.empty());
  EXPECT_THAT(db.UnsavedSlots(), ::testing::ElementsAre(2, core::kDefaultsSlot));

  EXPECT_EQ(DeleteNow(db, 3).outcome, WriteOutcome::kNotWritten);
  EXPECT_FALSE(core::IsUsed(db.Record(3)));
}

TEST(SaveWithoutImage, RefusesToStoreAnything) {
  struct NoMemory : MemoryStoreIo {
    std::uint8_t* AllocatePages(std::size_t) override { return nullptr; }
  } io;
  q7::core::TDeviceDatabase db(io);
  db.LoadDatabase({});
  SaveInput in = ValidInput();
  in.modes[0] = true;
  EXPECT_EQ(StepOf(core::CheckSave(in, db, 3)), SaveStep::kDuplication);
  in.modes[0] = false;
  const auto ok = core::CheckSave(in, db, 3);
  ASSERT_TRUE(ok.Ok());
  EXPECT_EQ(SaveNow(db, 3, in, ok).outcome, WriteOutcome::kNotWritten);
  EXPECT_EQ(DeleteNow(db, 3).outcome, WriteOutcome::kNotWritten);
}

TEST_F(SaveCore, DeletionZeroesTheSlotAndWritesOnlyIt) {
  std::uint8_t* s = db.Record(7);
  std::memset(s, 0x5A, core::kSlotSize);
  core::SetU8(s, core::Used, 1);
  const std::string defaultsBefore(reinterpret_cast<const char*>(db.Defaults()), core::kSlotSize);
  EXPECT_EQ(DeleteNow(db, 7).outcome, WriteOutcome::kWritten);
  ASSERT_EQ(io.writes.size(), 1u);
  EXPECT_EQ(io.writes[0].offset, 6u * 545u);
  for (std::size_t i = 0; i < core::kSlotSize; ++i) ASSERT_EQ(db.Record(7)[i], 0) << i;
  EXPECT_EQ(io.File().substr(6 * 545, 545), std::string(545, '\0'));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(db.Defaults()), core::kSlotSize),
            defaultsBefore);

  // After the deletion the code is free again.
  InSlot(db.Record(8)).Used().Code(12);
  EXPECT_EQ(DeleteNow(db, 8).outcome, WriteOutcome::kWritten);
  EXPECT_TRUE(core::CheckSave(ValidInput(), db, 9).Ok());

  // A deletion the file did not take leaves the record in memory too, so its code stays taken.
  InSlot(db.Record(10)).Used().Code(120);
  ASSERT_TRUE(db.WriteSlot(9));
  io.failWrites = true;
  EXPECT_EQ(DeleteNow(db, 10).outcome, WriteOutcome::kWriteFailed);
  EXPECT_TRUE(core::IsUsed(db.Record(10)));
  SaveInput in = ValidInput();
  in[CodeUO] = "120";
  EXPECT_EQ(StepOf(core::CheckSave(in, db, 11)), SaveStep::kCodeUnique);
}
