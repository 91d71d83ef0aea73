// The checks of a save and the storing of an accepted save, over the record bytes.
//
// The window reads its controls into SaveInput (texts already in Windows-1251), CheckSave decides
// in the fixed order of the checks, and StoreRecord copies an accepted input into the record's
// slot and the defaults slot. Neither touches the file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "database/device_store.h"
#include "records/record_fields.h"
#include "records/record_layout.h"
#include "text/message.h"
#include "text/refusal.h"

namespace q7::core {

// The record edits of the main window as Windows-1251 bytes, the six loop radio groups and the
// eight mode boxes.
struct SaveInput {
  std::array<std::string, kRecordEditCount> texts;  // in the order of kRecordFields
  std::array<int, kLoopCount> loops{};              // radio index 0..3, -1 = nothing selected
  std::array<bool, 8> modes{};                      // CheckMode0..CheckMode7

  // The text of the edit of `field`, one of the record edits.
  std::string& operator[](Field field) { return texts.at(RecordFieldIndex(field)); }
  const std::string& operator[](Field field) const { return texts.at(RecordFieldIndex(field)); }
};

// What a save reads from the main window while it shows `record` as it is (with `defaults`, the
// defaults slot an empty record shows): its texts as the edits show them, its loops and its
// mode boxes.
SaveInput SaveInputOf(const std::uint8_t* record, const std::uint8_t* defaults);

// The numbers of a save whose checks all passed, converted.
struct SaveValues {
  std::int32_t code = 0;
  std::uint16_t port1 = 0;
  std::uint16_t port2 = 0;
};

// The refusal text of a device code that record `record` holds already.
std::string CodeTakenText(std::int32_t code, int record);

// True when any of the fourteen required texts is empty (blanks count as content).
bool RequiredFieldsEmpty(const SaveInput& input);

// Duplication switched on but the record lacks one of its five parameters (first octet of
// IPServ3, PortServ3, first octet of IPServ4, PortServ4, DupAlarmMask).
bool DupParamsIncomplete(bool checkMode0, const std::uint8_t* slot);

// A device code typed for `record` (1-based): a whole number in the codes' range that no other
// record holds; the save's own check of its code.
Outcome<std::int32_t> CheckCode(const DeviceStore& database, int record, const std::string& text);

// Runs the checks in their fixed order and stops at the first failure, whose refusal it returns.
// `currentRecord` is the 1-based record being saved (1..8999); its own code does not count as
// taken. `record` is the record as the editor holds it (the duplication parameters the dialogs
// stored); none: the one in the database's image.
Outcome<SaveValues> CheckSave(const SaveInput& input, const DeviceStore& database,
                              int currentRecord, const std::uint8_t* record = nullptr);

// Copies an accepted input into `slot` and the network values into `defaults`. Fields the save
// does not own (duplication and delay parameters, programming history, reserved bytes) and the
// bytes behind each text's NUL keep their contents.
void StoreRecord(std::uint8_t* slot, std::uint8_t* defaults, const SaveInput& input,
                 std::int32_t code, std::uint16_t port1, std::uint16_t port2,
                 const std::string& dateText);

// The two changes of an accepted save: the record's slot and the defaults slot.
struct SaveChanges {
  SlotChange record;
  SlotChange defaults;
};

// An accepted save of `input` into record `currentRecord` (1..8999), made from `record` and
// `defaults` as the editor holds them (StoreRecord into copies of them), written only over
// version `base` of the record.
SaveChanges BuildSave(int currentRecord, const std::uint8_t* record, const std::uint8_t* defaults,
                      const SaveInput& input, const SaveValues& accepted,
                      const std::string& dateText, std::int64_t base);

// Submits the record's change, then, once the record is written (or can only live in memory, with
// no home to write to), the defaults'; `done` gets the record's outcome. The defaults only
// pre-fill new records, so a failure there just keeps the earlier ones.
void CommitSave(DeviceStore& database, const SaveChanges& changes, const WriteDone& done);

// Deletion of record `currentRecord`: all 545 bytes become zero, written only over version `base`.
SlotChange BuildDeletion(int currentRecord, std::int64_t base);

// The result of a programming run stored into `slot`: the previous ID becomes PrevProgId, the
// acknowledged CRC ProgId, and ProgDate the date and time. Returns the previous ID.
std::uint16_t StoreProgrammingResult(std::uint8_t* slot, std::uint16_t crc,
                                     const std::string& dateText);

}  // namespace q7::core
