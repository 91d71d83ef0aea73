// What the window system gets from the utility, on a real X server (the test runs under Xvfb on
// the xcb platform): the captions of the main window, a dialog and the message boxes exactly as
// specified (nothing appended), and Qt's own buttons and dialogs in Russian whatever the locale.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app_entry.h"
#include "services/services.h"
#include "support/patience.h"
#include "support/scripted_boxes.h"
#include "windows/duble_form.h"
#include "windows/mainform.h"

using namespace q7;
using namespace q7::app;

// The xcb platform talks to the session's message bus through libdbus, which keeps a buffer for
// the process's lifetime; LeakSanitizer is told it is not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

namespace {

xcb_connection_t* Connection() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t Atom(const char* name) {
  xcb_connection_t* c = Connection();
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(qstrlen(name)), name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  free(reply);
  return atom;
}

// The window's title as the window manager reads it (_NET_WM_NAME, UTF-8).
QString TitleOnServer(const QWidget* window) {
  xcb_connection_t* c = Connection();
  xcb_flush(c);
  const auto id = static_cast<xcb_window_t>(window->winId());
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, id, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 0, 1024), nullptr);
  QString title;
  if (reply != nullptr) {
    title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                              xcb_get_property_value_length(reply));
    free(reply);
  }
  return title;
}

// Runs `inspect` on the modal window once `open` has shown it, then closes that window.
void WhileModal(const std::function<void()>& open, const std::function<void(QWidget*)>& inspect) {
  bool inspected = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || inspected) return;
    inspected = true;
    if (QTest::qWaitForWindowExposed(modal, q7::test::kPatienceMs)) inspect(modal);
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  });
  poll.start(20);
  open();
  poll.stop();
  EXPECT_TRUE(inspected);
}

QStringList ButtonTexts(QWidget* window) {
  QStringList texts;
  for (QPushButton* b : window->findChildren<QPushButton*>())
    if (b->isVisible()) texts << b->text();
  texts.sort();
  return texts;
}

class WindowSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under an X server";
    ASSERT_NE(Connection(), nullptr);
  }

  // Runs the real process entry over a fresh folder; `run` gets the started main window.
  void RunEntry(const std::function<int(TMainForm&)>& run) {
    QTemporaryDir dir;
    test::ScriptedBoxes boxes;
    AppEntryHooks hooks;
    hooks.databaseDirectory = dir.path();
    hooks.services.boxes = &boxes;
    hooks.alreadyRunning = [](const std::string&) { return false; };
    hooks.cableBackend = []() -> core::ID2xxBackend* { return nullptr; };
    hooks.run = run;
    char arg0[] = "ProgramQ7Twin";
    char* argv[] = {arg0, nullptr};
    int argc = 1;
    ASSERT_EQ(RunApplication(argc, argv, hooks), 0);
  }
};

}  // namespace

TEST_F(WindowSystem, CaptionsReachTheServerExactlyAsWritten) {
  QString mainTitle, dialogTitle;
  RunEntry([&](TMainForm& form) {
    form.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form, q7::test::kPatienceMs));
    mainTitle = TitleOnServer(&form);
    form.DubleForm()->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.DubleForm(), q7::test::kPatienceMs));
    dialogTitle = TitleOnServer(form.DubleForm());
    form.DubleForm()->hide();
    return 0;
  });
  EXPECT_EQ(mainTitle,
            QString::fromUtf8("Утилита программирования УОО Q7  \"ТАЛИОН\" (версия 3.70)"));
  EXPECT_EQ(dialogTitle, QString::fromUtf8("Параметры дублирования тревог на резервный ПЦН "));
}

TEST_F(WindowSystem, MessageBoxesHaveTheirCaptionAndRussianButtons) {
  const struct {
    BoxButtons buttons;
    QStringList texts;
  } cases[] = {
      {BoxButtons::kYesNo, {QString::fromUtf8("&Да"), QString::fromUtf8("&Нет")}},
      {BoxButtons::kOk, {QString::fromUtf8("ОК")}},
  };
  for (const auto& c : cases) {
    QString caption;
    QStringList texts;
    WhileModal(
        [&] {
          QtMessageBoxes().AppMessageBox(QString::fromUtf8("Поиск окончен."),
                                         QString::fromUtf8("Завершение операции"), c.buttons,
                                         BoxIcon::kInformation);
        },
        [&](QWidget* box) {
          caption = TitleOnServer(box);
          texts = ButtonTexts(box);
        });
    EXPECT_EQ(caption, QString::fromUtf8("Завершение операции"));
    EXPECT_EQ(texts, c.texts);
  }
}

TEST_F(WindowSystem, FileSaveDialogSpeaksRussian) {
  // The entry loads Qt's Russian texts; a run of the entry that stops at once does just that.
  RunEntry([](TMainForm&) { return 0; });

  QString caption;
  QStringList shown;
  WhileModal(
      [&] {
        SaveDialogCall call;
        call.title = QString::fromUtf8("Сохранение информации о КО");
        call.defaultSuffix = QStringLiteral("txt");
        QtFileDialogs().SaveFileName(nullptr, call);
      },
      [&](QWidget* dialog) {
        caption = TitleOnServer(dialog);
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
          if (b->isVisible()) shown << b->text();
        for (QLabel* l : dialog->findChildren<QLabel*>())
          if (l->isVisible()) shown << l->text();
      });
  EXPECT_EQ(caption, QString::fromUtf8("Сохранение информации о КО"));
  EXPECT_TRUE(shown.contains(QString::fromUtf8("&Сохранить"))) << shown.join('|').toStdString();
  EXPECT_TRUE(shown.contains(QString::fromUtf8("Отмена"))) << shown.join('|').toStdString();
  // No English word anywhere in what the dialog shows.
  const QRegularExpression english(QStringLiteral("[A-Za-z]{3,}"));
  for (const QString& text : shown)
    EXPECT_FALSE(english.match(text).hasMatch()) << text.toStdString();
}
