#include "shell/cp1251.h"

#include <QStringDecoder>
#include <QStringEncoder>

QString FromCp1251(std::string_view bytes) {
  QStringDecoder decoder("windows-1251");
  return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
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
