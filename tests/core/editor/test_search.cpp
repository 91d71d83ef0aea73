// The search cycle over a database image: field order, rendering, continuation and wrap.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "database/record_layout.h"
#include "editor/search.h"

using editor::FindNext;
using editor::SearchHit;
using editor::SearchState;

namespace {

class Search : public ::testing::Test {
 protected:
  std::uint8_t* Rec(int n) { return image.data() + (n - 1) * rec::kSlotSize; }
  std::uint8_t* Filled(int n) {
    rec::SetU8(Rec(n), rec::Used, 1);
    return Rec(n);
  }
  // One click with the grid on `current`; returns (record, step) or (0, 0).
  std::pair<int, int> Click(const char* text) {
    const auto hit = FindNext(image.data(), text, current, state);
    if (!hit) return {0, 0};
    current = hit->record;  // a hit makes its record the current one
    return {hit->record, hit->step};
  }

  std::vector<std::uint8_t> image = std::vector<std::uint8_t>(rec::kImageSize, 0);
  SearchState state;
  int current = 1;
};

using P = std::pair<int, int>;

}  // namespace

TEST_F(Search, FindsTheCodeAsDecimalText) {
  rec::SetI32(Filled(3), rec::CodeUO, 120);
  EXPECT_EQ(Click("12"), P(3, 1));
  EXPECT_EQ(state.findRecord, 3);
  EXPECT_EQ(state.findField, 2u);
  rec::SetU16(Filled(6), rec::PortServ2, 7000);
  EXPECT_EQ(Click("700"), P(6, 10));
}

TEST_F(Search, EveryStepRendersItsFieldInOrder) {
  std::uint8_t* s = Filled(1);
  rec::SetI32(s, rec::CodeUO, 4321);
  rec::WriteText(s, rec::CardPCN, "card");
  rec::WriteText(s, rec::IPdns1, "ip1.example");
  rec::SetU16(s, rec::PortServ1, 7000);
  rec::WriteText(s, rec::AccessGPRS1, "apn1");
  rec::WriteText(s, rec::LoginGPRS1, "login1");
  rec::WriteText(s, rec::PassGPRS1, "pass1");
  rec::WriteText(s, rec::PinSim1, "1111");
  rec::WriteText(s, rec::IPdns2, "ip2.example");
  rec::SetU16(s, rec::PortServ2, 65000);
  rec::WriteText(s, rec::AccessGPRS2, "apn2");
  rec::WriteText(s, rec::LoginGPRS2, "login2");
  rec::WriteText(s, rec::PassGPRS2, "pass2");
  rec::WriteText(s, rec::PinSim2, "2222");
  rec::WriteText(s, rec::PhoneSim1, "+7900");
  rec::WriteText(s, rec::PukSim1, "puk1");
  rec::WriteFixed(s, rec::NumSim1, "12345678901234567890");
  rec::WriteText(s, rec::PhoneSim2, "+7901");
  rec::WriteText(s, rec::PukSim2, "puk2");
  rec::WriteFixed(s, rec::NumSim2, "num2");
  rec::WriteText(s, rec::ObjectName, "object");
  rec::WriteText(s, rec::Note, "note");
  rec::WriteText(s, rec::EditDate, "01.02.2024 10:00:00");
  rec::WriteText(s, rec::ProgDate, "03.04.2024 11:00:00");
  rec::SetU16(s, rec::ProgId, 0xA5);
  rec::SetU16(s, rec::PrevProgId, 0xBEEF);
  const char* expected[] = {"4321",
                            "card",
                            "ip1.example",
                            "7000",
                            "apn1",
                            "login1",
                            "pass1",
                            "1111",
                            "ip2.example",
                            "65000",
                            "apn2",
                            "login2",
                            "pass2",
                            "2222",
                            "+7900",
                            "puk1",
                            "12345678901234567890",
                            "+7901",
                            "puk2",
                            "num2",
                            "object",
                            "note",
                            "01.02.2024 10:00:00",
                            "03.04.2024 11:00:00",
                            "00A5",
                            "BEEF"};
  for (int step = 1; step <= 26; ++step)
    EXPECT_EQ(editor::RenderSearchField(s, step), expected[step - 1]) << step;

  // A negative code is rendered as its unsigned value; a zero ID is passed over.
  rec::SetI32(s, rec::CodeUO, -1);
  EXPECT_EQ(editor::RenderSearchField(s, 1), "4294967295");
  rec::SetU16(s, rec::ProgId, 0);
  EXPECT_EQ(editor::RenderSearchField(s, 25), "");
}

TEST_F(Search, SequenceAcrossFieldsRecordsAndTheWrap) {
  rec::WriteText(Filled(2), rec::CardPCN, "xq1");
  rec::WriteText(Rec(2), rec::ObjectName, "a xq");
  rec::WriteText(Filled(5), rec::PassGPRS2, "xq");
  rec::WriteText(Rec(5), rec::PinSim2, "xq");
  rec::SetU16(Filled(6), rec::PrevProgId, 0x0A5);
  rec::WriteText(Filled(7), rec::Note, "<xq>");
  rec::WriteText(Filled(8999), rec::CardPCN, "xq");
  current = 4;
  EXPECT_EQ(Click("xq"), P(5, 13));
  EXPECT_EQ(Click("xq"), P(5, 14));  // the next click tests the very next step
  EXPECT_EQ(Click("xq"), P(7, 22));
  EXPECT_EQ(Click("xq"), P(8999, 2));
  EXPECT_EQ(Click("xq"), P(2, 2));  // second pass from record 1
  EXPECT_EQ(Click("xq"), P(2, 21));
  EXPECT_EQ(Click("xq"), P(5, 13));  // the cycle began at record 2 now: nothing ended it
}

