// The configuration image that carries one stored record to the device, the checks a record
// must pass before it is programmed, and the random tag that makes every programming's frame
// (and so its programming ID) different.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace prg {

inline constexpr std::string_view kRefusedCaption = "Отказ операции программирования";

struct ConfigImage {
  std::array<std::uint8_t, 250> bytes{};
  int length = 0;  // 203 (basic) or 250 (extended)
};

// Offsets inside the image; the SIM2 block repeats the SIM1 block 102 bytes further on.
namespace img {
inline constexpr int kCodeUO = 0;
inline constexpr int kServer1 = 4;  // 16
inline constexpr int kPort1 = 20;   // 6
inline constexpr int kPin1 = 26;    // 5
inline constexpr int kApn1 = 31;    // 40
inline constexpr int kLogin1 = 71;  // 15
inline constexpr int kPass1 = 86;   // 15
inline constexpr int kMaskA = 101;
inline constexpr int kMaskB = 102;
inline constexpr int kModeBits = 103;
inline constexpr int kRandomTag = 104;  // 2, little-endian
inline constexpr int kSim2Shift = 102;
inline constexpr int kDupAddr3 = 203;  // 16
inline constexpr int kDupPort3 = 219;  // 6
inline constexpr int kDupAddr4 = 225;  // 16
inline constexpr int kDupPort4 = 241;  // 6
inline constexpr int kDupMask = 247;
inline constexpr int kDelaySec = 248;
inline constexpr int kPassMask = 249;
}  // namespace img

// True when the record needs the extended form: duplication on, or DelayOn not 0.
bool NeedsExtendedImage(const std::uint8_t* slot);

// The record checks before programming, in their order; the first failure's message (UTF-8), or
// nothing when the record may be programmed. `slot` may be null (no database image): then only
// the first two checks run.
std::optional<std::string> ProgrammingPreCheck(bool requiredFieldsEmpty, bool editMode,
                                               const std::uint8_t* slot);

// A tag in 0..65534 drawn from a generator seeded with `seedSeconds` (the time in seconds).
std::uint16_t RandomTag(std::uint32_t seedSeconds);

// Builds the image of `slot`. In the extended form a delay bit that DelayOn does not back is
// cleared in the record itself, so the record and what the device received agree.
ConfigImage BuildConfigImage(std::uint8_t* slot, std::uint16_t randomTag);

}  // namespace prg
