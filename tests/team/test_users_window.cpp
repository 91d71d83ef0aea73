// The window of a team database's people, in-process on the offscreen platform against a real
// PostgreSQL server (started by the tests' fixture): the administrator adds a viewer, who then
// reads and may not write, makes her an installer, who then writes, gives her a new password and
// takes her out, each change asked about and said done; an installer is refused and nothing
// changes; and a name that is not one the window makes never reaches the server.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <set>

#include "pg_connection.h"
#include "support/slot_builder.h"
#include "support/team_server.h"
#include "support/team_windows.h"
#include "team_store.h"
#include "windows/users_form.h"

using namespace q7;
using namespace q7::app;
using namespace q7::test;

namespace {

class UsersWindow : public TeamWindowTest {
 protected:
  const char* DatabasePrefix() const override { return "uw_"; }

  // The window of `w`'s people, opened from the grid's menu, with its list read.
  static UsersForm* OpenUsers(Window& w) {
    QAction* action = w.form->findChild<QAction*>(QStringLiteral("UsersAction"));
    EXPECT_NE(action, nullptr);
    if (!action) return nullptr;
    EXPECT_EQ(action->text(), QStringLiteral("Пользователи общей базы..."));
    EXPECT_TRUE(QTest::qWaitFor([action] { return action->isEnabled(); }, kPatienceMs));
    action->trigger();
    UsersForm* users = w.form->UsersWindow();
    EXPECT_NE(users, nullptr);
    if (users) {
      EXPECT_TRUE(Settled(*users));
    }
    return users;
  }
  // Waits until the window has its answer.
  static bool Settled(UsersForm& users) {
    return QTest::qWaitFor([&users] { return !users.Busy() && !users.Users().database.empty(); },
                           kPatienceMs);
  }
  // What the window's table says of `name`: its kind, or "" when it is not listed.
  static QString Shown(UsersForm& users, const QString& name) {
    auto* table = users.findChild<QTableWidget*>(QStringLiteral("UsersTable"));
    for (int row = 0; row < table->rowCount(); ++row) {
      if (table->item(row, 0)->data(Qt::UserRole).toString() == name)
        return table->item(row, 1)->text();
    }
    return {};
  }
  static void Press(UsersForm& users, const char* button) {
    users.findChild<QPushButton*>(QString::fromLatin1(button))->click();
  }

