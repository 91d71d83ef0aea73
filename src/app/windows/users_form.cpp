/*
 * Manages the people who may use a team database: it lists them, and adds, changes or removes one
 * after a confirmation. PersonDialog collects and checks a name, kind and password; UsersForm
 * turns them into a change and passes it to Ask(). Ask() runs the change and then a fresh read of
 * the list on the store's thread, and Answered() takes both results back on the window's thread.
 * Between the two m_busy keeps the buttons disabled, so one request from the window runs at a
 * time. m_users is the last list shown, and m_listed tells whether there has been one.
 */
#include "windows/users_form.h"

#include <QButtonGroup>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "team_store.h"
#include "team_texts.h"
#include "texts/app_texts.h"

namespace q7::app {

namespace {

// How long a request may take on the client's side; the server's own limits of the store's
// session end a statement first.
constexpr int kUsersMs = 10'000;
// The least width FitHeight() gives PersonDialog.
constexpr int kPersonWidth = 480;

// Both directions, this and toStdString(), use UTF-8, so names survive the trip to the table and
// back.
QString FromStd(const std::string& text) {
  return QString::fromStdString(text);
}

QString KindText(team::UserKind kind) {
  return Utf8(kind == team::UserKind::kInstaller ? team::kTextInstaller : team::kTextViewer);
}

// Gives the standard buttons the application's own captions. button() returns null for one the box
// was not made with, so the same helper serves OK/Cancel and Close boxes. Connecting
// QDialog::accept still reaches PersonDialog::accept(), because it is virtual.
void SetUpButtons(QDialogButtonBox* buttons, QDialog* dialog) {
  if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok)) ok->setText(Utf8(kButtonOk));
  if (QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel))
    cancel->setText(Utf8(kButtonCancel));
  if (QPushButton* close = buttons->button(QDialogButtonBox::Close))
    close->setText(Utf8(kButtonClose));
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
}

}  // namespace

// --- a person's details ---

PersonDialog::PersonDialog(Mode mode, const QString& name, QWidget* parent)
    : QDialog(parent), m_mode(mode), m_name(name) {
  setObjectName(QStringLiteral("PersonDialog"));
  setWindowTitle(mode == Mode::kAdd ? Utf8(kCaptionAddUser) : Utf8(kCaptionNewPassword).arg(name));
  auto* layout = new QVBoxLayout(this);
  // The name field and the kind buttons are made in this mode alone. Name() and Kind() test for
  // them and otherwise fall back on m_name and kViewer.
  if (mode == Mode::kAdd) {
    auto* nameLabel = new QLabel(Utf8(kLabelUserName), this);
    m_nameEdit = new QLineEdit(this);
    m_nameEdit->setObjectName(QStringLiteral("UserName"));
    m_nameEdit->setAccessibleName(Utf8(kLabelUserName).remove(QLatin1Char('&')));
    nameLabel->setBuddy(m_nameEdit);
    auto* hint = new QLabel(Utf8(kTextUserNameHint), this);
    hint->setWordWrap(true);
    m_nameEdit->setAccessibleDescription(hint->text());
    layout->addWidget(nameLabel);
    layout->addWidget(m_nameEdit);
    layout->addWidget(hint);
    layout->addSpacing(8);
    layout->addWidget(new QLabel(Utf8(kLabelUserKind), this));
    m_installer = new QRadioButton(Utf8(kRadioInstaller), this);
    m_installer->setObjectName(QStringLiteral("KindInstaller"));
    m_viewer = new QRadioButton(Utf8(kRadioViewer), this);
    m_viewer->setObjectName(QStringLiteral("KindViewer"));
    // The narrower right unless the administrator chooses the wider one.
    m_viewer->setChecked(true);
    // Radio buttons with the same parent exclude each other unless grouped. Without this group and
    // the one below, choosing how the password is made would clear the chosen kind.
    auto* kinds = new QButtonGroup(this);
    kinds->addButton(m_installer);
    kinds->addButton(m_viewer);
    layout->addWidget(m_installer);
    layout->addWidget(m_viewer);
    layout->addSpacing(8);
    layout->addWidget(new QLabel(Utf8(kLabelUserPassword), this));
  }
  m_generated = new QRadioButton(Utf8(kRadioPasswordGenerated), this);
  m_generated->setObjectName(QStringLiteral("PasswordGenerated"));
  m_generated->setChecked(true);
  m_typed = new QRadioButton(Utf8(kRadioPasswordTyped), this);
  m_typed->setObjectName(QStringLiteral("PasswordTyped"));
  auto* ways = new QButtonGroup(this);
  ways->addButton(m_generated);
  ways->addButton(m_typed);
  layout->addWidget(m_generated);
  layout->addWidget(m_typed);
  auto* typed = new QGridLayout;
  typed->setContentsMargins(24, 0, 0, 0);
  // Makes one masked field with its label in the given grid row. It starts disabled, matching the
  // generated password being the initial choice.
  const auto masked = [this, typed](std::string_view caption, const char* objectName, int row) {
    auto* label = new QLabel(Utf8(caption), this);
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(objectName));
    edit->setEchoMode(QLineEdit::Password);
    edit->setAccessibleName(Utf8(caption).remove(QLatin1Char('&')));
    edit->setEnabled(false);
    label->setBuddy(edit);
    typed->addWidget(label, row, 0);
    typed->addWidget(edit, row, 1);
    return edit;
  };
  m_password = masked(kLabelPassword, "Password", 0);
  m_again = masked(kLabelPasswordAgain, "PasswordAgain", 1);
  layout->addLayout(typed);
  // Fires in both directions. Going back to a generated password disables the fields but keeps
  // their text, which does no harm because accept() and TypedPassword() look at m_typed first.
  connect(m_typed, &QRadioButton::toggled, this, [this](bool on) {
    m_password->setEnabled(on);
    m_again->setEnabled(on);
    if (on) m_password->setFocus();
  });
  m_problem = new QLabel(this);
  m_problem->setObjectName(QStringLiteral("PersonProblem"));
  m_problem->setWordWrap(true);
  // Hidden until accept() has a problem to show, so it takes no room before that.
  m_problem->hide();
  layout->addWidget(m_problem);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  SetUpButtons(buttons, this);
  layout->addWidget(buttons);
  FitHeight();
}

