#include "services/date_text.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTime>
#include <algorithm>
#include <memory>
#include <mutex>

#include "services/cp1251_qt.h"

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

// Whether a locale's own date and time formats fit the date areas for every date and time it can
// render: the longest date (any month or weekday name) and the longest time (one- and two-digit
// hours, either day half) together, in Windows-1251. Decided once per locale, so every date a
// locale writes has the same shape.
bool LocaleFormatFits(const QLocale& locale, const QString& dateFormat, const QString& timeFormat) {
  qsizetype longestDate = 0;
  const QDate first(2000, 1, 1);  // a leap year: every month, weekday and day number
  for (QDate d = first; d.year() == first.year(); d = d.addDays(1)) {
    bool ok = false;
    const qsizetype n =
        static_cast<qsizetype>(ToCp1251(locale.toString(d, dateFormat), &ok).size());
    if (!ok) return false;
    longestDate = std::max(longestDate, n);
  }
  qsizetype longestTime = 0;
  for (int h = 0; h < 24; ++h) {
    for (int ms : {0, 59}) {
      bool ok = false;
      const qsizetype n = static_cast<qsizetype>(
          ToCp1251(locale.toString(QTime(h, ms, ms), timeFormat), &ok).size());
      if (!ok) return false;
      longestTime = std::max(longestTime, n);
    }
  }
  return longestDate > 0 && longestDate + 1 + longestTime <= kMaxDateTimeBytes;
}

struct DateFormats {
  QString date;  // empty: the fixed numeric form
  QString time;
};

DateFormats FormatsFor(const QLocale& locale) {
  static std::mutex mutex;
  static QHash<QString, DateFormats> decided;
  const QString key = locale.name() + u'|' + locale.dateFormat(QLocale::ShortFormat) + u'|' +
                      locale.timeFormat(QLocale::LongFormat);
  const std::lock_guard<std::mutex> lock(mutex);
  if (const auto it = decided.constFind(key); it != decided.constEnd()) return *it;
  DateFormats formats{locale.dateFormat(QLocale::ShortFormat),
                      TimeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat))};
  if (!LocaleFormatFits(locale, formats.date, formats.time)) formats = {};
  decided.insert(key, formats);
  return formats;
}

}  // namespace

std::string DateTimeText(const QDateTime& when, const QLocale& locale) {
  const DateFormats formats = FormatsFor(locale);
  // A locale whose longest date and time do not fit, or that uses characters Windows-1251 lacks,
  // writes every date in a fixed numeric form of exactly 19 characters, never cut inside a field.
  if (formats.date.isEmpty()) return when.toString(kFallbackFormat).toStdString();
  return ToCp1251(locale.toString(when.date(), formats.date) + u' ' +
                  locale.toString(when.time(), formats.time));
}

std::optional<QDateTime> ParseDateTimeText(const std::string& text, const QLocale& locale) {
  const QString shown = FromCp1251(text).trimmed();
  if (shown.isEmpty()) return std::nullopt;
  const DateFormats formats = FormatsFor(locale);
  // The locale's own shape, then the fixed one, then the short forms other locales may have
  // written (a file moved between computers).
  QStringList tried;
  if (!formats.date.isEmpty()) tried << formats.date + u' ' + formats.time;
  tried << kFallbackFormat << QStringLiteral("dd.MM.yyyy H:mm:ss")
        << QStringLiteral("d.M.yyyy H:mm:ss");
  for (const QString& format : tried) {
    QDateTime when = locale.toDateTime(shown, format);
    if (!when.isValid()) when = QDateTime::fromString(shown, format);
    if (when.isValid()) {
      // Two-digit years are of this century.
      if (when.date().year() < 1970) when = when.addYears(100);
      return when;
    }
  }
  return std::nullopt;
}

namespace {

std::int64_t StampOf(const QDateTime& when) {
  const QDate d = when.date();
  const QTime t = when.time();
  std::int64_t stamp = d.year();
  for (const int part : {d.month(), d.day(), t.hour(), t.minute(), t.second()})
    stamp = stamp * 100 + part;
  return stamp;
}

// Whether the locale's own shape, which ParseDateTimeText tries first, reads numeric texts as the
// numeric shape does (or not at all): then a numeric text needs no Qt parser.
bool NumericReadsAlike(const QLocale& locale) {
  const DateFormats formats = FormatsFor(locale);
  if (formats.date.isEmpty()) return true;
  const QString own = formats.date + u' ' + formats.time;
  for (const char* probe :
       {"13.11.2024 21:42:53", "01.02.2024 03:04:05", "1.2.2024 3:04:05", "31.12.1999 00:00:00"}) {
    QDateTime when = locale.toDateTime(QString::fromLatin1(probe), own);
    if (!when.isValid()) when = QDateTime::fromString(QString::fromLatin1(probe), own);
    if (!when.isValid()) continue;
    const std::optional<std::int64_t> numeric = core::NumericDateStamp(probe);
    if (!numeric || StampOf(when) != *numeric) return false;
  }
  return true;
}

// The locale's own shape when it is one of digits (core::DateShape) and reads every date the
// locale writes as the moment it was, as Qt's parser does.
std::optional<core::DateShape> OwnShape(const QLocale& locale) {
  const DateFormats formats = FormatsFor(locale);
  if (formats.date.isEmpty()) return std::nullopt;
  std::optional<core::DateShape> shape =
      core::DateShape::Of(ToCp1251(formats.date + u' ' + formats.time));
  if (!shape) return std::nullopt;
  for (const QDateTime& when : {QDateTime(QDate(2024, 3, 7), QTime(4, 5, 9)),
                                QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59)),
                                QDateTime(QDate(1999, 1, 1), QTime(0, 0, 0)),
                                QDateTime(QDate(2031, 10, 11), QTime(12, 30, 1))}) {
    const std::string text = DateTimeText(when, locale);
    const std::optional<QDateTime> parsed = ParseDateTimeText(text, locale);
    const std::optional<std::int64_t> read = shape->Read(text);
    if (!parsed || !read || *read != StampOf(*parsed) || *read != StampOf(when))
      return std::nullopt;
  }
  return shape;
}

// Distinct texts a reader keeps; a database holds two dates a record.
constexpr qsizetype kRememberedTexts = 4 * 9000;

}  // namespace

core::DateReader DateStampReader(const QLocale& locale) {
  const std::optional<core::DateShape> own = OwnShape(locale);
  const bool numericFirst = NumericReadsAlike(locale);
  auto read = std::make_shared<QHash<QByteArray, std::int64_t>>();
  return [locale, own, numericFirst, read](std::string_view text) -> std::optional<std::int64_t> {
    // The shapes in the order ParseDateTimeText tries them: the locale's own first.
    if (own) {
      if (const std::optional<std::int64_t> stamp = own->Read(text)) return stamp;
    }
    if (numericFirst) {
      if (const std::optional<std::int64_t> stamp = core::NumericDateStamp(text)) return stamp;
    }
    const QByteArray key(text.data(), static_cast<qsizetype>(text.size()));
    if (const auto it = read->constFind(key); it != read->constEnd()) {
      if (*it == core::kUnreadableDate) return std::nullopt;
      return *it;
    }
    const std::optional<QDateTime> when = ParseDateTimeText(std::string(text), locale);
    if (read->size() >= kRememberedTexts) read->clear();
    read->insert(key, when ? StampOf(*when) : core::kUnreadableDate);
    if (!when) return std::nullopt;
    return StampOf(*when);
  };
}

}  // namespace q7::app
