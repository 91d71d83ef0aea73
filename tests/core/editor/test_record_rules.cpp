// The ranges of a record's numbers, at their edges: the same ones the save checks and the option
// dialogs use.
#include <gtest/gtest.h>

#include "records/record_rules.h"

using q7::core::Range;

TEST(RecordRules, RangesHoldTheirEdgesAndNothingBeyond) {
  struct Case {
    const char* what;
    Range range;
    std::int64_t min;
    std::int64_t max;
  };
  const Case cases[] = {
      {"device code", q7::core::kCodeRange, 0, 6399},
      {"server port", q7::core::kPortRange, 6000, 65000},
      {"first octet of a standby address", q7::core::kFirstOctetRange, 1, 255},
      {"other octets", q7::core::kOctetRange, 0, 255},
      {"entry/exit delay", q7::core::kDelayRange, 0, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(c.range.Holds(c.min));
    EXPECT_TRUE(c.range.Holds(c.max));
    EXPECT_FALSE(c.range.Holds(c.min - 1));
    EXPECT_FALSE(c.range.Holds(c.max + 1));
  }
  EXPECT_EQ(q7::core::kMinServerTextLength, 6u);
}
