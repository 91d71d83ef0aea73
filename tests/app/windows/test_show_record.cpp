// Showing a record: texts, defaults of empty records, loops, mode boxes, captions, IDs.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <map>

#include "models/record_grid_model.h"
#include "support/main_window_fixture.h"
#include "support/slot_builder.h"

using namespace q7;
using namespace q7::core;
using namespace q7::app;
using namespace q7::test;

namespace {

using Slots = std::vector<std::pair<int, std::array<std::uint8_t, core::kSlotSize>>>;

// The values the last save left in the defaults slot.
SlotBuilder Defaults() {
  // The values all differ, so a field filled from the wrong place shows up. Port 65000 doesn't fit
  // a signed 16-bit number, which checks that ports are read as unsigned.
  return SlotBuilder()
      .Text(core::AccessGPRS1, "def.apn1")
      .Text(core::LoginGPRS1, "dlog1")
      .Text(core::PassGPRS1, "dpass1")
      .Text(core::AccessGPRS2, "def.apn2")
      .Text(core::LoginGPRS2, "dlog2")
      .Text(core::PassGPRS2, "dpass2")
      .Text(core::IPdns1, "10.0.0.1")
      .Text(core::IPdns2, "pcn.example")
      .U16(core::PortServ1, 6001)
      .U16(core::PortServ2, 65000);
}

// The edits that the table test goes through. One left out here would not be checked for stray
// text in any case.
const char* const kEdits[] = {"CodeUO",    "CardPCN",     "PinSim1",    "PukSim1",     "PhoneSim1",
                              "NumSim1",   "AccessGPRS1", "LoginGPRS1", "PassGPRS1",   "PinSim2",
                              "PukSim2",   "PhoneSim2",   "NumSim2",    "AccessGPRS2", "LoginGPRS2",
                              "PassGPRS2", "IPdns1",      "PortServ1",  "IPdns2",      "PortServ2",
                              "CRCSum",    "PredCRCSum",  "NoteEdit",   "ObjectName"};

// One row of the table test. Slots in files count from 0 while record counts from 1, so slot 6 is
// shown as record 7 and slot 8999 as row 9000. Members left out of a row expect first choices,
// cleared boxes, disabled buttons and plain captions.
struct DisplayCase {
  const char* title;
  Slots files;  // written to the file before the start
  int record;
  std::map<std::string, std::string> texts;  // edits not listed must be empty
  std::array<int, 6> loops{};
  std::uint8_t boxes = 0;  // expected ticks, bit k = CheckMode k
  bool dParam = false;
  bool wParam = false;
  std::array<const char*, 6> captions{"1-й шлейф", "2-й шлейф", "3-й шлейф",
                                      "4-й шлейф", "5-й шлейф", "6-й шлейф"};
};

std::vector<DisplayCase> Cases() {
  std::vector<DisplayCase> cases;
  // No file is written for this case. The texts are empty, but the ports are numbers and show 0.
  cases.push_back(
      {"empty record of a fresh database", {}, 7, {{"PortServ1", "0"}, {"PortServ2", "0"}}});

  // The record's own slot is all empty, so the ten values expected here can come from nowhere but
  // the defaults slot.
  cases.push_back({"empty record takes the defaults",
                   {{8999, Defaults().bytes}, {6, SlotBuilder().bytes}},
                   7,
                   {{"AccessGPRS1", "def.apn1"},
                    {"LoginGPRS1", "dlog1"},
                    {"PassGPRS1", "dpass1"},
                    {"AccessGPRS2", "def.apn2"},
                    {"LoginGPRS2", "dlog2"},
                    {"PassGPRS2", "dpass2"},
                    {"IPdns1", "10.0.0.1"},
                    {"PortServ1", "6001"},
                    {"IPdns2", "pcn.example"},
                    {"PortServ2", "65000"}}});

  // Deleted records are all zero; one that kept a text of its own shows it, field by field.
  cases.push_back({"empty record with texts of its own",
                   {{8999, Defaults().bytes},
                    {6, SlotBuilder()
                            .Code(99)
                            .Text(core::AccessGPRS1, "own.apn")
                            .Text(core::CardPCN, "c1")
                            .Text(core::IPdns1, "1.1.1.1")
                            .U16(core::PortServ1, 7000)
                            .bytes}},
                   7,
                   {{"CardPCN", "c1"},
                    {"AccessGPRS1", "own.apn"},
                    {"LoginGPRS1", "dlog1"},
                    {"PassGPRS1", "dpass1"},
                    {"AccessGPRS2", "def.apn2"},
                    {"LoginGPRS2", "dlog2"},
                    {"PassGPRS2", "dpass2"},
                    {"IPdns1", "10.0.0.1"},
                    {"PortServ1", "6001"},
                    {"IPdns2", "pcn.example"},
                    {"PortServ2", "65000"}}});

  // A Used byte other than 0 and 1: not filled, so the servers come from the defaults, but the
  // APN texts are taken from the defaults only when Used is 0.
  cases.push_back({"Used byte of 2",
                   {{8999, Defaults().bytes},
                    {6, SlotBuilder().Used(2).Code(12).Text(core::LoginGPRS1, "mine").bytes}},
                   7,
                   {{"LoginGPRS1", "mine"},
                    {"IPdns1", "10.0.0.1"},
                    {"PortServ1", "6001"},
                    {"IPdns2", "pcn.example"},
                    {"PortServ2", "65000"}}});

  // AccessGPRS1 and IPdns1 stay empty although defaults exist for them, and a code of 0 is shown
  // as 0, while an unfilled record leaves the code field empty. The note and the name are stored
  // in Windows-1251. The last literal is split because the 5 would otherwise be read as part of
  // the hex escape.
  cases.push_back({"filled record keeps its own empty fields and zero ports",
                   {{8999, Defaults().bytes},
                    {2, SlotBuilder()
                            .Used()
                            .Code(0)
                            .Text(core::CardPCN, "1234567890")
                            .Text(core::PinSim1, "1111")
                            .Text(core::PukSim1, "2222222222")
                            .Text(core::PhoneSim1, "+79001234567")
                            .Text(core::LoginGPRS1, "log1")
                            .Text(core::PinSim2, "3333")
                            .Text(core::AccessGPRS2, "apn2")
                            .Text(core::IPdns2, "srv2")
                            .U16(core::PortServ2, 6000)
                            .Text(core::Note, "\xEF\xF0\xE8\xEC\xE5\xF7\xE0\xED\xE8\xE5")
                            .Text(core::ObjectName,
                                  "\xD1\xEA\xEB\xE0\xE4 \xB9"
                                  "5")
                            .bytes}},
                   3,
                   {{"CodeUO", "0"},
                    {"CardPCN", "1234567890"},
                    {"PinSim1", "1111"},
                    {"PukSim1", "2222222222"},
                    {"PhoneSim1", "+79001234567"},
                    {"LoginGPRS1", "log1"},
                    {"PinSim2", "3333"},
                    {"AccessGPRS2", "apn2"},
                    {"IPdns2", "srv2"},
                    {"PortServ1", "0"},
                    {"PortServ2", "6000"},
                    {"NoteEdit", "примечание"},
                    {"ObjectName", "Склад №5"}}});

  {
    DisplayCase c{"loops and mode boxes",
                  {{0, SlotBuilder()
                           .Used()
                           .Code(5)
                           .U8(core::CordMaskA, 0x01 | 0x02 | 0x10)
                           .U8(core::CordMaskB, 0x21 | 0x08 | 0x10)
                           .U8(core::ModeBits, 0x7F)
                           .bytes}},
                  1,
                  {{"CodeUO", "5"}, {"PortServ1", "0"}, {"PortServ2", "0"}}};
    // The choice for a loop is its bit in CordMaskA plus twice its bit in CordMaskB. The masks
    // come to 0x13 and 0x39: loop 1 is in both and gives 3, loop 2 just in the first and gives 1,
    // loop 3 in neither and gives 0, loop 4 just in the second and gives 2.
    c.loops = {3, 1, 0, 2, 3, 2};
    // The low seven boxes are ticked. Bit 0 also enables the duplication button, and with bit 7
    // clear the delay button stays disabled.
    c.boxes = 0x7F;
    c.dParam = true;
    cases.push_back(c);
  }

  {
    // The delay needs both marks. With DelayOn at 0 the box stays cleared and the captions plain,
    // although 30 seconds and a mask for loops 2 to 6 are stored.
    DisplayCase c{"bit 7 without DelayOn",
                  {{0, SlotBuilder()
                           .Used()
                           .Code(6)
                           .U8(core::ModeBits, 0x80)
                           .U8(core::DelayOn, 0)
                           .U8(core::DelaySec, 30)
                           .U8(core::PassMask, 0x3E)
                           .bytes}},
                  1,
                  {{"CodeUO", "6"}, {"PortServ1", "0"}, {"PortServ2", "0"}}};
    cases.push_back(c);
  }

  {
    // The reverse of the case before: DelayOn is set but bit 7 isn't, and again neither the box
    // nor the captions show a delay.
    DisplayCase c{
        "DelayOn without bit 7",
        {{0, SlotBuilder().Used().Code(6).U8(core::DelayOn, 1).U8(core::DelaySec, 30).bytes}},
        1,
        {{"CodeUO", "6"}, {"PortServ1", "0"}, {"PortServ2", "0"}}};
    cases.push_back(c);
  }

  {
    DisplayCase c{"delay of 30 s with pass-through loops 3 and 5",
                  {{0, SlotBuilder()
                           .Used()
                           .Code(8)
                           .U8(core::ModeBits, 0x80)
                           .U8(core::DelayOn, 1)
                           .U8(core::DelaySec, 30)
                           .U8(core::PassMask, 0x14)
                           .bytes}},
                  1,
                  {{"CodeUO", "8"}, {"PortServ1", "0"}, {"PortServ2", "0"}}};
    // Both marks are present here, so bit 7 ticks its box and enables the delay button.
    c.boxes = 0x80;
    c.wParam = true;
    // The mask 0x14 has bits 2 and 4 set, and bit k stands for loop k + 1, which gives loops 3 and
    // 5.
    c.captions = {"1-й шлейф (ЗАДЕРЖКА: 30 сек.)", "2-й шлейф",
                  "3-й шлейф (ПРОХОДНОЙ)",         "4-й шлейф",
                  "5-й шлейф (ПРОХОДНОЙ)",         "6-й шлейф"};
    cases.push_back(c);
  }

  // IDs are shown as four hex digits with leading zeros, so 0xA5 becomes 00A5. The first record
  // has a different ID, which would appear if the wrong slot were read.
  cases.push_back(
      {"programming IDs",
       {{0, SlotBuilder().Used().Code(9).U16(core::ProgId, 0x3C).U16(core::PrevProgId, 0).bytes},
        {1, SlotBuilder()
                .Used()
                .Code(10)
                .U16(core::ProgId, 0xA5F0)
                .U16(core::PrevProgId, 0xA5)
                .bytes}},
       2,
       {{"CodeUO", "10"},
        {"CRCSum", "A5F0"},
        {"PredCRCSum", "00A5"},
        {"PortServ1", "0"},
        {"PortServ2", "0"}}});
  // PredCRCSum isn't listed, so it must be empty: a previous ID of zero is left blank here, not
  // shown as 0000.
  cases.push_back({"ID 003C and no previous ID",
                   {{0, SlotBuilder().Used().Code(9).U16(core::ProgId, 0x3C).bytes}},
                   1,
                   {{"CodeUO", "9"}, {"CRCSum", "003C"}, {"PortServ1", "0"}, {"PortServ2", "0"}}});

  // The first serial fills its 20 characters completely and the second has 19. A full field leaves
  // no room for a closing zero, so reading must stop at the field's length, or bytes that follow
  // would join the serial.
  cases.push_back({"SIM serials of exactly 20 characters",
                   {{0, SlotBuilder()
                            .Used()
                            .Code(11)
                            .Fixed(core::NumSim1, "89701012345678901234")
                            .Text(core::AccessGPRS1, "internet")
                            .Fixed(core::NumSim2, "8970101234567890123")
                            .Text(core::AccessGPRS2, "next")
                            .bytes}},
                   1,
                   {{"CodeUO", "11"},
                    {"NumSim1", "89701012345678901234"},
                    {"AccessGPRS1", "internet"},
                    {"NumSim2", "8970101234567890123"},
                    {"AccessGPRS2", "next"},
                    {"PortServ1", "0"},
                    {"PortServ2", "0"}}});

  // Row 9000 shows the defaults slot itself.
  cases.push_back({"the defaults slot",
                   {{8999, Defaults().Code(4321).U8(core::DelaySec, 20).bytes}},
                   9000,
                   {{"AccessGPRS1", "def.apn1"},
                    {"LoginGPRS1", "dlog1"},
                    {"PassGPRS1", "dpass1"},
                    {"AccessGPRS2", "def.apn2"},
                    {"LoginGPRS2", "dlog2"},
                    {"PassGPRS2", "dpass2"},
                    {"IPdns1", "10.0.0.1"},
                    {"PortServ1", "6001"},
                    {"IPdns2", "pcn.example"},
                    {"PortServ2", "65000"}}});
  return cases;
}

// The parameter is an index into Cases(), not the case itself.
class ShowRecordTable : public MainWindowFixture, public ::testing::WithParamInterface<int> {};

}  // namespace

