// The columns of the record list and what each shows of a record, the same in the list window and
// in the list's export: the record's number, any of the 26 fields of the search (by their step),
// and the record's programming state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "editor/record_list.h"
#include "editor/search.h"

namespace q7::core {

// Column ids: the number, the fields by their search step (1..26), the programming state.
inline constexpr int kListNumberColumn = 0;
inline constexpr int kListStateColumn = kSearchSteps + 1;

bool ValidListColumn(int column);
// The number, code, card number, object name, the two dates, the programming ID and the state.
std::vector<int> DefaultListColumns();
// The heading (UTF-8).
std::string_view ListColumnTitle(int column);
// The SIM cards' PIN and PUK codes and the GPRS passwords: written out only when asked for.
bool SecretColumn(int column);
// A text column orders by the language's collation (the window's); the others by ListSortKey.
bool TextColumn(int column);

// What `column` shows of record `record` (`slot`, with what the list knows of it), UTF-8: the
// fields as the main window shows a filled record; nothing of an empty record but its number.
std::string ListCellText(int column, int record, const std::uint8_t* slot, const ListRecord& known);

// The key a column that is not a text column orders record `record` by: numbers as numbers,
// dates as moments, the programming state with the records that need programming first.
SortKey ListSortKey(int column, int record, const std::uint8_t* slot, const ListRecord& known);

// The programming state's text (UTF-8); empty for an empty record.
std::string_view StateText(ProgrammingState state);

}  // namespace q7::core
