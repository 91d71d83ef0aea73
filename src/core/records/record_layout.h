// Layout of one device record (slot) of the database, and typed accessors over a slot.
//
// The database is a byte image of 9000 slots of 545 bytes, identical in memory and on disk.
// Records stay bytes: every reader and writer addresses (slot, field) through the accessors below,
// so there is no record object to keep in step with the image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace q7::core {

inline constexpr std::size_t kSlotSize = 545;
inline constexpr std::size_t kSlotCount = 9000;  // 8999 records + the defaults slot
inline constexpr int kRecordCount = 8999;        // records 1..8999 live in slots 0..8998
inline constexpr int kDefaultsSlot = 8999;       // last slot: values pre-filled into empty records
inline constexpr std::size_t kImageSize = kSlotSize * kSlotCount;          // 4,905,000
inline constexpr std::size_t kDefaultsOffset = kSlotSize * kDefaultsSlot;  // 4,904,455
inline constexpr std::size_t kOldSlotCount = 1000;                         // older 1000-slot file
inline constexpr std::size_t kOldImageSize = kSlotSize * kOldSlotCount;    // 545,000
inline constexpr std::size_t kOldDefaultsOffset = kSlotSize * (kOldSlotCount - 1);  // 544,455

static_assert(kImageSize == 4'905'000);
static_assert(kDefaultsOffset == 4'904'455);
static_assert(kOldImageSize == 545'000);
static_assert(kOldDefaultsOffset == 544'455);

// A field: its offset from the start of the slot and its width in bytes.
struct Field {
  std::size_t offset;
  std::size_t size;
  constexpr std::size_t end() const { return offset + size; }
};

inline constexpr Field Used{0, 1};            // uint8: 1 = filled, anything else = empty
inline constexpr Field CodeUO{1, 4};          // int32 LE
inline constexpr Field CardPCN{5, 81};        // text
inline constexpr Field PinSim1{86, 5};        // text
inline constexpr Field PukSim1{91, 11};       // text
inline constexpr Field PhoneSim1{102, 13};    // text
inline constexpr Field NumSim1{115, 20};      // fixed 20 bytes, NUL-padded, no terminator at 20
inline constexpr Field AccessGPRS1{135, 40};  // text
inline constexpr Field LoginGPRS1{175, 15};   // text
inline constexpr Field PassGPRS1{190, 15};    // text
inline constexpr Field CordMaskA{205, 1};     // bit k = loop k+1
inline constexpr Field CordMaskB{206, 1};     // bit k = loop k+1
inline constexpr Field ModeBits{207, 1};      // bit k = CheckMode k
inline constexpr Field PinSim2{208, 5};
inline constexpr Field PukSim2{213, 11};
inline constexpr Field PhoneSim2{224, 13};
inline constexpr Field NumSim2{237, 20};
inline constexpr Field AccessGPRS2{257, 40};
inline constexpr Field LoginGPRS2{297, 15};
inline constexpr Field PassGPRS2{312, 15};
inline constexpr Field IPdns1{327, 18};
inline constexpr Field IPdns2{345, 18};
inline constexpr Field Reserved1{363, 8};
inline constexpr Field PortServ1{371, 2};  // uint16 LE
inline constexpr Field Reserved2{373, 4};
inline constexpr Field PortServ2{377, 2};
inline constexpr Field IPServ3{379, 4};  // 4 octets, first octet first; 0 = not set
inline constexpr Field PortServ3{383, 2};
inline constexpr Field IPServ4{385, 4};
inline constexpr Field PortServ4{389, 2};
inline constexpr Field DupAlarmMask{391, 1};  // 1 fire, 2 guard, 4 panic
inline constexpr Field DelayOn{392, 1};       // 1 = loop-1 entry/exit delay on
inline constexpr Field DelaySec{393, 1};      // 0..120
inline constexpr Field PassMask{394, 1};      // bits 1..5 = loops 2..6 pass-through
inline constexpr Field Reserved3{395, 4};
inline constexpr Field EditDate{399, 20};  // text, at most 19 characters
inline constexpr Field ProgDate{419, 20};  // text, at most 19 characters
inline constexpr Field ProgId{439, 2};     // uint16 LE
inline constexpr Field Note{441, 50};
inline constexpr Field ObjectName{491, 50};
inline constexpr Field PrevProgId{541, 2};  // uint16 LE
inline constexpr Field Reserved4{543, 2};

// The fields in order; each must start where the previous one ends and the last must end at 545.
inline constexpr std::array kAllFields{
    Used,        CodeUO,     CardPCN,      PinSim1,     PukSim1,    PhoneSim1,  NumSim1,
    AccessGPRS1, LoginGPRS1, PassGPRS1,    CordMaskA,   CordMaskB,  ModeBits,   PinSim2,
    PukSim2,     PhoneSim2,  NumSim2,      AccessGPRS2, LoginGPRS2, PassGPRS2,  IPdns1,
    IPdns2,      Reserved1,  PortServ1,    Reserved2,   PortServ2,  IPServ3,    PortServ3,
    IPServ4,     PortServ4,  DupAlarmMask, DelayOn,     DelaySec,   PassMask,   Reserved3,
    EditDate,    ProgDate,   ProgId,       Note,        ObjectName, PrevProgId, Reserved4};

constexpr bool FieldsArePacked() {
  std::size_t at = 0;
  for (const Field& f : kAllFields) {
    if (f.offset != at || f.size == 0) return false;
    at = f.end();
  }
  return at == kSlotSize;
}
static_assert(FieldsArePacked(), "record fields must be packed and add up to 545 bytes");

// What only those who program devices need to see: the SIM cards' PIN and PUK codes and the GPRS
// passwords.
inline constexpr std::array kSecretFields{PinSim1, PukSim1, PassGPRS1, PinSim2, PukSim2, PassGPRS2};

// Mode bits (ModeBits), one per CheckMode box.
inline constexpr std::uint8_t kModeDuplication = 0x01;  // CheckMode0
inline constexpr std::uint8_t kModeDelay = 0x80;        // CheckMode7, counts only with DelayOn = 1

// Loop types, in the order of the radio items "Выкл.", "Охр.", "Пож.", "КТС".
enum LoopType : int { kLoopOff = 0, kLoopGuard = 1, kLoopFire = 2, kLoopPanic = 3 };
inline constexpr int kLoopCount = 6;

// --- typed accessors over one slot (545 bytes) ---

inline std::uint8_t GetU8(const std::uint8_t* slot, Field f) {
  return slot[f.offset];
}
inline void SetU8(std::uint8_t* slot, Field f, std::uint8_t v) {
  slot[f.offset] = v;
}

inline std::uint16_t GetU16(const std::uint8_t* slot, Field f) {
  return static_cast<std::uint16_t>(slot[f.offset] | (slot[f.offset + 1] << 8));
}
inline void SetU16(std::uint8_t* slot, Field f, std::uint16_t v) {
  slot[f.offset] = static_cast<std::uint8_t>(v & 0xFF);
  slot[f.offset + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline std::int32_t GetI32(const std::uint8_t* slot, Field f) {
  const std::uint32_t u = std::uint32_t(slot[f.offset]) | (std::uint32_t(slot[f.offset + 1]) << 8) |
                          (std::uint32_t(slot[f.offset + 2]) << 16) |
                          (std::uint32_t(slot[f.offset + 3]) << 24);
  return static_cast<std::int32_t>(u);
}
inline void SetI32(std::uint8_t* slot, Field f, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) slot[f.offset + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

// Bounded text read: the bytes up to the first NUL inside the area, or the whole area when it
// holds no NUL (a damaged or foreign file). Never reads past the field. Serves the fixed 20-byte
// SIM serial fields too: a 20-character serial has no terminator and reads back whole.
inline std::string_view ReadText(const std::uint8_t* slot, Field f) {
  const char* p = reinterpret_cast<const char*>(slot + f.offset);
  std::size_t n = 0;
  while (n < f.size && p[n] != '\0') ++n;
  return std::string_view(p, n);
}

// Text write: the text with its NUL; the rest of the area keeps its bytes. A text that would not
// fit with its NUL is cut to size - 1 bytes (the editor's maximum lengths prevent that).
void WriteText(std::uint8_t* slot, Field f, std::string_view text);

// Fixed 20-byte write (SIM serials): the text placed in a zeroed buffer, its first `size` bytes.
void WriteFixed(std::uint8_t* slot, Field f, std::string_view text);

inline bool IsUsed(const std::uint8_t* slot) {
  return GetU8(slot, Used) == 1;
}

// Bit 7 of ModeBits counts as switched on only together with DelayOn = 1.
inline bool DelayShown(const std::uint8_t* slot) {
  return (GetU8(slot, ModeBits) & kModeDelay) != 0 && GetU8(slot, DelayOn) == 1;
}

// Masks to loop type for loop index k = 0..5 (loop k+1).
inline LoopType LoopTypeOf(std::uint8_t maskA, std::uint8_t maskB, int k) {
  const bool a = (maskA >> k) & 1;
  const bool b = (maskB >> k) & 1;
  if (a && b) return kLoopPanic;
  if (a) return kLoopGuard;
  if (b) return kLoopFire;
  return kLoopOff;
}

struct LoopMasks {
  std::uint8_t a = 0;
  std::uint8_t b = 0;
};

// Loop types to masks (save): loop 1's type sets the whole of both bytes, loops 2..6 add their
// bit. A radio index outside 0..3 (no selection) counts as off.
LoopMasks MasksFromLoopTypes(const std::array<int, kLoopCount>& types);

// Four upper-case hexadecimal digits ("%04X"), or empty for 0, as the ID controls show it.
std::string ProgIdText(std::uint16_t id);

}  // namespace q7::core

// The database store's files still spell the layout's names ...; the alias goes when they
// move into q7::core.
namespace rec = q7::core;