TEST_P(ShowRecordTable, ShowsTheRecordAsStored) {
  const DisplayCase c = Cases()[static_cast<std::size_t>(GetParam())];
  SCOPED_TRACE(c.title);
  // A case without slots leaves the file unwritten, so the window starts on a database of its own
  // making.
  if (!c.files.empty()) WriteDatabase(c.files);
  Start();
  // A message at this point would mean the start itself went wrong, and the comparisons below
  // would then say little about showing a record.
  ASSERT_EQ(boxes.Count(), 0);

  form->SelectRow(c.record);
  ASSERT_EQ(form->Editor().CurrentRecord(), c.record);
  ASSERT_EQ(form->SelectedRow(), c.record);

  for (const char* name : kEdits) {
    // An edit missing from the map is expected to be empty, so text left over from the record
    // shown at the start also fails the test.
    const auto it = c.texts.find(name);
    const QString expected = it == c.texts.end() ? QString() : QString::fromStdString(it->second);
    EXPECT_EQ(W<QLineEdit>(name)->text(), expected) << name;
  }
  for (int loop = 1; loop <= 6; ++loop)
    EXPECT_EQ(form->LoopIndex(loop), c.loops[static_cast<std::size_t>(loop - 1)]) << loop;
  for (int k = 0; k < 8; ++k) {
    const std::string name = "CheckMode" + std::to_string(k);
    // Bit k of the expected byte belongs to the box CheckMode k: 0x80 expects just box 7 to be
    // ticked.
    EXPECT_EQ(W<QCheckBox>(name.c_str())->isChecked(), ((c.boxes >> k) & 1) != 0) << name;
  }
  EXPECT_EQ(W<QPushButton>("dParamButton")->isEnabled(), c.dParam);
  EXPECT_EQ(W<QPushButton>("wParamButton")->isEnabled(), c.wParam);
  for (int loop = 1; loop <= 6; ++loop) {
    const std::string name = "CordRadio" + std::to_string(loop);
    EXPECT_EQ(W<QGroupBox>(name.c_str())->title(),
              QString::fromUtf8(c.captions[static_cast<std::size_t>(loop - 1)]))
        << name;
  }
  // Showing changes neither the edit state nor the record.
  EXPECT_TRUE(form->Editor().FieldsReadOnly());
  EXPECT_FALSE(form->Editor().EditMode());
}

