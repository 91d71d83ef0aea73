#include "editor/record_list.h"

#include <algorithm>
#include <array>

#include "editor/search.h"

namespace q7::core {

namespace {

bool Blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Reads `min`..`max` digits at `at`; false when there are fewer than `min`.
bool Digits(std::string_view text, std::size_t& at, std::size_t min, std::size_t max, int* value) {
  std::size_t n = 0;
  int v = 0;
  while (at + n < text.size() && n < max && text[at + n] >= '0' && text[at + n] <= '9') {
    v = v * 10 + (text[at + n] - '0');
    ++n;
  }
  if (n < min) return false;
  at += n;
  *value = v;
  return true;
}

bool Literal(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

bool LeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysIn(int year, int month) {
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Lower case of the Windows-1251 letters, "Ё" and "ё" as "е".
constexpr std::array<std::uint8_t, 256> MakeFolding() {
  std::array<std::uint8_t, 256> fold{};
  for (int b = 0; b < 256; ++b) fold[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b);
  for (int b = 'A'; b <= 'Z'; ++b)
    fold[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b + 32);
  for (int b = 0xC0; b <= 0xDF; ++b)
    fold[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b + 32);
  // The other Cyrillic capitals of the code page and their small letters.
  constexpr std::array<std::array<std::uint8_t, 2>, 14> kPairs{{{0x80, 0x90},
                                                                {0x81, 0x83},
                                                                {0x8A, 0x9A},
                                                                {0x8C, 0x9C},
                                                                {0x8D, 0x9D},
                                                                {0x8E, 0x9E},
                                                                {0x8F, 0x9F},
                                                                {0xA1, 0xA2},
                                                                {0xA3, 0xBC},
                                                                {0xA5, 0xB4},
                                                                {0xAA, 0xBA},
                                                                {0xAF, 0xBF},
                                                                {0xB2, 0xB3},
                                                                {0xBD, 0xBE}}};
  for (const auto& pair : kPairs) fold[pair[0]] = pair[1];
  constexpr std::uint8_t kSmallIe = 0xE5;  // "е"
  fold[0xA8] = kSmallIe;                   // "Ё"
  fold[0xB8] = kSmallIe;                   // "ё"
  return fold;
}
constexpr std::array<std::uint8_t, 256> kFolding = MakeFolding();

}  // namespace

std::optional<std::int64_t> NumericDateStamp(std::string_view text) {
  while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && Blank(text.back())) text.remove_suffix(1);
  std::size_t at = 0;
  int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  const bool shaped =
      Digits(text, at, 1, 2, &day) && Literal(text, at, '.') && Digits(text, at, 1, 2, &month) &&
      Literal(text, at, '.') && Digits(text, at, 4, 4, &year) && Literal(text, at, ' ') &&
      Digits(text, at, 1, 2, &hour) && Literal(text, at, ':') && Digits(text, at, 2, 2, &minute) &&
      Literal(text, at, ':') && Digits(text, at, 2, 2, &second) && at == text.size();
  if (!shaped || year == 0 || month < 1 || month > 12 || day < 1 || day > DaysIn(year, month) ||
      hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  if (year < 1970) year += 100;
  std::int64_t stamp = year;
  for (const int part : {month, day, hour, minute, second}) stamp = stamp * 100 + part;
  return stamp;
}

std::optional<DateShape> DateShape::Of(std::string_view format) {
  DateShape shape;
  bool fields[128] = {};
  for (std::size_t at = 0; at < format.size();) {
    const char c = format[at];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter) {
      // A quote starts a literal text the shape would have to match as Qt does: not read here.
      if (c == '\'') return std::nullopt;
      shape.m_parts.push_back({0, 0, 0, c});
      ++at;
      continue;
    }
    std::size_t n = 1;
    while (at + n < format.size() && format[at + n] == c) ++n;
    at += n;
    Part part;
    part.field = c;
    switch (c) {
      case 'd':
      case 'M':
      case 'H':
      case 'm':
      case 's':
        if (n > 2) return std::nullopt;
        part.minDigits = n;
        part.maxDigits = 2;
        break;
      case 'y':
        if (n != 2 && n != 4) return std::nullopt;
        part.minDigits = part.maxDigits = n;
        break;
      default:
        return std::nullopt;
    }
    if (fields[static_cast<unsigned char>(c)]) return std::nullopt;
    fields[static_cast<unsigned char>(c)] = true;
    shape.m_parts.push_back(part);
  }
  for (const char needed : {'d', 'M', 'y', 'H', 'm', 's'})
    if (!fields[static_cast<unsigned char>(needed)]) return std::nullopt;
  return shape;
}

std::optional<std::int64_t> DateShape::Read(std::string_view text) const {
  while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && Blank(text.back())) text.remove_suffix(1);
  std::size_t at = 0;
  int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  bool shortYear = false;
  for (const Part& part : m_parts) {
    if (part.field == 0) {
      if (!Literal(text, at, part.literal)) return std::nullopt;
      continue;
    }
    int value = 0;
    if (!Digits(text, at, part.minDigits, part.maxDigits, &value)) return std::nullopt;
    switch (part.field) {
      case 'd':
        day = value;
        break;
      case 'M':
        month = value;
        break;
      case 'y':
        year = value;
        shortYear = part.maxDigits == 2;
        break;
      case 'H':
        hour = value;
        break;
      case 'm':
        minute = value;
        break;
      default:
        second = value;
        break;
    }
  }
  if (at != text.size()) return std::nullopt;
  if (shortYear) year += 1900;
  if (year == 0 || month < 1 || month > 12 || day < 1 || day > DaysIn(year, month) || hour > 23 ||
      minute > 59 || second > 59)
    return std::nullopt;
  if (year < 1970) year += 100;
  std::int64_t stamp = year;
  for (const int part : {month, day, hour, minute, second}) stamp = stamp * 100 + part;
  return stamp;
}

std::int64_t DateStamp(std::string_view text, const DateReader& read) {
  if (text.empty()) return kNoDate;
  std::optional<std::int64_t> when = read ? read(text) : NumericDateStamp(text);
  return when ? *when : kUnreadableDate;
}

ProgrammingState StateOf(bool used, ProgrammedAs known, std::int64_t edited,
                         std::int64_t programmed) {
  if (!used) return ProgrammingState::kEmpty;
  switch (known) {
    case ProgrammedAs::kCurrent:
      return ProgrammingState::kProgrammed;
    case ProgrammedAs::kChanged:
      return ProgrammingState::kSavedSince;
    case ProgrammedAs::kDates:
      break;
  }
  if (programmed == kNoDate) return ProgrammingState::kNever;
  if (programmed == kUnreadableDate || edited == kUnreadableDate)
    return ProgrammingState::kDateUnreadable;
  return edited > programmed ? ProgrammingState::kSavedSince : ProgrammingState::kProgrammed;
}

std::uint8_t FoldByte(std::uint8_t byte) {
  return kFolding[byte];
}

std::string FoldText(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = static_cast<char>(kFolding[static_cast<std::uint8_t>(c)]);
  return folded;
}

std::vector<std::string> FilterWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && Blank(text[at])) ++at;
    std::size_t end = at;
    while (end < text.size() && !Blank(text[end])) ++end;
    if (end > at) words.push_back(FoldText(text.substr(at, end - at)));
    at = end;
  }
  return words;
}

