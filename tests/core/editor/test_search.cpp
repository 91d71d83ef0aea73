// The search cycle over a database image: field order, rendering, continuation and wrap.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "database/record_layout.h"
#include "editor/search.h"

using namespace q7;
using namespace q7::core;

using core::FindNext;
using core::SearchHit;
using core::SearchState;

namespace {

class Search : public ::testing::Test {
 protected:
  std::uint8_t* Rec(int n) { return image.data() + (n - 1) * core::kSlotSize; }
  std::uint8_t* Filled(int n) {
    core::SetU8(Rec(n), core::Used, 1);
    return Rec(n);
  }
  // One click with the grid on `current`; returns (record, step) or (0, 0).
  std::pair<int, int> Click(const char* text) {
    const auto hit = FindNext(image.data(), text, current, state);
    if (!hit) return {0, 0};
    current = hit->record;  // a hit makes its record the current one
    return {hit->record, hit->step};
  }

  std::vector<std::uint8_t> image = std::vector<std::uint8_t>(core::kImageSize, 0);
  SearchState state;
  int current = 1;
};

using P = std::pair<int, int>;

}  // namespace

TEST_F(Search, FindsTheCodeAsDecimalText) {
  core::SetI32(Filled(3), core::CodeUO, 120);
  EXPECT_EQ(Click("12"), P(3, 1));
  EXPECT_EQ(state.findRecord, 3);
  EXPECT_EQ(state.findField, 2u);
  core::SetU16(Filled(6), core::PortServ2, 7000);
  EXPECT_EQ(Click("700"), P(6, 10));
}

TEST_F(Search, EveryStepRendersItsFieldInOrder) {
  std::uint8_t* s = Filled(1);
  core::SetI32(s, core::CodeUO, 4321);
  core::WriteText(s, core::CardPCN, "card");
  core::WriteText(s, core::IPdns1, "ip1.example");
  core::SetU16(s, core::PortServ1, 7000);
  core::WriteText(s, core::AccessGPRS1, "apn1");
  core::WriteText(s, core::LoginGPRS1, "login1");
  core::WriteText(s, core::PassGPRS1, "pass1");
  core::WriteText(s, core::PinSim1, "1111");
  core::WriteText(s, core::IPdns2, "ip2.example");
  core::SetU16(s, core::PortServ2, 65000);
  core::WriteText(s, core::AccessGPRS2, "apn2");
  core::WriteText(s, core::LoginGPRS2, "login2");
  core::WriteText(s, core::PassGPRS2, "pass2");
  core::WriteText(s, core::PinSim2, "2222");
  core::WriteText(s, core::PhoneSim1, "+7900");
  core::WriteText(s, core::PukSim1, "puk1");
  core::WriteFixed(s, core::NumSim1, "12345678901234567890");
  core::WriteText(s, core::PhoneSim2, "+7901");
  core::WriteText(s, core::PukSim2, "puk2");
  core::WriteFixed(s, core::NumSim2, "num2");
  core::WriteText(s, core::ObjectName, "object");
  core::WriteText(s, core::Note, "note");
  core::WriteText(s, core::EditDate, "01.02.2024 10:00:00");
  core::WriteText(s, core::ProgDate, "03.04.2024 11:00:00");
  core::SetU16(s, core::ProgId, 0xA5);
  core::SetU16(s, core::PrevProgId, 0xBEEF);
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
    EXPECT_EQ(core::RenderSearchField(s, step), expected[step - 1]) << step;

  // A negative code is rendered as its unsigned value; a zero ID is passed over.
  core::SetI32(s, core::CodeUO, -1);
  EXPECT_EQ(core::RenderSearchField(s, 1), "4294967295");
  core::SetU16(s, core::ProgId, 0);
  EXPECT_EQ(core::RenderSearchField(s, 25), "");
}

TEST_F(Search, SequenceAcrossFieldsRecordsAndTheWrap) {
  core::WriteText(Filled(2), core::CardPCN, "xq1");
  core::WriteText(Rec(2), core::ObjectName, "a xq");
  core::WriteText(Filled(5), core::PassGPRS2, "xq");
  core::WriteText(Rec(5), core::PinSim2, "xq");
  core::SetU16(Filled(6), core::PrevProgId, 0x0A5);
  core::WriteText(Filled(7), core::Note, "<xq>");
  core::WriteText(Filled(8999), core::CardPCN, "xq");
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
  core::SetU16(Filled(4), core::PrevProgId, 0xA5);
  core::WriteText(Filled(5), core::CardPCN, "00A5");
  current = 4;
  EXPECT_EQ(Click("00A5"), P(4, 26));
  EXPECT_EQ(state.findField, 27u);
  EXPECT_EQ(Click("00A5"), P(5, 2));
}

TEST_F(Search, IdsAreUpperCaseFourDigitsAndZeroIsNeverAMatch) {
  core::SetU16(Filled(3), core::ProgId, 0xA5);
  Filled(4);  // every field zero or empty
  EXPECT_EQ(Click("00A5"), P(3, 25));
  state = {};
  current = 1;
  EXPECT_EQ(Click("a5"), P(0, 0));
  EXPECT_EQ(Click("0000"), P(0, 0));
}

