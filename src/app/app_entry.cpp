#include "app_entry.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QScreen>
#include <QStyle>
#include <QTranslator>
#include <exception>
#include <memory>
#include <optional>

#include "cable_backend.h"
#include "command_line.h"
#include "conninfo.h"
#include "controllers/backups.h"
#include "copy/team_copy.h"
#include "generated/version.h"
#include "platform/console.h"
#include "platform/crash_dumps.h"
#include "platform/instance_check.h"
#include "services/server_pins.h"
#include "services/user_settings.h"
#include "team_store.h"
#include "team_texts.h"
#include "texts/app_texts.h"
#include "transfer.h"
#include "windows/mainform.h"

namespace q7::app {

namespace {

void ShowException(MessageBoxes& boxes, const QString& text) {
  boxes.AppMessageBox(text, Utf8(kApplicationTitle), BoxButtons::kOk, BoxIcon::kWarning);
}

// Qt's own texts (standard buttons, the file dialog, the edits' context menus) in Russian, whatever
// the system's language: the utility is a Russian program. The build embeds Qt's Russian
// catalogue; the installed one serves a build that found none to embed.
void InstallRussianTranslations() {
  static QTranslator* translator = nullptr;
  if (translator != nullptr) return;
  auto* candidate = new QTranslator(qApp);
  if (candidate->load(QStringLiteral(":/translations/qtbase_ru.qm")) ||
      candidate->load(QStringLiteral("qtbase_ru"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(candidate);
    translator = candidate;
  } else {
    delete candidate;
  }
}

// On Windows "MS Sans Serif" is a bitmap font, which Qt draws with glyphs missing (a capital "I"
// among them); its TrueType twin, "Microsoft Sans Serif", has the same metrics and is on every
// Windows (Tahoma, its successor, where it is missing). The windows keep their layout's size
// and point size.
void UseTrueTypeTwinOfLayoutFont(QWidget& window) {
#ifdef Q_OS_WIN
  for (QWidget* w : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (w->isWindow()) UseTrueTypeTwinOfLayoutFont(*w);
  }
  if (window.font().family() != QLatin1String("MS Sans Serif")) return;
  QFont font = window.font();
  font.setFamilies({QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Tahoma")});
  window.setFont(font);
#else
  Q_UNUSED(window);
#endif
}

// A connection string as the user may see it: never with a secret, never as typed when it
// cannot be read.
QString Shown(const std::string& conninfo) {
  return QString::fromStdString(team::PlaceText(team::WithoutSecrets(conninfo)));
}

// The password of the team database, through the services' prompt.
team::TeamStore::PasswordPrompt AskPasswordWith(PasswordPrompts& prompts) {
  return [&prompts](const std::string& where, bool again) -> std::optional<std::string> {
    const std::optional<QString> password = prompts.AskPassword(Shown(where), again);
    if (!password) return std::nullopt;
    return password->toStdString();
  };
}

// A password given on the command line works, but every user of the computer can read it in the
// list of processes: the user is told once, on the console.
void WarnOfPasswordOnCommandLine(const CommandLine& line,
                                 const std::function<void(const QString&)>& print) {
  if (line.database && team::CarriesPassword(line.database->toStdString()))
    print(Utf8(kTextPasswordOnCommandLine) + QLatin1Char('\n'));
}

// Where this computer keeps its copies of team databases: "TeamCopies" in the user's data
// folder (the one the database lives in when one was named), the user's alone; "" when it cannot
// be made (the copy then lives in memory, and says so).
QString TeamCopyFolder(core::IStoreIo& io, const QString& databaseDirectory) {
  const QString base = databaseDirectory.isEmpty() ? DefaultDataFolder() : databaseDirectory;
  if (!PrepareDataFolder(base).isEmpty()) return {};
  const QString folder = QDir(base).filePath(QStringLiteral("TeamCopies"));
  return io.CreateFolder(QDir::toNativeSeparators(folder).toStdString()) ? folder : QString();
}

int RunWindow(const AppEntryHooks& hooks, const QString& databaseDirectory,
              const std::optional<QString>& team) {
  Services services = hooks.services;
  services.cable = hooks.cableBackend ? hooks.cableBackend() : &ftdi::CableBackend();
  MessageBoxes* boxes = services.boxes;
  SettingsPins pins([boxes](const QString& text) {
    return boxes->AppMessageBox(text, Utf8(kCaptionServerCertificate), BoxButtons::kYesNo,
                                BoxIcon::kQuestion) == BoxResult::kYes;
  });
  std::unique_ptr<team::TeamStore> teamStore;
  if (team && !services.database) {
    const QString copies = TeamCopyFolder(*services.store, databaseDirectory);
    const std::string key = team::DatabaseKey(team->toStdString());
    const std::string copyPath =
        copies.isEmpty() || key.empty()
            ? std::string()
            : core::TeamCopyPath(QDir::toNativeSeparators(copies).toStdString(), key);
    teamStore =
        std::make_unique<team::TeamStore>(team->toStdString(), AskPasswordWith(*services.passwords),
                                          team::PinningCheck(pins), copyPath, *services.store);
    services.database = teamStore.get();
  }
  TMainForm form(services, databaseDirectory);
  // A team database that worked is the one the next start uses; no secret goes with it.
  if (teamStore) {
    const QString remembered = QString::fromStdString(team::WithoutSecrets(team->toStdString()));
    team::TeamStore* store = teamStore.get();
    QObject::connect(&form.Editor(), &RecordEditor::databaseLoaded, &form, [store, remembered] {
      if (store->Writable() && !remembered.isEmpty()) RememberDatabase(remembered);
    });
  }
  form.CreateDialogs();
  UseTrueTypeTwinOfLayoutFont(form);
  // The primary screen first: a window with no place of its own opens there.
  QList<QRect> screens;
  if (QScreen* primary = QGuiApplication::primaryScreen()) screens << primary->availableGeometry();
  for (QScreen* screen : QGuiApplication::screens())
    if (screen != QGuiApplication::primaryScreen()) screens << screen->availableGeometry();
  if (!screens.isEmpty()) {
    const WindowPlace place = OpeningPlace(ReadWindowPlace(), form.size(), screens);
    form.setGeometry(place.geometry);
    if (place.maximized) form.setWindowState(form.windowState() | Qt::WindowMaximized);
  }
  if (hooks.run) return hooks.run(form);
  form.show();
  QApplication::exec();
  return 0;
}

// The team database this start uses, if any: the command line's, then Q7_DATABASE, then the one
// used last. "file" in either place means the local file and forgets the team database.
std::optional<QString> ChooseTeamDatabase(const CommandLine& line) {
  std::optional<QString> chosen = line.database;
  if (!chosen && qEnvironmentVariableIsSet("Q7_DATABASE"))
    chosen = qEnvironmentVariable("Q7_DATABASE");
  if (chosen && (chosen->isEmpty() || *chosen == kLocalDatabaseWord)) {
    ForgetDatabase();
    return std::nullopt;
  }
  if (chosen) return chosen;
  const QString remembered = ReadRememberedDatabase();
  if (remembered.isEmpty()) return std::nullopt;
  return remembered;
}

// --create-schema, --import, --export: done without a window (an administrator may run them
// over a remote terminal), saying what happened on the console; a password the server wants is
// asked for there, unseen.
int RunTeamOperation(const CommandLine& line, const Services& services,
                     const std::function<void(const QString&)>& print) {
  const std::optional<QString> team = ChooseTeamDatabase(line);
  if (!team) {
    print(Utf8(kTextOperationNeedsDatabase) + QLatin1Char('\n'));
    return 2;
  }
  const std::string conninfo = team->toStdString();
  team::LinkPrompts prompts;
  prompts.password = [](const std::string& where, bool again) {
    const QString ask = Utf8(again ? kTextPasswordAgain : kTextPasswordFor) + QLatin1Char(' ') +
                        Shown(where) + QStringLiteral(": ");
    return core::ReadSecretFromConsole(ask.toStdString());
  };
  SettingsPins pins([&print](const QString& text) {
    print(text + QLatin1Char('\n'));
    const std::optional<std::string> answer =
        core::ReadLineFromConsole(std::string(kTextTrustOnConsole));
    return answer && QString::fromStdString(*answer).trimmed().toLower() == QStringLiteral("да");
  });
  prompts.server = team::PinningCheck(pins);
  int shown = -1;
  const team::TransferProgress progress = [&](int done, int total) {
    // About every tenth of the way.
    const int step = total > 0 ? done * 10 / total : 10;
    if (step == shown) return;
    shown = step;
    print(Utf8(kTextTransferProgress).arg(done).arg(total) + QLatin1Char('\n'));
  };
  const team::TransferOutcome outcome =
      line.createSchema ? team::CreateSchemaIn(conninfo, prompts)
      : line.importFile
          ? team::ImportDatabaseFile(conninfo, *services.store, line.importFile->toStdString(),
                                     prompts, progress)
          : team::ExportDatabaseFile(conninfo, *services.store, line.exportFile->toStdString(),
                                     prompts, progress);
  print(QString::fromStdString(outcome ? outcome.Value() : outcome.Why().Message()) +
        QLatin1Char('\n'));
  return outcome ? 0 : 1;
}

}  // namespace

QRect CentredRect(const QSize& designed, const QRect& available) {
  // A screen smaller than the window gets a window that fits: its content scrolls.
  const QSize size = designed.boundedTo(available.size());
  return QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, available);
}

WindowPlace OpeningPlace(const std::optional<WindowPlace>& remembered, const QSize& designed,
                         const QList<QRect>& available) {
  if (remembered && !remembered->geometry.isEmpty()) {
    for (const QRect& area : available)
      if (area.contains(remembered->geometry)) return *remembered;
  }
  if (available.isEmpty()) return {QRect(QPoint(0, 0), designed), false};
  return {CentredRect(designed, available.front()), false};
}

namespace {

using Print = std::function<void(const QString&)>;

// What is done without a window system (a terminal, a package check, a remote administrator):
// the version, the options and the team commands. Nothing when the arguments ask for windows.
std::optional<int> RunWithoutWindows(int& argc, char** argv, const AppEntryHooks& hooks,
                                     const Print& print) {
  // The version and the options are plain ASCII, so the raw arguments tell.
  QStringList raw;
  for (int i = 0; i < argc; ++i) raw << QString::fromLocal8Bit(argv[i]);
  const CommandLine early = ParseCommandLine(raw);
  if (!early.error.isEmpty()) return std::nullopt;
  if (early.showVersion) {
    print(QStringLiteral("ProgramQ7Twin ") + QString::fromLatin1(kVersion) + QLatin1Char('\n'));
    return 0;
  }
  if (early.showHelp) {
    print(CommandLineUsage() + QLatin1Char('\n'));
    return 0;
  }
  if (!early.createSchema && !early.importFile && !early.exportFile) return std::nullopt;
  // The arguments as the system holds them come from the core application object.
  std::optional<QCoreApplication> ownCore;
  if (!QCoreApplication::instance()) ownCore.emplace(argc, argv);
  const CommandLine line = ParseCommandLine(ownCore ? QCoreApplication::arguments() : raw);
  WarnOfPasswordOnCommandLine(line, print);
  return RunTeamOperation(line, hooks.services, print);
}

// Whether this start may go on: a system the utility supports, and no other copy of it running.
// A box says why not.
bool MayStart(const AppEntryHooks& hooks) {
  const bool supported =
      hooks.platformSupported ? hooks.platformSupported() : core::PlatformSupported();
  if (!supported) {
    hooks.services.boxes->SystemMessageBox(Utf8(kTextPlatformUnsupported),
                                           Utf8(kCaptionStartRefused));
    return false;
  }
  const std::string name =
      hooks.instanceName.empty() ? core::OwnExecutableName() : hooks.instanceName;
  const bool running =
      hooks.alreadyRunning ? hooks.alreadyRunning(name) : core::IsAlreadyRunning(name);
  if (running) {
    hooks.services.boxes->SystemMessageBox(Utf8(kTextAlreadyRunning), Utf8(kCaptionStartRefused));
    return false;
  }
  return true;
}

// How the utility presents itself: its desktop entry, its icon, and the fonts its windows were
// laid out for.
void SetUpPresentation() {
  // The application's title belongs where the desktop names applications (its desktop entry,
  // found by this name); captions of windows and boxes stay exactly their own texts, so no
  // display name is set for the platform to append to them.
  QGuiApplication::setDesktopFileName(QStringLiteral("ProgramQ7Twin"));
  QIcon icon;
  for (int size : {16, 32, 48, 256})
    icon.addFile(QStringLiteral(":/appicon/programq7twin-%1.png").arg(size), QSize(size, size));
  QApplication::setWindowIcon(icon);
  // The windows are laid out for "MS Sans Serif" 8 pt; fonts with its (Arial-like) widths keep
  // the labels whole where it is missing.
  QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                             {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                              QStringLiteral("DejaVu Sans Condensed")});
}

// The local database's folder: the caller's, the one the command line names (made ready), or
// "" for the program's own; nothing, after a box, when the named one cannot be used.
std::optional<QString> DatabaseDirectory(const CommandLine& line, const AppEntryHooks& hooks) {
  if (!hooks.databaseDirectory.isEmpty() || !line.dataFolder) return hooks.databaseDirectory;
  const QString directory = line.dataFolder->isEmpty() ? DefaultDataFolder() : *line.dataFolder;
  const QString problem = PrepareDataFolder(directory);
  if (problem.isEmpty()) return directory;
  hooks.services.boxes->AppMessageBox(problem, Utf8(kCaptionCommandLine), BoxButtons::kOk,
                                      BoxIcon::kWarning);
  return std::nullopt;
}

}  // namespace

int RunApplication(int& argc, char** argv, const AppEntryHooks& hooks) {
  // Before a password or a PIN is read: a crash writes none of them to the disk.
  core::KeepSecretsOutOfCrashDumps();
  const Print print = [&hooks](const QString& text) {
    if (hooks.print) {
      hooks.print(text);
    } else {
      core::WriteToConsole(text.toStdString());
    }
  };
  if (const std::optional<int> done = RunWithoutWindows(argc, argv, hooks, print)) return *done;

  // Even the refusals need the application object: their message boxes are widgets.
  std::optional<QApplication> ownApp;
  if (!QCoreApplication::instance()) ownApp.emplace(argc, argv);
  InstallRussianTranslations();

  // The arguments as the system holds them (on Windows in UTF-16), for folder names.
  QStringList raw;
  for (int i = 0; i < argc; ++i) raw << QString::fromLocal8Bit(argv[i]);
  const CommandLine line = ParseCommandLine(ownApp ? QCoreApplication::arguments() : raw);
  if (!line.error.isEmpty()) {
    hooks.services.boxes->AppMessageBox(line.error + QStringLiteral("\n\n") + CommandLineUsage(),
                                        Utf8(kCaptionCommandLine), BoxButtons::kOk,
                                        BoxIcon::kWarning);
    return 2;
  }
  WarnOfPasswordOnCommandLine(line, print);
  const std::optional<QString> team = ChooseTeamDatabase(line);
  if (line.backupDir) {
    RememberBackupFolder(*line.backupDir == kDefaultBackupWord
                             ? QString()
                             : QFileInfo(*line.backupDir).absoluteFilePath());
  }
  if (!MayStart(hooks)) return 0;
  SetUpPresentation();
  const std::optional<QString> databaseDirectory = DatabaseDirectory(line, hooks);
  if (!databaseDirectory) return 2;
  if (line.restoreFile) {
    Backups backups(*hooks.services.boxes, *hooks.services.clock, *hooks.services.store);
    return backups.RestoreFromCommandLine(*line.restoreFile, *databaseDirectory);
  }
  try {
    return RunWindow(hooks, *databaseDirectory, team);
  } catch (const std::exception& e) {
    ShowException(*hooks.services.boxes, QString::fromLocal8Bit(e.what()));
  } catch (...) {
    ShowException(*hooks.services.boxes, Utf8(kTextUnknownError));
  }
  return 0;
}

}  // namespace q7::app
