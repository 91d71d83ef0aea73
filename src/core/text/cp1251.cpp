#include "text/cp1251.h"

#include <algorithm>
#include <utility>

namespace q7::core {

namespace {

constexpr std::array<char16_t, 128> kHighHalf{
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // 0xB8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 0xC0 А..
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // 0xC8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 0xD0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // 0xD8 ..Я
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // 0xE0 а..
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // 0xE8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // 0xF0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // 0xF8 ..я
};

constexpr std::array<char16_t, 256> MakeTable() {
  std::array<char16_t, 256> table{};
  for (int b = 0; b < 0x80; ++b) table[static_cast<std::size_t>(b)] = static_cast<char16_t>(b);
  for (std::size_t k = 0; k < kHighHalf.size(); ++k) table[0x80 + k] = kHighHalf[k];
  return table;
}

// The upper half's characters in ascending order with their bytes, for the way back.
using Entry = std::pair<char16_t, std::uint8_t>;
constexpr std::array<Entry, 128> MakeReverse() {
  std::array<Entry, 128> entries{};
  for (std::size_t k = 0; k < kHighHalf.size(); ++k)
    entries[k] = {kHighHalf[k], static_cast<std::uint8_t>(0x80 + k)};
  std::sort(entries.begin(), entries.end());
  return entries;
}
constexpr std::array<Entry, 128> kReverse = MakeReverse();

}  // namespace

const std::array<char16_t, 256> kCp1251Chars = MakeTable();

bool Cp1251Byte(char32_t ch, std::uint8_t* byte) {
  if (ch < 0x80) {
    *byte = static_cast<std::uint8_t>(ch);
    return true;
  }
  if (ch > 0xFFFF) return false;
  const auto key = static_cast<char16_t>(ch);
  const auto at = std::lower_bound(kReverse.begin(), kReverse.end(), key,
                                   [](const Entry& e, char16_t c) { return e.first < c; });
  if (at == kReverse.end() || at->first != key) return false;
  *byte = at->second;
  return true;
}

std::string Utf8ToCp1251(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t len = 1;
    char32_t cp = lead;
    if (lead >= 0xF0) {
      len = 4;
      cp = lead & 0x07;
    } else if (lead >= 0xE0) {
      len = 3;
      cp = lead & 0x0F;
    } else if (lead >= 0xC0) {
      len = 2;
      cp = lead & 0x1F;
    } else if (lead >= 0x80) {
      out.push_back('?');  // stray continuation byte
      ++i;
      continue;
    }
    if (i + len > utf8.size()) {
      out.push_back('?');
      break;
    }
    bool valid = true;
    for (std::size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(utf8[i + k]);
      if ((c & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!valid) {
      out.push_back('?');
      ++i;
      continue;
    }
    std::uint8_t byte = 0;
    out.push_back(Cp1251Byte(cp, &byte) ? static_cast<char>(byte) : '?');
    i += len;
  }
  return out;
}

std::string Cp1251ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const char32_t ch = Cp1251Char(static_cast<std::uint8_t>(c));
    if (ch < 0x80) {
      out += static_cast<char>(ch);
    } else if (ch < 0x800) {
      out += static_cast<char>(0xC0 | (ch >> 6));
      out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (ch >> 12));
      out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (ch & 0x3F));
    }
  }
  return out;
}

}  // namespace q7::core
