// What the utility takes from its command line. Without any option it keeps its database in the
// folder it was started in; a desktop entry or a shortcut may name another.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace q7::app {

struct CommandLine {
  bool showVersion = false;  // --version: print the version and end
  bool showHelp = false;     // --help: print the options and end
  // --data-folder: the database lives in the user's own data folder; --data-folder=DIR: in DIR.
  // Unset: in the current folder.
  std::optional<QString> dataFolder;
  // --database CONNINFO (or --database=CONNINFO): the team database, a libpq connection string
  // or URI; "file" means the local database file again. Unset: Q7_DATABASE, then the one used
  // last, then the local file.
  std::optional<QString> database;
  // One of them, and the program does it and ends instead of opening its window.
  bool createSchema = false;          // --create-schema: make or upgrade the team tables
  std::optional<QString> importFile;  // --import FILE: a local database file into the team one
  std::optional<QString> exportFile;  // --export FILE: the team database into a new local file
  // --backup-dir DIR: the daily copies of the local database go to DIR from now on (remembered);
  // "--backup-dir default": to "Backup" beside the database again.
  std::optional<QString> backupDir;
  // --restore FILE: the local database replaced by a checked copy, after the user agreed.
  std::optional<QString> restoreFile;
  QString error;  // what was wrong with the command line, for the user; empty when nothing
};

// The word that names the local database file where a connection string would stand.
inline constexpr QLatin1StringView kLocalDatabaseWord("file");
// The word that names the backup folder beside the database.
inline constexpr QLatin1StringView kDefaultBackupWord("default");

// `arguments` as the application has them, the program's own name first.
CommandLine ParseCommandLine(const QStringList& arguments);

// The options, one per line, for --help and for a command line that was not understood.
QString CommandLineUsage();

// The user's own data folder: "ProgramQ7Twin" in the home folder (in Documents on Windows).
QString DefaultDataFolder();

// Makes `folder` (created when missing, the user's alone) the folder of the database. Returns an
// error text for the user, or an empty string.
QString PrepareDataFolder(const QString& folder);

}  // namespace q7::app
