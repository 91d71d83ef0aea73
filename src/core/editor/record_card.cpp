#include "editor/record_card.h"

#include <array>
#include <cstdio>

#include "records/record_layout.h"
#include "text/cp1251.h"
#include "text/record_texts.h"

namespace q7::core {

namespace {

std::string Text(const std::uint8_t* slot, Field f) {
  return Cp1251ToUtf8(ReadText(slot, f));
}

std::string Number(long long n) {
  return std::to_string(n);
}

std::string Address(const std::uint8_t* slot, Field f) {
  char text[20];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", slot[f.offset], slot[f.offset + 1],
                slot[f.offset + 2], slot[f.offset + 3]);
  return text;
}

std::string YesNo(bool yes) {
  return std::string(yes ? kValueYes : kValueNo);
}

// The names of the set bits of `mask`, in bit order, or "нет".
template <std::size_t N>
std::string Listed(unsigned mask, const std::array<std::string_view, N>& names, int firstBit) {
  std::string out;
  for (std::size_t i = 0; i < N; ++i) {
    if (((mask >> (static_cast<int>(i) + firstBit)) & 1) == 0) continue;
    if (!out.empty()) out += ", ";
    out += names[i];
  }
  return out.empty() ? std::string(kValueNo) : out;
}

// One SIM card: its GPRS access, then what the right-hand column adds (phone, PUK, serial).
CardGroup Sim(std::string_view title, const std::uint8_t* slot, bool withSecrets,
              const std::array<std::string_view, 7>& names, const std::array<Field, 7>& fields) {
  // Password, PIN and PUK are the secrets of a SIM card.
  constexpr std::array<bool, 7> kSecret{false, false, true, true, false, true, false};
  CardGroup group{title, {}};
  for (std::size_t i = 0; i < names.size(); ++i) {
    CardLine line{names[i], Text(slot, fields[i]), kSecret[i]};
    if (line.secret && !withSecrets) line.value = std::string(kCardSecretLeftOut);
    group.lines.push_back(std::move(line));
  }
  return group;
}

}  // namespace

RecordCard DescribeCard(int record, const std::uint8_t* slot, bool withSecrets) {
  RecordCard card;
  card.record = record;
  card.filled = slot != nullptr && IsUsed(slot);
  if (!card.filled) return card;
  card.code = Number(GetI32(slot, CodeUO));

  card.groups.push_back({kCardGroupObject,
                         {{kFieldCode, card.code},
                          {kFieldCard, Text(slot, CardPCN)},
                          {kFieldObjectName, Text(slot, ObjectName)},
                          {kFieldNote, Text(slot, Note)}}});
  card.groups.push_back(Sim(
      kCardGroupSim1, slot, withSecrets,
      {kFieldApn1, kFieldLogin1, kFieldPass1, kFieldPin1, kFieldPhone1, kFieldPuk1, kFieldSerial1},
      {AccessGPRS1, LoginGPRS1, PassGPRS1, PinSim1, PhoneSim1, PukSim1, NumSim1}));
  card.groups.push_back(Sim(
      kCardGroupSim2, slot, withSecrets,
      {kFieldApn2, kFieldLogin2, kFieldPass2, kFieldPin2, kFieldPhone2, kFieldPuk2, kFieldSerial2},
      {AccessGPRS2, LoginGPRS2, PassGPRS2, PinSim2, PhoneSim2, PukSim2, NumSim2}));
  card.groups.push_back({kCardGroupServers,
                         {{kFieldServer1, Text(slot, IPdns1)},
                          {kFieldPort1, Number(GetU16(slot, PortServ1))},
                          {kFieldServer2, Text(slot, IPdns2)},
                          {kFieldPort2, Number(GetU16(slot, PortServ2))}}});

  CardGroup loops{kCardGroupLoops, {}};
  for (int k = 0; k < kLoopCount; ++k) {
    const LoopType type = LoopTypeOf(GetU8(slot, CordMaskA), GetU8(slot, CordMaskB), k);
    loops.lines.push_back(
        {kFieldLoops[static_cast<std::size_t>(k)], std::string(kLoopTypeNames[type])});
  }
  card.groups.push_back(std::move(loops));

  // Top to bottom as the window lists the boxes; the delay box counts only with its switch on.
  CardGroup modes{kCardGroupModes, {}};
  const std::uint8_t bits = GetU8(slot, ModeBits);
  for (int bit : {5, 3, 1, 2, 4, 6, 0})
    modes.lines.push_back(
        {kFieldModes[static_cast<std::size_t>(bit)], YesNo(((bits >> bit) & 1) != 0)});
  modes.lines.push_back({kFieldModes[7], YesNo(DelayShown(slot))});
  card.groups.push_back(std::move(modes));

  card.groups.push_back(
      {kCardGroupStandby,
       {{kFieldStandbyAddress1, Address(slot, IPServ3)},
        {kFieldStandbyPort1, Number(GetU16(slot, PortServ3))},
        {kFieldStandbyAddress2, Address(slot, IPServ4)},
        {kFieldStandbyPort2, Number(GetU16(slot, PortServ4))},
        {kFieldStandbyAlarms, Listed(GetU8(slot, DupAlarmMask), kStandbyAlarmNames, 0)}}});
  // Pass-through loops are loops 2..6, bits 1..5.
  constexpr std::array<std::string_view, 5> kPassLoops{{"2", "3", "4", "5", "6"}};
  card.groups.push_back({kCardGroupDelay,
                         {{kFieldDelayOn, std::string(DelayShown(slot) ? kValueOn : kValueOff)},
                          {kFieldDelaySec, Number(GetU8(slot, DelaySec))},
                          {kCardPassLoops, Listed(GetU8(slot, PassMask), kPassLoops, 1)}}});
  card.groups.push_back({kCardGroupDates,
                         {{kFieldEditDate, Text(slot, EditDate)},
                          {kFieldProgDate, Text(slot, ProgDate)},
                          {kFieldProgId, ProgIdText(GetU16(slot, ProgId))},
                          {kFieldPrevProgId, ProgIdText(GetU16(slot, PrevProgId))}}});
  return card;
}

}  // namespace q7::core
