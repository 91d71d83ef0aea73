#include "services/cp1251_qt.h"

#include "text/cp1251.h"

namespace q7::app {

QString FromCp1251(std::string_view bytes) {
  if (bytes.empty()) return {};
  QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  QChar* dst = out.data();
  for (const char c : bytes) *dst++ = QChar(core::Cp1251Char(static_cast<std::uint8_t>(c)));
  return out;
}

std::string ToCp1251(const QString& text, bool* ok) {
  std::string out;
  out.reserve(static_cast<std::size_t>(text.size()));
  bool fits = true;
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t ch = text.at(i).unicode();
    // A character beyond the 16-bit range is one character, written as a surrogate pair.
    if (QChar::isHighSurrogate(ch) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      ch = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
      ++i;
    }
    std::uint8_t byte = 0;
    // A record text ends at its NUL, so a NUL is no character a record can hold.
    if (ch == 0 || !core::Cp1251Byte(ch, &byte)) {
      out.push_back('?');
      fits = false;
    } else {
      out.push_back(static_cast<char>(byte));
    }
  }
  if (ok) *ok = fits;
  return out;
}

bool FitsCp1251(const QString& text) {
  bool ok = false;
  ToCp1251(text, &ok);
  return ok;
}

QValidator::State Cp1251Validator::validate(QString& input, int&) const {
  return FitsCp1251(input) ? Acceptable : Invalid;
}

}  // namespace q7::app