std::string FilterText(const std::uint8_t* slot) {
  std::string text;
  if (slot == nullptr || !IsUsed(slot)) return text;
  text.reserve(400);
  for (int step = 1; step <= kSearchSteps; ++step) {
    const std::size_t from = text.size();
    AppendSearchField(text, slot, step);
    for (std::size_t i = from; i < text.size(); ++i)
      text[i] = static_cast<char>(kFolding[static_cast<std::uint8_t>(text[i])]);
    text.push_back('\0');
  }
  return text;
}

bool MatchesWords(std::string_view text, const std::vector<std::string>& words) {
  return std::all_of(words.begin(), words.end(), [text](const std::string& word) {
    return text.find(word) != std::string_view::npos;
  });
}

RecordList::RecordList(DateReader read) : m_read(std::move(read)) {}

void RecordList::SetState(ListRecord& r) {
  r.state = StateOf(r.used, r.known, r.edited, r.programmed);
}

void RecordList::Fill(const std::uint8_t* image) {
  if (image == nullptr) return;
  m_records.assign(static_cast<std::size_t>(kRecordCount), {});
  for (int n = 1; n <= kRecordCount; ++n)
    Update(n, image + static_cast<std::size_t>(n - 1) * kSlotSize);
}

void RecordList::Update(int record, const std::uint8_t* slot) {
  if (slot == nullptr || record < 1 || record > kRecordCount || m_records.empty()) return;
  ListRecord& r = m_records[static_cast<std::size_t>(record - 1)];
  r.used = IsUsed(slot);
  r.edited = r.used ? DateStamp(ReadText(slot, EditDate), m_read) : kNoDate;
  r.programmed = r.used ? DateStamp(ReadText(slot, ProgDate), m_read) : kNoDate;
  r.filterText = FilterText(slot);
  SetState(r);
}