// Never narrows the dialog: a width of 400 becomes 480, while 600 stays 600. The height is the
// larger of the two estimates, so 300 for that width against a size hint of 260 gives 300. Called
// again when the problem text appears, since that needs more room.
void PersonDialog::FitHeight() {
  // The wrapped texts need the height they take at the dialog's width, not at their own.
  const int width = std::max(this->width(), kPersonWidth);
  resize(width, std::max(hasHeightForWidth() ? heightForWidth(width) : 0, sizeHint().height()));
}

// A name typed here loses its outer spaces; one given to the constructor is returned as it came.
std::string PersonDialog::Name() const {
  return m_nameEdit ? m_nameEdit->text().trimmed().toStdString() : m_name.toStdString();
}

// Whatever is not clearly an installer is a viewer, including the password mode, where no kind is
// asked.
team::UserKind PersonDialog::Kind() const {
  return m_installer && m_installer->isChecked() ? team::UserKind::kInstaller
                                                 : team::UserKind::kViewer;
}

// No value means "generate one", which is different from an empty text. The password is not
// trimmed: spaces at its ends count.
std::optional<std::string> PersonDialog::TypedPassword() const {
  if (!m_typed->isChecked()) return std::nullopt;
  return m_password->text().toStdString();
}

// Keeps the dialog open until the input passes. The name is checked before the password and the
// first problem found is the one shown, with the focus moved to the field it concerns.
void PersonDialog::accept() {
  QString problem;
  QWidget* at = nullptr;
  if (m_mode == Mode::kAdd) {
    problem = FromStd(team::LoginNameProblem(Name()));
    at = m_nameEdit;
  }
  if (problem.isEmpty() && m_typed->isChecked()) {
    problem = FromStd(team::PasswordProblem(m_password->text().toStdString()));
    // The two fields are compared once the password itself is acceptable, so a rule it breaks is
    // reported before a mismatch.
    if (problem.isEmpty() && m_password->text() != m_again->text())
      problem = Utf8(kTextPasswordsDiffer);
    at = m_password;
  }
  if (!problem.isEmpty()) {
    m_problem->setText(problem);
    m_problem->show();
    FitHeight();
    if (at) at->setFocus();
    return;
  }
  QDialog::accept();
}

// --- the list ---

