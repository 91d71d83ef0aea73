#include "editor/save_record.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "editor/number_text.h"
#include "records/record_rules.h"
#include "text/texts.h"

namespace q7::core {

namespace {

Refusal NotANumber() {
  return {RefusalKind::kRetryInput, kTextNotANumber};
}

}  // namespace

SaveInput SaveInputOf(const std::uint8_t* record, const std::uint8_t* defaults) {
  SaveInput in;
  for (std::size_t i = 0; i < kRecordEditCount; ++i)
    in.texts[i] = std::string(FieldText(kRecordFields[i], record, defaults).View());
  const std::uint8_t maskA = GetU8(record, CordMaskA);
  const std::uint8_t maskB = GetU8(record, CordMaskB);
  for (int k = 0; k < kLoopCount; ++k)
    in.loops[static_cast<std::size_t>(k)] = LoopTypeOf(maskA, maskB, k);
  const std::uint8_t modes = GetU8(record, ModeBits);
  for (int k = 0; k < 7; ++k) in.modes[static_cast<std::size_t>(k)] = ((modes >> k) & 1) != 0;
  // The delay's box shows ticked only with the delay switched on as well.
  in.modes[7] = DelayShown(record);
  return in;
}

std::string CodeTakenText(std::int32_t code, int record) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, kTextCodeTakenFormat, static_cast<int>(code), record);
  return buf;
}

bool RequiredFieldsEmpty(const SaveInput& in) {
  for (std::size_t i = 0; i < kRecordEditCount; ++i)
    if (kRecordFields[i].required && in.texts[i].empty()) return true;
  return false;
}

bool DupParamsIncomplete(bool checkMode0, const std::uint8_t* slot) {
  if (!checkMode0) return false;
  if (slot == nullptr) return true;
  return GetU8(slot, IPServ3) == 0 || GetU16(slot, PortServ3) == 0 || GetU8(slot, IPServ4) == 0 ||
         GetU16(slot, PortServ4) == 0 || GetU8(slot, DupAlarmMask) == 0;
}

Outcome<std::int32_t> CheckCode(const DeviceStore& database, int record, const std::string& text) {
  std::int32_t code = 0;
  if (!ParseInt32(text, &code)) return NotANumber();
  if (!kCodeRange.Holds(code)) return Refusal{RefusalKind::kSaveRefused, kTextCodeRange};
  const int holder = database.FindCodeUO(code, record - 1);
  if (holder > 0) return Refusal{RefusalKind::kCodeTaken, CodeTakenText(code, holder)};
  return code;
}

Outcome<SaveValues> CheckSave(const SaveInput& in, const DeviceStore& database, int currentRecord,
                              const std::uint8_t* record) {
  using K = RefusalKind;
  if (RequiredFieldsEmpty(in)) return Refusal{K::kSaveRefused, kTextRequiredFields};
  if (DupParamsIncomplete(in.modes[0], record ? record : database.Record(currentRecord)))
    return Refusal{K::kSaveRefused, kTextDuplicationIncomplete};

  // Steps 4..9 share one conversion guard: the first text that is not a whole number ends the
  // save with the guard message, wherever it stands in the order.
  SaveValues ok;
  const Outcome<std::int32_t> code = CheckCode(database, currentRecord, in[CodeUO]);
  if (!code) return code.Why();
  if (in[IPdns1].size() < kMinServerTextLength) return Refusal{K::kSaveRefused, kTextAddress1};
  std::int32_t port1 = 0;
  if (!ParseInt32(in[PortServ1], &port1)) return NotANumber();
  if (!kPortRange.Holds(port1)) return Refusal{K::kConfigRefused, kTextPort1};
  if (in[IPdns2].size() < kMinServerTextLength) return Refusal{K::kSaveRefused, kTextAddress2};
  std::int32_t port2 = 0;
  if (!ParseInt32(in[PortServ2], &port2)) return NotANumber();
  if (!kPortRange.Holds(port2)) return Refusal{K::kConfigRefused, kTextPort2};

  ok.code = code.Value();
  ok.port1 = static_cast<std::uint16_t>(port1);
  ok.port2 = static_cast<std::uint16_t>(port2);
  return ok;
}

