#include "editor/label_text.h"

#include <cstdint>

namespace q7::core {

namespace {

char MapCodePoint(std::uint32_t cp) {
  if (cp < 0x80) return static_cast<char>(cp);
  if (cp >= 0x0410 && cp <= 0x044F) return static_cast<char>(0xC0 + (cp - 0x0410));
  switch (cp) {
    case 0x0401:
      return static_cast<char>(0xA8);  // Ё
    case 0x0451:
      return static_cast<char>(0xB8);  // ё
    case 0x2116:
      return static_cast<char>(0xB9);  // №
    case 0x00AB:
      return static_cast<char>(0xAB);  // «
    case 0x00BB:
      return static_cast<char>(0xBB);  // »
    case 0x2013:
      return static_cast<char>(0x96);  // –
    case 0x2014:
      return static_cast<char>(0x97);  // —
    case 0x00A0:
      return static_cast<char>(0xA0);
    default:
      return '?';
  }
}

}  // namespace

std::string Cp1251FromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t len = 1;
    std::uint32_t cp = lead;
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
    out.push_back(MapCodePoint(cp));
    i += len;
  }
  return out;
}

}  // namespace q7::core
