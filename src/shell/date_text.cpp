// (stub)
#include "shell/date_text.h"

#include <QDateTime>

// Ignores both arguments and gives an empty string for every date.
std::string DateTimeText(const QDateTime&, const QLocale&) { return {}; }
