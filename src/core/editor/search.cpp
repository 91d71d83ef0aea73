#include "editor/search.h"

#include <array>

#include "records/record_fields.h"
#include "records/record_layout.h"

namespace q7::core {

namespace {

enum class Render { kText, kDecimal16, kDecimal32, kFixed20, kHexId };

struct Step {
  Field field;
  Render render;
};

constexpr Render RenderOf(FieldKind kind) {
  switch (kind) {
    case FieldKind::kCode:
      return Render::kDecimal32;
    case FieldKind::kServerPort:
      return Render::kDecimal16;
    case FieldKind::kFixedText:
      return Render::kFixed20;
    case FieldKind::kProgId:
      return Render::kHexId;
    case FieldKind::kText:
    case FieldKind::kDefaultedText:
    case FieldKind::kServer:
    case FieldKind::kDate:
      break;
  }
  return Render::kText;
}

// The fields in the order of the search, from the record fields' table; index 0 is step 1.
constexpr std::array<Step, kSearchSteps> MakeSteps() {
  std::array<Step, kSearchSteps> steps{};
  for (const RecordField& row : kRecordFields)
    steps[static_cast<std::size_t>(row.searchStep - 1)] = {row.field, RenderOf(row.kind)};
  return steps;
}
constexpr std::array<Step, kSearchSteps> kSteps = MakeSteps();

static_assert(kRecordFields.size() == kSearchSteps, "every step looks at one record field");
static_assert(kRecordFields[kStepEditDate - 1].field.offset == EditDate.offset &&
                  kRecordFields[kStepProgDate - 1].field.offset == ProgDate.offset,
              "the two date steps");

// Small fixed buffer for the rendered numbers, so the search allocates nothing per step.
struct NumberText {
  char buf[12];
  std::size_t len = 0;
  std::string_view view() const { return {buf, len}; }
};

NumberText Decimal(std::uint32_t v) {
  NumberText t;
  char tmp[12];
  std::size_t n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (std::size_t i = 0; i < n; ++i) t.buf[i] = tmp[n - 1 - i];
  t.len = n;
  return t;
}

NumberText Hex4(std::uint16_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  NumberText t;
  for (int i = 0; i < 4; ++i) t.buf[i] = kDigits[(v >> (12 - 4 * i)) & 0xF];
  t.len = 4;
  return t;
}

// Whether `text` occurs in the rendered step. The fixed 20-byte serials and the texts both read
// up to the first NUL inside their area, which is what copying into a zeroed buffer gives.
bool StepMatches(const std::uint8_t* slot, const Step& step, std::string_view text) {
  switch (step.render) {
    case Render::kText:
    case Render::kFixed20:
      return ReadText(slot, step.field).find(text) != std::string_view::npos;
    case Render::kDecimal16:
      return Decimal(GetU16(slot, step.field)).view().find(text) != std::string_view::npos;
    case Render::kDecimal32:
      return Decimal(static_cast<std::uint32_t>(GetI32(slot, step.field))).view().find(text) !=
             std::string_view::npos;
    case Render::kHexId: {
      const std::uint16_t id = GetU16(slot, step.field);
      if (id == 0) return false;  // a never-set ID is passed over
      return Hex4(id).view().find(text) != std::string_view::npos;
    }
  }
  return false;
}

// What a search text can match at all, worked out once per click: a text field's content is a
// run of the slot's own bytes, so a text absent from the raw slot matches no text step, and the
// rendered numbers hold only digits (decimal) or upper-case hexadecimal digits (IDs).
struct Needle {
  explicit Needle(std::string_view t) : text(t) {
    bool digits = !t.empty(), hex = !t.empty();
    for (char c : t) {
      const bool d = c >= '0' && c <= '9';
      digits &= d;
      hex &= d || (c >= 'A' && c <= 'F');
    }
    decimalPossible = digits && t.size() <= 10;
    hexPossible = hex && t.size() <= 4;
  }
  std::string_view text;
  bool decimalPossible = false;
  bool hexPossible = false;
};

bool InRawSlot(const std::uint8_t* slot, std::string_view text) {
  const std::string_view raw(reinterpret_cast<const char*>(slot), kSlotSize);
  return raw.find(text) != std::string_view::npos;
}

// First matching step in [fromStep, 26] of record `record`, or 0.
int MatchInRecord(const std::uint8_t* image, int record, int fromStep, const Needle& needle) {
  const std::uint8_t* slot = image + static_cast<std::size_t>(record - 1) * kSlotSize;
  if (!IsUsed(slot)) return 0;
  const bool textPossible = InRawSlot(slot, needle.text);
  if (!textPossible && !needle.decimalPossible && !needle.hexPossible) return 0;
  for (int s = fromStep; s <= kSearchSteps; ++s) {
    const Step& step = kSteps[s - 1];
    switch (step.render) {
      case Render::kText:
      case Render::kFixed20:
        if (!textPossible) continue;
        break;
      case Render::kDecimal16:
      case Render::kDecimal32:
        if (!needle.decimalPossible) continue;
        break;
      case Render::kHexId:
        if (!needle.hexPossible) continue;
        break;
    }
    if (StepMatches(slot, step, needle.text)) return s;
  }
  return 0;
}

}  // namespace

std::string RenderSearchField(const std::uint8_t* slot, int step) {
  std::string text;
  AppendSearchField(text, slot, step);
  return text;
}

void AppendSearchField(std::string& out, const std::uint8_t* slot, int step) {
  if (step < 1 || step > kSearchSteps) return;
  const Step& st = kSteps[step - 1];
  switch (st.render) {
    case Render::kText:
    case Render::kFixed20:
      out += ReadText(slot, st.field);
      return;
    case Render::kDecimal16:
      out += Decimal(GetU16(slot, st.field)).view();
      return;
    case Render::kDecimal32:
      out += Decimal(static_cast<std::uint32_t>(GetI32(slot, st.field))).view();
      return;
    case Render::kHexId: {
      const std::uint16_t id = GetU16(slot, st.field);
      if (id != 0) out += Hex4(id).view();
      return;
    }
  }
}

std::optional<SearchHit> FindNext(const std::uint8_t* image, std::string_view text,
                                  int currentRecord, SearchState& state) {
  if (image == nullptr || text.empty()) return std::nullopt;
  if (state.findRecord != currentRecord || state.findField > kSearchSteps + 1 ||
      state.findField < 1) {
    state.findRecord = currentRecord;
    state.findField = 1;
  }
  const int start = state.findRecord;
  const Needle needle(text);

  // First pass: the start record from the step after the last hit, then the following records.
  for (int r = start < 1 ? 1 : start; r <= kRecordCount; ++r) {
    const int from = r == start ? static_cast<int>(state.findField) : 1;
    if (const int k = MatchInRecord(image, r, from, needle)) {
      state.findField = static_cast<std::uint32_t>(k + 1);
      state.findRecord = r;
      return SearchHit{r, k};
    }
  }
  // Second pass: from record 1 up to the record before the start.
  state.findField = 1;
  for (int r = 1; r < start && r <= kRecordCount; ++r) {
    if (const int k = MatchInRecord(image, r, 1, needle)) {
      state.findField = static_cast<std::uint32_t>(k + 1);
      state.findRecord = r;
      return SearchHit{r, k};
    }
  }
  state.findRecord = 1;
  state.findField = 1;
  return std::nullopt;
}

}  // namespace q7::core