  bool Connects(const std::string& user, const std::string& password) {
    team::Connection c;
    return c.Open(server.ConninfoOf(user, password, db), {}, 10'000);
  }
  // Every member of the database's two roles with its role.
  std::set<std::string> Memberships() {
    team::Connection c;
    EXPECT_TRUE(c.Open(server.Conninfo("q7admin", db), {}, 10'000));
    const team::Result r = c.Exec(
        "SELECT m.rolname || ' ' || g.rolname FROM pg_auth_members a JOIN pg_roles m"
        " ON m.oid = a.member JOIN pg_roles g ON g.oid = a.roleid"
        " WHERE g.rolname IN (q7.role_name('installer'), q7.role_name('viewer'))",
        {}, 10'000);
    std::set<std::string> out;
    for (int i = 0; i < r.Rows(); ++i) out.insert(r.Bytes(i, 0));
    return out;
  }
};

TEST_F(UsersWindow, AddAViewerMakeHerAnInstallerNewPasswordTakeHerOut) {
  TestRoles roles(server, {"tu_petrova"});
  {
    team::TeamStore alice(server.Conninfo("alice", db));
    alice.LoadDatabase({});
    const auto record = SlotBuilder().Used().Code(4242).Text(core::Note, "alice's").bytes;
    std::copy(record.begin(), record.end(), alice.Record(1));
    ASSERT_TRUE(alice.Write(0, core::WriteKind::kSave).Written());
  }
  auto admin = Open("q7admin");
  UsersForm* users = OpenUsers(*admin);
  ASSERT_NE(users, nullptr);
  EXPECT_EQ(users->windowTitle(), QString::fromStdString("Пользователи общей базы " + db));
  EXPECT_EQ(Shown(*users, "alice"), QStringLiteral("монтажник"));
  EXPECT_EQ(Shown(*users, "bob"), QStringLiteral("монтажник"));
  EXPECT_EQ(Shown(*users, "vera"), QStringLiteral("наблюдатель"));

  // A viewer with a password the window makes, shown once and copied.
  std::string shown;
  users->dialogRunner = [&shown](QDialog& d) {
    if (d.objectName() == QStringLiteral("PersonDialog")) {
      d.findChild<QLineEdit*>(QStringLiteral("UserName"))->setText(QStringLiteral("tu_petrova"));
      d.findChild<QRadioButton*>(QStringLiteral("KindViewer"))->setChecked(true);
      d.accept();
    } else if (d.objectName() == QStringLiteral("PasswordShownDialog")) {
      shown = d.findChild<QLineEdit*>(QStringLiteral("ShownPassword"))->text().toStdString();
      d.findChild<QPushButton*>(QStringLiteral("CopyPasswordButton"))->click();
      d.reject();
    }
  };
  Press(*users, "AddUserButton");
  ASSERT_TRUE(Settled(*users));
  ASSERT_EQ(admin->boxes.Count(), 1);
  EXPECT_EQ(admin->boxes.Last().caption, QStringLiteral("Пользователи общей базы"));
  EXPECT_EQ(admin->boxes.Last().buttons, BoxButtons::kYesNo);
  EXPECT_EQ(admin->boxes.Last().text,
            QString::fromStdString("Добавить пользователя «tu_petrova» в общую базу " + db +
                                   " как наблюдателя (только чтение)?"));
  EXPECT_EQ(Shown(*users, "tu_petrova"), QStringLiteral("наблюдатель"));
  ASSERT_EQ(shown.size(), 16u);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), shown);
  {
    // She reads what the others wrote, and may not write, neither through the store nor past it.
    team::TeamStore her(server.ConninfoOf("tu_petrova", shown, db));
    her.LoadDatabase({});
    ASSERT_TRUE(her.Writable());
    EXPECT_FALSE(her.MayWrite());
    EXPECT_EQ(core::ReadText(her.Record(1), core::Note), "alice's");
    const auto mine = SlotBuilder().Used().Code(5151).bytes;
    std::copy(mine.begin(), mine.end(), her.Record(2));
    EXPECT_EQ(her.Write(1, core::WriteKind::kSave).outcome, core::WriteOutcome::kReadOnly);
    team::Connection direct;
    ASSERT_TRUE(direct.Open(server.ConninfoOf("tu_petrova", shown, db), {}, 10'000));
    EXPECT_EQ(direct.Exec("UPDATE q7.slots SET data = data WHERE slot = 1", {}, 10'000).SqlState(),
              "42501");
  }
  EXPECT_EQ(ServerSlotBytes(server.Conninfo("q7admin", db), 1), std::string(core::kSlotSize, '\0'));

  // An installer: she writes.
  ASSERT_TRUE(users->Select(QStringLiteral("tu_petrova")));
  auto* kind = users->findChild<QPushButton*>(QStringLiteral("KindButton"));
  EXPECT_EQ(kind->text(), QStringLiteral("Сделать монтажником"));
  Press(*users, "KindButton");
  ASSERT_TRUE(Settled(*users));
  ASSERT_EQ(admin->boxes.Count(), 3);
  EXPECT_EQ(admin->boxes.Calls()[1].buttons, BoxButtons::kYesNo);
  EXPECT_TRUE(admin->boxes.Last().text.startsWith(
      QStringLiteral("Пользователь «tu_petrova» теперь монтажник")));
  EXPECT_EQ(Shown(*users, "tu_petrova"), QStringLiteral("монтажник"));
  EXPECT_EQ(kind->text(), QStringLiteral("Сделать наблюдателем"));
  {
    team::TeamStore her(server.ConninfoOf("tu_petrova", shown, db));
    her.LoadDatabase({});
    ASSERT_TRUE(her.MayWrite());
    const auto mine = SlotBuilder().Used().Code(5151).Text(core::Note, "petrova's").bytes;
    std::copy(mine.begin(), mine.end(), her.Record(2));
    ASSERT_TRUE(her.Write(1, core::WriteKind::kSave).Written());
  }
  const std::string written = ServerSlotBytes(server.Conninfo("q7admin", db), 1);
  ASSERT_EQ(written.size(), core::kSlotSize);
  EXPECT_EQ(core::ReadText(reinterpret_cast<const std::uint8_t*>(written.data()), core::Note),
            "petrova's");

  // A password the administrator types: the old one no longer lets her in, the new one does.
  users->dialogRunner = [](QDialog& d) {
    ASSERT_EQ(d.objectName(), QStringLiteral("PersonDialog"));
    d.findChild<QRadioButton*>(QStringLiteral("PasswordTyped"))->setChecked(true);
    d.findChild<QLineEdit*>(QStringLiteral("Password"))->setText(QStringLiteral("Новый-пароль-7"));
    d.findChild<QLineEdit*>(QStringLiteral("PasswordAgain"))
        ->setText(QStringLiteral("Новый-пароль-7"));
    d.accept();
  };
  ASSERT_TRUE(users->Select(QStringLiteral("tu_petrova")));
  Press(*users, "PasswordButton");
  ASSERT_TRUE(Settled(*users));
  ASSERT_EQ(admin->boxes.Count(), 5);
  EXPECT_EQ(admin->boxes.Calls()[3].text,
            QStringLiteral("Сменить пароль пользователя «tu_petrova»? Прежний пароль перестанет "
                           "действовать."));
  EXPECT_EQ(
      admin->boxes.Last().text,
      QStringLiteral("Пароль пользователя «tu_petrova» изменён: прежний больше не действует."));
  EXPECT_FALSE(Connects("tu_petrova", shown));
  EXPECT_TRUE(Connects("tu_petrova", "Новый-пароль-7"));

  // Taken out: her login goes with her, and she can no longer connect.
  ASSERT_TRUE(users->Select(QStringLiteral("tu_petrova")));
  Press(*users, "RemoveUserButton");
  ASSERT_TRUE(Settled(*users));
  ASSERT_EQ(admin->boxes.Count(), 7);
  EXPECT_TRUE(admin->boxes.Calls()[5].noByDefault);
  EXPECT_TRUE(admin->boxes.Calls()[5].text.startsWith(
      QString::fromStdString("Убрать пользователя «tu_petrova» из общей базы " + db + "?")))
      << admin->boxes.Calls()[5].text.toStdString();
  EXPECT_TRUE(admin->boxes.Last().text.contains(QStringLiteral("удалена с сервера")));
  EXPECT_EQ(Shown(*users, "tu_petrova"), QString());
  EXPECT_FALSE(Connects("tu_petrova", "Новый-пароль-7"));
  EXPECT_EQ(Shown(*users, "vera"), QStringLiteral("наблюдатель"));
}

// An installer is not offered the window, is told why when she asks for it all the same, and
// the window itself, asked to open for her, says so too and goes: nothing changes on the server.
TEST_F(UsersWindow, AnInstallerIsRefusedAndNothingChanges) {
  const std::set<std::string> before = Memberships();
  auto alice = Open("alice");
  QAction* action = alice->form->findChild<QAction*>(QStringLiteral("UsersAction"));
  ASSERT_NE(action, nullptr);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return alice->store->MayManageUsers().has_value(); }, kPatienceMs));
  EXPECT_FALSE(action->isEnabled());
  alice->form->UsersAction();
  EXPECT_EQ(alice->form->UsersWindow(), nullptr);
  ASSERT_EQ(alice->boxes.Count(), 1);
  EXPECT_EQ(alice->boxes.Last().caption, QStringLiteral("Пользователи общей базы"));
  EXPECT_TRUE(alice->boxes.Last().text.startsWith(QStringLiteral(
      "Этой учётной записи сервер не разрешает управлять пользователями общей базы")));

  QPointer<UsersForm> asked = new UsersForm(*alice->store, alice->boxes, alice->form.get());
  asked->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked.isNull(); }, kPatienceMs));
  ASSERT_EQ(alice->boxes.Count(), 2);
  EXPECT_TRUE(alice->boxes.Last().text.startsWith(
      QStringLiteral("Учётной записи alice сервер не разрешает управлять пользователями")));
  EXPECT_EQ(Memberships(), before);
}

