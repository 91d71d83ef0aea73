#include "command_line.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "texts/app_texts.h"

namespace q7::app {

namespace {

constexpr QLatin1StringView kVersionOption("--version");
constexpr QLatin1StringView kHelp("--help");
constexpr QLatin1StringView kDataFolder("--data-folder");
constexpr QLatin1StringView kDatabase("--database");
constexpr QLatin1StringView kCreateSchema("--create-schema");
constexpr QLatin1StringView kImport("--import");
constexpr QLatin1StringView kExport("--export");
constexpr QLatin1StringView kBackupDir("--backup-dir");
constexpr QLatin1StringView kRestore("--restore");

// An option that takes a value, as "--name value" or "--name=value". Returns false when `arg` is
// not this option; `error` is set when it is, but its value is missing.
bool TakeValue(const QStringList& arguments, qsizetype& i, QLatin1StringView name,
               std::optional<QString>* value, QString* error) {
  const QString& arg = arguments[i];
  if (arg == name) {
    // An empty next argument counts as missing too. The value then stays unset, and only the error
    // text tells the caller this case from success.
    if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
      *error = Utf8(kTextOptionNeedsValue).arg(name);
      return true;
    }
    *value = arguments[++i];
    return true;
  }
  // The '=' is part of the match, so a longer name with the same start is not taken. For
  // "--export=a.db" the name has 8 characters and mid(9) gives "a.db".
  if (arg.startsWith(name + QLatin1Char('='))) {
    *value = arg.mid(name.size() + 1);
    if (value->value().isEmpty()) *error = Utf8(kTextOptionNeedsValue).arg(name);
    return true;
  }
  return false;
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
  CommandLine line;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    if (arg == kVersionOption) {
      line.showVersion = true;
    } else if (arg == kHelp || arg == QLatin1String("-h") || arg == QLatin1String("/?")) {
      line.showHelp = true;
    } else if (arg == kDataFolder) {
      // Set but empty stands for the user's own data folder. The next argument is not consumed: in
      // "--data-folder DIR" a plain DIR is then refused as an unknown option.
      line.dataFolder = QString();
    } else if (arg.startsWith(kDataFolder + QLatin1Char('='))) {
      line.dataFolder = arg.mid(kDataFolder.size() + 1);
      if (line.dataFolder->isEmpty()) {
        line.error = Utf8(kTextOptionNeedsValue).arg(kDataFolder);
        return line;
      }
    } else if (arg == kCreateSchema) {
      line.createSchema = true;
    } else if (TakeValue(arguments, i, kDatabase, &line.database, &line.error) ||
               TakeValue(arguments, i, kImport, &line.importFile, &line.error) ||
               TakeValue(arguments, i, kExport, &line.exportFile, &line.error) ||
               TakeValue(arguments, i, kBackupDir, &line.backupDir, &line.error) ||
               TakeValue(arguments, i, kRestore, &line.restoreFile, &line.error)) {
      if (!line.error.isEmpty()) return line;
    } else {
      line.error = Utf8(kTextUnknownOption).arg(arg);
      return line;
    }
  }
  // Counts kinds of operation, not arguments: "--import a --export b" gives 2 and is refused,
  // "--import a --import b" gives 1 and the last file wins. --backup-dir is not counted.
  if (int(line.createSchema) + int(line.importFile.has_value()) + int(line.exportFile.has_value()) +
          int(line.restoreFile.has_value()) >
      1)
    line.error = Utf8(kTextOneOperation);
  return line;
}

QString CommandLineUsage() {
  return Utf8(kTextUsage);
}

QString DefaultDataFolder() {
#ifdef Q_OS_WIN
  const QString base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
#else
  const QString base = QDir::homePath();
#endif
  return QDir(base).filePath(QStringLiteral("ProgramQ7Twin"));
}

QString PrepareDataFolder(const QString& folder) {
  const QFileInfo info(folder);
  if (info.exists() && !info.isDir()) return Utf8(kTextDataFolderNotAFolder).arg(folder);
  // A folder that already exists keeps the permissions it has.
  if (!info.exists()) {
    // Records hold PINs and passwords: a folder made for them is the user's alone.
    if (!QDir().mkpath(folder)) return Utf8(kTextDataFolderNotCreated).arg(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                      QFileDevice::WriteUser | QFileDevice::ExeUser);
  }
  return {};
}

}  // namespace q7::app