void StoreRecord(std::uint8_t* slot, std::uint8_t* defaults, const SaveInput& in, std::int32_t code,
                 std::uint16_t port1, std::uint16_t port2, const std::string& dateText) {
  SetU8(slot, Used, 1);
  for (std::size_t i = 0; i < kRecordEditCount; ++i) {
    const Field field = kRecordFields[i].field;
    const std::string& text = in.texts[i];
    switch (kRecordFields[i].kind) {
      case FieldKind::kText:
        WriteText(slot, field, text);
        break;
      case FieldKind::kFixedText:
        WriteFixed(slot, field, text);
        break;
      case FieldKind::kDefaultedText:
      case FieldKind::kServer:
        WriteText(slot, field, text);
        WriteText(defaults, field, text);
        break;
      case FieldKind::kCode:  // the checked numbers follow
      case FieldKind::kServerPort:
      case FieldKind::kDate:
      case FieldKind::kProgId:
        break;
    }
  }
  SetI32(slot, CodeUO, code);
  for (std::uint8_t* s : {slot, defaults}) {
    SetU16(s, PortServ1, port1);
    SetU16(s, PortServ2, port2);
  }

  const LoopMasks masks = MasksFromLoopTypes(in.loops);
  SetU8(slot, CordMaskA, masks.a);
  SetU8(slot, CordMaskB, masks.b);

  std::uint8_t modeBits = 0;
  for (int k = 0; k < 8; ++k)
    if (in.modes[k]) modeBits |= static_cast<std::uint8_t>(1u << k);
  SetU8(slot, ModeBits, modeBits);
  SetU8(slot, DelayOn, in.modes[7] ? 1 : 0);

  WriteText(slot, EditDate, dateText);
}

SaveChanges BuildSave(int currentRecord, const std::uint8_t* record, const std::uint8_t* defaults,
                      const SaveInput& input, const SaveValues& accepted,
                      const std::string& dateText, std::int64_t base) {
  SaveChanges changes;
  changes.record.index = currentRecord - 1;
  changes.record.kind = WriteKind::kSave;
  changes.record.expected = base;
  changes.record.base = base;
  changes.defaults.index = kDefaultsSlot;
  changes.defaults.kind = WriteKind::kDefaults;
  std::memcpy(changes.record.bytes.data(), record, kSlotSize);
  std::memcpy(changes.defaults.bytes.data(), defaults, kSlotSize);
  StoreRecord(changes.record.bytes.data(), changes.defaults.bytes.data(), input, accepted.code,
              accepted.port1, accepted.port2, dateText);
  return changes;
}

void CommitSave(DeviceStore& database, const SaveChanges& changes, const WriteDone& done) {
  if (changes.record.index < 0 || changes.record.index >= kRecordCount) {
    done(WriteResult::Of(WriteOutcome::kNotWritten));
    return;
  }
  DeviceStore* store = &database;
  const SlotChange defaults = changes.defaults;
  database.Submit(changes.record, [store, defaults, done](const WriteResult& result) {
    if (result.Kept() || result.outcome == WriteOutcome::kNotWritten)
      store->Submit(defaults, [](const WriteResult&) {});
    done(result);
  });
}

SlotChange BuildDeletion(int currentRecord, std::int64_t base) {
  SlotChange change;
  change.index = currentRecord - 1;
  change.kind = WriteKind::kDeletion;
  change.expected = base;
  change.base = base;
  return change;
}

std::uint16_t StoreProgrammingResult(std::uint8_t* slot, std::uint16_t crc,
                                     const std::string& dateText) {
  const std::uint16_t previous = GetU16(slot, ProgId);
  SetU16(slot, PrevProgId, previous);
  SetU16(slot, ProgId, crc);
  WriteText(slot, ProgDate, dateText);
  return previous;
}

}  // namespace q7::core
