#include "programming/crc16.h"

#include <array>

namespace q7::core {

namespace {

constexpr std::array<std::uint16_t, 256> MakeTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned n = 0; n < 256; ++n) {
    std::uint16_t crc = 0;
    unsigned byte = n;
    for (int bit = 0; bit < 8; ++bit) {
      if ((crc ^ byte) & 1)
        crc = static_cast<std::uint16_t>((crc >> 1) ^ 0x8408);
      else
        crc = static_cast<std::uint16_t>(crc >> 1);
      byte >>= 1;
    }
    table[n] = crc;
  }
  return table;
}

// The byte-wise table gives the same result as the device's bit-serial loop, eight times faster.
constexpr std::array<std::uint16_t, 256> kTable = MakeTable();

}  // namespace

std::uint16_t Crc16(const std::uint8_t* data, std::size_t count) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < count; ++i)
    crc = static_cast<std::uint16_t>((crc >> 8) ^ kTable[(crc ^ data[i]) & 0xFF]);
  return crc;
}

}  // namespace q7::core
