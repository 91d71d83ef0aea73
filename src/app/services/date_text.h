// The date and time text stored with a save (EditDate) and a programming (ProgDate): the
// system's short date, a blank, a time with seconds; Windows-1251, at most 19 bytes so it fits
// its 20-byte area with the NUL, and never cut inside a field. A locale whose formats cannot
// always fit writes every date as "dd.MM.yyyy HH:mm:ss" instead: each locale has one shape.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <cstdint>
#include <optional>
#include <string>

#include "editor/record_list.h"

namespace q7::app {

std::string DateTimeText(const QDateTime& when, const QLocale& locale = QLocale::system());

// The moment a date text of a record stands for: read in the shape DateTimeText writes for
// `locale`, or in the fixed numeric one; nothing for an empty or unreadable text.
std::optional<QDateTime> ParseDateTimeText(const std::string& text,
                                           const QLocale& locale = QLocale::system());

// The moment a date text stands for, as the record list orders and compares dates
// (core::DateStamp): what ParseDateTimeText reads, made fast for a whole database. The locale's
// own shape, when it is of digits, and the numeric shape are read without Qt's parser wherever
// they read as Qt's does, and any other text once: the reader remembers what it read. For the
// window's thread.
core::DateReader DateStampReader(const QLocale& locale = QLocale::system());

}  // namespace q7::app
