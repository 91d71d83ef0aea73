#include "records/record_fields.h"

#include <algorithm>
#include <charconv>

namespace q7::core {

ShownText ShownText::OfText(std::string_view text) {
  ShownText shown;
  shown.m_text = text;
  return shown;
}

ShownText ShownText::OfNumber(std::string_view digits) {
  ShownText shown;
  shown.m_count = std::min(digits.size(), shown.m_digits.size());
  std::copy(digits.begin(), digits.begin() + static_cast<std::ptrdiff_t>(shown.m_count),
            shown.m_digits.begin());
  shown.m_isNumber = true;
  return shown;
}

namespace {

template <class Number>
ShownText Decimal(Number value) {
  char buf[12];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  return ShownText::OfNumber(std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

}  // namespace

ShownText FieldText(const RecordField& row, const std::uint8_t* slot,
                    const std::uint8_t* defaults) {
  const bool used = IsUsed(slot);
  switch (row.kind) {
    case FieldKind::kCode:
      return used ? Decimal(GetI32(slot, row.field)) : ShownText::OfText({});
    case FieldKind::kText:
    case FieldKind::kFixedText:  // the bounded read keeps all 20 bytes
    case FieldKind::kDate:
      return ShownText::OfText(ReadText(slot, row.field));
    case FieldKind::kDefaultedText: {
      // An empty record offers the network texts entered last, field by field.
      const std::string_view own = ReadText(slot, row.field);
      if (GetU8(slot, Used) == 0 && own.empty())
        return ShownText::OfText(ReadText(defaults, row.field));
      return ShownText::OfText(own);
    }
    case FieldKind::kServer:
      return ShownText::OfText(ReadText(used ? slot : defaults, row.field));
    case FieldKind::kServerPort:
      return Decimal(GetU16(used ? slot : defaults, row.field));
    case FieldKind::kProgId: {
      return ShownText::OfNumber(ProgIdText(GetU16(slot, row.field)));
    }
  }
  return ShownText::OfText({});
}

}  // namespace q7::core
