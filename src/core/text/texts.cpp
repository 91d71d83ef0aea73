/*
 * Puts the record's number into the damaged-record message in place of its "%1" marker.
 */
#include "text/texts.h"

namespace q7::core {

std::string DamagedRecordText(int record) {
  std::string text(kTextDamagedRecord);
  const std::size_t at = text.find("%1");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(record));
  return text;
}

}  // namespace q7::core
