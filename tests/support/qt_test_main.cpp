// Main of the window tests: a QApplication on the offscreen platform, then every test. The
// user's settings (the remembered cable) are redirected to a temporary folder (on Windows a
// registry key of the run), so a test never reads or changes the settings of whoever runs the
// suite.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QtGlobal>

#include "services/user_settings.h"

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir settingsDir;
  qputenv("XDG_CONFIG_HOME", settingsDir.path().toLocal8Bit());
  QApplication app(argc, argv);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
#ifdef Q_OS_WIN
  // The registry has no temporary folder: a key of this run, removed at the end.
  const QString runKey = QStringLiteral("run-%1").arg(QCoreApplication::applicationPid());
  const QString testsKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\ProgramQ7Twin tests");
  q7::app::SetSettingsLocation(testsKey + u'\\' + runKey);
#else
  q7::app::SetSettingsLocation(settingsDir.path());
#endif
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
#ifdef Q_OS_WIN
  QSettings(testsKey, QSettings::NativeFormat).remove(runKey);
#endif
  return result;
}
