// A record as a person compares two versions of it: every field the record holds, named and
// shown as text, in the order of the window. A conflict between two installers and a record's
// history both show two versions side by side, the fields that differ marked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace q7::core {

struct FieldLine {
  std::string_view name;  // UTF-8
  std::string value;      // UTF-8, as the window would show it
  bool secret = false;    // a PIN, a PUK code or a GPRS password
};

// The fields of `slot` (a record or the defaults slot), named; an empty record is one line.
std::vector<FieldLine> DescribeRecord(const std::uint8_t* slot);

struct FieldChange {
  std::string_view name;
  std::string before;
  std::string after;
  bool differs = false;
  bool secret = false;  // a PIN, a PUK code or a GPRS password
};

// The fields of two versions side by side (every field, `differs` marking those that are not the
// same); `changedOnly` keeps only those.
std::vector<FieldChange> CompareRecords(const std::uint8_t* before, const std::uint8_t* after,
                                        bool changedOnly);

}  // namespace q7::core
