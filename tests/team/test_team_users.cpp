// The people of a team database, as its administrator manages them without a window, against a
// real PostgreSQL 15 server (started by the tests' fixture): only a login that may create roles
// changes anything, and the others' tries change nothing; a name cannot change what a statement
// does; a login that something else needs stays on the server when it is taken out; and a new
// password reaches the server only as its verifier.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "pg_connection.h"
#include "support/team_server.h"
#include "team_texts.h"
#include "team_users.h"

using namespace q7;
using q7::test::QuotedName;
using q7::test::TeamServer;
using q7::test::TestRoles;
using team::UserKind;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr int kMs = 15'000;

class TeamUsers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server.Available()) GTEST_SKIP() << "no test server (Q7_TEAM_SERVER)";
    db = test::DatabaseNameFor("p_",
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_EQ(server.NewDatabase(db), "");
  }

  // A connection of `user` (one of the server's test logins) to the test's database.
  std::unique_ptr<team::Connection> As(const std::string& user) {
    auto c = std::make_unique<team::Connection>();
    EXPECT_TRUE(c->Open(server.Conninfo(user, db), {}, kMs)) << c->Error();
    return c;
  }
  bool Connects(const std::string& user, const std::string& password) {
    team::Connection c;
    return c.Open(server.ConninfoOf(user, password, db), {}, kMs);
  }
  // Every member of the database's two roles with its role, as the server holds them.
  std::set<std::string> Memberships() {
    team::Connection c;
    EXPECT_TRUE(c.Open(server.Conninfo("q7admin", db), {}, kMs));
    const team::Result r = c.Exec(
        "SELECT m.rolname || ' ' || g.rolname FROM pg_auth_members a JOIN pg_roles m"
        " ON m.oid = a.member JOIN pg_roles g ON g.oid = a.roleid"
        " WHERE g.rolname IN (q7.role_name('installer'), q7.role_name('viewer'))",
        {}, kMs);
    std::set<std::string> out;
    for (int i = 0; i < r.Rows(); ++i) out.insert(r.Bytes(i, 0));
    return out;
  }
  // How many roles of that name the server has (0 or 1).
  std::int64_t Roles(const std::string& name) {
    team::Connection c;
    EXPECT_TRUE(c.Open(server.Conninfo("q7admin", db), {}, kMs));
    const team::Result r =
        c.Exec("SELECT count(*) FROM pg_roles WHERE rolname = $1", {{name}}, kMs);
    return r.Ok() && r.Rows() == 1 ? r.Int(0, 0) : -1;
  }
  std::string KindOf(team::Connection& c, const std::string& name) {
    const core::Outcome<team::TeamUsers> users = team::ReadUsers(c, kMs);
    if (!users) return "unreadable: " + users.Why().text;
    for (const team::TeamUser& u : users.Value().users)
      if (u.name == name) return u.kind == UserKind::kInstaller ? "installer" : "viewer";
    return "absent";
  }

  TeamServer& server = TeamServer::Get();
  std::string db;
};

// An installer and a viewer are refused every change, in words that say why, and the server's
// roles and passwords stay as they were.
TEST_F(TeamUsers, OnlyALoginThatMayCreateRolesChangesAnything) {
  TestRoles roles(server, {"tu_newcomer"});
  const std::set<std::string> before = Memberships();
  for (const std::string who : {"alice", "vera"}) {
    SCOPED_TRACE(who);
    const std::string other = who == "alice" ? "vera" : "alice";
    auto c = As(who);
    const core::Outcome<team::TeamUsers> users = team::ReadUsers(*c, kMs);
    ASSERT_TRUE(users) << users.Why().text;
    EXPECT_FALSE(users.Value().mayManage);
    const team::UserChangeOutcome outcomes[] = {
        team::AddUser(*c, "tu_newcomer", UserKind::kInstaller, "long-enough-1", kMs),
        team::SetUserKind(*c, other, UserKind::kInstaller, kMs),
        team::SetUserKind(*c, other, UserKind::kViewer, kMs),
        team::SetUserPassword(*c, "bob", "another-secret-1", kMs),
        team::RemoveUser(*c, "bob", kMs),
    };
    for (const team::UserChangeOutcome& o : outcomes) {
      ASSERT_FALSE(o);
      EXPECT_THAT(o.Why().text,
                  HasSubstr("Учётной записи " + who + " сервер не разрешает управлять"));
      // The server's reason is said, never the statement it ran (which holds the verifier).
      EXPECT_THAT(o.Why().text, Not(HasSubstr("SCRAM")));
    }
    // The connection is usable after each refusal: no transaction was left open.
    EXPECT_TRUE(team::ReadUsers(*c, kMs));
  }
  EXPECT_EQ(Memberships(), before);
  EXPECT_EQ(Roles("tu_newcomer"), 0);
  EXPECT_TRUE(Connects("bob", server.Password()));
}

