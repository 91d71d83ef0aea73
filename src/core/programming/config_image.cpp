#include "programming/config_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "database/image_check.h"
#include "records/record_layout.h"
#include "text/texts.h"

namespace q7::core {
namespace {

using std::uint8_t;

constexpr int kAddrWidth = 16;
constexpr int kPortWidth = 6;
constexpr int kPinWidth = 5;
constexpr int kApnWidth = 40;
constexpr int kLoginWidth = 15;
constexpr int kPassWidth = 15;

// Copies a record text into an image field, leaving at least one NUL: a damaged slot's text may
// run to the end of its area without a terminator, or be wider than the image field.
void PutText(ConfigImage& image, int offset, int width, std::string_view text) {
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(width - 1));
  std::memcpy(image.bytes.data() + offset, text.data(), n);
}

void PutPort(ConfigImage& image, int offset, std::uint16_t port) {
  char text[kPortWidth + 2];
  std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(port));
  PutText(image, offset, kPortWidth, text);
}

void PutAddress(ConfigImage& image, int offset, const uint8_t* slot, Field ip) {
  const uint8_t* b = slot + ip.offset;
  char text[kAddrWidth + 4];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned{b[0]}, unsigned{b[1]}, unsigned{b[2]},
                unsigned{b[3]});
  PutText(image, offset, kAddrWidth, text);
}

void PutSimBlock(ConfigImage& image, int shift, const uint8_t* slot, Field server, Field port,
                 Field pin, Field apn, Field login, Field pass) {
  PutText(image, kImageServer1 + shift, kAddrWidth, ReadText(slot, server));
  PutPort(image, kImagePort1 + shift, GetU16(slot, port));
  PutText(image, kImagePin1 + shift, kPinWidth, ReadText(slot, pin));
  PutText(image, kImageApn1 + shift, kApnWidth, ReadText(slot, apn));
  PutText(image, kImageLogin1 + shift, kLoginWidth, ReadText(slot, login));
  PutText(image, kImagePass1 + shift, kPassWidth, ReadText(slot, pass));
}

std::string LoopText(int n) {
  std::string text(kTextPassLoop2NotGuard);
  std::replace(text.begin(), text.end(), '2', static_cast<char>('0' + n));
  return text;
}

}  // namespace

bool NeedsExtendedImage(const uint8_t* slot) {
  return (GetU8(slot, ModeBits) & kModeDuplication) != 0 || GetU8(slot, DelayOn) != 0;
}

std::optional<Refusal> ProgrammingPreCheck(bool requiredFieldsEmpty, bool editMode,
                                           const uint8_t* slot) {
  const auto refuse = [](std::string_view text) {
    return Refusal{RefusalKind::kProgrammingRefused, text};
  };
  if (requiredFieldsEmpty) return refuse(kTextProgrammingRequiredFields);
  if (editMode) return refuse(kTextProgrammingWhileEditing);
  if (slot == nullptr || GetU8(slot, DelayOn) == 0) return std::nullopt;

  const uint8_t a = GetU8(slot, CordMaskA);
  const uint8_t b = GetU8(slot, CordMaskB);
  if ((a & 1) == 0 && (b & 1) == 0) return refuse(kTextDelayLoopNotGuard);
  if ((b & 1) != 0) return refuse(kTextDelayLoopFire);
  const uint8_t pass = GetU8(slot, PassMask);
  if (pass == 0) return std::nullopt;
  for (int n = 2; n <= kLoopCount; ++n) {
    const uint8_t bit = static_cast<uint8_t>(1u << (n - 1));
    const bool guard = (a & bit) != 0 && (b & bit) == 0;
    if ((pass & bit) != 0 && !guard) return refuse(LoopText(n));
  }
  return std::nullopt;
}

std::optional<Refusal> ProgrammingPreCheck(bool requiredFieldsEmpty, bool editMode,
                                           const DeviceStore& store, int record) {
  if (requiredFieldsEmpty || editMode)
    return ProgrammingPreCheck(requiredFieldsEmpty, editMode, nullptr);
  if (std::optional<Refusal> refusal = RecordNotProgrammable(store, record)) return refusal;
  return ProgrammingPreCheck(false, false, store.Record(record));
}

std::uint16_t RandomTag(std::uint32_t seedSeconds) {
  // minstd_rand gives 31-bit values. The number of draws itself depends on the seed, so tags of
  // neighbouring seconds are not neighbours.
  std::minstd_rand gen(seedSeconds);
  std::uint32_t value = 0;
  for (int i = 0; i < 11; ++i) value = gen();
  const std::uint32_t count = value % 50 + 5;
  for (std::uint32_t i = 0; i < count + 1; ++i) value = gen();
  return static_cast<std::uint16_t>(value % 65535);
}

ConfigImage BuildConfigImage(uint8_t* slot, std::uint16_t randomTag) {
  ConfigImage image;
  const bool extended = NeedsExtendedImage(slot);
  image.length = extended ? 250 : 203;

  SetI32(image.bytes.data(), Field{kImageCodeUO, 4}, GetI32(slot, CodeUO));
  PutSimBlock(image, 0, slot, IPdns1, PortServ1, PinSim1, AccessGPRS1, LoginGPRS1, PassGPRS1);
  image.bytes[kImageMaskA] = GetU8(slot, CordMaskA);
  image.bytes[kImageMaskB] = GetU8(slot, CordMaskB);

  uint8_t mode = GetU8(slot, ModeBits);
  const uint8_t delayOn = GetU8(slot, DelayOn);
  if (extended && (mode & kModeDelay) != 0 && delayOn == 0) {
    mode = static_cast<uint8_t>(mode & ~kModeDelay);
    SetU8(slot, ModeBits, mode);
  }
  image.bytes[kImageModeBits] = mode;
  image.bytes[kImageRandomTag] = static_cast<uint8_t>(randomTag & 0xFF);
  image.bytes[kImageRandomTag + 1] = static_cast<uint8_t>(randomTag >> 8);

  PutSimBlock(image, kImageSim2Shift, slot, IPdns2, PortServ2, PinSim2, AccessGPRS2, LoginGPRS2,
              PassGPRS2);
  if (!extended) return image;

  PutAddress(image, kImageDupAddr3, slot, IPServ3);
  PutPort(image, kImageDupPort3, GetU16(slot, PortServ3));
  PutAddress(image, kImageDupAddr4, slot, IPServ4);
  PutPort(image, kImageDupPort4, GetU16(slot, PortServ4));
  const uint8_t dupMask = GetU8(slot, DupAlarmMask);
  image.bytes[kImageDupMask] = dupMask == 0 ? 7 : dupMask;
  if ((mode & kModeDelay) != 0 && delayOn == 1) {
    image.bytes[kImageDelaySec] = GetU8(slot, DelaySec);
    image.bytes[kImagePassMask] = GetU8(slot, PassMask);
  }
  return image;
}

}  // namespace q7::core
