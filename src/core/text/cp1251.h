// Windows-1251, the single-byte code of every text in a record and in the export file. One table
// of all 256 bytes serves both directions: a text read from a record and written back is the
// same bytes, and what an edit accepts is exactly what a record can hold. It needs no codec
// library.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace q7::core {

// The character of each byte. Bytes below 0x80 are ASCII; 0x98, which the code leaves
// unassigned, reads as U+0098 (as the system's converters read it), so every byte has one.
extern const std::array<char16_t, 256> kCp1251Chars;

inline char16_t Cp1251Char(std::uint8_t byte) {
  return kCp1251Chars[byte];
}

// The byte of character `ch` (a Unicode code point); false when Windows-1251 has no such
// character.
bool Cp1251Byte(char32_t ch, std::uint8_t* byte);

// UTF-8 to Windows-1251 (the core's fixed texts to the bytes of the export file). A character the
// code lacks, or a malformed sequence, becomes '?'; a cut sequence never reads past the input.
std::string Utf8ToCp1251(std::string_view utf8);
// Windows-1251 to UTF-8 (a record's texts, for a comparison the core lays out).
std::string Cp1251ToUtf8(std::string_view bytes);

}  // namespace q7::core