// The range follows the size of the table, so an added case is run without a change here. Tests
// are told apart by index, so a case inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Cases, ShowRecordTable,
                         ::testing::Range(0, static_cast<int>(Cases().size())));

// Record 1 has bit 7 set without DelayOn, so the delay box appears cleared while the stored bit is
// 1. Showing the record must not write that cleared box back. Record 2 is empty and shows borrowed
// defaults, which must not be stored in it either.
TEST_F(MainWindowFixture, ShowingARecordLeavesTheImageAsItWas) {
  WriteDatabase(
      {{0, SlotBuilder().Used().Code(1).U8(core::ModeBits, 0x81).bytes}, {8999, Defaults().bytes}});
  Start();
  // This constructor copies the bytes, so it is a true snapshot and not a view of the live image
  // that would change along with it.
  const QByteArray before(reinterpret_cast<const char*>(form->Editor().Database().Image()),
                          static_cast<qsizetype>(core::kImageSize));
  // Returns to record 1 at the end, so leaving a record and coming back to it are covered as well.
  for (int r : {1, 2, 9000, 1}) form->SelectRow(r);
  const QByteArray after(reinterpret_cast<const char*>(form->Editor().Database().Image()),
                         static_cast<qsizetype>(core::kImageSize));
  EXPECT_EQ(before, after);
  EXPECT_EQ(FileBytes(), after);
}

