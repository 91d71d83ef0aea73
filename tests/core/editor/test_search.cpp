// The search cycle over a database image: field order, rendering, continuation and wrap.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "editor/search.h"
#include "records/record_layout.h"
#include "support/slot_builder.h"

using namespace q7;
using namespace q7::core;
using namespace q7::test;

using core::FindNext;
using core::SearchHit;
using core::SearchState;

namespace {

class Search : public ::testing::Test {
 protected:
  std::uint8_t* Rec(int n) { return image.data() + (n - 1) * core::kSlotSize; }
  // Record n marked filled, for its fields to be written.
  InSlot Filled(int n) { return InSlot(Rec(n)).Used(); }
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
  Filled(3).Code(120);
  EXPECT_EQ(Click("12"), P(3, 1));
  EXPECT_EQ(state.findRecord, 3);
  EXPECT_EQ(state.findField, 2u);
  Filled(6).U16(core::PortServ2, 7000);
  EXPECT_EQ(Click("700"), P(6, 10));
}

TEST_F(Search, EveryStepRendersItsFieldInOrder) {
  Filled(1)
      .Code(4321)
      .Text(core::CardPCN, "card")
      .Text(core::IPdns1, "ip1.example")
      .U16(core::PortServ1, 7000)
      .Text(core::AccessGPRS1, "apn1")
      .Text(core::LoginGPRS1, "login1")
      .Text(core::PassGPRS1, "pass1")
      .Text(core::PinSim1, "1111")
      .Text(core::IPdns2, "ip2.example")
      .U16(core::PortServ2, 65000)
      .Text(core::AccessGPRS2, "apn2")
      .Text(core::LoginGPRS2, "login2")
      .Text(core::PassGPRS2, "pass2")
      .Text(core::PinSim2, "2222")
      .Text(core::PhoneSim1, "+7900")
      .Text(core::PukSim1, "puk1")
      .Fixed(core::NumSim1, "12345678901234567890")
      .Text(core::PhoneSim2, "+7901")
      .Text(core::PukSim2, "puk2")
      .Fixed(core::NumSim2, "num2")
      .Text(core::ObjectName, "object")
      .Text(core::Note, "note")
      .Text(core::EditDate, "01.02.2024 10:00:00")
      .Text(core::ProgDate, "03.04.2024 11:00:00")
      .U16(core::ProgId, 0xA5)
      .U16(core::PrevProgId, 0xBEEF);
  std::uint8_t* s = Rec(1);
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
  Filled(2).Text(core::CardPCN, "xq1").Text(core::ObjectName, "a xq");
  Filled(5).Text(core::PassGPRS2, "xq").Text(core::PinSim2, "xq");
  Filled(6).U16(core::PrevProgId, 0x0A5);
  Filled(7).Text(core::Note, "<xq>");
  Filled(8999).Text(core::CardPCN, "xq");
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
  Filled(4).U16(core::PrevProgId, 0xA5);
  Filled(5).Text(core::CardPCN, "00A5");
  current = 4;
  EXPECT_EQ(Click("00A5"), P(4, 26));
  EXPECT_EQ(state.findField, 27u);
  EXPECT_EQ(Click("00A5"), P(5, 2));
}

TEST_F(Search, IdsAreUpperCaseFourDigitsAndZeroIsNeverAMatch) {
  Filled(3).U16(core::ProgId, 0xA5);
  Filled(4);  // every field zero or empty
  EXPECT_EQ(Click("00A5"), P(3, 25));
  state = {};
  current = 1;
  EXPECT_EQ(Click("a5"), P(0, 0));
  EXPECT_EQ(Click("0000"), P(0, 0));
}

TEST_F(Search, NothingFoundResetsTheCycleAndTheNextClickStartsAgain) {
  Filled(5).Text(core::CardPCN, "xyz");
  current = 5;
  EXPECT_EQ(Click("xyz"), P(5, 2));
  EXPECT_EQ(Click("xyz"), P(0, 0));
  EXPECT_EQ(state.findRecord, 1);
  EXPECT_EQ(state.findField, 1u);
  EXPECT_EQ(current, 5);  // the displayed record stays
  EXPECT_EQ(Click("xyz"), P(5, 2));
}

TEST_F(Search, OnlyMatchBeforeTheStartIsFoundInTheSecondPass) {
  Filled(3).Text(core::ObjectName, "Склад");
  current = 10;
  EXPECT_EQ(Click("Склад"), P(3, 21));
  EXPECT_EQ(state.findRecord, 3);
  EXPECT_EQ(state.findField, 22u);
}

TEST_F(Search, EmptyDeletedForeignAndDefaultsSlotsAreNeverHits) {
  InSlot(Rec(2)).Text(core::CardPCN, "zz");  // never filled, Used = 0
  InSlot(Rec(3)).Used(2).Text(core::CardPCN, "zz");
  Filled(9000).Text(core::CardPCN, "zz");  // the defaults slot
  for (int start : {1, 2, 3, 8999, 9000}) {
    current = start;
    state = {};
    EXPECT_EQ(Click("zz"), P(0, 0)) << start;
  }
}

TEST_F(Search, DeletedLastHitDoesNotStopTheCycle) {
  Filled(3).Text(core::ObjectName, "qq");
  Filled(4).Text(core::CardPCN, "qq");
  EXPECT_EQ(Click("qq"), P(3, 21));
  std::memset(Rec(3), 0, core::kSlotSize);
  EXPECT_EQ(Click("qq"), P(4, 2));
}

TEST_F(Search, SelectingAnotherRowStartsANewCycleThere) {
  Filled(3).Text(core::CardPCN, "qq").Text(core::Note, "qq");
  Filled(8).Text(core::CardPCN, "qq");
  EXPECT_EQ(Click("qq"), P(3, 2));
  current = 7;
  EXPECT_EQ(Click("qq"), P(8, 2));
}

TEST_F(Search, BlankLastRowSearchesAllRecordsInTheSecondPass) {
  Filled(1).Text(core::CardPCN, "w");
  Filled(8999).Text(core::CardPCN, "w");
  current = 9000;
  EXPECT_EQ(Click("w"), P(1, 2));
  current = 9000;
  state = {};
  std::memset(Rec(1), 0, core::kSlotSize);
  EXPECT_EQ(Click("w"), P(8999, 2));
}

TEST_F(Search, SubstringAnywhereCaseSensitiveAndBoundedSerials) {
  Filled(6)
      .Text(core::CardPCN, "1773")
      .Fixed(core::NumSim1, "12345678901234567890")
      .Text(core::AccessGPRS1, "ABC")
      .Text(core::ObjectName, "Office");
  EXPECT_EQ(Click("77"), P(6, 2));
  state = {};
  EXPECT_EQ(Click("890A"), P(0, 0));  // the serial ends at its 20th byte
  state = {};
  EXPECT_EQ(Click("7890"), P(6, 17));
  state = {};
  EXPECT_EQ(Click("office"), P(0, 0));
}

TEST_F(Search, EmptyTextOrNoImageChangesNothing) {
  Filled(1).Text(core::CardPCN, "a");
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
    for (int hits = 0; hits < 200; ++hits) {
      const P hit = Click(t.c_str());
      if (hit.first == 0) break;
      // A hit is a filled record whose field, as rendered, holds the whole text.
      ASSERT_GE(hit.first, 1) << t;
      ASSERT_LE(hit.first, 8999) << t;
      EXPECT_EQ(core::GetU8(Rec(hit.first), core::Used), 1) << t << " in record " << hit.first;
      EXPECT_NE(core::RenderSearchField(Rec(hit.first), hit.second).find(t), std::string::npos)
          << t << " in record " << hit.first << ", step " << hit.second;
    }
  }
  // A field renders from its own bytes alone: a slot copied into a buffer of exactly its size
  // renders the same, and a step outside 1..26 renders nothing.
  for (int r = 1; r <= 9000; r += 997) {
    const std::vector<std::uint8_t> alone(Rec(r), Rec(r) + core::kSlotSize);
    for (int step = 0; step <= 27; ++step) {
      const std::string rendered = core::RenderSearchField(Rec(r), step);
      EXPECT_EQ(core::RenderSearchField(alone.data(), step), rendered) << r << ", " << step;
      if (step < 1 || step > core::kSearchSteps) {
        EXPECT_EQ(rendered, "") << step;
      }
    }
  }
}
