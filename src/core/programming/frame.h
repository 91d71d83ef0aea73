// The frame sent to the device (command byte, configuration image, CRC-16 low byte first) and
// the test of its acknowledgement ("(", echoed frame CRC, CRC of those three bytes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace q7::core {

inline constexpr std::uint8_t CMD_CONFIG_BASIC = 0x94;  // 203-byte image
inline constexpr std::uint8_t CMD_CONFIG_EXT = 0x97;    // 250-byte image
inline constexpr int kBasicImageLen = 203;
inline constexpr int kExtImageLen = 250;
inline constexpr std::size_t kTxFrameSize = 512;
inline constexpr std::size_t kRxBufferSize = 1024;
// Command byte in front, CRC behind.
inline constexpr int kFrameOverhead = 3;
inline constexpr int kMaxImageLen = static_cast<int>(kTxFrameSize) - kFrameOverhead;

inline constexpr std::uint8_t kAckStart = 0x28;  // "("
inline constexpr std::size_t kAckLen = 5;

using TxFrameBytes = std::array<std::uint8_t, kTxFrameSize>;

// Zero-fills `frame`, then writes the command byte chosen by the length, the image and the CRC
// over both. Returns the frame CRC; the frame is imageLen + 3 bytes long. A length outside
// 0..509 is clamped so the frame never leaves its buffer.
std::uint16_t BuildFrame(const std::uint8_t* image, int imageLen, TxFrameBytes& frame);

enum class AckVerdict {
  kAccepted,
  kTooShort,    // fewer than five bytes
  kBadStart,    // first byte is not "("
  kBadOwnCrc,   // bytes 3..4 are not the CRC of bytes 0..2
  kOtherFrame,  // the echo is not the CRC of the frame sent
};

// The reply's tests run in the device's order: length, start byte, own CRC, echo.
AckVerdict CheckAck(const std::uint8_t* reply, std::size_t count, std::uint16_t frameCrc);
inline bool AckAccepted(const std::uint8_t* reply, std::size_t count, std::uint16_t frameCrc) {
  return CheckAck(reply, count, frameCrc) == AckVerdict::kAccepted;
}

// A valid acknowledgement of a frame with CRC `frameCrc` (the simulator and tests build replies).
std::array<std::uint8_t, kAckLen> MakeAck(std::uint16_t frameCrc);

}  // namespace q7::core
