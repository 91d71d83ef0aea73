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
  QString error;  // what was wrong with the command line, for the user; empty when nothing
};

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
