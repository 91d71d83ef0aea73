// A record as a card on paper: every field the record holds under the name the main window gives
// it, in the groups the window shows them in (the object, each SIM card, the servers, the loops,
// the modes, the duplication and the delay, the dates and the programming IDs). PIN and PUK codes
// and GPRS passwords are secrets: a card carries them only when the user asks for them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace q7::core {

struct CardLine {
  std::string_view name;  // UTF-8
  std::string value;      // UTF-8
  bool secret = false;    // a PIN, a PUK code or a password
};

struct CardGroup {
  std::string_view title;  // UTF-8
  std::vector<CardLine> lines;
};

struct RecordCard {
  int record = 0;       // 1..8999
  bool filled = false;  // the slot's Used byte is 1
  std::string code;     // the device code in decimal; empty for an empty record
  std::vector<CardGroup> groups;
};

// The card of `slot`, record number `record`. Without `withSecrets` every secret line holds
// kCardSecretLeftOut instead of its value, also when the field is empty, so a card never tells
// which secrets a record has. An empty record's card has no groups.
RecordCard DescribeCard(int record, const std::uint8_t* slot, bool withSecrets);

}  // namespace q7::core
