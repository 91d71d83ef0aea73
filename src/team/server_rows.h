// How the rows of the team's tables read: a row's device code as the server computes it, a
// moment of the server in this computer's time, the kind of change an action names, and slot
// numbers as the server takes and gives them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/device_store.h"

namespace q7::team {

// The device code a row's bytes hold, as the server's generated column computes it.
std::optional<std::int32_t> CodeOf(int slot, const std::string& data);
// A moment of the server as the user reads it, in this computer's time zone.
std::string LocalTime(std::int64_t epochSeconds);
// Slot numbers as an array parameter: "{1,2,3}".
std::string SlotList(const std::vector<int>& slots);
// The kind of change the server's action names.
core::WriteKind KindOf(const std::string& action);
bool ValidSlot(std::int64_t slot);

}  // namespace q7::team
