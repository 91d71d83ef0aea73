#include "editor/list_csv.h"

#include "editor/list_columns.h"
#include "records/record_layout.h"

namespace q7::core {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kSeparator = ';';
constexpr std::string_view kLineEnd = "\r\n";

bool NeedsQuotes(std::string_view text) {
  return text.find_first_of(";\"\r\n") != std::string_view::npos;
}

}  // namespace

CsvWriter::CsvWriter() : m_bytes(kByteOrderMark) {}

void CsvWriter::Field(std::string_view text) {
  if (m_lineStarted) m_bytes += kSeparator;
  m_lineStarted = true;
  if (!NeedsQuotes(text)) {
    m_bytes += text;
    return;
  }
  m_bytes += '"';
  for (const char c : text) {
    if (c == '"') m_bytes += '"';
    m_bytes += c;
  }
  m_bytes += '"';
}

void CsvWriter::EndLine() {
  m_bytes += kLineEnd;
  m_lineStarted = false;
}

std::string ListCsv(const std::uint8_t* image, const RecordList& list,
                    const std::vector<int>& records, const std::vector<int>& columns,
                    bool secrets) {
  std::vector<int> written;
  for (const int column : columns) {
    if (ValidListColumn(column) && (secrets || !SecretColumn(column))) written.push_back(column);
  }
  CsvWriter csv;
  for (const int column : written) csv.Field(ListColumnTitle(column));
  csv.EndLine();
  if (image == nullptr) return csv.Bytes();
  for (const int record : records) {
    if (record < 1 || record > kRecordCount) continue;
    const std::uint8_t* slot = image + static_cast<std::size_t>(record - 1) * kSlotSize;
    for (const int column : written) csv.Field(ListCellText(column, record, slot, list.At(record)));
    csv.EndLine();
  }
  return csv.Bytes();
}

}  // namespace q7::core
