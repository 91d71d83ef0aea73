#include "editor/list_columns.h"

#include <array>

#include "records/record_fields.h"
#include "text/cp1251.h"
#include "text/record_texts.h"

namespace q7::core {

namespace {

// The fields' headings by search step (index 0 is step 1).
constexpr std::array<std::string_view, kSearchSteps> kFieldTitles{{
    kFieldCode,   kFieldCard,       kFieldServer1,    kFieldPort1, kFieldApn1,     kFieldLogin1,
    kFieldPass1,  kFieldPin1,       kFieldServer2,    kFieldPort2, kFieldApn2,     kFieldLogin2,
    kFieldPass2,  kFieldPin2,       kFieldPhone1,     kFieldPuk1,  kFieldSerial1,  kFieldPhone2,
    kFieldPuk2,   kFieldSerial2,    kFieldObjectName, kFieldNote,  kFieldEditDate, kFieldProgDate,
    kFieldProgId, kFieldPrevProgId,
}};

const RecordField& FieldOf(int column) {
  return kRecordFields[static_cast<std::size_t>(column - 1)];
}

bool IsField(int column) {
  return column >= 1 && column <= kSearchSteps;
}

}  // namespace

bool ValidListColumn(int column) {
  return column >= kListNumberColumn && column <= kListStateColumn;
}

std::vector<int> DefaultListColumns() {
  const auto step = [](Field field) { return static_cast<int>(RecordFieldIndex(field)) + 1; };
  return {kListNumberColumn, step(CodeUO),   step(CardPCN), step(ObjectName),
          step(EditDate),    step(ProgDate), step(ProgId),  kListStateColumn};
}

std::string_view ListColumnTitle(int column) {
  if (column == kListNumberColumn) return kListNumber;
  if (column == kListStateColumn) return kListState;
  if (!IsField(column)) return {};
  return kFieldTitles[static_cast<std::size_t>(column - 1)];
}

bool SecretColumn(int column) {
  if (!IsField(column)) return false;
  const Field f = FieldOf(column).field;
  for (const Field secret : {PinSim1, PinSim2, PukSim1, PukSim2, PassGPRS1, PassGPRS2}) {
    if (f.offset == secret.offset) return true;
  }
  return false;
}

bool TextColumn(int column) {
  if (!IsField(column)) return false;
  switch (FieldOf(column).kind) {
    case FieldKind::kText:
    case FieldKind::kFixedText:
    case FieldKind::kDefaultedText:
    case FieldKind::kServer:
      return true;
    case FieldKind::kCode:
    case FieldKind::kServerPort:
    case FieldKind::kDate:
    case FieldKind::kProgId:
      break;
  }
  return false;
}

std::string_view StateText(ProgrammingState state) {
  switch (state) {
    case ProgrammingState::kProgrammed:
      return kStateProgrammed;
    case ProgrammingState::kSavedSince:
      return kStateSavedSince;
    case ProgrammingState::kNever:
      return kStateNever;
    case ProgrammingState::kDateUnreadable:
      return kStateDateUnreadable;
    case ProgrammingState::kEmpty:
      break;
  }
  return {};
}

std::string ListCellText(int column, int record, const std::uint8_t* slot,
                         const ListRecord& known) {
  if (column == kListNumberColumn) return std::to_string(record);
  if (column == kListStateColumn) return std::string(StateText(known.state));
  if (!IsField(column) || slot == nullptr || !IsUsed(slot)) return {};
  // A filled record shows its own fields, never the defaults.
  return Cp1251ToUtf8(FieldText(FieldOf(column), slot, slot).View());
}

SortKey ListSortKey(int column, int record, const std::uint8_t* slot, const ListRecord& known) {
  if (column == kListNumberColumn) return {0, record};
  if (column == kListStateColumn) {
    switch (known.state) {
      case ProgrammingState::kSavedSince:
        return {0, 0};
      case ProgrammingState::kNever:
        return {0, 1};
      case ProgrammingState::kDateUnreadable:
        return {0, 2};
      case ProgrammingState::kProgrammed:
        return {0, 3};
      case ProgrammingState::kEmpty:
        break;
    }
    return {kRankNone, 0};
  }
  if (!IsField(column) || slot == nullptr || !IsUsed(slot)) return {kRankNone, 0};
  const RecordField& row = FieldOf(column);
  switch (row.kind) {
    case FieldKind::kCode:
      return {0, GetI32(slot, row.field)};
    case FieldKind::kServerPort:
      return {0, GetU16(slot, row.field)};
    case FieldKind::kProgId: {
      const std::uint16_t id = GetU16(slot, row.field);
      return id == 0 ? SortKey{kRankNone, 0} : SortKey{0, id};
    }
    case FieldKind::kDate: {
      const std::int64_t when =
          row.field.offset == EditDate.offset ? known.edited : known.programmed;
      if (when == kNoDate) return {kRankNone, 0};
      if (when == kUnreadableDate) return {kRankUnreadable, 0};
      return {0, when};
    }
    case FieldKind::kText:
    case FieldKind::kFixedText:
    case FieldKind::kDefaultedText:
    case FieldKind::kServer:
      break;
  }
  return {kRankNone, 0};
}

}  // namespace q7::core
