#include "app_entry.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QScreen>
#include <QStyle>
#include <QTranslator>
#include <exception>
#include <memory>
#include <optional>

#include "app_texts.h"
#include "cable_backend.h"
#include "command_line.h"
#include "generated/version.h"
#include "platform/console.h"
#include "platform/instance_check.h"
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

int RunWindow(const AppEntryHooks& hooks, const QString& databaseDirectory) {
  Services services = hooks.services;
  services.cable = hooks.cableBackend ? hooks.cableBackend() : &ftdi::CableBackend();
  TMainForm form(services, databaseDirectory);
  form.CreateDialogs();
  UseTrueTypeTwinOfLayoutFont(form);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    form.setGeometry(CentredRect(form.size(), screen->availableGeometry()));
  if (hooks.run) return hooks.run(form);
  form.show();
  QApplication::exec();
  return 0;
}

}  // namespace

QRect CentredRect(const QSize& designed, const QRect& available) {
  // A screen smaller than the window gets a window that fits: its content scrolls.
  const QSize size = designed.boundedTo(available.size());
  return QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, available);
}

int RunApplication(int& argc, char** argv, const AppEntryHooks& hooks) {
  const auto print = [&hooks](const QString& text) {
    if (hooks.print) {
      hooks.print(text);
    } else {
      core::WriteToConsole(text.toStdString());
    }
  };
  // The version and the options are printed without a window system (a terminal, a package
  // check); they are plain ASCII, so the raw arguments tell.
  QStringList raw;
  for (int i = 0; i < argc; ++i) raw << QString::fromLocal8Bit(argv[i]);
  {
    const CommandLine early = ParseCommandLine(raw);
    if (early.error.isEmpty() && early.showVersion) {
      print(QStringLiteral("ProgramQ7Twin ") + QString::fromLatin1(kVersion) + QLatin1Char('\n'));
      return 0;
    }
    if (early.error.isEmpty() && early.showHelp) {
      print(CommandLineUsage() + QLatin1Char('\n'));
      return 0;
    }
  }

  // Even the refusals need the application object: their message boxes are widgets.
  std::optional<QApplication> ownApp;
  if (!QCoreApplication::instance()) ownApp.emplace(argc, argv);
  InstallRussianTranslations();

  // The arguments as the system holds them (on Windows in UTF-16), for folder names.
  const CommandLine line = ParseCommandLine(ownApp ? QCoreApplication::arguments() : raw);
  if (!line.error.isEmpty()) {
    hooks.services.boxes->AppMessageBox(line.error + QStringLiteral("\n\n") + CommandLineUsage(),
                                        Utf8(kCaptionCommandLine), BoxButtons::kOk,
                                        BoxIcon::kWarning);
    return 2;
  }

  const bool supported =
      hooks.platformSupported ? hooks.platformSupported() : core::PlatformSupported();
  if (!supported) {
    hooks.services.boxes->SystemMessageBox(Utf8(kTextPlatformUnsupported),
                                           Utf8(kCaptionStartRefused));
    return 0;
  }

  const std::string name =
      hooks.instanceName.empty() ? core::OwnExecutableName() : hooks.instanceName;
  const bool running =
      hooks.alreadyRunning ? hooks.alreadyRunning(name) : core::IsAlreadyRunning(name);
  if (running) {
    hooks.services.boxes->SystemMessageBox(Utf8(kTextAlreadyRunning), Utf8(kCaptionStartRefused));
    return 0;
  }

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

  QString databaseDirectory = hooks.databaseDirectory;
  if (databaseDirectory.isEmpty() && line.dataFolder) {
    databaseDirectory = line.dataFolder->isEmpty() ? DefaultDataFolder() : *line.dataFolder;
    const QString problem = PrepareDataFolder(databaseDirectory);
    if (!problem.isEmpty()) {
      hooks.services.boxes->AppMessageBox(problem, Utf8(kCaptionCommandLine), BoxButtons::kOk,
                                          BoxIcon::kWarning);
      return 2;
    }
  }

  try {
    return RunWindow(hooks, databaseDirectory);
  } catch (const std::exception& e) {
    ShowException(*hooks.services.boxes, QString::fromLocal8Bit(e.what()));
  } catch (...) {
    ShowException(*hooks.services.boxes, Utf8(kTextUnknownError));
  }
  return 0;
}

}  // namespace q7::app
