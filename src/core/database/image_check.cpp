#include "database/image_check.h"

#include <string_view>

#include "records/record_layout.h"
#include "records/record_rules.h"
#include "text/texts.h"

namespace q7::core {

namespace {

// What the defaults slot pre-fills, as the fields could hold it: texts that end inside their
// areas and hold no control characters, ports that are unset or in range.
bool DefaultsReadable(const std::uint8_t* slot) {
  for (Field f :
       {AccessGPRS1, LoginGPRS1, PassGPRS1, AccessGPRS2, LoginGPRS2, PassGPRS2, IPdns1, IPdns2}) {
    const std::string_view text = ReadText(slot, f);
    if (text.size() >= f.size) return false;
    for (char c : text) {
      if (static_cast<unsigned char>(c) < 0x20) return false;
    }
  }
  for (Field f : {PortServ1, PortServ2, PortServ3, PortServ4}) {
    const std::uint16_t port = GetU16(slot, f);
    if (port != 0 && !kPortRange.Holds(port)) return false;
  }
  return kDelayRange.Holds(GetU8(slot, DelaySec));
}

}  // namespace

ImageFindings CheckImage(const std::uint8_t* image) {
  ImageFindings found;
  // The first holder of each code in range, 0 for none: the look runs at every start, so it is
  // one pass over the image with a table, not a search per record.
  std::vector<int> holders(static_cast<std::size_t>(kCodeRange.max - kCodeRange.min + 1), 0);
  for (int record = 1; record <= kRecordCount; ++record) {
    const std::uint8_t* slot = image + static_cast<std::size_t>(record - 1) * kSlotSize;
    // Anything but 1 in the "filled" byte is an empty record, as the utility reads it.
    if (!IsUsed(slot)) continue;
    ++found.records;
    const std::int32_t code = GetI32(slot, CodeUO);
    if (!kCodeRange.Holds(code)) {
      found.unreadable.push_back(record);
      continue;
    }
    int& first = holders[static_cast<std::size_t>(code - kCodeRange.min)];
    if (first == 0) {
      first = record;
    } else {
      found.duplicates.push_back({code, first, record});
    }
  }
  found.defaultsDamaged = !DefaultsReadable(image + kDefaultsOffset);
  return found;
}

std::optional<Refusal> RecordNotProgrammable(const DeviceStore& store, int record) {
  const std::uint8_t* slot = store.Record(record);
  if (record < 1 || record > kRecordCount || slot == nullptr || !IsUsed(slot)) return std::nullopt;
  const std::int32_t code = GetI32(slot, CodeUO);
  if (!kCodeRange.Holds(code)) {
    return Refusal{RefusalKind::kProgrammingRefused, CodeOutOfRangeText(record, code),
                   kTextDamagedRecordRemedy};
  }
  // The rule a save keeps, which a database written by an older version or damaged on the disk
  // may break: a device is known to the station by its code alone.
  if (const int other = store.FindCodeUO(code, record - 1); other > 0) {
    return Refusal{RefusalKind::kProgrammingRefused, CodeHeldTwiceText(record, code, other),
                   kTextCodeTwiceRemedy};
  }
  return std::nullopt;
}

}  // namespace q7::core