// What a name holds reaches the statements only as a value: names the utility does not make are
// refused before anything is sent, the database's own roles and roles that are not plain logins
// are refused by the server, and a person the administrator made by hand with quotes and spaces
// in the name is changed and taken out like any other, touching no one else.
TEST_F(TeamUsers, NamesAreRefusedOrQuotedNeverRunAsStatements) {
  const std::string odd = "tu_o'ne\"il x; DROP ROLE bob; --";
  TestRoles roles(server, {"tu_group", odd});
  auto admin = As("q7admin");
  const core::Outcome<team::TeamUsers> users = team::ReadUsers(*admin, kMs);
  ASSERT_TRUE(users) << users.Why().text;
  EXPECT_TRUE(users.Value().mayManage);
  const std::set<std::string> before = Memberships();

  for (const std::string& name :
       {std::string("tu_x\"; DROP ROLE bob; --"), std::string("tu_x'); DROP ROLE bob; --"),
        std::string("tu space"), std::string("Tu_Upper"), std::string("1tu"), std::string(""),
        std::string("pg_tu"), std::string("public"), std::string(64, 't')}) {
    SCOPED_TRACE(name);
    const team::UserChangeOutcome added =
        team::AddUser(*admin, name, UserKind::kInstaller, "long-enough-1", kMs);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.Why().text, team::LoginNameProblem(name));
    EXPECT_FALSE(team::LoginNameProblem(name).empty());
  }
  ASSERT_EQ(server.Admin(db, "CREATE ROLE tu_group NOLOGIN"), "");
  const std::pair<std::string, std::string> byServer[] = {
      {users.Value().installerRole, "роль самой общей базы"},
      {users.Value().viewerRole, "роль самой общей базы"},
      {"tu_group", "не обычная учётная запись для входа"},
      {"q7admin", "не обычная учётная запись для входа"},
      {"alice", "уже есть среди пользователей общей базы " + db},
  };
  for (const auto& [name, said] : byServer) {
    SCOPED_TRACE(name);
    const team::UserChangeOutcome added =
        team::AddUser(*admin, name, UserKind::kViewer, "long-enough-1", kMs);
    ASSERT_FALSE(added);
    EXPECT_THAT(added.Why().text, HasSubstr(said));
  }
  EXPECT_EQ(Memberships(), before);

  ASSERT_EQ(server.Admin(db, "CREATE ROLE " + QuotedName(odd) + " LOGIN PASSWORD 'first-one-1'"),
            "");
  ASSERT_EQ(server.Admin(db, "GRANT " + users.Value().viewerRole + " TO " + QuotedName(odd)), "");
  EXPECT_EQ(KindOf(*admin, odd), "viewer");
  const team::UserChangeOutcome kind = team::SetUserKind(*admin, odd, UserKind::kInstaller, kMs);
  ASSERT_TRUE(kind) << kind.Why().text;
  EXPECT_EQ(KindOf(*admin, odd), "installer");
  const team::UserChangeOutcome password = team::SetUserPassword(*admin, odd, "second-one-2", kMs);
  ASSERT_TRUE(password) << password.Why().text;
  EXPECT_FALSE(Connects(odd, "first-one-1"));
  EXPECT_TRUE(Connects(odd, "second-one-2"));
  const team::UserChangeOutcome removed = team::RemoveUser(*admin, odd, kMs);
  ASSERT_TRUE(removed) << removed.Why().text;
  EXPECT_TRUE(removed.Value().loginDropped);
  EXPECT_EQ(Roles(odd), 0);
  EXPECT_EQ(Memberships(), before);
  EXPECT_EQ(Roles("bob"), 1);
  EXPECT_TRUE(Connects("bob", server.Password()));
}

// A login that already exists on the server (a person of another database) is added without its
// password changing, and taken out of this database alone: it stays for the other one, cannot
// reach this one, and the administrator is told which was done. A person of this database alone
// is dropped with her login.
TEST_F(TeamUsers, ALoginSomethingElseNeedsStaysWhenTakenOut) {
  TestRoles roles(server, {"tu_shared", "tu_elsewhere", "tu_only_here"});
  ASSERT_EQ(server.Admin(db, "CREATE ROLE tu_elsewhere NOLOGIN"), "");
  ASSERT_EQ(server.Admin(db, "CREATE ROLE tu_shared LOGIN PASSWORD 'shared-one-1'"), "");
  ASSERT_EQ(server.Admin(db, "GRANT tu_elsewhere TO tu_shared"), "");
  auto admin = As("q7admin");

  const team::UserChangeOutcome added =
      team::AddUser(*admin, "tu_shared", UserKind::kViewer, "never-used-1", kMs);
  ASSERT_TRUE(added) << added.Why().text;
  EXPECT_FALSE(added.Value().passwordSet);
  EXPECT_THAT(added.Value().text, HasSubstr("пароль не изменён"));
  EXPECT_TRUE(Connects("tu_shared", "shared-one-1"));
  EXPECT_FALSE(Connects("tu_shared", "never-used-1"));

  const team::UserChangeOutcome removed = team::RemoveUser(*admin, "tu_shared", kMs);
  ASSERT_TRUE(removed) << removed.Why().text;
  EXPECT_FALSE(removed.Value().loginDropped);
  EXPECT_THAT(removed.Value().text, HasSubstr("оставлена на сервере"));
  EXPECT_EQ(Roles("tu_shared"), 1);
  EXPECT_EQ(KindOf(*admin, "tu_shared"), "absent");
  EXPECT_FALSE(Connects("tu_shared", "shared-one-1"));
  // Taken out twice is said, not done twice.
  const team::UserChangeOutcome again = team::RemoveUser(*admin, "tu_shared", kMs);
  ASSERT_FALSE(again);
  EXPECT_THAT(again.Why().text, HasSubstr("не входит в пользователи общей базы " + db));

  const team::UserChangeOutcome only =
      team::AddUser(*admin, "tu_only_here", UserKind::kInstaller, "only-here-1", kMs);
  ASSERT_TRUE(only) << only.Why().text;
  EXPECT_TRUE(only.Value().passwordSet);
  EXPECT_TRUE(Connects("tu_only_here", "only-here-1"));
  const team::UserChangeOutcome gone = team::RemoveUser(*admin, "tu_only_here", kMs);
  ASSERT_TRUE(gone) << gone.Why().text;
  EXPECT_TRUE(gone.Value().loginDropped);
  EXPECT_THAT(gone.Value().text, HasSubstr("удалена с сервера"));
  EXPECT_EQ(Roles("tu_only_here"), 0);
}

