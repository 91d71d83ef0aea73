// The services that stand in for the platform: message boxes (with the refusal table and the
// conflict's choice), the clock, the file dialogs, the password prompts, the database file's I/O,
// the cable backend, and the database itself when it is not the local file. They reach the main
// window in one struct through its constructor, as the database takes its store, so tests choose
// each one. The cable layer's
// functions reach their backend process-wide; the window installs its backend there for its own
// lifetime (CableBackendInstall) and puts the previous one back when it goes.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "database/device_store.h"
#include "database/store_io.h"
#include "programming/d2xx.h"
#include "text/message.h"
#include "text/refusal.h"

class QWidget;

namespace q7::app {

using core::BoxButtons;
using core::BoxIcon;
using core::BoxResult;

struct BoxCall {
  QString text;
  QString caption;
  BoxButtons buttons = BoxButtons::kOk;
  BoxIcon icon = BoxIcon::kNone;
  bool ownerless = false;  // the start-up refusals: no owner window
  // A question whose Yes replaces records: Enter answers No.
  bool noByDefault = false;
  // What another program said, shown behind "Подробнее" (empty: no such button).
  QString details{};
};

// One field of two versions of a record, side by side.
struct CompareRow {
  QString field;
  QString mine;
  QString theirs;
  bool differs = false;
};

// A box that offers choices, and can show two versions of a record side by side.
struct ChoiceCall {
  QString text;
  QString caption;
  BoxIcon icon = BoxIcon::kWarning;
  QStringList choices;           // the buttons, in order; Escape or closing the box picks none
  std::vector<CompareRow> rows;  // shown on request, the fields that differ marked
};

// Every message box of the utility goes through this.
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Shows the box and returns the pressed button.
  virtual BoxResult Show(const BoxCall& call) = 0;
  // Shows the choices and returns the index of the one taken, or -1 for none.
  virtual int Choose(const ChoiceCall& call) = 0;

  // A box owned by the active window.
  BoxResult AppMessageBox(const QString& text, const QString& caption,
                          BoxButtons buttons = BoxButtons::kOk, BoxIcon icon = BoxIcon::kNone) {
    return Show({text, caption, buttons, icon, false});
  }
  // The start-up refusals: no owner window, warning icon, OK.
  BoxResult SystemMessageBox(const QString& text, const QString& caption) {
    return Show({text, caption, BoxButtons::kOk, BoxIcon::kWarning, true});
  }
  // A refusal of the core or the team store, in the box its kind calls for.
  void Refuse(const core::Refusal& refusal);
};

// The local date and time (save and programming dates, the programming's random seed), and the
// waits of a programming attempt.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual QDateTime Now() = 0;
  // Called on the programming worker's thread.
  virtual void Sleep(int ms) = 0;
};

struct SaveDialogCall {
  QString title;
  QString defaultSuffix;
  QString folder;  // where the dialog opens; empty: where it opened last
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // A file-save dialog: the chosen file name, or an empty string when cancelled.
  virtual QString SaveFileName(QWidget* parent, const SaveDialogCall& call) = 0;
  // A file-open dialog: the chosen existing file, or an empty string when cancelled.
  virtual QString OpenFileName(QWidget* parent, const SaveDialogCall& call) = 0;
};

// The password of the team database, asked for when the server wants one that no password file
// gave; it is never stored.
class PasswordPrompts {
 public:
  virtual ~PasswordPrompts() = default;
  // `where`: the connection, as the user knows it; `again`: the last one was wrong. Nothing when
  // the user declined.
  virtual std::optional<QString> AskPassword(const QString& where, bool again) = 0;
};

// The production services.
MessageBoxes& QtMessageBoxes();
PasswordPrompts& QtPasswordPrompts();
Clock& SystemClock();
FileDialogs& QtFileDialogs();

struct Services {
  core::IStoreIo* store = &core::PlatformStoreIo();
  MessageBoxes* boxes = &QtMessageBoxes();
  Clock* clock = &SystemClock();
  FileDialogs* files = &QtFileDialogs();
  // The backend the D2XX-style operations dispatch to while the main window lives; none lists no
  // cable. The process entry gives the build's backend.
  core::ID2xxBackend* cable = nullptr;
  PasswordPrompts* passwords = &QtPasswordPrompts();
  // Where the records live, owned by whoever made it; none: the local database file in the
  // window's folder, which the window makes over `store`.
  core::DeviceStore* database = nullptr;
};

// Makes a backend the one the D2XX-style operations dispatch to, for its own lifetime, and puts
// the previous one back afterwards.
class CableBackendInstall {
 public:
  explicit CableBackendInstall(core::ID2xxBackend* backend) : m_previous(core::D2xxBackend()) {
    core::SetD2xxBackend(backend);
  }
  ~CableBackendInstall() { core::SetD2xxBackend(m_previous); }
  CableBackendInstall(const CableBackendInstall&) = delete;
  CableBackendInstall& operator=(const CableBackendInstall&) = delete;

 private:
  core::ID2xxBackend* m_previous;
};

}  // namespace q7::app
