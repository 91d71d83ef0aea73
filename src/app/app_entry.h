// The process entry: the start-up refusals, the application object, the main window and its
// dialogs, the message loop. The hooks let tests run every path in-process.
#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "services/services.h"
#include "services/user_settings.h"

namespace q7::app {

class TMainForm;

struct AppEntryHooks {
  std::function<bool()> platformSupported;                 // empty: PlatformSupported
  std::function<bool(const std::string&)> alreadyRunning;  // empty: IsAlreadyRunning
  std::string instanceName;                                // empty: this executable's file name
  QString databaseDirectory;  // empty: the command line's data folder, or the current directory
  std::function<void(const QString&)> print;  // empty: the console
  // The services of the window and of the refusals; their cable is taken from cableBackend.
  Services services;
  std::function<core::ID2xxBackend*()> cableBackend;  // empty: the build's cable backend
  // Runs the started window until it closes and returns the exit code; empty: show it and run
  // the application's event loop.
  std::function<int(TMainForm&)> run;
};

// Where a window of the `designed` size opens: centred on the `available` area of the screen,
// and no larger than it.
QRect CentredRect(const QSize& designed, const QRect& available);

// Where the main window opens: where the user left it (`remembered`) when that place lies whole
// on one screen's `available` area, maximized again if it was; otherwise centred on the primary
// screen's area (the first of `available`) at the `designed` size, not maximized.
WindowPlace OpeningPlace(const std::optional<WindowPlace>& remembered, const QSize& designed,
                         const QList<QRect>& available);

// Returns the process exit code. Creates the application object unless one exists already.
// The command line is the application's (see command_line.h).
int RunApplication(int& argc, char** argv, const AppEntryHooks& hooks = {});

}  // namespace q7::app