// An administrator who is no superuser, only a login that may create roles (as a managed
// server gives one), and who works in the database as one of its people, manages the others as
// well, and is listed, but does not change herself here.
TEST_F(TeamUsers, ALoginThatMayCreateRolesManagesWithoutBeingASuperuser) {
  TestRoles roles(server, {"tu_helper", "tu_manager"});
  ASSERT_EQ(server.Admin(db, "CREATE ROLE tu_manager LOGIN CREATEROLE PASSWORD 'manager-one-1'"),
            "");
  ASSERT_EQ(server.Admin(db,
                         "DO $$ BEGIN EXECUTE format('GRANT %I TO tu_manager',"
                         " q7.role_name('installer')); END $$"),
            "");
  team::Connection manager;
  ASSERT_TRUE(manager.Open(server.ConninfoOf("tu_manager", "manager-one-1", db), {}, kMs))
      << manager.Error();
  const core::Outcome<team::TeamUsers> users = team::ReadUsers(manager, kMs);
  ASSERT_TRUE(users) << users.Why().text;
  EXPECT_TRUE(users.Value().mayManage);
  EXPECT_EQ(users.Value().self, "tu_manager");
  EXPECT_EQ(KindOf(manager, "tu_manager"), "installer");

  const team::UserChangeOutcome added =
      team::AddUser(manager, "tu_helper", UserKind::kInstaller, "helper-one-1", kMs);
  ASSERT_TRUE(added) << added.Why().text;
  EXPECT_TRUE(Connects("tu_helper", "helper-one-1"));
  ASSERT_TRUE(team::SetUserKind(manager, "tu_helper", UserKind::kViewer, kMs));
  EXPECT_EQ(KindOf(manager, "tu_helper"), "viewer");
  for (const team::UserChangeOutcome& own :
       {team::SetUserKind(manager, "tu_manager", UserKind::kViewer, kMs),
        team::SetUserPassword(manager, "tu_manager", "manager-two-2", kMs),
        team::RemoveUser(manager, "tu_manager", kMs)}) {
    ASSERT_FALSE(own);
    EXPECT_THAT(own.Why().text, HasSubstr("учётная запись, под которой вы работаете"));
  }
  EXPECT_EQ(KindOf(manager, "tu_manager"), "installer");
  const team::UserChangeOutcome removed = team::RemoveUser(manager, "tu_helper", kMs);
  ASSERT_TRUE(removed) << removed.Why().text;
  EXPECT_TRUE(removed.Value().loginDropped);
  EXPECT_EQ(Roles("tu_helper"), 0);
}

// Even a server that logs every statement with its parameters never sees a new password in the
// clear: what it gets is libpq's SCRAM verifier.
TEST_F(TeamUsers, ANewPasswordReachesTheServerOnlyAsItsVerifier) {
  TestRoles roles(server, {"tu_logged"});
  auto admin = As("q7admin");
  ASSERT_TRUE(admin->Exec("SET log_statement = 'all'", {}, kMs).Ok()) << admin->Error();
  const std::string first = team::GeneratePassword(), second = team::GeneratePassword();
  EXPECT_EQ(first.size(), 16u);
  EXPECT_NE(first, second);
  EXPECT_EQ(team::PasswordProblem(first), "");
  ASSERT_TRUE(team::AddUser(*admin, "tu_logged", UserKind::kViewer, first, kMs));
  ASSERT_TRUE(team::SetUserPassword(*admin, "tu_logged", second, kMs));
  EXPECT_TRUE(Connects("tu_logged", second));
  // Each statement was logged by its session before it ran.
  std::ifstream in(server.LogFile(), std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_THAT(log, HasSubstr("set_config('q7.user_secret'"));
  EXPECT_THAT(log, HasSubstr("SCRAM-SHA-256$"));
  EXPECT_THAT(log, Not(HasSubstr(first)));
  EXPECT_THAT(log, Not(HasSubstr(second)));
}

}  // namespace
