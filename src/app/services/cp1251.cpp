#include "services/cp1251.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <array>

namespace q7::app {

namespace {

// Windows-1251 is a single-byte code, so decoding is a table look-up. The table comes from the
// same codec that encodes, so a text read from a record and written back is the same bytes. The
// grid converts tens of thousands of cells at start-up, which a decoder per cell would make
// noticeably slow.
const std::array<char16_t, 256>& DecodeTable() {
  static const std::array<char16_t, 256> table = [] {
    std::array<char16_t, 256> t{};
    QStringDecoder decoder("windows-1251");
    for (int b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      const QString s = decoder.decode(QByteArrayView(&byte, 1));
      t[static_cast<std::size_t>(b)] =
          s.size() == 1 ? s.at(0).unicode() : char16_t{0xFFFD};  // 0x98 has no character
    }
    return t;
  }();
  return table;
}

}  // namespace

QString FromCp1251(std::string_view bytes) {
  if (bytes.empty()) return {};
  const auto& table = DecodeTable();
  QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  QChar* dst = out.data();
  for (const char c : bytes) *dst++ = QChar(table[static_cast<unsigned char>(c)]);
  return out;
}

std::string ToCp1251(const QString& text, bool* ok) {
  QStringEncoder encoder("windows-1251", QStringConverter::Flag::ConvertInvalidToNull);
  const QByteArray bytes = encoder.encode(text);
  // ConvertInvalidToNull turns an unencodable character into a NUL; a NUL typed by the user
  // cannot reach a control, so any NUL here marks such a character.
  std::string out(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  bool fits = !encoder.hasError();
  for (char& c : out) {
    if (c == '\0') {
      c = '?';
      fits = false;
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
