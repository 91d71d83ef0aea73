#include "services/cable_settings.h"

#include <QSettings>
#include <QString>
#include <cstring>
#include <memory>
#include <string>

#include "services/cp1251.h"

namespace q7::app {

namespace {

constexpr const char* kValueName = "FTNumberUOQ7";
constexpr const char* kDatabaseValueName = "TeamDatabase";
constexpr const char* kBackupValueName = "BackupFolder";

QString& Location() {
  static QString location;
  return location;
}

}  // namespace

void SetCableSettingsLocation(const QString& location) {
  Location() = location;
}

QString CableSettingsLocation() {
  return Location();
}

std::unique_ptr<QSettings> OpenCableSettings() {
#ifdef Q_OS_WIN
  const QString key = Location().isEmpty() ? QStringLiteral("HKEY_CURRENT_USER\\Software\\FTDICable")
                                           : Location();
  return std::make_unique<QSettings>(key, QSettings::NativeFormat);
#else
  // $XDG_CONFIG_HOME/FTDICable.ini (normally ~/.config/FTDICable.ini).
  if (!Location().isEmpty())
    return std::make_unique<QSettings>(Location() + QStringLiteral("/FTDICable.ini"),
                                       QSettings::IniFormat);
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                     QStringLiteral("FTDICable"));
#endif
}

bool ReadCableSerial(std::array<char, 64>& serial) {
  const auto settings = OpenCableSettings();
  if (settings->status() != QSettings::NoError) return false;
  QString text = settings->value(QLatin1String(kValueName)).toString();
  // The text ends at its NUL; a value holding only the NUL (or nothing) means no cable chosen.
  if (const qsizetype nul = text.indexOf(QChar(u'\0')); nul >= 0) text.truncate(nul);
  bool representable = true;
  const std::string bytes = ToCp1251(text, &representable);
  const std::size_t n = bytes.size();
  // A longer serial would have to be cut, and a cut serial names another cable.
  if (!representable || n == 0 || n >= serial.size()) return false;
  serial.fill('\0');
  std::memcpy(serial.data(), bytes.data(), n);
  return true;
}

bool WriteCableSerial(const QString& serial) {
  if (serial.isEmpty()) return false;
  const auto settings = OpenCableSettings();
  if (!settings->isWritable()) return false;
  settings->setValue(QLatin1String(kValueName), serial);
  settings->sync();
  return settings->status() == QSettings::NoError;
}

void ForgetCableSerial() {
  const auto settings = OpenCableSettings();
  settings->remove(QLatin1String(kValueName));
  settings->sync();
}

QString ReadRememberedDatabase() {
  const auto settings = OpenCableSettings();
  return settings->value(QLatin1String(kDatabaseValueName)).toString();
}

bool RememberDatabase(const QString& conninfo) {
  const auto settings = OpenCableSettings();
  if (!settings->isWritable()) return false;
  settings->setValue(QLatin1String(kDatabaseValueName), conninfo);
  settings->sync();
  return settings->status() == QSettings::NoError;
}

void ForgetDatabase() {
  const auto settings = OpenCableSettings();
  settings->remove(QLatin1String(kDatabaseValueName));
  settings->sync();
}

QString ReadRememberedBackupFolder() {
  return OpenCableSettings()->value(QLatin1String(kBackupValueName)).toString();
}

bool RememberBackupFolder(const QString& folder) {
  const auto settings = OpenCableSettings();
  if (!settings->isWritable()) return false;
  if (folder.isEmpty()) {
    settings->remove(QLatin1String(kBackupValueName));
  } else {
    settings->setValue(QLatin1String(kBackupValueName), folder);
  }
  settings->sync();
  return settings->status() == QSettings::NoError;
}

}  // namespace q7::app
