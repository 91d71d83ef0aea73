// The configuration image that carries one stored record to the device, the checks a record
// must pass before it is programmed, and the random tag that makes every programming's frame
// (and so its programming ID) different.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "text/refusal.h"

namespace q7::core {
class DeviceStore;
}  // namespace q7::core

namespace q7::core {

struct ConfigImage {
  std::array<std::uint8_t, 250> bytes{};
  int length = 0;  // 203 (basic) or 250 (extended)
};

// Offsets inside the image; the SIM2 block repeats the SIM1 block 102 bytes further on.
inline constexpr int kImageCodeUO = 0;
inline constexpr int kImageServer1 = 4;  // 16
inline constexpr int kImagePort1 = 20;   // 6
inline constexpr int kImagePin1 = 26;    // 5
inline constexpr int kImageApn1 = 31;    // 40
inline constexpr int kImageLogin1 = 71;  // 15
inline constexpr int kImagePass1 = 86;   // 15
inline constexpr int kImageMaskA = 101;
inline constexpr int kImageMaskB = 102;
inline constexpr int kImageModeBits = 103;
inline constexpr int kImageRandomTag = 104;  // 2, little-endian
inline constexpr int kImageSim2Shift = 102;
inline constexpr int kImageDupAddr3 = 203;  // 16
inline constexpr int kImageDupPort3 = 219;  // 6
inline constexpr int kImageDupAddr4 = 225;  // 16
inline constexpr int kImageDupPort4 = 241;  // 6
inline constexpr int kImageDupMask = 247;
inline constexpr int kImageDelaySec = 248;
inline constexpr int kImagePassMask = 249;

// True when the record needs the extended form: duplication on, or DelayOn not 0.
bool NeedsExtendedImage(const std::uint8_t* slot);

// The record checks before programming, in their order; the first failure's message (UTF-8), or
// nothing when the record may be programmed. `slot` may be null (no database image): then only
// the first two checks run.
std::optional<Refusal> ProgrammingPreCheck(bool requiredFieldsEmpty, bool editMode,
                                           const std::uint8_t* slot);
// The same checks for record `record` (1-based) of `store`, and before those of its loops the
// check that the record can be sent at all (RecordNotProgrammable): a damaged record's loop bytes
// mean nothing.
std::optional<Refusal> ProgrammingPreCheck(bool requiredFieldsEmpty, bool editMode,
                                           const DeviceStore& store, int record);

// A tag in 0..65534 drawn from a generator seeded with `seedSeconds` (the time in seconds).
std::uint16_t RandomTag(std::uint32_t seedSeconds);

// Builds the image of `slot`. In the extended form a delay bit that DelayOn does not back is
// cleared in the record itself, so the record and what the device received agree.
ConfigImage BuildConfigImage(std::uint8_t* slot, std::uint16_t randomTag);

}  // namespace q7::core
