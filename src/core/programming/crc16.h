// CRC-16/KERMIT, the checksum the device uses for frames and acknowledgements: polynomial 0x1021
// processed reflected (0x8408), initial value 0, no final XOR.
#pragma once

#include <cstddef>
#include <cstdint>

namespace q7::core {

std::uint16_t Crc16(const std::uint8_t* data, std::size_t count);

}  // namespace q7::core
