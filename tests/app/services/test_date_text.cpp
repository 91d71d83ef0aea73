// The date and time text of saves and programming runs, under several locales.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <QTimeZone>

#include "services/cp1251_qt.h"
#include "services/date_text.h"

using namespace q7;
using namespace q7::app;

namespace {

QDateTime At(int y, int mo, int d, int h, int mi, int s) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

struct DateCase {
  const char* locale;
  QDateTime when;
  std::string expected;
};

}  // namespace

TEST(DateTimeText, ShortDateBlankTimeWithSecondsPerLocale) {
  const DateCase cases[] = {
      {"ru_RU", At(2024, 3, 7, 14, 5, 9), "07.03.2024 14:05:09"},
      {"ru_RU", At(2024, 12, 31, 23, 59, 59), "31.12.2024 23:59:59"},
      {"de_DE", At(2024, 3, 7, 14, 5, 9), "07.03.24 14:05:09"},
      {"uk_UA", At(2024, 3, 7, 9, 5, 9), "07.03.24 09:05:09"},
      // "12/31/24 12:59:59 PM" would take twenty characters: every en_US date takes the fixed
      // numeric form, also those that would fit.
      {"en_US", At(2024, 3, 7, 9, 5, 9), "07.03.2024 09:05:09"},
      {"en_US", At(2024, 12, 31, 12, 59, 59), "31.12.2024 12:59:59"},
      {"zh_CN", At(2024, 3, 7, 14, 5, 9), "2024/3/7 14:05:09"},
      // Characters outside Windows-1251 (a Korean day half, Arabic digits).
      {"ko_KR", At(2024, 3, 7, 14, 5, 9), "07.03.2024 14:05:09"},
      {"ar_EG", At(2024, 3, 7, 14, 5, 9), "07.03.2024 14:05:09"},
  };
  for (const DateCase& c : cases) {
    const QLocale locale(QString::fromLatin1(c.locale));
    const std::string text = DateTimeText(c.when, locale);
    EXPECT_EQ(text, c.expected) << c.locale;
  }
}

TEST(DateTimeText, NoTimeZoneAndNeverLongerThanNineteenBytes) {
  const QDateTime times[] = {At(2024, 3, 7, 14, 5, 9), At(2024, 12, 31, 12, 59, 59),
                             At(1999, 11, 28, 0, 0, 0)};
  const auto locales =
      QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
  ASSERT_GT(locales.size(), 100);
  for (const QLocale& locale : locales) {
    for (const QDateTime& when : times) {
      const std::string text = DateTimeText(when, locale);
      ASSERT_LE(text.size(), 19u) << locale.name().toStdString();
      ASSERT_FALSE(text.empty());
      bool ok = false;
      const QString shown = QString::fromStdString(text);
      if (shown == when.toString("dd.MM.yyyy HH:mm:ss")) continue;  // the fallback
      // Otherwise it is the locale's short date, a blank and a time ending with the seconds.
      const QString date = locale.toString(when.date(), QLocale::ShortFormat);
      const QString decoded = FromCp1251(text);
      ASSERT_TRUE(decoded.startsWith(date + u' ')) << locale.name().toStdString() << " " << text;
      ToCp1251(decoded, &ok);
      EXPECT_TRUE(ok);
      EXPECT_FALSE(decoded.contains(when.timeZoneAbbreviation()) &&
                   !when.timeZoneAbbreviation().isEmpty() && when.timeZoneAbbreviation().size() > 2)
          << text;
    }
  }
}

// Within one locale every date has the same shape: the 5th and the 14th, 09:00 and 12:00 are all
// written in the locale's own format, or all in the fixed numeric one.
TEST(DateTimeText, OneShapePerLocale) {
  const char* locales[] = {"ru_RU", "en_US", "en_GB", "de_DE", "fr_FR", "uk_UA",
                           "kk_KZ", "zh_CN", "ja_JP", "es_ES", "pt_BR", "be_BY"};
  const QDateTime dates[] = {At(2025, 3, 5, 9, 0, 0), At(2025, 3, 5, 12, 0, 0),
                             At(2025, 12, 14, 9, 0, 0), At(2025, 12, 14, 12, 0, 0),
                             At(2025, 9, 28, 23, 59, 59)};
  for (const char* name : locales) {
    const QLocale locale(QString::fromLatin1(name));
    int fallbacks = 0;
    for (const QDateTime& when : dates) {
      const std::string text = DateTimeText(when, locale);
      EXPECT_LE(text.size(), 19u) << name << " " << text;
      if (QString::fromStdString(text) == when.toString("dd.MM.yyyy HH:mm:ss")) ++fallbacks;
    }
    EXPECT_TRUE(fallbacks == 0 || fallbacks == static_cast<int>(std::size(dates)))
        << name << ": " << fallbacks << " of the dates fell back";
  }
}

// The list reads every date of a database: its reader gives what ParseDateTimeText gives, for
// the texts each locale writes, the numeric ones of other computers and texts that are no date,
// read once or again.
TEST(DateStampReader, ReadsWhatParseDateTimeTextReads) {
  const auto stamp = [](const QDateTime& when) {
    return std::int64_t{when.date().year()} * 10'000'000'000 + when.date().month() * 100'000'000LL +
           when.date().day() * 1'000'000LL + when.time().hour() * 10'000LL +
           when.time().minute() * 100LL + when.time().second();
  };
  const QDateTime moments[] = {At(2024, 3, 7, 14, 5, 9), At(2024, 12, 31, 23, 59, 59),
                               At(2023, 1, 2, 0, 0, 0), At(2025, 6, 1, 9, 30, 0)};
  const std::string others[] = {"07.03.2024 14:05:09",
                                "7.3.2024 4:05:09",
                                "07.03.24 14:05:09",
                                "2024/3/7 14:05:09",
                                "31.02.2024 10:00:00",
                                "вчера",
                                " "};
  for (const char* name : {"ru_RU", "de_DE", "uk_UA", "en_US", "en_GB", "zh_CN", "fr_FR", "C"}) {
    const QLocale locale(QString::fromLatin1(name));
    const core::DateReader read = DateStampReader(locale);
    for (const QDateTime& when : moments) {
      const std::string text = DateTimeText(when, locale);
      for (int again = 0; again < 2; ++again)
        EXPECT_EQ(read(text), stamp(when)) << name << " " << text;
    }
    for (const std::string& text : others) {
      const std::optional<QDateTime> parsed = ParseDateTimeText(text, locale);
      const std::optional<std::int64_t> expected =
          parsed ? std::optional<std::int64_t>(stamp(*parsed)) : std::nullopt;
      for (int again = 0; again < 2; ++again)
        EXPECT_EQ(read(text), expected) << name << " " << text;
    }
  }
}