void RecordList::SetKnown(const std::vector<ProgrammedAs>& known) {
  for (std::size_t i = 0; i < m_records.size(); ++i) {
    ListRecord& r = m_records[i];
    r.known = i < known.size() ? known[i] : ProgrammedAs::kDates;
    SetState(r);
  }
}

void RecordList::SetMarks(const std::vector<SlotMark>& marks) {
  for (std::size_t i = 0; i < m_records.size(); ++i)
    m_records[i].mark = i < marks.size() ? marks[i] : SlotMark::kNone;
}

void RecordList::SetKnown(int record, ProgrammedAs known) {
  if (record < 1 || record > static_cast<int>(m_records.size())) return;
  ListRecord& r = m_records[static_cast<std::size_t>(record - 1)];
  r.known = known;
  SetState(r);
}

void RecordList::SetMark(int record, SlotMark mark) {
  if (record < 1 || record > static_cast<int>(m_records.size())) return;
  m_records[static_cast<std::size_t>(record - 1)].mark = mark;
}

const ListRecord& RecordList::At(int record) const {
  static const ListRecord kNone;
  if (record < 1 || record > static_cast<int>(m_records.size())) return kNone;
  return m_records[static_cast<std::size_t>(record - 1)];
}

int RecordList::NeedsCount() const {
  return static_cast<int>(
      std::count_if(m_records.begin(), m_records.end(),
                    [](const ListRecord& r) { return NeedsProgramming(r.state); }));
}

int RecordList::UnreadableCount() const {
  return static_cast<int>(std::count_if(
      m_records.begin(), m_records.end(),
      [](const ListRecord& r) { return r.state == ProgrammingState::kDateUnreadable; }));
}

std::vector<int> RecordList::Select(const ListFilter& filter) const {
  std::vector<int> shown;
  shown.reserve(m_records.size());
  for (std::size_t i = 0; i < m_records.size(); ++i) {
    const ListRecord& r = m_records[i];
    if ((filter.filledOnly || !filter.words.empty()) && !r.used) continue;
    if (filter.needsProgramming && !NeedsProgramming(r.state)) continue;
    if (filter.waiting && r.mark == SlotMark::kNone) continue;
    if (filter.conflicts && r.mark != SlotMark::kConflict) continue;
    if (!MatchesWords(r.filterText, filter.words)) continue;
    shown.push_back(static_cast<int>(i) + 1);
  }
  return shown;
}

void SortRecords(std::vector<int>& records, const std::vector<SortKey>& keys, bool descending) {
  const auto key = [&keys](int record) {
    const auto i = static_cast<std::size_t>(record - 1);
    return i < keys.size() ? keys[i] : SortKey{kRankNone, 0};
  };
  std::sort(records.begin(), records.end(), [&key, descending](int a, int b) {
    const SortKey ka = key(a), kb = key(b);
    if (ka.rank != kb.rank) return ka.rank < kb.rank;
    if (ka.rank == 0 && ka.value != kb.value)
      return descending ? ka.value > kb.value : ka.value < kb.value;
    return a < b;
  });
}

}  // namespace q7::core
