// The process entry, run in-process: refusals, the started window, escaping exceptions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <stdexcept>

#include "app_entry.h"
#include "command_line.h"
#include "platform/instance_check.h"
#include "services/user_settings.h"
#include "support/scripted_boxes.h"
#include "windows/duble_form.h"
#include "windows/mainform.h"

using namespace q7;
using namespace q7::core;
using namespace q7::app;
using namespace q7::test;

namespace {

class AppEntry : public ::testing::Test {
 protected:
  int Run(const AppEntryHooks& hooks, std::vector<std::string> args = {}) {
    args.insert(args.begin(), "ProgramQ7Twin");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    return RunApplication(argc, argv.data(), hooks);
  }

  AppEntryHooks Hooks() {
    AppEntryHooks h;
    h.databaseDirectory = dir.path();
    h.services.boxes = &boxes;
    h.cableBackend = [this]() -> core::ID2xxBackend* {
      ++backendInstalls;
      return nullptr;
    };
    h.run = [this](TMainForm& form) {
      ++windowRuns;
      title = form.windowTitle();
      fonts = {form.font().families().value(0), form.DubleForm()->font().families().value(0)};
      dialogsCreated = form.DubleForm() && form.WaitingForm() && form.FTDIForm();
      return 0;
    };
    return h;
  }

  bool DatabaseFileExists() const { return QDir(dir.path()).exists("InfoProgram.Rxd"); }

  QTemporaryDir dir;
  ScriptedBoxes boxes;
  int backendInstalls = 0;
  int windowRuns = 0;
  QString title;
  QStringList fonts;  // of the main window and the duplication dialog
  bool dialogsCreated = false;
};

}  // namespace

TEST_F(AppEntry, SecondCopyRefusesWithoutTouchingTheDatabase) {
  AppEntryHooks hooks = Hooks();
  std::string askedFor;
  hooks.alreadyRunning = [&](const std::string& name) {
    askedFor = name;
    return true;
  };
  EXPECT_EQ(Run(hooks), 0);
  EXPECT_EQ(askedFor, OwnExecutableName());
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().text,
            QString::fromUtf8("Данная утилита уже запущена на вашем компьютере!"));
  EXPECT_EQ(boxes.Last().caption, QString::fromUtf8("Внимание!"));
  EXPECT_EQ(boxes.Last().icon, BoxIcon::kWarning);
  EXPECT_TRUE(boxes.Last().ownerless);
  EXPECT_EQ(windowRuns, 0);
  EXPECT_EQ(backendInstalls, 0);
  EXPECT_FALSE(DatabaseFileExists());
}

TEST_F(AppEntry, UnsupportedPlatformRefusesFirst) {
  AppEntryHooks hooks = Hooks();
  bool instanceChecked = false;
  hooks.platformSupported = [] { return false; };
  hooks.alreadyRunning = [&](const std::string&) { return instanceChecked = true; };
  EXPECT_EQ(Run(hooks), 0);
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().text,
            QString::fromUtf8(
                "Данная утилита работает только под Windows XP, Windows Vista и Windows 7!"));
  EXPECT_EQ(boxes.Last().caption, QString::fromUtf8("Внимание!"));
  EXPECT_TRUE(boxes.Last().ownerless);
  EXPECT_FALSE(instanceChecked);
  EXPECT_FALSE(DatabaseFileExists());
}

TEST_F(AppEntry, FirstCopyStartsTheWindowAndItsDialogs) {
  AppEntryHooks hooks = Hooks();
  hooks.instanceName = "ProgramQ7Twin";
  std::string askedFor;
  hooks.alreadyRunning = [&](const std::string& name) {
    askedFor = name;
    return false;
  };
  EXPECT_EQ(Run(hooks), 0);
  EXPECT_EQ(askedFor, "ProgramQ7Twin");
  EXPECT_EQ(boxes.Count(), 0);
  EXPECT_EQ(windowRuns, 1);
  EXPECT_EQ(backendInstalls, 1);
  EXPECT_TRUE(dialogsCreated);
  EXPECT_EQ(title, QString::fromUtf8("Утилита программирования УОО Q7  \"ТАЛИОН\" (версия 3.70)"));
  // The application's title is where the desktop names applications; the captions stay
  // exactly their own texts, so no display name is set for the platform to append.
  EXPECT_EQ(QGuiApplication::desktopFileName(), "ProgramQ7Twin");
  EXPECT_FALSE(QGuiApplication::applicationDisplayName().contains(QString::fromUtf8("SIM")));
  // Qt's own texts are Russian whatever the system's language.
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("Отмена"));
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:"),
            QString::fromUtf8("&Имя файла:"));
  EXPECT_TRUE(DatabaseFileExists());
  // Laid out for "MS Sans Serif" 8 pt; on Windows that is a bitmap font, drawn by its TrueType
  // twin.
