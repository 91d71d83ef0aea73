// The record list over a database image: the programming state of each record (from its dates,
// or from what its home knows), the filter (letter case, "ё" as "е", every word required), the
// quick filters, the order of a column, and what each column shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/list_columns.h"
#include "editor/record_list.h"
#include "records/record_layout.h"
#include "support/slot_builder.h"
#include "text/cp1251.h"

using namespace q7;
using namespace q7::core;
using namespace q7::test;

namespace {

// The literals here are UTF-8 while the records hold Windows-1251, so Cyrillic text has to pass
// through this before it is stored or searched for.
std::string Cp(const char* utf8) {
  return Utf8ToCp1251(utf8);
}

class RecordListTest : public ::testing::Test {
 protected:
  // Record numbers start at 1 and slots at 0: record 1 is at the image's start and record 3 at 2 *
  // kSlotSize. The number is not checked.
  std::uint8_t* Rec(int n) { return image.data() + (n - 1) * kSlotSize; }
  // Writes straight into the image and hands the writer back, so a test can chain further fields.
  // The list sees such a change only after a `Fill` or an `Update`.
  InSlot Filled(int n, std::int32_t code) { return InSlot(Rec(n)).Used().Code(code); }
  // A filled record with its two dates.
  void Dated(int n, const char* edited, const char* programmed) {
    // The record's number doubles as its code, which keeps the codes distinct.
    Filled(n, n).Text(EditDate, edited).Text(ProgDate, programmed);
  }
  // Fills the list anew on each call, so whatever a test has written to the image since the last
  // call takes part in the selection.
  std::vector<int> Shown(const ListFilter& filter) {
    list.Fill(image.data());
    return list.Select(filter);
  }
  std::vector<int> Matching(const char* utf8) {
    ListFilter filter;
    filter.words = FilterWords(Cp(utf8));
    return Shown(filter);
  }

  // All zero bytes, so every record starts out empty, with `Used` at 0.
  std::vector<std::uint8_t> image = std::vector<std::uint8_t>(kImageSize, 0);
  RecordList list;
};

using Records = std::vector<int>;

}  // namespace

