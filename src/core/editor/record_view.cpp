#include "editor/record_view.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "records/record_layout.h"
#include "text/cp1251.h"
#include "text/record_texts.h"

namespace q7::core {

namespace {

struct TextField {
  std::string_view name;
  Field field;
};

// In the order of the window.
constexpr std::array<TextField, 20> kTexts{{
    {kFieldCard, CardPCN},      {kFieldServer1, IPdns1},    {kFieldApn1, AccessGPRS1},
    {kFieldLogin1, LoginGPRS1}, {kFieldPass1, PassGPRS1},   {kFieldPin1, PinSim1},
    {kFieldServer2, IPdns2},    {kFieldApn2, AccessGPRS2},  {kFieldLogin2, LoginGPRS2},
    {kFieldPass2, PassGPRS2},   {kFieldPin2, PinSim2},      {kFieldPhone1, PhoneSim1},
    {kFieldPuk1, PukSim1},      {kFieldSerial1, NumSim1},   {kFieldPhone2, PhoneSim2},
    {kFieldPuk2, PukSim2},      {kFieldSerial2, NumSim2},   {kFieldObjectName, ObjectName},
    {kFieldNote, Note},         {kFieldEditDate, EditDate},
}};

std::string Number(long long n) {
  return std::to_string(n);
}

std::string Address(const std::uint8_t* slot, Field f) {
  char text[20];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", slot[f.offset], slot[f.offset + 1],
                slot[f.offset + 2], slot[f.offset + 3]);
  return text;
}

std::string OnOff(bool on) {
  return std::string(on ? kValueOn : kValueOff);
}

}  // namespace

std::vector<FieldLine> DescribeRecord(const std::uint8_t* slot) {
  std::vector<FieldLine> lines;
  const bool used = IsUsed(slot);
  lines.push_back({kFieldUsed, std::string(used ? kValueYes : kValueNo)});
  lines.push_back({kFieldCode, used ? Number(GetI32(slot, CodeUO)) : std::string()});
  for (const TextField& t : kTexts) {
    const bool secret = std::any_of(kSecretFields.begin(), kSecretFields.end(),
                                    [&t](const Field& f) { return f.offset == t.field.offset; });
    lines.push_back({t.name, Cp1251ToUtf8(ReadText(slot, t.field)), secret});
  }
  lines.push_back({kFieldPort1, Number(GetU16(slot, PortServ1))});
  lines.push_back({kFieldPort2, Number(GetU16(slot, PortServ2))});
  for (int k = 0; k < kLoopCount; ++k) {
    const LoopType type = LoopTypeOf(GetU8(slot, CordMaskA), GetU8(slot, CordMaskB), k);
    lines.push_back({kFieldLoops[static_cast<std::size_t>(k)], std::string(kLoopTypeNames[type])});
  }
  for (int bit = 0; bit < 8; ++bit)
    lines.push_back(
        {kFieldModes[static_cast<std::size_t>(bit)], OnOff((GetU8(slot, ModeBits) >> bit) & 1)});
  lines.push_back({kFieldStandbyAddress1, Address(slot, IPServ3)});
  lines.push_back({kFieldStandbyPort1, Number(GetU16(slot, PortServ3))});
  lines.push_back({kFieldStandbyAddress2, Address(slot, IPServ4)});
  lines.push_back({kFieldStandbyPort2, Number(GetU16(slot, PortServ4))});
  lines.push_back({kFieldStandbyAlarms, Number(GetU8(slot, DupAlarmMask))});
  lines.push_back({kFieldDelayOn, OnOff(GetU8(slot, DelayOn) == 1)});
  lines.push_back({kFieldDelaySec, Number(GetU8(slot, DelaySec))});
  lines.push_back({kFieldPassMask, Number(GetU8(slot, PassMask))});
  lines.push_back({kFieldProgDate, Cp1251ToUtf8(ReadText(slot, ProgDate))});
  lines.push_back({kFieldProgId, ProgIdText(GetU16(slot, ProgId))});
  lines.push_back({kFieldPrevProgId, ProgIdText(GetU16(slot, PrevProgId))});
  return lines;
}

std::vector<FieldChange> CompareRecords(const std::uint8_t* before, const std::uint8_t* after,
                                        bool changedOnly) {
  const std::vector<FieldLine> a = DescribeRecord(before);
  const std::vector<FieldLine> b = DescribeRecord(after);
  std::vector<FieldChange> rows;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool differs = a[i].value != b[i].value;
    if (changedOnly && !differs) continue;
    rows.push_back({a[i].name, a[i].value, b[i].value, differs, a[i].secret});
  }
  return rows;
}

}  // namespace q7::core
