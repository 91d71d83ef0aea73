#include "services/date_text.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include "services/cp1251.h"

namespace q7::app {

namespace {

constexpr int kMaxDateTimeBytes = 19;  // the 20-byte date areas keep their NUL
const QString kFallbackFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

// The locale's long time format without its time-zone part ("t"): the zone name adds nothing
// for a local time and would not fit the date areas anyway. Quoted literals are kept as they are.
QString TimeFormatWithoutZone(const QString& format) {
  QString out;
  bool quoted = false;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format.at(i);
    if (c == u'\'') {
      quoted = !quoted;
      out += c;
      continue;
    }
    if (!quoted && c == u't') {
      // Drop the separator that stood before the zone as well.
      while (!out.isEmpty() && (out.back().isSpace() || out.back() == u'(')) out.chop(1);
      while (i + 1 < format.size() && format.at(i + 1) == u't') ++i;
      if (i + 1 < format.size() && format.at(i + 1) == u')') ++i;
      continue;
    }
    out += c;
  }
  return out.trimmed();
}

}  // namespace

std::string DateTimeText(const QDateTime& when, const QLocale& locale) {
  const QString date = locale.toString(when.date(), QLocale::ShortFormat);
  const QString time =
      locale.toString(when.time(), TimeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat)));
  bool ok = false;
  std::string text = ToCp1251(date + u' ' + time, &ok);
  if (ok && !text.empty() && text.size() <= kMaxDateTimeBytes) return text;
  // A format that is too long or holds characters Windows-1251 lacks falls back to a fixed
  // numeric form of exactly 19 characters rather than being cut inside a field.
  return when.toString(kFallbackFormat).toStdString();
}

}  // namespace q7::app
