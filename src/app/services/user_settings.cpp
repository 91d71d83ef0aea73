/*
 * Stores and reads the utility's settings through QSettings, opened afresh for each call at one
 * process-wide location. Functions that store or forget a value go through Remember, which applies
 * a batch of names and values and reports whether the store took them. Readers open the same
 * location and answer with an empty or absent result when an entry is missing. The location is a
 * plain static without a lock, so set it before other calls rely on it.
 */
#include "services/user_settings.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "services/cp1251_qt.h"

namespace q7::app {

namespace {

// These names are the stored format: renaming one leaves values already saved under the old name
// unread. The two groups are prefixes, joined to a value's name with a slash.
constexpr const char* kValueName = "FTNumberUOQ7";
constexpr const char* kDatabaseValueName = "TeamDatabase";
constexpr const char* kBackupValueName = "BackupFolder";
constexpr const char* kCertificatesGroup = "ServerCertificates";
constexpr const char* kWindowGroup = "MainWindow";
constexpr const char* kListColumnsValueName = "RecordListColumns";

QString& Location() {
  static QString location;
  return location;
}

}  // namespace

// Takes effect at the next OpenSettings; a QSettings already open keeps its old place.
void SetSettingsLocation(const QString& location) {
  Location() = location;
}

QString SettingsLocation() {
  return Location();
}

std::unique_ptr<QSettings> OpenSettings() {
#ifdef Q_OS_WIN
  const QString key =
      Location().isEmpty() ? QStringLiteral("HKEY_CURRENT_USER\\Software\\FTDICable") : Location();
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

// On false `serial` is left as it was, since the array is touched after the last check.
bool ReadCableSerial(std::array<char, 64>& serial) {
  const auto settings = OpenSettings();
  if (settings->status() != QSettings::NoError) return false;
  QString text = settings->value(QLatin1String(kValueName)).toString();
  // The text ends at its NUL; a value holding only the NUL (or nothing) means no cable chosen.
  if (const qsizetype nul = text.indexOf(QChar(u'\0')); nul >= 0) text.truncate(nul);
  bool representable = true;
  const std::string bytes = ToCp1251(text, &representable);
  const std::size_t n = bytes.size();
  // A longer serial would have to be cut, and a cut serial names another cable.
  if (!representable || n == 0 || n >= serial.size()) return false;
  // At most 63 bytes are copied over the zeros, so the text stays NUL-terminated.
  serial.fill('\0');
  std::memcpy(serial.data(), bytes.data(), n);
  return true;
}

namespace {

// The settings file holds where the team database is and which server certificates the user
// trusts: it is the user's alone. On Windows the values live under the user's own registry key.
void MakeOwnerOnly(const QSettings& settings) {
#ifndef Q_OS_WIN
  // The file is created empty and restricted before any value goes in. NewOnly makes the open
  // fail, and not truncate, if the file has appeared since the check.
  const QString file = settings.fileName();
  if (!QFileInfo::exists(file)) {
    QFile created(file);
    if (created.open(QIODevice::WriteOnly | QIODevice::NewOnly)) created.close();
  }
  QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
#else
  Q_UNUSED(settings);
#endif
}

// Sets each name to its value (removes it for an empty value) in one write; false when they
// could not be stored.
bool Remember(std::initializer_list<std::pair<QString, QString>> values) {
  const auto settings = OpenSettings();
  if (!settings->isWritable()) return false;
  MakeOwnerOnly(*settings);
  for (const auto& [name, value] : values) {
    if (value.isEmpty()) {
      settings->remove(name);
    } else {
      settings->setValue(name, value);
    }
  }
  // Written out now so that status() covers the write; left to the destructor, a failure would
  // come after the return. The permissions are set again because sync may leave a new file behind.
  settings->sync();
  MakeOwnerOnly(*settings);
  return settings->status() == QSettings::NoError;
}

bool Remember(const QString& name, const QString& value) {
  return Remember({{name, value}});
}

// Encoding keeps a slash in the server's name from opening a subgroup: "db1:5432" becomes
// "ServerCertificates/db1%3A5432". Reading and pinning share this key.
QString CertificateKey(const QString& server) {
  return QLatin1String(kCertificatesGroup) + QLatin1Char('/') +
         QString::fromLatin1(QUrl::toPercentEncoding(server));
}

}  // namespace

bool WriteCableSerial(const QString& serial) {
  // Remember would take an empty text as a removal, which is left to ForgetCableSerial.
  if (serial.isEmpty()) return false;
  return Remember(QLatin1String(kValueName), serial);
}

void ForgetCableSerial() {
  Remember(QLatin1String(kValueName), {});
}

QString ReadRememberedDatabase() {
  const auto settings = OpenSettings();
  return settings->value(QLatin1String(kDatabaseValueName)).toString();
}

bool RememberDatabase(const QString& conninfo) {
  return Remember(QLatin1String(kDatabaseValueName), conninfo);
}

void ForgetDatabase() {
  Remember(QLatin1String(kDatabaseValueName), {});
}

QString ReadPinnedCertificate(const QString& server) {
  return OpenSettings()->value(CertificateKey(server)).toString();
}

// Replaces any fingerprint held for this server; an empty one removes the pin.
bool PinCertificate(const QString& server, const QString& fingerprint) {
  return Remember(CertificateKey(server), fingerprint);
}

QString ReadRememberedBackupFolder() {
  return OpenSettings()->value(QLatin1String(kBackupValueName)).toString();
}

bool RememberBackupFolder(const QString& folder) {
  return Remember(QLatin1String(kBackupValueName), folder);
}

std::optional<WindowPlace> ReadWindowPlace() {
  const auto settings = OpenSettings();
  settings->beginGroup(QLatin1String(kWindowGroup));
  int value[4] = {};
  const char* names[4] = {"X", "Y", "Width", "Height"};
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    value[i] = settings->value(QLatin1String(names[i])).toInt(&ok);
    // One missing or non-numeric value discards the whole place, so a partial rectangle is not
    // returned.
    if (!ok) return std::nullopt;
  }
  // Just the size must be positive; X and Y may be negative, as on a screen left of the main one.
  if (value[2] <= 0 || value[3] <= 0) return std::nullopt;
  WindowPlace place;
  place.geometry = QRect(value[0], value[1], value[2], value[3]);
  place.maximized = settings->value(QStringLiteral("Maximized")).toBool();
  return place;
}

bool RememberWindowPlace(const WindowPlace& place) {
  const QString group = QLatin1String(kWindowGroup) + QLatin1Char('/');
  const QRect& g = place.geometry;
  // Each value alone: the registry has no rectangle, and a value a person can read is one a
  // person can mend.
  return Remember({{group + QStringLiteral("X"), QString::number(g.x())},
                   {group + QStringLiteral("Y"), QString::number(g.y())},
                   {group + QStringLiteral("Width"), QString::number(g.width())},
                   {group + QStringLiteral("Height"), QString::number(g.height())},
                   {group + QStringLiteral("Maximized"),
                    place.maximized ? QStringLiteral("true") : QStringLiteral("false")}});
}

// Blank and non-numeric parts are dropped: "3, 7,,x,5" gives 3, 7, 5. Ids are not checked against
// known columns, and duplicates stay.
std::vector<int> ReadRememberedListColumns() {
  std::vector<int> columns;
  const QString text = OpenSettings()->value(QLatin1String(kListColumnsValueName)).toString();
  for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    bool ok = false;
    const int column = part.trimmed().toInt(&ok);
    if (ok) columns.push_back(column);
  }
  return columns;
}

// An empty list joins to an empty text, which Remember removes, so it reads back as no choice
// made.
bool RememberListColumns(const std::vector<int>& columns) {
  QStringList parts;
  for (const int column : columns) parts << QString::number(column);
  return Remember(QLatin1String(kListColumnsValueName), parts.join(QLatin1Char(',')));
}

}  // namespace q7::app
