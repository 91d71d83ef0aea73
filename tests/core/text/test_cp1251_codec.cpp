// The core's Windows-1251 table against the operating system's converter, byte by byte, and the
// UTF-8 conversion of the core's fixed texts. The table is also checked against Qt's codec by the
// application's test of its QString adapter.
#include <gtest/gtest.h>

#include <string>

#include "support/system_codec.h"
#include "text/cp1251.h"

using namespace q7;
using namespace q7::core;

namespace {

// The code point of a UTF-8 text of exactly one character.
char32_t OneCodePoint(const std::string& utf8) {
  const std::string utf32 = q7::test::SystemConvert("UTF-32LE", "UTF-8", utf8);
  EXPECT_EQ(utf32.size(), 4u) << utf8;
  if (utf32.size() != 4) return 0;
  char32_t cp = 0;
  for (int i = 3; i >= 0; --i) cp = (cp << 8) | static_cast<unsigned char>(utf32[i]);
  return cp;
}

}  // namespace

TEST(Cp1251Codec, EveryByteMapsAsTheSystemReadsItAndBack) {
  for (int b = 1; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string byte(1, static_cast<char>(b));
    const std::string utf8 = q7::test::SystemConvert("UTF-8", "CP1251", byte);
    if (b == 0x98) {
      // Unassigned in the code: the C library refuses it, Windows keeps it as U+0098 as the
      // table does.
      EXPECT_TRUE(utf8.empty() || utf8 == "\xC2\x98");
      EXPECT_EQ(Cp1251Char(0x98), u'\u0098');
    } else {
      EXPECT_EQ(Cp1251Char(static_cast<std::uint8_t>(b)), OneCodePoint(utf8));
      EXPECT_EQ(Utf8ToCp1251(utf8), byte);
    }
    std::uint8_t back = 0;
    ASSERT_TRUE(Cp1251Byte(Cp1251Char(static_cast<std::uint8_t>(b)), &back));
    EXPECT_EQ(back, b);
  }
}

TEST(Cp1251Codec, CharactersTheCodeLacksHaveNoByte) {
  std::uint8_t byte = 0;
  for (char32_t ch : {U'\u0080', U'\u00FF', U'\u03B1', U'\u5BB6', U'\uFFFD', U'\U0001F600'})
    EXPECT_FALSE(Cp1251Byte(ch, &byte)) << static_cast<unsigned>(ch);
  EXPECT_EQ(Utf8ToCp1251("αβ家"), "???");
}

TEST(Cp1251Codec, CyrillicMapsAsTheSystemCodePageDoes) {
  const std::string all =
      "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя№ Q7 0x%04X";
  EXPECT_EQ(Utf8ToCp1251(all), q7::test::SystemConvert("CP1251", "UTF-8", all));
  EXPECT_EQ(Utf8ToCp1251("\xE2\x82"), "?");  // cut sequence: no read past the end
  EXPECT_EQ(Utf8ToCp1251("\x80x"), "?x");
}