// A name with a quote, a space or capitals is refused in the dialog, which says why and stays;
// nothing is asked and nothing reaches the server.
TEST_F(UsersWindow, ANameTheWindowDoesNotMakeIsRefusedBeforeAnythingIsSent) {
  TestRoles roles(server, {"tu_x'; DROP ROLE bob; --", "tu x", "Tu_Petrova"});
  const std::set<std::string> before = Memberships();
  auto admin = Open("q7admin");
  UsersForm* users = OpenUsers(*admin);
  ASSERT_NE(users, nullptr);
  QStringList said;
  users->dialogRunner = [&said](QDialog& d) {
    auto* name = d.findChild<QLineEdit*>(QStringLiteral("UserName"));
    auto* problem = d.findChild<QLabel*>(QStringLiteral("PersonProblem"));
    for (const char* typed : {"tu_x'; DROP ROLE bob; --", "tu x", "Tu_Petrova"}) {
      name->setText(QString::fromUtf8(typed));
      d.accept();
      EXPECT_NE(d.result(), QDialog::Accepted) << typed;
      EXPECT_FALSE(problem->isHidden());
      said << problem->text();
    }
    d.reject();
  };
  Press(*users, "AddUserButton");
  QCoreApplication::processEvents();
  ASSERT_EQ(said.size(), 3);
  for (const QString& text : said) {
    EXPECT_EQ(text, QStringLiteral("Имя пользователя может состоять только из строчных латинских "
                                   "букв, цифр и знака \"_\" и не может начинаться с цифры."));
  }
  EXPECT_EQ(admin->boxes.Count(), 0);
  EXPECT_FALSE(users->Busy());
  EXPECT_EQ(Memberships(), before);
  EXPECT_EQ(QueryNumber(server.Conninfo("q7admin", db),
                        "SELECT count(*) FROM pg_roles WHERE rolname IN ('bob', 'tu x')"),
            1);
}

}  // namespace
