// The look at a database image that tells whether its records can be trusted as they are: filled
// records whose device code is out of range, codes held by two records, and defaults no field
// could hold. A copy is looked at this way before it may replace the database, a file before it is
// uploaded to a team database, and the database itself when it is opened; a programming run asks
// the same of the one record it is about to send.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "database/device_store.h"
#include "text/refusal.h"

namespace q7::core {

struct DuplicateCode {
  std::int32_t code = 0;
  int first = 0;  // the two records (1-based) that hold it
  int second = 0;
};

// What the look found.
struct ImageFindings {
  int records = 0;              // filled records
  std::vector<int> unreadable;  // filled records whose device code is out of range
  std::vector<DuplicateCode> duplicates;
  // The defaults slot holds what no field could: empty records would show it, and the next save
  // would program it into a device.
  bool defaultsDamaged = false;
  bool Clean() const { return unreadable.empty() && duplicates.empty() && !defaultsDamaged; }
};

// One pass over the kImageSize bytes of `image`.
ImageFindings CheckImage(const std::uint8_t* image);

// Why record `record` (1-based) of `store` must not be sent to a device as it is: its device code
// is out of range, or another filled record holds the same code, so the monitoring station could
// not tell the two devices apart. Nothing for a record that is empty or fine.
std::optional<Refusal> RecordNotProgrammable(const DeviceStore& store, int record);

}  // namespace q7::core
