// Whole-number conversion of the editor's number fields.
#include <gtest/gtest.h>

#include "editor/number_text.h"

using namespace q7;
using namespace q7::core;

TEST(ParseInt32, AcceptsAnOptionalSignAndDecimalDigitsOnly) {
  struct Case {
    const char* text;
    bool ok;
    std::int32_t value;
  } cases[] = {
      {"0", true, 0},
      {"0012", true, 12},
      {"+7", true, 7},
      {"-1", true, -1},
      {"6399", true, 6399},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"+", false, 0},
      {" 12", false, 0},
      {"12 ", false, 0},
      {"12a", false, 0},
      {"6x00", false, 0},
      {"0x10", false, 0},
      {"1.5", false, 0},
      {"--1", false, 0},
      {"\xB3", false, 0},
  };
  for (const Case& c : cases) {
    std::int32_t v = 12345;
    EXPECT_EQ(ParseInt32(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}