TEST_F(Search, AfterTheLastStepTheNextRecordFollows) {
  rec::SetU16(Filled(4), rec::PrevProgId, 0xA5);
  rec::WriteText(Filled(5), rec::CardPCN, "00A5");
  current = 4;
  EXPECT_EQ(Click("00A5"), P(4, 26));
  EXPECT_EQ(state.findField, 27u);
  EXPECT_EQ(Click("00A5"), P(5, 2));
}

TEST_F(Search, IdsAreUpperCaseFourDigitsAndZeroIsNeverAMatch) {
  rec::SetU16(Filled(3), rec::ProgId, 0xA5);
  Filled(4);  // every field zero or empty
  EXPECT_EQ(Click("00A5"), P(3, 25));
  state = {};
  current = 1;
  EXPECT_EQ(Click("a5"), P(0, 0));
  EXPECT_EQ(Click("0000"), P(0, 0));
}

TEST_F(Search, NothingFoundResetsTheCycleAndTheNextClickStartsAgain) {
  rec::WriteText(Filled(5), rec::CardPCN, "xyz");
  current = 5;
  EXPECT_EQ(Click("xyz"), P(5, 2));
  EXPECT_EQ(Click("xyz"), P(0, 0));
  EXPECT_EQ(state.findRecord, 1);
  EXPECT_EQ(state.findField, 1u);
  EXPECT_EQ(current, 5);  // the displayed record stays
  EXPECT_EQ(Click("xyz"), P(5, 2));
}

TEST_F(Search, OnlyMatchBeforeTheStartIsFoundInTheSecondPass) {
  rec::WriteText(Filled(3), rec::ObjectName, "Склад");
  current = 10;
  EXPECT_EQ(Click("Склад"), P(3, 21));
  EXPECT_EQ(state.findRecord, 3);
  EXPECT_EQ(state.findField, 22u);
}

TEST_F(Search, EmptyDeletedForeignAndDefaultsSlotsAreNeverHits) {
  rec::WriteText(Rec(2), rec::CardPCN, "zz");  // never filled, Used = 0
  rec::SetU8(Rec(3), rec::Used, 2);
  rec::WriteText(Rec(3), rec::CardPCN, "zz");
  rec::WriteText(Filled(9000), rec::CardPCN, "zz");  // the defaults slot
  for (int start : {1, 2, 3, 8999, 9000}) {
    current = start;
    state = {};
    EXPECT_EQ(Click("zz"), P(0, 0)) << start;
  }
}

TEST_F(Search, DeletedLastHitDoesNotStopTheCycle) {
  rec::WriteText(Filled(3), rec::ObjectName, "qq");
  rec::WriteText(Filled(4), rec::CardPCN, "qq");
  EXPECT_EQ(Click("qq"), P(3, 21));
  std::memset(Rec(3), 0, rec::kSlotSize);
  EXPECT_EQ(Click("qq"), P(4, 2));
}

TEST_F(Search, SelectingAnotherRowStartsANewCycleThere) {
  rec::WriteText(Filled(3), rec::CardPCN, "qq");
  rec::WriteText(Rec(3), rec::Note, "qq");
  rec::WriteText(Filled(8), rec::CardPCN, "qq");
  EXPECT_EQ(Click("qq"), P(3, 2));
  current = 7;
  EXPECT_EQ(Click("qq"), P(8, 2));
}

TEST_F(Search, BlankLastRowSearchesAllRecordsInTheSecondPass) {
  rec::WriteText(Filled(1), rec::CardPCN, "w");
  rec::WriteText(Filled(8999), rec::CardPCN, "w");
  current = 9000;
  EXPECT_EQ(Click("w"), P(1, 2));
  current = 9000;
  state = {};
  std::memset(Rec(1), 0, rec::kSlotSize);
  EXPECT_EQ(Click("w"), P(8999, 2));
}

TEST_F(Search, SubstringAnywhereCaseSensitiveAndBoundedSerials) {
  std::uint8_t* s = Filled(6);
  rec::WriteText(s, rec::CardPCN, "1773");
  rec::WriteFixed(s, rec::NumSim1, "12345678901234567890");
  rec::WriteText(s, rec::AccessGPRS1, "ABC");
  rec::WriteText(s, rec::ObjectName, "Office");
  EXPECT_EQ(Click("77"), P(6, 2));
  state = {};
  EXPECT_EQ(Click("890A"), P(0, 0));  // the serial ends at its 20th byte
  state = {};
  EXPECT_EQ(Click("7890"), P(6, 17));
  state = {};
  EXPECT_EQ(Click("office"), P(0, 0));
}

TEST_F(Search, EmptyTextOrNoImageChangesNothing) {
  rec::WriteText(Filled(1), rec::CardPCN, "a");
  state = {5, 9};
  EXPECT_FALSE(FindNext(image.data(), "", 1, state));
  EXPECT_FALSE(FindNext(nullptr, "a", 1, state));
  EXPECT_EQ(state.findRecord, 5);
  EXPECT_EQ(state.findField, 9u);
}

TEST_F(Search, RandomSlotBytesAreSearchedWithinTheirAreas) {
  std::mt19937 rng(1234);
  for (auto& b : image) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0 : rng());
  for (int r = 1; r <= 9000; r += 3) rec::SetU8(Rec(r), rec::Used, 1);
  const std::string texts[] = {"a", "\x01", "00", "\xFF\xFE", "zzzzzzzzzzzzzzzzzzzzzzzzzzzz"};
  for (const std::string& t : texts) {
    state = {};
    current = 1;
    int hits = 0;
    while (hits < 200 && Click(t.c_str()).first != 0) ++hits;
  }
  for (int r = 1; r <= 9000; r += 997)
    for (int step = 0; step <= 27; ++step) editor::RenderSearchField(Rec(r), step);
}
