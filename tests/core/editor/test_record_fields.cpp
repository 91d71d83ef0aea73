// The record fields' table: what each kind of field shows for a record, and that what save
// stores from an edit is what that edit shows again.
#include <gtest/gtest.h>

#include <string>

#include "editor/save_record.h"
#include "records/record_fields.h"
#include "support/slot_builder.h"

using namespace q7;
using namespace q7::core;
using namespace q7::test;

namespace {

std::string Shown(Field field, const SlotBuilder& slot, const SlotBuilder& defaults) {
  const RecordField& row = kRecordFields.at(RecordFieldIndex(field));
  return std::string(FieldText(row, slot.data(), defaults.data()).View());
}

}  // namespace

TEST(RecordFields, EachKindShowsItsFieldAsTheWindowShowsIt) {
  const SlotBuilder defaults =
      SlotBuilder().Text(AccessGPRS1, "def.apn").Text(IPdns2, "def.server").U16(PortServ2, 6500);
  struct Case {
    const char* name;
    SlotBuilder slot;
    Field field;
    std::string shown;
  };
  const Case cases[] = {
      {"code of a filled record", SlotBuilder().Used().Code(120), CodeUO, "120"},
      {"negative code", SlotBuilder().Used().Code(-7), CodeUO, "-7"},
      {"code of an empty record", SlotBuilder().Code(120), CodeUO, ""},
      {"own text", SlotBuilder().Text(CardPCN, "1773"), CardPCN, "1773"},
      {"20-byte serial without terminator", SlotBuilder().Fixed(NumSim1, "89701012345678901234"),
       NumSim1, "89701012345678901234"},
      {"empty record offers the default", SlotBuilder(), AccessGPRS1, "def.apn"},
      {"empty record keeps its own text", SlotBuilder().Text(AccessGPRS1, "own"), AccessGPRS1,
       "own"},
      {"Used of 2 offers no default text", SlotBuilder().Used(2), AccessGPRS1, ""},
      {"filled record keeps its empty text", SlotBuilder().Used(), AccessGPRS1, ""},
      {"server of an empty record", SlotBuilder().Text(IPdns2, "own"), IPdns2, "def.server"},
      {"server of a filled record", SlotBuilder().Used().Text(IPdns2, "own"), IPdns2, "own"},
      {"port of an empty record", SlotBuilder().U16(PortServ2, 7000), PortServ2, "6500"},
      {"port of a filled record", SlotBuilder().Used(), PortServ2, "0"},
      {"date", SlotBuilder().Text(EditDate, "01.02.2024 10:11:12"), EditDate,
       "01.02.2024 10:11:12"},
      {"programming ID", SlotBuilder().U16(ProgId, 0x0A1B), ProgId, "0A1B"},
      {"programming ID never set", SlotBuilder(), PrevProgId, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Shown(c.field, c.slot, defaults), c.shown) << c.name;
}

TEST(RecordFields, WhatSaveStoresFromAnEditIsWhatTheEditShows) {
  SaveInput in;
  for (std::size_t i = 0; i < kRecordEditCount; ++i) in.texts[i] = "t" + std::to_string(i);
  in[CodeUO] = "42";
  in[PortServ1] = "7100";
  in[PortServ2] = "7200";
  SlotBuilder slot;
  SlotBuilder defaults;
  StoreRecord(slot.bytes.data(), defaults.bytes.data(), in, 42, 7100, 7200, "date");
  for (std::size_t i = 0; i < kRecordEditCount; ++i)
    EXPECT_EQ(FieldText(kRecordFields[i], slot.data(), defaults.data()).View(), in.texts[i])
        << kRecordFields[i].control;
  // The network values also wait in the defaults slot for the next empty record.
  for (Field field :
       {AccessGPRS1, LoginGPRS1, PassGPRS1, AccessGPRS2, LoginGPRS2, PassGPRS2, IPdns1, IPdns2})
    EXPECT_EQ(ReadText(defaults.data(), field), in[field]);
  EXPECT_EQ(GetU16(defaults.data(), PortServ1), 7100);
  EXPECT_EQ(ReadText(defaults.data(), CardPCN), "");
}
