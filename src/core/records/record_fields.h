// The one table of the record fields the editor works with: the 22 record edits of the main
// window, the two date fields and the two programming IDs. Each row names the control that shows
// the field, how it is shown and stored, whether save and programming require it, and its step in
// the search. The display, the save's input and storing, the required check, the search and the
// window's validators, read-only switching and search focus all loop over it, so a new field is
// one more row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "records/record_layout.h"

namespace q7::core {

enum class FieldKind {
  kCode,           // int32, decimal; shown only for a filled record; saved as the checked code
  kText,           // the record's own text
  kFixedText,      // 20 bytes that need no terminator of their own (SIM serials)
  kDefaultedText,  // an empty record (Used = 0) offers the defaults slot's text; saved to both
  kServer,         // text shown from the record when filled, else from the defaults slot; saved
                   // to both
  kServerPort,     // uint16, decimal; shown and saved like kServer
  kDate,           // no control; searched
  kProgId,         // "%04X", empty for 0; a read-only control
};

struct RecordField {
  std::string_view control;  // object name of the main window's control; empty for none
  Field field;
  FieldKind kind;
  bool required;   // a red label: save and programming refuse while the control is empty
  int searchStep;  // 1..26: the order in which the search looks at the fields of a record
};

// In search order, which is also the order of the controls on the window; the 22 edits first.
inline constexpr std::array<RecordField, 26> kRecordFields{{
    {"CodeUO", CodeUO, FieldKind::kCode, true, 1},
    {"CardPCN", CardPCN, FieldKind::kText, true, 2},
    {"IPdns1", IPdns1, FieldKind::kServer, true, 3},
    {"PortServ1", PortServ1, FieldKind::kServerPort, true, 4},
    {"AccessGPRS1", AccessGPRS1, FieldKind::kDefaultedText, true, 5},
    {"LoginGPRS1", LoginGPRS1, FieldKind::kDefaultedText, true, 6},
    {"PassGPRS1", PassGPRS1, FieldKind::kDefaultedText, true, 7},
    {"PinSim1", PinSim1, FieldKind::kText, true, 8},
    {"IPdns2", IPdns2, FieldKind::kServer, true, 9},
    {"PortServ2", PortServ2, FieldKind::kServerPort, true, 10},
    {"AccessGPRS2", AccessGPRS2, FieldKind::kDefaultedText, true, 11},
    {"LoginGPRS2", LoginGPRS2, FieldKind::kDefaultedText, true, 12},
    {"PassGPRS2", PassGPRS2, FieldKind::kDefaultedText, true, 13},
    {"PinSim2", PinSim2, FieldKind::kText, true, 14},
    {"PhoneSim1", PhoneSim1, FieldKind::kText, false, 15},
    {"PukSim1", PukSim1, FieldKind::kText, false, 16},
    {"NumSim1", NumSim1, FieldKind::kFixedText, false, 17},
    {"PhoneSim2", PhoneSim2, FieldKind::kText, false, 18},
    {"PukSim2", PukSim2, FieldKind::kText, false, 19},
    {"NumSim2", NumSim2, FieldKind::kFixedText, false, 20},
    {"ObjectName", ObjectName, FieldKind::kText, false, 21},
    {"NoteEdit", Note, FieldKind::kText, false, 22},
    {"", EditDate, FieldKind::kDate, false, 23},
    {"", ProgDate, FieldKind::kDate, false, 24},
    {"CRCSum", ProgId, FieldKind::kProgId, false, 25},
    {"PredCRCSum", PrevProgId, FieldKind::kProgId, false, 26},
}};

// The record edits: the rows the user types into, which save reads and stores.
inline constexpr std::size_t kRecordEditCount = 22;

constexpr bool IsRecordEdit(FieldKind kind) {
  return kind != FieldKind::kDate && kind != FieldKind::kProgId;
}

// The row of `field` (its position in kRecordFields), or kRecordFields.size() when it has none.
constexpr std::size_t RecordFieldIndex(Field field) {
  for (std::size_t i = 0; i < kRecordFields.size(); ++i)
    if (kRecordFields[i].field.offset == field.offset) return i;
  return kRecordFields.size();
}

constexpr bool RecordFieldsAreOrdered() {
  for (std::size_t i = 0; i < kRecordFields.size(); ++i) {
    const RecordField& row = kRecordFields[i];
    if (row.searchStep != static_cast<int>(i) + 1) return false;
    if (IsRecordEdit(row.kind) != (i < kRecordEditCount)) return false;
    if (row.control.empty() != (row.kind == FieldKind::kDate)) return false;
    if (row.required && !IsRecordEdit(row.kind)) return false;
  }
  return true;
}
static_assert(RecordFieldsAreOrdered(),
              "rows in search order, the 22 edits first, a control for every row but the dates");

// What the control of `row` shows for `slot` (with `defaults`, the defaults slot), as
// Windows-1251 bytes: a text of one of the two slots, bounded by its area, or a rendered number.
class ShownText {
 public:
  // A text of a slot, viewed in place.
  static ShownText OfText(std::string_view text);
  // A rendered number, kept here.
  static ShownText OfNumber(std::string_view digits);

  std::string_view View() const {
    return m_isNumber ? std::string_view(m_digits.data(), m_count) : m_text;
  }

 private:
  std::string_view m_text;
  std::array<char, 12> m_digits{};
  std::size_t m_count = 0;
  bool m_isNumber = false;
};
ShownText FieldText(const RecordField& row, const std::uint8_t* slot, const std::uint8_t* defaults);

}  // namespace q7::core
