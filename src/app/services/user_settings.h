// What the utility remembers between starts, the user's alone: the chosen cable's serial number
// (on Windows the registry value FTNumberUOQ7 under HKEY_CURRENT_USER\Software\FTDICable,
// elsewhere the settings file FTDICable.ini, owner-only), the team database used last, the backup
// folder, the server certificates the user trusts and where the main window was left.
// folder, the server certificates the user trusts and the columns of the list of records.
#pragma once

#include <QRect>
#include <QSettings>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace q7::app {

// Reads the stored serial into `serial` (NUL-terminated); true when a non-empty one was read.
bool ReadCableSerial(std::array<char, 64>& serial);
// Stores `serial`; false for an empty text or when it could not be stored.
bool WriteCableSerial(const QString& serial);
// Removes the stored serial.
void ForgetCableSerial();

// The team database used last, next to the cable's serial: a connection string without any
// password, or empty for the local file.
QString ReadRememberedDatabase();
bool RememberDatabase(const QString& conninfo);
void ForgetDatabase();

// The certificate fingerprint pinned for a team database server ("host:port"), or empty.
QString ReadPinnedCertificate(const QString& server);
bool PinCertificate(const QString& server, const QString& fingerprint);

// The folder of the daily copies of the local database, when the user chose one; empty for
// "Backup" beside the database.
QString ReadRememberedBackupFolder();
bool RememberBackupFolder(const QString& folder);  // empty: forget

// Where the user left the main window: its place and size as a normal window (the frame not
// counted), and whether it was maximized.
struct WindowPlace {
  QRect geometry;
  bool maximized = false;
  bool operator==(const WindowPlace&) const = default;
};
std::optional<WindowPlace> ReadWindowPlace();  // nothing when none was kept, or none that reads
bool RememberWindowPlace(const WindowPlace& place);
// The columns the user chose for the list of records (column ids, core/editor/list_columns.h),
// in the order shown; empty when none were chosen.
std::vector<int> ReadRememberedListColumns();
bool RememberListColumns(const std::vector<int>& columns);

// Where the serial is kept: on Windows a registry key (by default
// HKEY_CURRENT_USER\Software\FTDICable), elsewhere the folder of FTDICable.ini (by default the
// user's configuration folder). Tests move it so they never touch the user's own choice; an empty
// text restores the default.
void SetSettingsLocation(const QString& location);
QString SettingsLocation();
// The settings at that location, as the functions above open them.
std::unique_ptr<QSettings> OpenSettings();

}  // namespace q7::app
