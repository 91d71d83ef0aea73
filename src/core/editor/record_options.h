// The duplication and delay options of a record, as the two option dialogs read and store them.
// They work on the in-memory record and the defaults slot only; save writes them to the file.
#pragma once

#include <array>
#include <cstdint>

namespace q7::core {

// IPServ3/PortServ3, IPServ4/PortServ4 and DupAlarmMask.
struct DupParams {
  std::array<std::uint8_t, 4> ip3{};  // first octet first
  std::uint16_t port3 = 0;
  std::array<std::uint8_t, 4> ip4{};
  std::uint16_t port4 = 0;
  std::uint8_t mask = 0;
};

// DelaySec and PassMask.
struct DelayParams {
  std::uint8_t delaySec = 0;
  std::uint8_t passMask = 0;
};

// What the duplication dialog offers: the record's own values, or the values confirmed last for
// any record (the defaults slot) when the record is empty or its address was never set.
DupParams ReadDupParams(const std::uint8_t* record, const std::uint8_t* defaults);
// Confirmed duplication values go to the record and, for the next record, the defaults slot.
void StoreDupParams(std::uint8_t* record, std::uint8_t* defaults, const DupParams& params);

// What the delay dialog offers: the record's values, or the defaults slot's for an empty record.
DelayParams ReadDelayParams(const std::uint8_t* record, const std::uint8_t* defaults);
// Confirmed delay values go to the record with the pass-through loops cut to loops 2..6; the
// defaults slot takes only the delay, since pass-through loops belong to one site. Returns the
// mask as stored.
std::uint8_t StoreDelayParams(std::uint8_t* record, std::uint8_t* defaults, std::uint8_t delay,
                              std::uint8_t mask);

}  // namespace q7::core