UsersForm::UsersForm(team::TeamStore& store, MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), m_store(store), m_boxes(boxes) {
  setObjectName(QStringLiteral("UsersForm"));
  setWindowTitle(Utf8(kCaptionUsers));
  // Closing deletes the form, so it has to be created with new. An answer may still be on its way
  // then, which is what m_alive in Ask() is for.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  m_roles = new QLabel(this);
  m_roles->setObjectName(QStringLiteral("UsersRoles"));
  m_roles->setWordWrap(true);
  m_roles->hide();
  layout->addWidget(m_roles);
  m_state = new QLabel(Utf8(kTextUsersLoading), this);
  m_state->setObjectName(QStringLiteral("UsersState"));
  m_state->setWordWrap(true);
  layout->addWidget(m_state);

  auto* middle = new QHBoxLayout;
  m_table = new QTableWidget(0, 2, this);
  m_table->setObjectName(QStringLiteral("UsersTable"));
  m_table->setAccessibleName(Utf8(kCaptionUsers));
  m_table->setHorizontalHeaderLabels({Utf8(kUsersName), Utf8(kUsersKind)});
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setSelectionMode(QAbstractItemView::SingleSelection);
  m_table->verticalHeader()->hide();
  m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  middle->addWidget(m_table, 1);
  auto* side = new QVBoxLayout;
  // Makes a side button and connects it to its handler. Auto-default is off so that Enter in the
  // window does not start a change.
  const auto button = [this, side](std::string_view text, const char* objectName,
                                   void (UsersForm::*handler)()) {
    auto* b = new QPushButton(Utf8(text), this);
    b->setObjectName(QString::fromLatin1(objectName));
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, handler);
    side->addWidget(b);
    return b;
  };
  m_add = button(kButtonAddUser, "AddUserButton", &UsersForm::AddPerson);
  m_kind = button(kButtonMakeInstaller, "KindButton", &UsersForm::ToggleKind);
  m_password = button(kButtonChangePassword, "PasswordButton", &UsersForm::ChangePassword);
  m_remove = button(kButtonRemoveUser, "RemoveUserButton", &UsersForm::RemovePerson);
  side->addStretch(1);
  m_refresh = button(kButtonRefresh, "RefreshButton", &UsersForm::Reload);
  middle->addLayout(side);
  layout->addLayout(middle, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  SetUpButtons(buttons, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
  layout->addWidget(buttons);
  // Connected once the side buttons exist, since ShowSelection() touches them all.
  connect(m_table, &QTableWidget::itemSelectionChanged, this, &UsersForm::ShowSelection);
  resize(640, 420);
  // Has to follow the widgets: Ask() goes through SetBusy() to ShowSelection() at once, before any
  // answer comes.
  Reload();
}

UsersForm::~UsersForm() = default;

// A dialogRunner, when set, stands in for exec(). It must leave the dialog's result set, because
// callers read result() afterwards.
void UsersForm::Run(QDialog& dialog) {
  if (dialogRunner) {
    dialogRunner(dialog);
  } else {
    dialog.exec();
  }
}

// Any answer other than Yes, such as closing the box, counts as No.
bool UsersForm::Confirm(const QString& text, bool noByDefault) {
  BoxCall call{text, Utf8(kCaptionUsers), BoxButtons::kYesNo, BoxIcon::kQuestion};
  call.noByDefault = noByDefault;
  return m_boxes.Show(call) == BoxResult::kYes;
}

// The name comes with the list, so it is meaningful once ShowList() has run; the handlers that put
// it into a question need a list or a selected person first.
QString UsersForm::Database() const {
  return FromStd(m_users.database);
}

// An empty change makes Ask() read the list and nothing else.
void UsersForm::Reload() {
  Ask({});
}

// `name` is the person to select afterwards, and `made` a generated password to show if the change
// sets it; both may be empty. The list is read after the change even if that was refused, so the
// table shows what the server holds.
void UsersForm::Ask(Change change, std::string name, std::string made) {
  SetBusy(true);
  // The weak pointer expires with the form. `self` is just carried through the store's thread and
  // is used after that check.
  const std::weak_ptr<int> alive = m_alive;
  UsersForm* self = this;
  // On the store's thread: nothing of the window is touched there.
  m_store.RunOnServer(
      [change = std::move(change), alive, self, name = std::move(name), made = std::move(made)](
          team::Connection* connection, const std::string& why) mutable -> std::function<void()> {
        // Shared because it is filled on the store's thread and read later on the window's thread,
        // by closures that may be copied.
        auto answer = std::make_shared<Answer>();
        if (!connection) {
          // With no connection `users` stays unset, so Answered() leaves the table alone. A
          // requested change still gets a refusal, so the user is told it was not made.
          answer->unreached = why;
          if (change) answer->change = core::Refusal{core::RefusalKind::kDatabase, why};
        } else {
          if (change) answer->change = change(*connection);
          answer->users = team::ReadUsers(*connection, kUsersMs);
        }
        // On the window's thread, while the store hands out its news: the boxes the answer shows
        // wait for the user, so they come after that, as a call of their own.
        return [alive, self, answer, name = std::move(name), made = std::move(made)] {
          // Checked on the window's thread, where the form is also destroyed, so it cannot vanish
          // between this test and the next call. If it goes while the queued call waits, Qt drops
          // the call because `self` is its context.
          if (alive.expired()) return;
          QMetaObject::invokeMethod(
              self, [self, answer, name, made] { self->Answered(*answer, name, made); },
              Qt::QueuedConnection);
        };
      });
}

void UsersForm::Answered(const Answer& answer, const std::string& name, const std::string& made) {
  // First, because it rewrites m_state once a list has been shown; done later, it would wipe the
  // error texts set below.
  SetBusy(false);
  if (!answer.unreached.empty()) {
    m_state->setText(FromStd(answer.unreached));
    m_state->show();
  }
  // True when the read succeeded but this login may not manage people. An unset `users` means no
  // connection, and one holding a refusal means the read failed; neither closes the window.
  const bool refused = answer.users && *answer.users && !answer.users->Value().mayManage;
  if (answer.users) {
    if (!*answer.users) {
      m_state->setText(FromStd(answer.users->Why().text));
      m_state->show();
    } else if (!refused) {
      // ShowList() brings back the former selection, and Select() then overrides it when a name
      // was given.
      ShowList(answer.users->Value());
      // The person just added or changed stays the one selected.
      if (!name.empty()) Select(FromStd(name));
    }
  }
  if (answer.change) {
    const team::UserChangeOutcome& change = *answer.change;
    if (!change) {
      m_boxes.AppMessageBox(FromStd(change.Why().text), Utf8(kCaptionUsers), BoxButtons::kOk,
                            BoxIcon::kWarning);
    } else if (!made.empty() && change.Value().passwordSet) {
      // Callers leave `made` empty for a typed password, which the user already knows, so this
      // shows generated ones. If the server did not set the password, the plain message below is
      // shown instead.
      ShowPassword(change.Value(), name, made);
    } else {
      m_boxes.AppMessageBox(FromStd(change.Value().text), Utf8(kCaptionUsers), BoxButtons::kOk,
                            BoxIcon::kInformation);
    }
  }
  // A login that may not manage the people sees none of them: it is told why, once, and the
  // window goes.
  if (refused) {
    // After a change, its own box has already told the user the outcome, so no second one follows.
    if (!answer.change) {
      m_boxes.AppMessageBox(FromStd(team::NoUsersRightText(answer.users->Value().self, {})),
                            Utf8(kCaptionUsers), BoxButtons::kOk, BoxIcon::kWarning);
    }
    close();
  }
}

void UsersForm::ShowList(const team::TeamUsers& users) {
  // Taken before m_users and the rows are replaced, since Selected() looks in both.
  const std::optional<team::TeamUser> before = Selected();
  m_users = users;
  m_listed = true;
  setWindowTitle(Utf8(kCaptionUsersOf).arg(Database()));
  m_table->setAccessibleName(Utf8(kCaptionUsersOf).arg(Database()));
  m_roles->setText(
      Utf8(kTextUsersRoles).arg(FromStd(users.installerRole), FromStd(users.viewerRole)));
  m_roles->show();
  m_state->setText(users.users.empty() ? Utf8(kTextUsersEmpty) : QString());
  m_state->setVisible(users.users.empty());
  // Clearing and filling the table would otherwise call ShowSelection() on half-built rows; it is
  // called once by hand at the end.
  const QSignalBlocker quiet(m_table);
  m_table->setRowCount(0);
  for (const team::TeamUser& user : users.users) {
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    const QString name = FromStd(user.name);
    auto* nameItem =
        new QTableWidgetItem(user.name == users.self ? Utf8(kUsersYou).arg(name) : name);
    // The visible text may carry the mark for one's own login, so the bare name is kept as data.
    // Select() and Selected() compare that.
    nameItem->setData(Qt::UserRole, name);
    m_table->setItem(row, 0, nameItem);
    m_table->setItem(row, 1, new QTableWidgetItem(KindText(user.kind)));
  }
  // A person no longer in the list is not found, and then nothing is selected.
  if (before) Select(FromStd(before->name));
  ShowSelection();
}

// Matches the name exactly, letter case included. It makes the row current as well as selected, so
// the arrow keys go on from there.
bool UsersForm::Select(const QString& name) {
  for (int row = 0; row < m_table->rowCount(); ++row) {
    if (m_table->item(row, 0)->data(Qt::UserRole).toString() == name) {
      m_table->selectRow(row);
      m_table->setCurrentCell(row, 0);
      return true;
    }
  }
  return false;
}

// Finds the person by name rather than by row number, and returns a copy, which stays valid if a
// new list replaces m_users while a dialog is open.
std::optional<team::TeamUser> UsersForm::Selected() const {
  const QList<QTableWidgetItem*> items = m_table->selectedItems();
  if (items.isEmpty()) return std::nullopt;
  const std::string name =
      m_table->item(items.front()->row(), 0)->data(Qt::UserRole).toString().toStdString();
  for (const team::TeamUser& user : m_users.users)
    if (user.name == name) return user;
  return std::nullopt;
}

// The one place that sets which buttons are enabled, worked out from m_listed, m_busy and the
// selection. Call it whenever one of these changes.
void UsersForm::ShowSelection() {
  const std::optional<team::TeamUser> chosen = Selected();
  // One's own rights and password are not changed here: the window's own connection is that
  // login's.
  const bool person = chosen && chosen->name != m_users.self && !m_busy;
  m_add->setEnabled(m_listed && !m_busy);
  m_kind->setEnabled(person);
  m_password->setEnabled(person);
  m_remove->setEnabled(person);
  m_refresh->setEnabled(!m_busy);
  const bool installer = chosen && chosen->kind == team::UserKind::kInstaller;
  // The caption names the kind the button leads to: a selected installer gives kButtonMakeViewer,
  // while a viewer or no selection gives kButtonMakeInstaller.
  m_kind->setText(Utf8(installer ? kButtonMakeViewer : kButtonMakeInstaller));
}

// Until the first list arrives m_state keeps the text it has, either the loading text or an error.
// After that it shows the working text during a request, and then the empty-list text or nothing.
void UsersForm::SetBusy(bool busy) {
  m_busy = busy;
  if (busy && m_listed) {
    m_state->setText(Utf8(kTextUsersWorking));
    m_state->show();
  } else if (!busy && m_listed) {
    m_state->setText(m_users.users.empty() ? Utf8(kTextUsersEmpty) : QString());
    m_state->setVisible(m_users.users.empty());
  }
  ShowSelection();
}

void UsersForm::AddPerson() {
  if (m_busy || !m_listed) return;
  PersonDialog dialog(PersonDialog::Mode::kAdd, {}, this);
  Run(dialog);
  if (dialog.result() != QDialog::Accepted) return;
  const std::string name = dialog.Name();
  const team::UserKind kind = dialog.Kind();
  const std::optional<std::string> typed = dialog.TypedPassword();
  const QString ask =
      kind == team::UserKind::kInstaller ? Utf8(kTextAskAddInstaller) : Utf8(kTextAskAddViewer);
  if (!Confirm(ask.arg(FromStd(name), Database()))) return;
  // Generated after the confirmation, so a refused question leaves no password made for nothing.
  const std::string password = typed ? *typed : team::GeneratePassword();
  // The closure copies its values because it runs on the store's thread, possibly after this
  // method has returned.
  Ask([name, kind,
       password](team::Connection& c) { return team::AddUser(c, name, kind, password, kUsersMs); },
      name, typed ? std::string() : password);
}

// There are two kinds, so the new one is simply the other: a viewer becomes kInstaller, and the
// question is chosen by the new kind, not the present one.
void UsersForm::ToggleKind() {
  const std::optional<team::TeamUser> chosen = Selected();
  if (m_busy || !chosen) return;
  const team::UserKind kind = chosen->kind == team::UserKind::kInstaller
                                  ? team::UserKind::kViewer
                                  : team::UserKind::kInstaller;
  const QString ask =
      kind == team::UserKind::kInstaller ? Utf8(kTextAskMakeInstaller) : Utf8(kTextAskMakeViewer);
  if (!Confirm(ask.arg(FromStd(chosen->name), Database()))) return;
  Ask([name = chosen->name,
       kind](team::Connection& c) { return team::SetUserKind(c, name, kind, kUsersMs); },
      chosen->name);
}

void UsersForm::ChangePassword() {
  const std::optional<team::TeamUser> chosen = Selected();
  if (m_busy || !chosen) return;
  // In this mode the dialog asks for a password alone; the name is used for its caption.
  PersonDialog dialog(PersonDialog::Mode::kPassword, FromStd(chosen->name), this);
  Run(dialog);
  if (dialog.result() != QDialog::Accepted) return;
  const std::optional<std::string> typed = dialog.TypedPassword();
  if (!Confirm(Utf8(kTextAskPassword).arg(FromStd(chosen->name)))) return;
  const std::string password = typed ? *typed : team::GeneratePassword();
  Ask([name = chosen->name, password](
          team::Connection& c) { return team::SetUserPassword(c, name, password, kUsersMs); },
      chosen->name, typed ? std::string() : password);
}

void UsersForm::RemovePerson() {
  const std::optional<team::TeamUser> chosen = Selected();
  if (m_busy || !chosen) return;
  // Enter answers No: taking a person out is not done by a key pressed in haste.
  if (!Confirm(Utf8(kTextAskRemove).arg(FromStd(chosen->name), Database()), true)) return;
  // No name is passed, as there should be no row left to select. If the server refuses, ShowList()
  // finds the person again and keeps the selection.
  Ask([name = chosen->name](team::Connection& c) { return team::RemoveUser(c, name, kUsersMs); });
}

// Shows a generated password in a read-only field, below the text of the change. The dialog lives
// on the stack and owns its widgets, so they go when this method returns.
void UsersForm::ShowPassword(const team::UserChange& done, const std::string& name,
                             const std::string& password) {
  QDialog dialog(this);
  dialog.setObjectName(QStringLiteral("PasswordShownDialog"));
  dialog.setWindowTitle(Utf8(kCaptionPasswordShown).arg(FromStd(name)));
  auto* layout = new QVBoxLayout(&dialog);
  auto* text = new QLabel(
      FromStd(done.text) + QStringLiteral("\n\n") + Utf8(kTextPasswordShown).arg(FromStd(name)),
      &dialog);
  text->setWordWrap(true);
  layout->addWidget(text);
  auto* row = new QHBoxLayout;
  auto* shown = new QLineEdit(FromStd(password), &dialog);
  shown->setObjectName(QStringLiteral("ShownPassword"));
  shown->setReadOnly(true);
  shown->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  shown->setAccessibleName(Utf8(kCaptionPasswordShown).arg(FromStd(name)));
  row->addWidget(shown, 1);
  auto* copy = new QPushButton(Utf8(kButtonCopy), &dialog);
  copy->setObjectName(QStringLiteral("CopyPasswordButton"));
  copy->setAutoDefault(false);
  row->addWidget(copy);
  layout->addLayout(row);
  auto* copied = new QLabel(&dialog);
  copied->setObjectName(QStringLiteral("PasswordCopied"));
  layout->addWidget(copied);
  // The captured widgets are children of `dialog`, which is also the connection's context, so the
  // handler cannot outlive them.
  connect(copy, &QPushButton::clicked, &dialog, [shown, copied] {
    QGuiApplication::clipboard()->setText(shown->text());
    copied->setText(Utf8(kTextPasswordCopied));
  });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
  SetUpButtons(buttons, &dialog);
  layout->addWidget(buttons);
  // Selected and focused at the start, so the keyboard's copy shortcut works at once.
  shown->selectAll();
  shown->setFocus();
  dialog.resize(520, dialog.sizeHint().height());
  Run(dialog);
  // Shown once: the text is gone with the dialog.
  shown->clear();
}

}  // namespace q7::app
