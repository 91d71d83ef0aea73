// Listing the connected FTDI cables and choosing the one a programming run opens.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "programming/d2xx.h"
#include "text/refusal.h"

namespace q7::core {

inline constexpr int kListedCables = 4;
// The longest serial the worker can open: it keeps the serial in 30 bytes with the NUL.
inline constexpr std::size_t kMaxCableSerial = 29;

using SerialBuffers = std::array<std::array<char, kSerialBufferSize>, kListedCables>;

// One FT_ListDevices over the four buffers (zero-filled here first). `count` may exceed four.
FT_STATUS ListCables(SerialBuffers& buffers, DWORD* count);

enum class CableChoice {
  kUse,         // `serial` names the cable to open
  kNone,        // no cable found (or the listing failed)
  kNoDriver,    // the cable driver is not installed, so no cable can be found
  kUnmatched,   // the chosen cable is not among the first four listed
  kUnreadable,  // the cable to use was found, but its serial could not be read
  kNoSerial,    // the cable to use was found, but it has no serial number
  kTooLong,     // the serial does not fit the worker's cable id: a cut one would name another
};

struct CableDecision {
  CableChoice choice = CableChoice::kNone;
  std::string serial;
};

// `chosen` is the remembered serial when `cableKnown`; `gaps` counts the listed cables whose
// serial is not known.
// Why a run cannot start with `decision`: nothing for kUse.
std::optional<Refusal> RefusalOf(const CableDecision& decision);

CableDecision ChooseCable(bool cableKnown, std::string_view chosen, const SerialBuffers& buffers,
                          DWORD count, FT_STATUS status, const SerialGaps& gaps);

}  // namespace q7::core
