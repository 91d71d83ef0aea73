#include "programming/frame.h"

#include <algorithm>
#include <cstring>

#include "programming/crc16.h"

namespace q7::core {

std::uint16_t BuildFrame(const std::uint8_t* image, int imageLen, TxFrameBytes& frame) {
  frame.fill(0);
  const int len = std::clamp(imageLen, 0, kMaxImageLen);
  frame[0] = len == kBasicImageLen ? CMD_CONFIG_BASIC : CMD_CONFIG_EXT;
  if (len > 0) std::memcpy(frame.data() + 1, image, static_cast<std::size_t>(len));
  const std::uint16_t crc = Crc16(frame.data(), static_cast<std::size_t>(len) + 1);
  frame[static_cast<std::size_t>(len) + 1] = static_cast<std::uint8_t>(crc & 0xFF);
  frame[static_cast<std::size_t>(len) + 2] = static_cast<std::uint8_t>(crc >> 8);
  return crc;
}

AckVerdict CheckAck(const std::uint8_t* reply, std::size_t count, std::uint16_t frameCrc) {
  if (count < kAckLen) return AckVerdict::kTooShort;
  if (reply[0] != kAckStart) return AckVerdict::kBadStart;
  const std::uint16_t own = static_cast<std::uint16_t>(reply[3] | (reply[4] << 8));
  if (own != Crc16(reply, 3)) return AckVerdict::kBadOwnCrc;
  const std::uint16_t echo = static_cast<std::uint16_t>(reply[1] | (reply[2] << 8));
  if (echo != frameCrc) return AckVerdict::kOtherFrame;
  return AckVerdict::kAccepted;
}

std::array<std::uint8_t, kAckLen> MakeAck(std::uint16_t frameCrc) {
  std::array<std::uint8_t, kAckLen> ack{kAckStart, static_cast<std::uint8_t>(frameCrc & 0xFF),
                                        static_cast<std::uint8_t>(frameCrc >> 8), 0, 0};
  const std::uint16_t own = Crc16(ack.data(), 3);
  ack[3] = static_cast<std::uint8_t>(own & 0xFF);
  ack[4] = static_cast<std::uint8_t>(own >> 8);
  return ack;
}

}  // namespace q7::core
