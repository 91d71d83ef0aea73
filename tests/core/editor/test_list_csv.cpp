// The record list's export: the bytes of the file (UTF-8 behind a byte-order mark, ';' between
// fields, quotes where a field needs them, CR LF), the rows and columns as given, no secret
// without being asked for, and the file read back by Python's csv module equal to the records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "editor/list_columns.h"
#include "editor/list_csv.h"
#include "editor/record_list.h"
#include "records/record_layout.h"
#include "support/slot_builder.h"
#include "text/cp1251.h"

using namespace q7;
using namespace q7::core;
using namespace q7::test;

namespace {

const std::string kBom = "\xEF\xBB\xBF";

std::string Cp(const std::string& utf8) {
  return Utf8ToCp1251(utf8);
}

// Google Test builds a new fixture for each test, so the image starts all zero, with no record in
// use. Tests fill records first and then call Csv.
class ListCsvTest : public ::testing::Test {
 protected:
  // Records count from 1, so record 3 starts at 2 * kSlotSize; n must be at least 1 and within the
  // image.
  std::uint8_t* Rec(int n) { return image.data() + (n - 1) * kSlotSize; }
  // The returned InSlot writes into the image itself, so more fields can be chained on and the
  // result dropped.
  InSlot Filled(int n, std::int32_t code) { return InSlot(Rec(n)).Used().Code(code); }
  std::string Csv(const std::vector<int>& records, const std::vector<int>& columns, bool secrets) {
    // Filled anew on each call, so that the list matches what the test has put in the image by
    // then.
    list.Fill(image.data());
    return ListCsv(image.data(), list, records, columns, secrets);
  }

  std::vector<std::uint8_t> image = std::vector<std::uint8_t>(kImageSize, 0);
  RecordList list;
};

std::string OneLine(std::initializer_list<std::string_view> fields) {
  CsvWriter csv;
  for (const std::string_view f : fields) csv.Field(f);
  csv.EndLine();
  return csv.Bytes();
}

}  // namespace

TEST(CsvWriter, QuotesOnlyTheFieldsThatNeedItAndDoublesTheirQuotes) {
  // The separator, a quote, CR and LF call for quotes; commas and trailing spaces do not. A field
  // of one quote becomes four characters: the opening quote, the quote doubled, the closing quote.
  const struct {
    std::string field;
    std::string written;
  } cases[] = {
      {"plain", "plain"},           {"", ""},
      {"Школа №5", "Школа №5"},     {"a,b and spaces ", "a,b and spaces "},
      {"a;b", "\"a;b\""},           {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},           {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""}, {"all; \"of\"\r\nthem", "\"all; \"\"of\"\"\r\nthem\""},
  };
  for (const auto& c : cases) EXPECT_EQ(OneLine({c.field}), kBom + c.written + "\r\n") << c.field;
  EXPECT_EQ(OneLine({"a", "", "c"}), kBom + "a;;c\r\n");
  // One writer over two lines: the byte-order mark stands once, before the first line, and no ';'
  // carries over from one line to the next.
  CsvWriter csv;
  csv.Field("1");
  csv.EndLine();
  csv.Field("2");
  csv.Field("3");
  csv.EndLine();
  EXPECT_EQ(csv.Bytes(), kBom + "1\r\n2;3\r\n");
}

TEST_F(ListCsvTest, HeadingsThenTheRecordsInTheirOrderWithTheColumnsGiven) {
  Filled(3, 300).Text(ObjectName, Cp("Склад")).Text(EditDate, "01.02.2024 10:11:12");
  Filled(5, 500).Text(ObjectName, Cp("Аптека"));
  // Record 8 was never filled, yet it gets a line with its number and four empty fields. Columns
  // 1, 21 and 23 are the code, the object name and the edit date, as the headings below show.
  const std::string csv = Csv({5, 3, 8}, {kListNumberColumn, 1, 21, 23, kListStateColumn}, false);
  EXPECT_EQ(csv, kBom +
                     "№ записи;Код УО;Наименование объекта;Дата редактирования;"
                     "Программирование\r\n"
                     "5;500;Аптека;;Не программировалась\r\n"
                     "3;300;Склад;01.02.2024 10:11:12;Не программировалась\r\n"
                     "8;;;;\r\n");
}

