// The record list written out as a table for a spreadsheet: comma-separated values as Russian
// Excel and LibreOffice open them by a double click, in UTF-8 with a byte-order mark (so Cyrillic
// reads right), ';' between fields (the list separator of a Russian system), fields that hold ';',
// '"' or a line break in quotes with their quotes doubled (RFC 4180), lines ended by CR LF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "editor/record_list.h"

namespace q7::core {

class CsvWriter {
 public:
  CsvWriter();  // the byte-order mark

  // One field (UTF-8) of the current line.
  void Field(std::string_view text);
  // Ends the current line.
  void EndLine();
  const std::string& Bytes() const { return m_bytes; }

 private:
  std::string m_bytes;
  bool m_lineStarted = false;
};

// The file of the list: a line of headings, then one line per record of `records` in their
// order, with the cells of `columns` as the list shows them (ListCellText) over the database
// image `image` (9000 slots). The SIM cards' PIN and PUK codes and the GPRS passwords go in only
// with `secrets`: without it their columns are left out.
std::string ListCsv(const std::uint8_t* image, const RecordList& list,
                    const std::vector<int>& records, const std::vector<int>& columns, bool secrets);

}  // namespace q7::core