#ifdef Q_OS_WIN
  EXPECT_EQ(fonts, QStringList({"Microsoft Sans Serif", "Microsoft Sans Serif"}));
#else
  EXPECT_EQ(fonts, QStringList({"MS Sans Serif", "MS Sans Serif"}));
#endif
}

TEST_F(AppEntry, EscapingExceptionIsShownAndTheExitCodeIsZero) {
  AppEntryHooks hooks = Hooks();
  hooks.alreadyRunning = [](const std::string&) { return false; };
  hooks.run = [](TMainForm&) -> int { throw std::runtime_error("disk on fire"); };
  EXPECT_EQ(Run(hooks), 0);
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().text, "disk on fire");
  // The window was shut down on the way out: the file is free again.
  q7::core::TDeviceDatabase again(q7::core::PlatformStoreIo(), dir.path().toStdString());
  int messages = 0;
  again.LoadDatabase([&](const q7::core::Refusal&) { ++messages; });
  EXPECT_EQ(messages, 0);
  EXPECT_TRUE(again.FileOpen());
}

TEST(WindowPlacement, OpensCentredAndNeverLargerThanTheScreen) {
  const struct {
    QRect available;
    QRect expected;
  } cases[] = {
      {{0, 0, 1920, 1040}, {520, 172, 880, 696}},
      {{1920, 30, 1280, 994}, {2120, 179, 880, 696}},  // a second screen under a panel
      {{0, 0, 1024, 570}, {72, 0, 880, 570}},          // too low: fits, scrolls its content
      {{0, 0, 800, 600}, {0, 0, 800, 600}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CentredRect(QSize(880, 696), c.available), c.expected) << c.available.x();
}

// The window opens where the user left it while that place lies whole on a screen (maximized
// again if it was); a place no screen holds any more (a second screen unplugged, a smaller one)
// gives the centred window of the designed size.
TEST(WindowPlacement, OpensWhereTheUserLeftItWhenAScreenHoldsIt) {
  const QList<QRect> screens{{0, 0, 1920, 1040}, {1920, 30, 1280, 994}};
  const QRect centred(520, 172, 880, 696);
  const struct {
    std::optional<WindowPlace> remembered;
    QList<QRect> available;
    WindowPlace expected;
  } cases[] = {
      {std::nullopt, screens, {centred, false}},
      {WindowPlace{{100, 80, 1200, 900}, false}, screens, {{100, 80, 1200, 900}, false}},
      {WindowPlace{{2000, 100, 1000, 800}, true}, screens, {{2000, 100, 1000, 800}, true}},
      // Across two screens, or partly off the only one.
      {WindowPlace{{1500, 100, 1000, 800}, false}, screens, {centred, false}},
      {WindowPlace{{2000, 100, 1000, 800}, true}, {screens.front()}, {centred, false}},
      {WindowPlace{{-10, 0, 880, 696}, false}, screens, {centred, false}},
      {WindowPlace{{0, 0, 1920, 1040}, false}, screens, {{0, 0, 1920, 1040}, false}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OpeningPlace(c.remembered, QSize(880, 696), c.available), c.expected)
        << (c.remembered ? c.remembered->geometry.x() : -1);
}

TEST_F(AppEntry, TheWindowOpensWhereItWasLeft) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect left(screen.x() + 10, screen.y() + 20, screen.width() - 40, screen.height() - 50);
  for (bool maximized : {false, true}) {
    ASSERT_TRUE(RememberWindowPlace({left, maximized}));
    QRect opened;
    bool openedMaximized = !maximized;
    AppEntryHooks hooks = Hooks();
    hooks.run = [&](TMainForm& form) {
      opened = form.geometry();
      openedMaximized = (form.windowState() & Qt::WindowMaximized) != 0;
      return 0;
    };
    EXPECT_EQ(Run(hooks), 0);
    EXPECT_EQ(opened, left);
    EXPECT_EQ(openedMaximized, maximized);
  }
  // A place off every screen: centred, as a first start opens.
  ASSERT_TRUE(RememberWindowPlace({QRect(screen.right() + 100, 0, 500, 400), true}));
  QRect opened;
  int statusLine = 0;
  AppEntryHooks hooks = Hooks();
  hooks.run = [&](TMainForm& form) {
    opened = form.geometry();
    statusLine = form.statusBar()->sizeHint().height();
    EXPECT_FALSE(form.windowState() & Qt::WindowMaximized);
    return 0;
  };
  EXPECT_EQ(Run(hooks), 0);
  // The designed window and its status line below.
  EXPECT_EQ(opened, CentredRect(QSize(880, 696 + statusLine), screen));
}

// The command line: the version and the options are printed without a window; a mistake is
// shown in a box with the options, and nothing else happens.
TEST_F(AppEntry, CommandLineVersionHelpAndMistakes) {
  struct Case {
    std::vector<std::string> args;
    int code;
    QString printed;  // its beginning
    QString box;      // its beginning
  };
  const Case cases[] = {
      {{"--version"}, 0, QStringLiteral("ProgramQ7Twin 3.70.1\n"), {}},
      {{"--help"}, 0, QString::fromUtf8("Параметры запуска:\n  --data-folder"), {}},
      {{"--bogus"}, 2, {}, QString::fromUtf8("Неизвестный параметр запуска: --bogus\n\nПараметры")},
      {{"--data-folder="},
       2,
       {},
       QString::fromUtf8("Для параметра --data-folder не указано значение.")},
      {{"--version", "extra"}, 2, {}, QString::fromUtf8("Неизвестный параметр запуска: extra")},
  };
  for (const Case& c : cases) {
    AppEntryHooks hooks = Hooks();
    QString printed;
    hooks.print = [&](const QString& text) { printed += text; };
    boxes.Clear();
    EXPECT_EQ(Run(hooks, c.args), c.code) << c.args[0];
    EXPECT_TRUE(printed.startsWith(c.printed) && printed.isEmpty() == c.printed.isEmpty())
        << c.args[0] << ": " << printed.toStdString();
    if (c.box.isEmpty()) {
      EXPECT_EQ(boxes.Count(), 0) << c.args[0];
    } else {
      ASSERT_EQ(boxes.Count(), 1) << c.args[0];
      EXPECT_TRUE(boxes.Last().text.startsWith(c.box)) << boxes.Last().text.toStdString();
      EXPECT_EQ(boxes.Last().caption, QString::fromUtf8("Параметры запуска"));
    }
    EXPECT_EQ(windowRuns, 0) << c.args[0];
    EXPECT_FALSE(DatabaseFileExists());
  }
}

// --data-folder=DIR keeps the database in DIR, made for the user alone when missing; a name that
// is taken by a file is refused.
TEST_F(AppEntry, DataFolderHoldsTheDatabase) {
  AppEntryHooks hooks = Hooks();
  hooks.databaseDirectory.clear();
  // The arguments given here are in the local 8-bit encoding, which on Windows is a code page
  // without Cyrillic (the program itself reads its wide command line there).
#ifdef Q_OS_WIN
  const QString folder = dir.filePath(QStringLiteral("data/Q7"));
#else
  const QString folder = dir.filePath(QStringLiteral("данные/Q7"));
#endif
  EXPECT_EQ(Run(hooks, {("--data-folder=" + folder).toStdString()}), 0);
  EXPECT_EQ(windowRuns, 1);
  EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/InfoProgram.Rxd")));
  EXPECT_FALSE(DatabaseFileExists());
#ifndef Q_OS_WIN
  EXPECT_EQ(QFile::permissions(folder) & 0x0777,
            QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
#endif

  QFile taken(dir.filePath(QStringLiteral("file")));
  ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
  taken.close();
  boxes.Clear();
  EXPECT_EQ(Run(hooks, {("--data-folder=" + taken.fileName()).toStdString()}), 2);
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().text, QString::fromUtf8("Папка данных %1 не может быть использована: это "
                                                 "не папка.")
                                   .arg(taken.fileName()));
  EXPECT_EQ(windowRuns, 1);
}

#ifndef Q_OS_WIN
TEST_F(AppEntry, TheUsersOwnDataFolderIsInTheHomeFolder) {
  const QByteArray home = qgetenv("HOME");
  qputenv("HOME", dir.path().toUtf8());
  EXPECT_EQ(DefaultDataFolder(), dir.filePath(QStringLiteral("ProgramQ7Twin")));
  qputenv("HOME", home);
}
#endif
