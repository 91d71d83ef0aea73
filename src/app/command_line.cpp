#include "command_line.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "app_texts.h"

namespace q7::app {

namespace {

constexpr QLatin1StringView kVersion("--version");
constexpr QLatin1StringView kHelp("--help");
constexpr QLatin1StringView kDataFolder("--data-folder");

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
  CommandLine line;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    if (arg == kVersion) {
      line.showVersion = true;
    } else if (arg == kHelp || arg == QLatin1String("-h") || arg == QLatin1String("/?")) {
      line.showHelp = true;
    } else if (arg == kDataFolder) {
      line.dataFolder = QString();
    } else if (arg.startsWith(kDataFolder + QLatin1Char('='))) {
      line.dataFolder = arg.mid(kDataFolder.size() + 1);
      if (line.dataFolder->isEmpty()) {
        line.error = Utf8(kTextOptionNeedsValue).arg(kDataFolder);
        return line;
      }
    } else {
      line.error = Utf8(kTextUnknownOption).arg(arg);
      return line;
    }
  }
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