TEST_F(ListCsvTest, SecretsGoInOnlyWhenAskedFor) {
  Filled(1, 100)
      .Text(PinSim1, "9137")
      .Text(PinSim2, "9246")
      .Text(PukSim1, "77441122")
      .Text(PukSim2, "88552233")
      .Text(PassGPRS1, "s3cret-one")
      .Text(PassGPRS2, "s3cret-two")
      .Text(LoginGPRS1, "login-one");
  std::vector<int> every;
  for (int column = kListNumberColumn; column <= kListStateColumn; ++column)
    every.push_back(column);
  // Headings are listed beside the values: a secret column must be left out whole, not just
  // blanked.
  const char* secrets[] = {"9137",       "9246",         "77441122",     "88552233",   "s3cret-one",
                           "s3cret-two", "PIN код SIM1", "PUK код SIM2", "Пароль SIM1"};
  const std::string without = Csv({1}, every, false);
  for (const char* secret : secrets) EXPECT_EQ(without.find(secret), std::string::npos) << secret;
  // The login is no secret. Finding it shows that the record was exported, so the secrets are not
  // missing merely because the file is empty.
  EXPECT_NE(without.find("login-one"), std::string::npos);
  EXPECT_NE(without.find("Login SIM1"), std::string::npos);
  const std::string with = Csv({1}, every, true);
  for (const char* secret : secrets) EXPECT_NE(with.find(secret), std::string::npos) << secret;
  // Only secret columns shown: the file holds the number of lines, and no secret.
  EXPECT_EQ(Csv({1}, {7, 8}, false), kBom + "\r\n\r\n");
}

// What a spreadsheet reads of the file is what the records hold: Python's csv module, with the
// file's dialect, gives back every field, awkward ones included.
TEST_F(ListCsvTest, PythonsCsvModuleReadsBackTheRecords) {
#if defined(_WIN32)
  GTEST_SKIP() << "the check runs on the build machine's Python";
#else
  const std::vector<std::string> names = {
      "Магазин \"Ёлочка\"; вход со двора",
      "Two\nlines",
      "CR LF\r\ninside",
      "\"",
      ";",
      "ЖЭК №3, подъезд 2",
      "",
  };
  std::vector<int> records;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Gives 2, 5, 8 and so on up to 20. The gaps make a mix-up of a record's number with its
    // position in the list visible.
    const int n = static_cast<int>(i) * 3 + 2;
    Filled(n, 1000 + n).Text(ObjectName, Cp(names[i])).Text(Note, Cp("примечание " + names[i]));
    records.push_back(n);
  }
  // In the order the list shows them, not by number.
  std::reverse(records.begin(), records.end());
  const std::vector<int> columns = {kListNumberColumn, 1, 21, 22};
  const std::string csv = Csv(records, columns, false);

  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("q7-list-" + std::to_string(std::random_device()()) + ".csv");
  {
    // The block closes the file, and so flushes it, before Python opens it.
    std::ofstream out(file, std::ios::binary);
    out << csv;
  }
  const std::string command =
      "python3 '" Q7_SCRIPTS_DIR "/read_list_csv.py' '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  // The output is read to its end before pclose, which waits for the script; with the pipe left
  // unread, the script could block on it.
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << output;
  std::filesystem::remove(file);

  // Each line: the fields as hexadecimal UTF-8.
  const auto unhex = [](const std::string& hex) {
    // A lone "-" stands for an empty field, which would otherwise leave nothing between two
    // spaces. Other fields go by pairs of digits: "d0a8" becomes two bytes.
    if (hex == "-") return std::string();
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
  };
  std::vector<std::vector<std::string> > rows;
  std::size_t at = 0;
  while (at < output.size()) {
    const std::size_t end = output.find('\n', at);
    // On a last line without a newline end is npos, and substr cuts the huge length to what
    // remains; at then moves to the end of the output and the loop stops.
    const std::string line = output.substr(at, end - at);
    at = end == std::string::npos ? output.size() : end + 1;
    std::vector<std::string> fields;
    std::size_t from = 0;
    while (from <= line.size()) {
      const std::size_t space = line.find(' ', from);
      fields.push_back(unhex(line.substr(from, space - from)));
      if (space == std::string::npos) break;
      from = space + 1;
    }
    rows.push_back(fields);
  }
  std::vector<std::vector<std::string> > expected = {
      {"№ записи", "Код УО", "Наименование объекта", "Примечание"}};
  for (const int n : records) {
    // Undoes the numbering used when the records were filled: 11 gives index 3, the name made of a
    // single quote, with code 1011.
    const std::string& name = names[static_cast<std::size_t>((n - 2) / 3)];
    expected.push_back({std::to_string(n), std::to_string(1000 + n), name, "примечание " + name});
  }
  EXPECT_EQ(rows, expected);
#endif
}