TEST(DateStamps, TheNumericShapeReadsAsItsMoment) {
  struct Case {
    const char* text;
    // The moment as decimal digits from year down to second, so 01.02.2024 10:11:12 is
    // 20240201101112 and comparing two stamps as numbers orders them in time. No value means the
    // text was refused.
    std::optional<std::int64_t> stamp;
  };
  const Case cases[] = {
      {"01.02.2024 10:11:12", 20240201101112},    {"1.2.2024 3:04:05", 20240201030405},
      {"  31.12.2023 23:59:59 ", 20231231235959}, {"29.02.2024 00:00:00", 20240229000000},
      {"01.01.1969 10:00:00", 20690101100000},  // a year before 1970 is of this century
      {"29.02.2023 00:00:00", std::nullopt},      {"31.04.2024 10:00:00", std::nullopt},
      {"01.13.2024 10:00:00", std::nullopt},      {"01.02.2024 24:00:00", std::nullopt},
      {"01.02.2024 10:60:00", std::nullopt},      {"01.02.24 10:11:12", std::nullopt},
      {"01.02.2024 10:11", std::nullopt},         {"01.02.2024  10:11:12", std::nullopt},
      {"01/02/2024 10:11:12", std::nullopt},      {"вчера", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(NumericDateStamp(Cp(c.text)), c.stamp) << c.text;
}

// `DateShape::Of` turns a locale's format into a shape, or gives nothing when the format is not
// made of plain digits; `Read` then applies that shape to a text.
TEST(DateStamps, ALocalesShapeOfDigitsReadsAsItsMoment) {
  struct Case {
    const char* format;
    const char* text;
    std::optional<std::int64_t> stamp;
  };
  // A doubled letter demands two digits, so "7.03.24" fails under "dd" while "7.3.2024" passes
  // under "d". Two-digit years from 70 on belong to the last century and lower ones to this: here
  // 99 gives 1999, and 69 gives 2069.
  const Case cases[] = {
      {"dd.MM.yy HH:mm:ss", "07.03.24 14:05:09", 20240307140509},
      {"dd.MM.yy HH:mm:ss", " 31.12.99 23:59:59", 19991231235959},
      {"dd.MM.yy HH:mm:ss", "07.03.69 14:05:09", 20690307140509},
      {"dd.MM.yy HH:mm:ss", "7.03.24 14:05:09", std::nullopt},
      {"dd.MM.yy HH:mm:ss", "07.03.2024 14:05:09", std::nullopt},
      {"dd.MM.yy HH:mm:ss", "29.02.23 14:05:09", std::nullopt},
      {"d.M.yyyy H:mm:ss", "7.3.2024 4:05:09", 20240307040509},
      {"yyyy/M/d H:mm:ss", "2024/3/7 14:05:09", 20240307140509},
      {"dd/MM/yyyy HH:mm:ss", "07/03/2024 14:05:09", 20240307140509},
  };
  for (const Case& c : cases) {
    const std::optional<DateShape> shape = DateShape::Of(c.format);
    // The shape is dereferenced on the next line, so a format that yields none has to end the test
    // here.
    ASSERT_TRUE(shape) << c.format;
    EXPECT_EQ(shape->Read(c.text), c.stamp) << c.format << " " << c.text;
  }
  // Names, a day half, quoted text, a part missing or given twice: no shape of digits.
  for (const char* format : {"M/d/yy h:mm:ss AP", "dd MMM yyyy HH:mm:ss", "d 'de' M yyyy H:mm:ss",
                             "dd.MM.yyyy", "dd.MM.yyy HH:mm:ss", "dd.dd.yyyy HH:mm:ss"})
    EXPECT_FALSE(DateShape::Of(format)) << format;
}

TEST(DateStamps, EmptyAndUnreadableTextsAreTold) {
  // An empty text and an unreadable one get different marks, because the programming state treats
  // a missing date and a garbled date differently. An empty reader leaves the numeric shape in
  // charge.
  EXPECT_EQ(DateStamp("", {}), kNoDate);
  EXPECT_EQ(DateStamp("03.04.2024 11:12:13", {}), 20240403111213);
  EXPECT_EQ(DateStamp("garbage", {}), kUnreadableDate);
  // The window's reader decides the shapes.
  const DateReader reader = [](std::string_view text) -> std::optional<std::int64_t> {
    if (text == "4/3/24 11:12:13 AM") return 20240403111213;
    return std::nullopt;
  };
  EXPECT_EQ(DateStamp("4/3/24 11:12:13 AM", reader), 20240403111213);
  // Once a reader is given there is no fallback: the numeric text that was read above without one
  // is now unreadable.
  EXPECT_EQ(DateStamp("03.04.2024 11:12:13", reader), kUnreadableDate);
}

// `StateOf` settles the state in steps: an unused record is empty whatever else is known, then the
// home's knowledge counts, and the dates decide only for `kDates`.
TEST(ProgrammingStates, FromTheDatesOrFromWhatTheHomeKnows) {
  using S = ProgrammingState;
  using K = ProgrammedAs;
  struct Case {
    bool used;
    K known;
    std::int64_t edited, programmed;
    S state;
  };
  // Stamps compare as plain numbers, so `early` is less than `late`.
  const std::int64_t early = 20240101100000, late = 20240301100000;
  // Equal dates count as programmed, so only an edit strictly later than the programming gives
  // `kSavedSince`. A missing programming date gives `kNever` even when the edit date cannot be
  // read, so it has to be tested before readability. A missing edit date does no harm to a record
  // that has a programming date.
  const Case cases[] = {
      {false, K::kDates, late, early, S::kEmpty},
      {false, K::kChanged, late, early, S::kEmpty},
      {true, K::kDates, late, early, S::kSavedSince},
      {true, K::kDates, early, late, S::kProgrammed},
      {true, K::kDates, early, early, S::kProgrammed},
      {true, K::kDates, kNoDate, early, S::kProgrammed},
      {true, K::kDates, early, kNoDate, S::kNever},
      {true, K::kDates, kNoDate, kNoDate, S::kNever},
      {true, K::kDates, kUnreadableDate, early, S::kDateUnreadable},
      {true, K::kDates, early, kUnreadableDate, S::kDateUnreadable},
      {true, K::kDates, kUnreadableDate, kNoDate, S::kNever},
      // A team database's versions win over the dates (computers' clocks differ).
      {true, K::kCurrent, late, early, S::kProgrammed},
      {true, K::kCurrent, early, kNoDate, S::kProgrammed},
      {true, K::kChanged, early, late, S::kSavedSince},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StateOf(c.used, c.known, c.edited, c.programmed), c.state)
        << c.used << " " << static_cast<int>(c.known) << " " << c.edited << " " << c.programmed;
  }
  EXPECT_TRUE(NeedsProgramming(S::kSavedSince));
  EXPECT_TRUE(NeedsProgramming(S::kNever));
  EXPECT_FALSE(NeedsProgramming(S::kProgrammed));
  // An unreadable date has a state of its own and is not counted among the records that need
  // programming.
  EXPECT_FALSE(NeedsProgramming(S::kDateUnreadable));
  EXPECT_FALSE(NeedsProgramming(S::kEmpty));
}

TEST_F(RecordListTest, TheFilterIgnoresCaseAndTakesYoForYe) {
  Filled(1, 10).Text(ObjectName, Cp("МАГАЗИН Ёлочка"));
  Filled(2, 20).Text(ObjectName, Cp("склад ежевики"));
  Filled(3, 30).Text(Note, Cp("Office ABC"));
  Filled(4, 40).Text(ObjectName, Cp("Аптека"));
  // "ё" finds records 1, 2 and 4 because it is folded to "е", which stands in "Ёлочка", "ежевики"
  // and "Аптека". Record 3 is not found, since the "e" of "Office" is a Latin letter with another
  // code.
  const struct {
    const char* filter;
    Records shown;
  } cases[] = {
      {"магазин", {1}}, {"МаГаЗиН", {1}}, {"елочка", {1}},    {"ЁЛОЧКА", {1}},
      {"ёжевики", {2}}, {"ЕЖЕВИКИ", {2}}, {"abc", {3}},       {"oFFiCe", {3}},
      {"ё", {1, 2, 4}}, {"а", {1, 2, 4}}, {"нет такого", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Matching(c.filter), c.shown) << c.filter;
  // No word: every record, the empty ones too.
  EXPECT_EQ(Matching("").size(), static_cast<std::size_t>(kRecordCount));
  // Blanks alone make no word, so they select the same records as an empty filter.
  EXPECT_EQ(Matching("  ").size(), static_cast<std::size_t>(kRecordCount));
}

// The words may be met in different fields and in any order: record 1 has "магазин" in its name
// and "srv" in its server, record 3 has both in its note. The code takes part as text, which is
// how "503" narrows the match to record 3.
TEST_F(RecordListTest, EveryWordIsRequiredInAnyOfTheFields) {
  Filled(1, 501).Text(ObjectName, Cp("Магазин")).Text(IPdns1, "srv.example");
  Filled(2, 502).Text(ObjectName, Cp("Магазин")).Text(IPdns1, "other.example");
  Filled(3, 503).Text(Note, Cp("магазин srv"));
  const struct {
    const char* filter;
    Records shown;
  } cases[] = {
      {"магазин srv", {1, 3}}, {"srv магазин", {1, 3}},  {"магазин other", {2}},
      {"магазин 502", {2}},    {"магазин srv 503", {3}}, {"магазин  \t srv", {1, 3}},
      {"магазин missing", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Matching(c.filter), c.shown) << c.filter;
}

TEST_F(RecordListTest, TheFilterLooksAtTheSearchsFieldsAsTheSearchRendersThem) {
  // The programming ID is searched as its four hexadecimal digits, so 0x00AF is found by "00af"
  // and by "AF". "1234" is found inside the serial, which fills its field without a terminator.
  Filled(1, 120).U16(ProgId, 0x00AF).U16(PortServ2, 7001).Fixed(NumSim1, "89701012345678901234");
  // Nothing set here contains a 0, yet the filter "0" below finds this record too, through a
  // number field left at zero that is rendered as text.
  Filled(2, 77).Text(PinSim1, "4455");
  // An empty record has nothing to find, whatever its bytes hold.
  InSlot(Rec(3)).Text(ObjectName, "hidden");
  const struct {
    const char* filter;
    Records shown;
  } cases[] = {
      {"12", {1}},   {"00af", {1}}, {"AF", {1}},    {"7001", {1}},
      {"1234", {1}}, {"4455", {2}}, {"hidden", {}}, {"0", {1, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(Matching(c.filter), c.shown) << c.filter;
  // A word never runs from one field into the next.
  Filled(4, 4).Text(CardPCN, "ab").Text(IPdns1, "cd");
  EXPECT_EQ(Matching("abcd"), Records{});
  EXPECT_EQ(Matching("ab cd"), Records{4});
}

TEST_F(RecordListTest, QuickFiltersSelectByStateAndMark) {
  Dated(1, "05.03.2024 10:00:00", "01.03.2024 10:00:00");  // saved after programming
  Dated(2, "01.03.2024 10:00:00", "");                     // never programmed
  Dated(3, "01.03.2024 10:00:00", "05.03.2024 10:00:00");  // programmed after its save
  Dated(4, "01.03.2024 10:00:00", "когда-то");             // a date that cannot be read
  // As texts "02.01" sorts after "01.02", but as moments 2 January comes before 1 February, so the
  // programming is the later of the two. Record 6 holds the same dates exchanged.
  Dated(5, "02.01.2024 10:00:00", "01.02.2024 10:00:00");  // programmed: dates, not texts
  Dated(6, "01.02.2024 10:00:00", "02.01.2024 10:00:00");  // saved after: dates, not texts
  list.Fill(image.data());
  const auto state = [this](int n) { return list.At(n).state; };
  EXPECT_EQ(state(1), ProgrammingState::kSavedSince);
  EXPECT_EQ(state(2), ProgrammingState::kNever);
  EXPECT_EQ(state(3), ProgrammingState::kProgrammed);
  EXPECT_EQ(state(4), ProgrammingState::kDateUnreadable);
  EXPECT_EQ(state(5), ProgrammingState::kProgrammed);
  EXPECT_EQ(state(6), ProgrammingState::kSavedSince);
  EXPECT_EQ(state(7), ProgrammingState::kEmpty);
  // Records 1, 2 and 6: saved since, never programmed, saved since. Record 4 is left out and
  // counted as unreadable instead.
  EXPECT_EQ(list.NeedsCount(), 3);
  EXPECT_EQ(list.UnreadableCount(), 1);

  ListFilter needs;
  needs.needsProgramming = true;
  EXPECT_EQ(list.Select(needs), (Records{1, 2, 6}));
  ListFilter filled;
  filled.filledOnly = true;
  EXPECT_EQ(list.Select(filled), (Records{1, 2, 3, 4, 5, 6}));
  // A filter with nothing set lets the empty records through too; `filledOnly` is what removes
  // them.
  EXPECT_EQ(list.Select({}).size(), static_cast<std::size_t>(kRecordCount));

  // Marks are indexed by slot, one less than the record's number, so `marks[1]` belongs to record
  // 2 and `marks[8]` to record 9.
  std::vector<SlotMark> marks(kRecordCount, SlotMark::kNone);
  marks[1] = SlotMark::kWaiting;
  marks[2] = SlotMark::kConflict;
  marks[8] = SlotMark::kWaiting;
  list.SetMarks(marks);
  ListFilter waiting;
  waiting.waiting = true;
  // A conflict also counts as waiting, so record 3 appears here as well as under the conflicts
  // filter. Record 9 appears although it is empty, as the mark alone decides.
  EXPECT_EQ(list.Select(waiting), (Records{2, 3, 9}));
  ListFilter conflicts;
  conflicts.conflicts = true;
  EXPECT_EQ(list.Select(conflicts), (Records{3}));
  // Quick filters and words together.
  ListFilter both = needs;
  // Conditions narrow each other: {1, 2, 6} need programming, {2, 3, 9} are waiting, and record 2
  // is the one in both.
  both.waiting = true;
  EXPECT_EQ(list.Select(both), (Records{2}));
}

TEST_F(RecordListTest, WhatTheHomeKnowsDecidesAndAChangedRecordIsLookedAtAgain) {
  Dated(1, "05.03.2024 10:00:00", "01.03.2024 10:00:00");
  Dated(2, "01.03.2024 10:00:00", "");
  list.Fill(image.data());
  // Starts as `kDates`, which leaves the dates in charge for the records not set below; index 0 is
  // record 1.
  std::vector<ProgrammedAs> known(kRecordCount, ProgrammedAs::kDates);
  known[0] = ProgrammedAs::kCurrent;
  known[1] = ProgrammedAs::kCurrent;
  list.SetKnown(known);
  EXPECT_EQ(list.At(1).state, ProgrammingState::kProgrammed);
  // `kCurrent` overrides both a later edit date (record 1) and a missing programming date (record
  // 2).
  EXPECT_EQ(list.NeedsCount(), 0);
  // An empty vector takes the home's knowledge away again, so both records fall back to their
  // dates without another `Fill`.
  list.SetKnown({});
  EXPECT_EQ(list.NeedsCount(), 2);

  InSlot(Rec(2)).Text(ProgDate, "06.03.2024 10:00:00");
  // The image was changed behind the list's back, so this record has to be read again. Its new
  // programming date, 6 March, is later than its edit on 1 March.
  list.Update(2, Rec(2));
  EXPECT_EQ(list.At(2).state, ProgrammingState::kProgrammed);
  // Zeroing the whole slot is what a deletion leaves behind.
  std::fill(Rec(1), Rec(1) + kSlotSize, 0);
  list.Update(1, Rec(1));
  EXPECT_EQ(list.At(1).state, ProgrammingState::kEmpty);
  // The count was 2 before the two updates, so `Update` has to keep it in step with the states.
  EXPECT_EQ(list.NeedsCount(), 0);
}

TEST_F(RecordListTest, ColumnsOrderNumbersAsNumbersAndDatesAsMoments) {
  // The values are chosen so that text order would be wrong: "1000" sorts before "900" as text,
  // and "02.01.2024" after "01.02.2024".
  Filled(1, 900).Text(EditDate, "02.01.2024 10:00:00").U16(ProgId, 0x0100);
  Filled(2, 1000).Text(EditDate, "01.02.2024 10:00:00").U16(ProgId, 0x00FF);
  Filled(3, 95).Text(EditDate, "31.12.2023 23:59:59");
  Filled(4, 3000).Text(EditDate, "плохая дата").U16(ProgId, 0x0001);
  list.Fill(image.data());
  const auto sorted = [this](int column, bool descending) {
    std::vector<SortKey> keys;
    // One key is made for each record of the image, in number order, though only six records are
    // sorted below.
    for (int n = 1; n <= kRecordCount; ++n)
      keys.push_back(ListSortKey(column, n, Rec(n), list.At(n)));
    Records records{1, 2, 3, 4, 5, 6};
    SortRecords(records, keys, descending);
    return records;
  };
  // Column numbers as `ListSortKey` takes them; the cell test below reads the same fields through
  // columns 1, 23 and 25.
  const int code = 1, editDate = 23, progId = 25;
  // Empty records (5, 6) come last either way, by number.
  EXPECT_EQ(sorted(code, false), (Records{3, 1, 2, 4, 5, 6}));
  // Descending order turns round only the records that have a value: 3000, 1000, 900, 95, and then
  // the empty 5 and 6 still in rising order.
  EXPECT_EQ(sorted(code, true), (Records{4, 2, 1, 3, 5, 6}));
  // A date that cannot be read comes after the dates, before the records without one.
  EXPECT_EQ(sorted(editDate, false), (Records{3, 1, 2, 4, 5, 6}));
  EXPECT_EQ(sorted(editDate, true), (Records{2, 1, 3, 4, 5, 6}));
  // By value 0x0001, 0x00FF, 0x0100. Record 3 is filled but has no programming ID, so it goes
  // behind those that have one.
  EXPECT_EQ(sorted(progId, false), (Records{4, 2, 1, 3, 5, 6}));
  // Empty records have a number like the others, so here they are turned round too.
  EXPECT_EQ(sorted(kListNumberColumn, true), (Records{6, 5, 4, 3, 2, 1}));
}

TEST_F(RecordListTest, TheStateColumnPutsTheRecordsThatNeedProgrammingFirst) {
  Dated(1, "01.03.2024 10:00:00", "05.03.2024 10:00:00");
  Dated(2, "01.03.2024 10:00:00", "");
  Dated(3, "01.03.2024 10:00:00", "??");
  Dated(4, "05.03.2024 10:00:00", "01.03.2024 10:00:00");
  list.Fill(image.data());
  std::vector<SortKey> keys;
  for (int n = 1; n <= kRecordCount; ++n)
    keys.push_back(ListSortKey(kListStateColumn, n, Rec(n), list.At(n)));
  Records records{1, 2, 3, 4, 5};
  SortRecords(records, keys, false);
  // The order is saved since (4), never programmed (2), unreadable date (3), programmed (1), empty
  // (5).
  EXPECT_EQ(records, (Records{4, 2, 3, 1, 5}));
}

TEST_F(RecordListTest, CellsShowTheFieldsOfAFilledRecordAndNothingOfAnEmptyOne) {
  Filled(7, 4321)
      .Text(CardPCN, "77")
      .Text(ObjectName, Cp("Школа №5"))
      .Text(EditDate, "01.02.2024 10:11:12")
      .U16(ProgId, 0x3C)
      .U16(PortServ1, 7000);
  Dated(8, "01.03.2024 10:00:00", "");
  // The slot has a name but its `Used` is still 0, so its cells must stay blank although there are
  // bytes to show.
  InSlot(Rec(9)).Text(ObjectName, "left over");
  list.Fill(image.data());
  const auto cell = [this](int column, int n) {
    return ListCellText(column, n, Rec(n), list.At(n));
  };
  EXPECT_EQ(cell(kListNumberColumn, 7), "7");
  EXPECT_EQ(cell(1, 7), "4321");
  EXPECT_EQ(cell(2, 7), "77");
  EXPECT_EQ(cell(4, 7), "7000");
  // The name is stored as Windows-1251 and compared here with a UTF-8 literal, so the cell text
  // has been converted.
  EXPECT_EQ(cell(21, 7), "Школа №5");
  EXPECT_EQ(cell(23, 7), "01.02.2024 10:11:12");
  EXPECT_EQ(cell(25, 7), "003C");
  // A programming ID that was never set shows as blank, not "0000".
  EXPECT_EQ(cell(26, 7), "");
  EXPECT_EQ(cell(kListStateColumn, 7), "Не программировалась");
  EXPECT_EQ(cell(kListStateColumn, 8), "Не программировалась");
  // The number does not come from the slot's bytes, so it is shown for an empty record too.
  EXPECT_EQ(cell(kListNumberColumn, 9), "9");
  EXPECT_EQ(cell(21, 9), "");
  EXPECT_EQ(cell(kListStateColumn, 9), "");
  EXPECT_EQ(DefaultListColumns(), (std::vector<int>{0, 1, 2, 21, 23, 24, 25, kListStateColumn}));
  EXPECT_EQ(ListColumnTitle(kListStateColumn), "Программирование");
  EXPECT_EQ(ListColumnTitle(21), "Наименование объекта");
  std::vector<int> secrets;
  // The state column is the last one, so the loop includes it.
  for (int column = 0; column <= kListStateColumn; ++column)
    if (SecretColumn(column)) secrets.push_back(column);
  EXPECT_EQ(secrets, (std::vector<int>{7, 8, 13, 14, 16, 19}));
}
