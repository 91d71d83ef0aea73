#include "editor/record_options.h"

#include "records/record_layout.h"

namespace q7::core {

namespace {

constexpr std::uint8_t kPassBits = 0x3E;  // PassMask bits 1..5 = loops 2..6

}  // namespace

DupParams ReadDupParams(const std::uint8_t* record, const std::uint8_t* defaults) {
  const bool ownValues = IsUsed(record) && record[IPServ3.offset] != 0;
  const std::uint8_t* src = ownValues ? record : defaults;
  DupParams p;
  for (std::size_t i = 0; i < 4; ++i) {
    p.ip3[i] = src[IPServ3.offset + i];
    p.ip4[i] = src[IPServ4.offset + i];
  }
  p.port3 = GetU16(src, PortServ3);
  p.port4 = GetU16(src, PortServ4);
  p.mask = GetU8(src, DupAlarmMask);
  return p;
}

void StoreDupParams(std::uint8_t* record, std::uint8_t* defaults, const DupParams& params) {
  for (std::uint8_t* slot : {record, defaults}) {
    for (std::size_t i = 0; i < 4; ++i) {
      slot[IPServ3.offset + i] = params.ip3[i];
      slot[IPServ4.offset + i] = params.ip4[i];
    }
    SetU16(slot, PortServ3, params.port3);
    SetU16(slot, PortServ4, params.port4);
    SetU8(slot, DupAlarmMask, params.mask);
  }
}

DelayParams ReadDelayParams(const std::uint8_t* record, const std::uint8_t* defaults) {
  const std::uint8_t* src = IsUsed(record) ? record : defaults;
  return {GetU8(src, DelaySec), GetU8(src, PassMask)};
}

std::uint8_t StoreDelayParams(std::uint8_t* record, std::uint8_t* defaults, std::uint8_t delay,
                              std::uint8_t mask) {
  mask &= kPassBits;
  SetU8(record, DelaySec, delay);
  SetU8(record, PassMask, mask);
  SetU8(defaults, DelaySec, delay);
  SetU8(defaults, PassMask, 0);
  return mask;
}

}  // namespace q7::core
