#include "editor/record_settings.h"

#include <algorithm>
#include <cstring>

namespace q7::core {

namespace {

void CopyField(std::uint8_t* to, const std::uint8_t* from, Field f) {
  std::memcpy(to + f.offset, from + f.offset, f.size);
}

// A text as it reads, a text that fills its area included, and its end where there is room.
void PutText(std::uint8_t* slot, Field f, std::string_view text) {
  std::memcpy(slot + f.offset, text.data(), text.size());
  if (text.size() < f.size) slot[f.offset + text.size()] = 0;
}

}  // namespace

SlotBytes SettingsOf(const std::uint8_t* record) {
  SlotBytes settings{};
  // Nothing of what lay behind a text's end.
  for (const Field& f : kSettingsTextFields) PutText(settings.data(), f, ReadText(record, f));
  for (const Field& f : kSettingsNumberFields) CopyField(settings.data(), record, f);
  return settings;
}

void ShowSettingsAsDefaults(std::uint8_t* defaults, const SlotBytes& settings) {
  for (const Field& f : kSettingsTextFields) PutText(defaults, f, ReadText(settings.data(), f));
  for (const Field& f : {PortServ1, PortServ2}) CopyField(defaults, settings.data(), f);
}

bool HoldsSettings(const SlotBytes& settings) {
  return std::any_of(settings.begin(), settings.end(), [](std::uint8_t b) { return b != 0; });
}

}  // namespace q7::core
