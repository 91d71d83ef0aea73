// The people of a team database, for its administrator: the logins that are members of its two
// roles with their kind (installer or viewer), and adding a person, making an installer a viewer
// or back, giving a new password and taking a person out. Built in code; it opens at once and
// fills when the server answers. Everything it asks of the server runs on the team store's own
// thread (team_users.h over the store's connection), so the window never waits on the network;
// each change is asked about first and said done, or refused in the server's terms.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "services/services.h"
#include "team_users.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace q7::team {
class TeamStore;
}

namespace q7::app {

// A person's details as the administrator gives them: a new person's name and kind, and a
// password, typed or to be made. Checks what it is given before it lets the dialog close.
class PersonDialog : public QDialog {
  Q_OBJECT

 public:
  // A new person, or a new password for `name`.
  enum class Mode { kAdd, kPassword };
  PersonDialog(Mode mode, const QString& name, QWidget* parent = nullptr);

  std::string Name() const;
  team::UserKind Kind() const;
  // The password typed, or nothing when one is to be made.
  std::optional<std::string> TypedPassword() const;

  // Closes only with a name and a password that can be used; otherwise says why and stays.
  void accept() override;

 private:
  void FitHeight();

  Mode m_mode;
  QString m_name;
  QLineEdit* m_nameEdit = nullptr;
  QRadioButton* m_installer = nullptr;
  QRadioButton* m_viewer = nullptr;
  QRadioButton* m_generated = nullptr;
  QRadioButton* m_typed = nullptr;
  QLineEdit* m_password = nullptr;
  QLineEdit* m_again = nullptr;
  QLabel* m_problem = nullptr;
};

class UsersForm : public QDialog {
  Q_OBJECT

 public:
  UsersForm(team::TeamStore& store, MessageBoxes& boxes, QWidget* parent = nullptr);
  ~UsersForm() override;

  // Runs each dialog the window opens (a person's details, a password shown once) in place of
  // exec(); tests fill them in and answer them.
  std::function<void(QDialog&)> dialogRunner;

  // A request is on its way to the server.
  bool Busy() const { return m_busy; }
  // The people as the server last listed them.
  const team::TeamUsers& Users() const { return m_users; }
  // Selects the row of `name`; false when it is not listed.
  bool Select(const QString& name);

  // What the buttons do.
  void Reload();
  void AddPerson();
  void ToggleKind();
  void ChangePassword();
  void RemovePerson();

 private:
  // What the server answered to one request: the change, if one was asked for, and the list as
  // it is after it; or why the server was not reached.
  struct Answer {
    std::optional<team::UserChangeOutcome> change;
    std::optional<core::Outcome<team::TeamUsers>> users;
    std::string unreached;
  };
  using Change = std::function<team::UserChangeOutcome(team::Connection&)>;

  // Sends `change` of the person `name` (none: only the list is read) to the store's thread; the
  // answer comes back as a queued call. `made` is a password this window made, to be shown once
  // when it was set.
  void Ask(Change change, std::string name = {}, std::string made = {});
  void Answered(const Answer& answer, const std::string& name, const std::string& made);
  void ShowList(const team::TeamUsers& users);
  void ShowSelection();
  void SetBusy(bool busy);
  // The person of the selected row, or nothing.
  std::optional<team::TeamUser> Selected() const;
  bool Confirm(const QString& text, bool noByDefault = false);
  void Run(QDialog& dialog);
  void ShowPassword(const team::UserChange& done, const std::string& name,
                    const std::string& password);
  QString Database() const;

  team::TeamStore& m_store;
  MessageBoxes& m_boxes;
  // Answers find the window only while it lives: they come from the store's thread.
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
  team::TeamUsers m_users;
  bool m_listed = false;
  bool m_busy = false;
  QLabel* m_roles = nullptr;
  QLabel* m_state = nullptr;
  QTableWidget* m_table = nullptr;
  QPushButton* m_add = nullptr;
  QPushButton* m_kind = nullptr;
  QPushButton* m_password = nullptr;
  QPushButton* m_remove = nullptr;
  QPushButton* m_refresh = nullptr;
};

}  // namespace q7::app
