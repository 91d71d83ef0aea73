#include "app_entry.h"

#include <QApplication>
#include <QFont>
#include <exception>
#include <memory>
#include <optional>

#include "programming/d2xx.h"
#include "d2xx_libftdi.h"
#include "platform/instance_check.h"
#include "windows/mainform.h"
#include "services/message_box.h"

namespace {

void ShowException(const QString& text) {
  AppMessageBox(text, QString::fromUtf8(kApplicationTitle), mb::kOk, mb::kWarning);
}

int RunWindow(const AppEntryHooks& hooks) {
  if (hooks.installCableBackend)
    hooks.installCableBackend();
  else
    SetD2xxBackend(&LibftdiBackend());
  TMainForm form(db::PosixStoreIo(), hooks.databaseDirectory);
  form.CreateDialogs();
  if (hooks.run) return hooks.run(form);
  form.show();
  QApplication::exec();
  return 0;
}

}  // namespace

int RunApplication(int& argc, char** argv, const AppEntryHooks& hooks) {
  // Even the refusals need the application object: their message boxes are widgets.
  std::optional<QApplication> ownApp;
  if (!QCoreApplication::instance()) ownApp.emplace(argc, argv);

  const bool supported = hooks.platformSupported ? hooks.platformSupported() : PlatformSupported();
  if (!supported) {
    SystemMessageBox(
        QStringLiteral("Данная утилита работает только под Windows XP, Windows Vista и Windows 7!"),
        QStringLiteral("Внимание!"));
    return 0;
  }

  const std::string name = hooks.instanceName.empty() ? OwnExecutableName() : hooks.instanceName;
  const bool running = hooks.alreadyRunning ? hooks.alreadyRunning(name) : IsAlreadyRunning(name);
  if (running) {
    SystemMessageBox(QStringLiteral("Данная утилита уже запущена на вашем компьютере!"),
                     QStringLiteral("Внимание!"));
    return 0;
  }

  QGuiApplication::setApplicationDisplayName(QString::fromUtf8(kApplicationTitle));
  // The windows are laid out for "MS Sans Serif" 8 pt; fonts with its (Arial-like) widths keep
  // the labels whole where it is missing.
  QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                             {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                              QStringLiteral("DejaVu Sans Condensed")});

  try {
    return RunWindow(hooks);
  } catch (const std::exception& e) {
    ShowException(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    ShowException(QStringLiteral("Неизвестная ошибка"));
  }
  return 0;
}
