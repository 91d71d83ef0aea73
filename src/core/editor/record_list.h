// The list of records as the list window shows it: each record's programming state (whether the
// device still holds the record as it is now), the texts its filter looks through, and the
// records a filter and its quick filters let through. It follows the database image record by
// record, so a change costs one record's work, and a filter keystroke is one pass over texts made
// ready beforehand.
//
// A record needs programming when it is filled and was saved after its last programming, or was
// never programmed. The local file knows this from the record's two dates; a team database knows
// it from the versions of its history (DeviceStore::ProgrammedStates), and the dates decide only
// where it knows nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/device_store.h"
#include "records/record_layout.h"

namespace q7::core {

// A moment of a record's date text as a number that orders as the moments do: the local date
// and time read as yyyyMMddHHmmss. No time zone is involved: both dates of a record, and the
// dates of the records of one database, are the local times of the computers that wrote them.
inline constexpr std::int64_t kNoDate = 0;           // the text is empty
inline constexpr std::int64_t kUnreadableDate = -1;  // the text is there, but is no date

// The date text in the fixed numeric shape the program writes ("dd.MM.yyyy HH:mm:ss", day,
// month and hour of one or two digits), blanks around it ignored; nothing for any other text or
// an impossible date. A year before 1970 is taken as one of this century, as the program reads
// dates.
std::optional<std::int64_t> NumericDateStamp(std::string_view text);

// A date shape of digits and separators as a locale writes dates ("dd.MM.yy HH:mm:ss"): day,
// month, year (two digits or four), hour of the day, minutes, seconds, each of one letter (one or
// two digits) or two (two digits), and anything else but letters between them. A locale whose
// shape has names, a day half or quoted text has none.
class DateShape {
 public:
  static std::optional<DateShape> Of(std::string_view format);
  // The moment of a text in this shape, blanks around it ignored, as NumericDateStamp reads; a
  // two-digit year is one of this century or, from 70 on, of the last.
  std::optional<std::int64_t> Read(std::string_view text) const;

 private:
  struct Part {
    char field = 0;  // 'd', 'M', 'y', 'H', 'm', 's', or 0 for a literal byte
    std::size_t minDigits = 0;
    std::size_t maxDigits = 0;
    char literal = 0;
  };
  std::vector<Part> m_parts;
};

// Reads a non-empty date text (Windows-1251) in the shapes the program writes; nothing when it
// is no date. The window's locale decides the shapes, so the application gives the reader.
using DateReader = std::function<std::optional<std::int64_t>(std::string_view text)>;

// kNoDate for an empty text, kUnreadableDate for one `read` cannot read, else the moment.
std::int64_t DateStamp(std::string_view text, const DateReader& read);

enum class ProgrammingState : std::uint8_t {
  kEmpty,           // no record
  kProgrammed,      // the device holds the record as it is now
  kSavedSince,      // saved after its last programming
  kNever,           // never programmed
  kDateUnreadable,  // a date of the record cannot be read: not known
};

inline bool NeedsProgramming(ProgrammingState state) {
  return state == ProgrammingState::kSavedSince || state == ProgrammingState::kNever;
}

// The rule: a filled record is programmed as it is now when the home knows so, or, where the
// home knows nothing, when it has a programming date and no later save date. Equal dates (a save
// and a programming in the same second) count as programmed: the result is written after the
// record it was made from.
ProgrammingState StateOf(bool used, ProgrammedAs known, std::int64_t edited,
                         std::int64_t programmed);

// The filter's comparison of texts (Windows-1251): letters in lower case, "ё" as "е", so the
// user need not think of either. Other bytes stay.
std::uint8_t FoldByte(std::uint8_t byte);
std::string FoldText(std::string_view text);

// The words of a filter text (Windows-1251), folded; blanks between them.
std::vector<std::string> FilterWords(std::string_view text);

// What the filter looks through in a filled record: the 26 fields of the search, rendered as the
// search renders them, folded, each ended by a zero byte (no word holds one, so no word runs from
// one field into the next). Empty for an empty record: the search passes over those too.
std::string FilterText(const std::uint8_t* slot);

// Whether every word occurs in `text` (a record's FilterText).
bool MatchesWords(std::string_view text, const std::vector<std::string>& words);

// What the list knows of one record.
struct ListRecord {
  bool used = false;
  std::int64_t edited = kNoDate;      // EditDate
  std::int64_t programmed = kNoDate;  // ProgDate
  ProgrammedAs known = ProgrammedAs::kDates;
  ProgrammingState state = ProgrammingState::kEmpty;
  SlotMark mark = SlotMark::kNone;
  std::string filterText;
};

// Which records a list shows: those holding every word, and of them, with each quick filter
// ticked, only the filled ones, those that need programming, those whose changes wait to be sent
// and those that wait for a choice between versions.
struct ListFilter {
  std::vector<std::string> words;  // folded (FilterWords)
  bool filledOnly = false;
  bool needsProgramming = false;
  bool waiting = false;
  bool conflicts = false;
};

class RecordList {
 public:
  explicit RecordList(DateReader read = {});

  // Every record from a database image (9000 slots), and one record (1..8999) from its slot.
  void Fill(const std::uint8_t* image);
  void Update(int record, const std::uint8_t* slot);
  // What the home knows of each record's programming (record 1 first; empty: nothing) and each
  // record's mark; the states follow at once.
  void SetKnown(const std::vector<ProgrammedAs>& known);
  void SetMarks(const std::vector<SlotMark>& marks);
  // The same of one record.
  void SetKnown(int record, ProgrammedAs known);
  void SetMark(int record, SlotMark mark);

  bool Filled() const { return !m_records.empty(); }
  // Record 1..8999; an empty record for any other number.
  const ListRecord& At(int record) const;
  // The filled records that need programming, and those whose dates cannot be read.
  int NeedsCount() const;
  int UnreadableCount() const;

  // The records the filter lets through, in ascending order.
  std::vector<int> Select(const ListFilter& filter) const;

 private:
  void SetState(ListRecord& r);

  DateReader m_read;
  std::vector<ListRecord> m_records;  // record n at n - 1
};

// A record's place in an order: by `value` when `rank` is 0, ascending or descending; after
// those, whichever way, the records of rank 1 (a date that cannot be read), then rank 2 (no
// value at all).
struct SortKey {
  int rank = 0;
  std::int64_t value = 0;
};
inline constexpr int kRankUnreadable = 1;
inline constexpr int kRankNone = 2;
// Orders `records` by their keys (`keys[n - 1]` is record n's), records of equal keys by number.
void SortRecords(std::vector<int>& records, const std::vector<SortKey>& keys, bool descending);

}  // namespace q7::core
