// The chosen cable's serial number, remembered between starts: on Windows the registry value
// FTNumberUOQ7 under HKEY_CURRENT_USER\Software\FTDICable, elsewhere a settings file of the user.
#pragma once

#include <QString>
#include <array>

namespace q7::app {

// Reads the stored serial into `serial` (NUL-terminated); true when a non-empty one was read.
bool ReadCableSerial(std::array<char, 64>& serial);
// Stores `serial`; false for an empty text or when it could not be stored.
bool WriteCableSerial(const QString& serial);

}  // namespace q7::app
