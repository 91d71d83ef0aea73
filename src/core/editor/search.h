// Text search through the records: 26 fields per record in a fixed order, continued click by
// click from the last hit, first to the end of the records, then from record 1 up to where the
// cycle began.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace q7::core {

inline constexpr int kSearchSteps = 26;
inline constexpr int kStepEditDate = 23;  // hits in the two dates move no focus
inline constexpr int kStepProgDate = 24;

// The cycle state the record editor keeps between clicks (FindRecord, FindField).
struct SearchState {
  std::int32_t findRecord = 0;
  std::uint32_t findField = 0;
};

struct SearchHit {
  int record = 0;  // 1..8999
  int step = 0;    // 1..26
};

// Renders step `step` (1..26) of `slot` as the text the search looks in; empty for a step that
// is passed over (an ID of 0). Never reads outside the field's area.
std::string RenderSearchField(const std::uint8_t* slot, int step);
// The same text appended to `out`.
void AppendSearchField(std::string& out, const std::uint8_t* slot, int step);

// One click of the search button over the database image (9000 slots), with `currentRecord` the
// record selected in the grid (1..9000) and `text` non-empty. Updates `state` exactly as a click
// does: after a hit, the hit's record and the next step; after a whole cycle without a hit,
// record 1, step 1.
std::optional<SearchHit> FindNext(const std::uint8_t* image, std::string_view text,
                                  int currentRecord, SearchState& state);

}  // namespace q7::core
