// (stub)
#include "programming/cable_settings.h"

#include <QSettings>

// Both calls report failure, and the caller's array is left untouched.
bool ReadCableSerial(std::array<char, 64>&) { return false; }
bool WriteCableSerial(const QString&) { return false; }