TEST_F(Search, NothingFoundResetsTheCycleAndTheNextClickStartsAgain) {
  core::WriteText(Filled(5), core::CardPCN, "xyz");
  current = 5;
  EXPECT_EQ(Click("xyz"), P(5, 2));
  EXPECT_EQ(Click("xyz"), P(0, 0));
  EXPECT_EQ(state.findRecord, 1);
  EXPECT_EQ(state.findField, 1u);
  EXPECT_EQ(current, 5);  // the displayed record stays
  EXPECT_EQ(Click("xyz"), P(5, 2));
}

TEST_F(Search, OnlyMatchBeforeTheStartIsFoundInTheSecondPass) {
  core::WriteText(Filled(3), core::ObjectName, "Склад");
  current = 10;
  EXPECT_EQ(Click("Склад"), P(3, 21));
  EXPECT_EQ(state.findRecord, 3);
  EXPECT_EQ(state.findField, 22u);
}

TEST_F(Search, EmptyDeletedForeignAndDefaultsSlotsAreNeverHits) {
  core::WriteText(Rec(2), core::CardPCN, "zz");  // never filled, Used = 0
  core::SetU8(Rec(3), core::Used, 2);
  core::WriteText(Rec(3), core::CardPCN, "zz");
  core::WriteText(Filled(9000), core::CardPCN, "zz");  // the defaults slot
  for (int start : {1, 2, 3, 8999, 9000}) {
    current = start;
    state = {};
    EXPECT_EQ(Click("zz"), P(0, 0)) << start;
  }
}

TEST_F(Search, DeletedLastHitDoesNotStopTheCycle) {
  core::WriteText(Filled(3), core::ObjectName, "qq");
  core::WriteText(Filled(4), core::CardPCN, "qq");
  EXPECT_EQ(Click("qq"), P(3, 21));
  std::memset(Rec(3), 0, core::kSlotSize);
  EXPECT_EQ(Click("qq"), P(4, 2));
}

TEST_F(Search, SelectingAnotherRowStartsANewCycleThere) {
  core::WriteText(Filled(3), core::CardPCN, "qq");
  core::WriteText(Rec(3), core::Note, "qq");
  core::WriteText(Filled(8), core::CardPCN, "qq");
  EXPECT_EQ(Click("qq"), P(3, 2));
  current = 7;
  EXPECT_EQ(Click("qq"), P(8, 2));
}

TEST_F(Search, BlankLastRowSearchesAllRecordsInTheSecondPass) {
  core::WriteText(Filled(1), core::CardPCN, "w");
  core::WriteText(Filled(8999), core::CardPCN, "w");
  current = 9000;
  EXPECT_EQ(Click("w"), P(1, 2));
  current = 9000;
  state = {};
  std::memset(Rec(1), 0, core::kSlotSize);
  EXPECT_EQ(Click("w"), P(8999, 2));
}

TEST_F(Search, SubstringAnywhereCaseSensitiveAndBoundedSerials) {
  std::uint8_t* s = Filled(6);
  core::WriteText(s, core::CardPCN, "1773");
  core::WriteFixed(s, core::NumSim1, "12345678901234567890");
  core::WriteText(s, core::AccessGPRS1, "ABC");
  core::WriteText(s, core::ObjectName, "Office");
  EXPECT_EQ(Click("77"), P(6, 2));
  state = {};
  EXPECT_EQ(Click("890A"), P(0, 0));  // the serial ends at its 20th byte
  state = {};
  EXPECT_EQ(Click("7890"), P(6, 17));
  state = {};
  EXPECT_EQ(Click("office"), P(0, 0));
}

TEST_F(Search, EmptyTextOrNoImageChangesNothing) {
  core::WriteText(Filled(1), core::CardPCN, "a");
  state = {5, 9};
  EXPECT_FALSE(FindNext(image.data(), "", 1, state));
  EXPECT_FALSE(FindNext(nullptr, "a", 1, state));
  EXPECT_EQ(state.findRecord, 5);
  EXPECT_EQ(state.findField, 9u);
}

TEST_F(Search, RandomSlotBytesAreSearchedWithinTheirAreas) {
  std::mt19937 rng(1234);
  for (auto& b : image) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0 : rng());
  for (int r = 1; r <= 9000; r += 3) core::SetU8(Rec(r), core::Used, 1);
  const std::string texts[] = {"a", "\x01", "00", "\xFF\xFE", "zzzzzzzzzzzzzzzzzzzzzzzzzzzz"};
  for (const std::string& t : texts) {
    state = {};
    current = 1;
    int hits = 0;
    while (hits < 200 && Click(t.c_str()).first != 0) ++hits;
  }
  for (int r = 1; r <= 9000; r += 997)
    for (int step = 0; step <= 27; ++step) core::RenderSearchField(Rec(r), step);
}