TEST_F(MainWindowFixture, LoopCaptionsFollowTheirArguments) {
  Start();
  // Passes the values straight in, with no record involved. The mask 0x3E has bits 1 to 5 set,
  // which marks loops 2 to 6.
  form->ShowLoopCaptions(true, 120, 0x3E);
  EXPECT_EQ(W<QGroupBox>("CordRadio1")->title(),
            QString::fromUtf8("1-й шлейф (ЗАДЕРЖКА: 120 сек.)"));
  for (const char* name : {"CordRadio2", "CordRadio3", "CordRadio4", "CordRadio5", "CordRadio6"})
    EXPECT_TRUE(W<QGroupBox>(name)->title().endsWith(QString::fromUtf8(" (ПРОХОДНОЙ)"))) << name;
  // Bits 0, 6 and 7 mark nothing.
  form->ShowLoopCaptions(true, 0, 0xC1);
  // A delay of 0 is still written out: whether loop 1 is marked depends on the first argument, not
  // on the number of seconds.
  EXPECT_EQ(W<QGroupBox>("CordRadio1")->title(), QString::fromUtf8("1-й шлейф (ЗАДЕРЖКА: 0 сек.)"));
  EXPECT_EQ(W<QGroupBox>("CordRadio2")->title(), QString::fromUtf8("2-й шлейф"));
  EXPECT_EQ(W<QGroupBox>("CordRadio6")->title(), QString::fromUtf8("6-й шлейф"));
  // With the first argument false, the delay and the mask are ignored, and the marks left by
  // earlier calls are removed.
  form->ShowLoopCaptions(false, 30, 0x3E);
  EXPECT_EQ(W<QGroupBox>("CordRadio1")->title(), QString::fromUtf8("1-й шлейф"));
  EXPECT_EQ(W<QGroupBox>("CordRadio4")->title(), QString::fromUtf8("4-й шлейф"));
}
