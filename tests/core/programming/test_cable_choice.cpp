// Listing the cables over the simulated backend and choosing the one a run opens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programming/cable_list.h"
#include "support/d2xx_sim.h"

using namespace q7;
using namespace q7::core;
using namespace q7::test;

namespace {

using core::CableChoice;

struct Case {
  const char* name;
  std::vector<SimulatedD2xx::Cable> cables;
  bool listFails;
  bool known;
  std::string chosen;
  CableChoice choice;
  std::string serial;
};

TEST(ChooseCable, CasesOverTheSimulatedListing) {
  const std::string thirty(30, 'L');
  const std::string twentyNine(29, 'L');
  const std::vector<Case> cases{
      {"none", {}, false, false, "", CableChoice::kNone, ""},
      {"none, chosen", {}, false, true, "FTA", CableChoice::kNone, ""},
      {"listing fails", {{"FTA"}}, true, false, "", CableChoice::kNone, ""},
      {"no cable driver", {{"FTA"}}, false, true, "FTA", CableChoice::kNoDriver, ""},
      {"one, none chosen", {{"FTA"}}, false, false, "", CableChoice::kUse, "FTA"},
      {"two, none chosen: the first",
       {{"FTA"}, {"FTB"}},
       false,
       false,
       "",
       CableChoice::kUse,
       "FTA"},
      {"chosen among three",
       {{"FTA"}, {"FTB"}, {"FTC"}},
       false,
       true,
       "FTC",
       CableChoice::kUse,
       "FTC"},
      {"chosen not connected", {{"FTA"}, {"FTB"}}, false, true, "FTX", CableChoice::kUnmatched, ""},
      {"chosen is the fifth",
       {{"FT1"}, {"FT2"}, {"FT3"}, {"FT4"}, {"FT5"}},
       false,
       true,
       "FT5",
       CableChoice::kUnmatched,
       ""},
      {"chosen is the fourth of five",
       {{"FT1"}, {"FT2"}, {"FT3"}, {"FT4"}, {"FT5"}},
       false,
       true,
       "FT4",
       CableChoice::kUse,
       "FT4"},
      {"exact comparison", {{"FTA1"}}, false, true, "FTA", CableChoice::kUnmatched, ""},
      {"empty chosen never matches an unreadable one",
       {{"", false, true}},
       false,
       true,
       "",
       CableChoice::kUnmatched,
       ""},
      {"first unreadable, none chosen",
       {{"FTA", false, true}, {"FTB"}},
       false,
       false,
       "",
       CableChoice::kUnreadable,
       ""},
      {"first has no serial, none chosen",
       {{"FTA", false, false, true}, {"FTB"}},
       false,
       false,
       "",
       CableChoice::kNoSerial,
       ""},
      {"no serial and unreadable: access is named",
       {{"", false, false, true}, {"FTB", false, true}},
       false,
       false,
       "",
       CableChoice::kUnreadable,
       ""},
      {"29 characters", {{twentyNine}}, false, false, "", CableChoice::kUse, twentyNine},
      {"30 characters listed", {{thirty}}, false, false, "", CableChoice::kTooLong, thirty},
      {"30 characters chosen", {{thirty}}, false, true, thirty, CableChoice::kTooLong, thirty},
  };
  for (const Case& c : cases) {
    SimulatedD2xx::Scenario s;
    s.cables = c.cables;
    s.listFails = c.listFails;
    s.driverMissing = c.choice == CableChoice::kNoDriver;
    SimulatedD2xx sim(s);
    SetD2xxBackend(&sim);
    core::SerialBuffers buffers;
    DWORD count = 99;
    const FT_STATUS status = core::ListCables(buffers, &count);
    const core::CableDecision d =
        core::ChooseCable(c.known, c.chosen, buffers, count, status, D2xxSerialGaps());
    EXPECT_EQ(d.choice, c.choice) << c.name;
    if (c.choice == CableChoice::kUse || c.choice == CableChoice::kTooLong) {
      EXPECT_EQ(d.serial, c.serial) << c.name;
    }
    SetD2xxBackend(nullptr);
  }
}

TEST(ListCables, FillsOnlyFourBuffersAndCountsAll) {
  SimulatedD2xx::Scenario s;
  s.cables = {{"FT1"}, {"FT2"}, {"FT3"}, {"FT4"}, {"FT5"}, {"FT6"}};
  SimulatedD2xx sim(s);
  SetD2xxBackend(&sim);
  core::SerialBuffers buffers;
  for (auto& b : buffers) b.fill('x');
  DWORD count = 0;
  EXPECT_EQ(core::ListCables(buffers, &count), FT_OK);
  EXPECT_EQ(count, 6u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(std::string(buffers[i].data()), "FT" + std::to_string(i + 1));
    // The rest of each buffer was zero-filled before the listing.
    for (std::size_t k = 4; k < buffers[i].size(); ++k) ASSERT_EQ(buffers[i][k], '\0');
  }
  SetD2xxBackend(nullptr);
}

TEST(ListCables, WithoutBackendFindsNothing) {
  SetD2xxBackend(nullptr);
  core::SerialBuffers buffers;
  DWORD count = 5;
  EXPECT_NE(core::ListCables(buffers, &count), FT_OK);
  const core::CableDecision d =
      core::ChooseCable(false, "", buffers, count, FT_DEVICE_NOT_FOUND, {});
  EXPECT_EQ(d.choice, CableChoice::kNone);
}

}  // namespace
