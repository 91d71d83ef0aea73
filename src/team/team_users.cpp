#include "team_users.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "sql_states.h"
#include "team_texts.h"

namespace q7::team {

namespace {

// The server's codes for what the statements below refuse on their own (class "Q7" is not one
// of PostgreSQL's).
constexpr const char* kGroupRole = "Q7U01";    // the name is one of the database's roles
constexpr const char* kNotPlain = "Q7U02";     // a role that is not a plain login
constexpr const char* kAlreadyHere = "Q7U03";  // a person of this database already
constexpr const char* kNotHere = "Q7U04";      // not a person of this database
constexpr const char* kSelf = "Q7U05";         // the login of this very connection

constexpr std::size_t kMaxNameBytes = 63;  // NAMEDATALEN - 1: the server would cut it short
constexpr std::size_t kMinPassword = 8;
constexpr std::size_t kGeneratedLength = 16;

const char* KindWord(UserKind kind) {
  return kind == UserKind::kInstaller ? "installer" : "viewer";
}

// The person, the kind and the verifier travel as parameters into settings of the transaction
// alone (set_config(..., true)): a statement like CREATE ROLE takes no parameters, so the DO
// blocks below read them from there and quote the name with format('%I') themselves. The
// settings are gone with the transaction.
constexpr const char* kSetParameters =
    "SELECT set_config('q7.user_name', $1, true), set_config('q7.user_kind', $2, true),"
    " set_config('q7.user_secret', $3, true), set_config('q7.user_outcome', '', true)";

// What the DO blocks begin with: the person, the database's two roles, and whether the person is
// a direct member of either (what GRANT and REVOKE change).
std::string Prelude() {
  return "DO $$ DECLARE who text := current_setting('q7.user_name');"
         " kind text := current_setting('q7.user_kind');"
         " secret text := current_setting('q7.user_secret');"
         " inst text := q7.role_name('installer'); vw text := q7.role_name('viewer');"
         " r pg_roles%ROWTYPE; in_inst boolean; in_vw boolean; BEGIN"
         " SELECT * INTO r FROM pg_roles WHERE rolname = who;"
         " in_inst := EXISTS (SELECT FROM pg_auth_members a JOIN pg_roles g ON g.oid = a.roleid"
         "  WHERE a.member = r.oid AND g.rolname = inst);"
         " in_vw := EXISTS (SELECT FROM pg_auth_members a JOIN pg_roles g ON g.oid = a.roleid"
         "  WHERE a.member = r.oid AND g.rolname = vw);";
}

// Raises `code` when `condition` holds.
std::string RaiseIf(const std::string& condition, const char* code) {
  return " IF " + condition + " THEN RAISE EXCEPTION USING ERRCODE = '" + code +
         "', MESSAGE = 'q7: ' || who || ' (" + code + ")'; END IF;";
}

// The person of this database, and not the login at work: a change of one's own rights or
// password here would lock the window's own connection out.
std::string ChecksOfAPerson() {
  return RaiseIf("who = session_user", kSelf) + RaiseIf("NOT (in_inst OR in_vw)", kNotHere);
}

// A login and nothing more: it may log in, has no special right, and no role is a member of it.
constexpr const char* kPlainLogin =
    "r.rolcanlogin AND NOT (r.rolsuper OR r.rolcreaterole OR r.rolcreatedb OR r.rolreplication"
    " OR r.rolbypassrls) AND NOT EXISTS (SELECT FROM pg_auth_members WHERE roleid = r.oid)";

// Grants the role of `kind` and revokes the other. The GRANT runs even when the person has the
// role already (the server only notes it), so that the server checks the right to change it
// every time, and a change asked for without that right is refused, not answered as done; a
// REVOKE of a membership that is not there would be answered with a warning, so it runs only
// where there is one.
constexpr const char* kGrantKind =
    " IF kind = 'installer' THEN"
    "  EXECUTE format('GRANT %I TO %I', inst, who);"
    "  IF in_vw THEN EXECUTE format('REVOKE %I FROM %I', vw, who); END IF;"
    " ELSE"
    "  EXECUTE format('GRANT %I TO %I', vw, who);"
    "  IF in_inst THEN EXECUTE format('REVOKE %I FROM %I', inst, who); END IF;"
    " END IF;";

std::string AddStatement() {
  return Prelude() + RaiseIf("who IN (inst, vw)", kGroupRole) + " IF r.oid IS NOT NULL THEN" +
         RaiseIf(std::string("NOT (") + kPlainLogin + ")", kNotPlain) +
         RaiseIf("in_inst OR in_vw", kAlreadyHere) +
         "  PERFORM set_config('q7.user_outcome', 'existed', true);"
         " ELSE"
         "  EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L', who, secret);"
         "  PERFORM set_config('q7.user_outcome', 'created', true);"
         " END IF;" +
         kGrantKind + " END $$";
}

std::string KindStatement() {
  return Prelude() + ChecksOfAPerson() + kGrantKind + " END $$";
}

std::string PasswordStatement() {
  return Prelude() + ChecksOfAPerson() +
         " EXECUTE format('ALTER ROLE %I PASSWORD %L', who, secret); END $$";
}

// Out of both roles; the login goes too when nothing else needs it: no other membership either
// way, no special right, and no entry in pg_shdepend (which names what a role owns or holds a
// right on, in every database of the server). A DROP the server refuses all the same keeps it.
std::string RemoveStatement() {
  return Prelude() + ChecksOfAPerson() +
         " IF in_inst THEN EXECUTE format('REVOKE %I FROM %I', inst, who); END IF;"
         " IF in_vw THEN EXECUTE format('REVOKE %I FROM %I', vw, who); END IF;"
         " PERFORM set_config('q7.user_outcome', 'kept', true);"
         " IF " +
         kPlainLogin +
         " AND NOT EXISTS (SELECT FROM pg_auth_members WHERE member = r.oid)"
         " AND NOT EXISTS (SELECT FROM pg_shdepend WHERE refclassid = 'pg_authid'::regclass"
         "  AND refobjid = r.oid) THEN"
         "  BEGIN"
         "   EXECUTE format('DROP ROLE %I', who);"
         "   PERFORM set_config('q7.user_outcome', 'dropped', true);"
         "  EXCEPTION WHEN dependent_objects_still_exist OR insufficient_privilege"
         "   OR object_in_use THEN NULL;"
         "  END;"
         " END IF; END $$";
}

// One transaction: rolled back unless committed, so a refusal leaves nothing half done.
class Transaction {
 public:
  Transaction(Connection& connection, int timeoutMs)
      : m_connection(connection), m_timeoutMs(timeoutMs) {}
  ~Transaction() {
    if (m_open) m_connection.Exec("ROLLBACK", {}, m_timeoutMs);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  Result Begin() {
    Result r = m_connection.Exec("BEGIN", {}, m_timeoutMs);
    m_open = r.Ok();
    return r;
  }
  Result Commit() {
    Result r = m_connection.Exec("COMMIT", {}, m_timeoutMs);
    m_open = false;
    return r;
  }

 private:
  Connection& m_connection;
  int m_timeoutMs;
  bool m_open = false;
};

// The server's reason: its own message alone, without the context that may quote the statement
// run (the verifier of a password), or the connection's when no answer came.
std::string Reason(const Connection& c, const Result& r) {
  std::string why = r.Primary();
  if (why.empty()) why = c.Error();
  return why.empty() ? std::string(kTextNotConnected) : why;
}

// What the server refused, for the user: its codes in the user's words, the rest with its own.
core::Refusal Refused(const Connection& c, const Result& r, const std::string& name) {
  const std::string state = r.SqlState();
  const std::string database = c.Database();
  std::string text;
  if (state == sqlstate::kInsufficientPrivilege) {
    text = NoUsersRightText(c.User(), Reason(c, r));
  } else if (state == kGroupRole) {
    text = UserIsGroupRoleText(name);
  } else if (state == kNotPlain) {
    text = UserNotPlainLoginText(name);
  } else if (state == kAlreadyHere) {
    text = UserAlreadyHereText(name, database);
  } else if (state == kNotHere) {
    text = UserNotHereText(name, database);
  } else if (state == kSelf) {
    text = UserIsSelfText(name);
  } else if (state == sqlstate::kDuplicateObject) {
    text = UserExistsText(name);
  } else if (state == sqlstate::kReservedName) {
    text = std::string(kTextLoginNameReserved);
  } else {
    text = UsersFailedText(c.Describe().empty() ? PlaceText({}) : c.Describe(), Reason(c, r));
  }
  return {core::RefusalKind::kDatabase, text};
}

// The verifier of `password` for `name` in the scheme the server stores passwords in.
core::Outcome<std::string> Verifier(Connection& c, const std::string& name,
                                    const std::string& password, int timeoutMs) {
  const Result scheme = c.Exec("SELECT current_setting('password_encryption')", {}, timeoutMs);
  if (!scheme.Ok() || scheme.Rows() != 1) return Refused(c, scheme, name);
  const std::string algorithm = scheme.Bytes(0, 0) == "md5" ? "md5" : "scram-sha-256";
  std::string verifier = c.PasswordVerifier(name, password, algorithm);
  if (verifier.empty()) return Refused(c, Result(), name);
  return verifier;
}

struct Ran {
  std::string outcome;  // what the statement noted: created, existed, dropped, kept
  std::string database;
};

// `statement` with `name`, `kind` and `secret` as its parameters, in one transaction.
core::Outcome<Ran> Run(Connection& c, const std::string& statement, const std::string& name,
                       const std::string& kind, const std::string& secret, int timeoutMs) {
  Transaction transaction(c, timeoutMs);
  if (Result r = transaction.Begin(); !r.Ok()) return Refused(c, r, name);
  if (Result r = c.Exec(kSetParameters, {{name}, {kind}, {secret}}, timeoutMs); !r.Ok())
    return Refused(c, r, name);
  if (Result r = c.Exec(statement, {}, timeoutMs); !r.Ok()) return Refused(c, r, name);
  const Result noted =
      c.Exec("SELECT current_setting('q7.user_outcome'), current_database()", {}, timeoutMs);
  if (!noted.Ok() || noted.Rows() != 1) return Refused(c, noted, name);
  Ran ran{noted.Bytes(0, 0), noted.Bytes(0, 1)};
  if (Result r = transaction.Commit(); !r.Ok()) return Refused(c, r, name);
  return ran;
}

bool Lower(char c) {
  return c >= 'a' && c <= 'z';
}
bool Digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

core::Outcome<TeamUsers> ReadUsers(Connection& c, int timeoutMs) {
  const auto failed = [&c](const Result& r) {
    if (r.SqlState() == sqlstate::kInsufficientPrivilege)
      return core::Refusal{core::RefusalKind::kDatabase, NoUsersRightText(c.User(), Reason(c, r))};
    return core::Refusal{
        core::RefusalKind::kDatabase,
        UsersReadFailedText(c.Describe().empty() ? PlaceText({}) : c.Describe(), Reason(c, r))};
  };
  const Result head = c.Exec(
      "SELECT q7.role_name('installer'), q7.role_name('viewer'), current_database(),"
      " session_user::text, coalesce((SELECT rolsuper OR rolcreaterole FROM pg_roles"
      " WHERE rolname = current_user), false)",
      {}, timeoutMs);
  if (!head.Ok() || head.Rows() != 1) return failed(head);
  TeamUsers users;
  users.installerRole = head.Bytes(0, 0);
  users.viewerRole = head.Bytes(0, 1);
  users.database = head.Bytes(0, 2);
  users.self = head.Bytes(0, 3);
  users.mayManage = head.Int(0, 4) != 0;
  const Result members = c.Exec(
      "SELECT m.rolname::text, bool_or(g.rolname = $1) FROM pg_auth_members a"
      " JOIN pg_roles m ON m.oid = a.member JOIN pg_roles g ON g.oid = a.roleid"
      " WHERE g.rolname IN ($1, $2) GROUP BY m.rolname ORDER BY m.rolname",
      {{users.installerRole}, {users.viewerRole}}, timeoutMs);
  if (!members.Ok()) return failed(members);
  for (int i = 0; i < members.Rows(); ++i) {
    users.users.push_back(
        {members.Bytes(i, 0), members.Int(i, 1) != 0 ? UserKind::kInstaller : UserKind::kViewer});
  }
  return users;
}

std::string LoginNameProblem(const std::string& name) {
  if (name.empty()) return std::string(kTextLoginNameEmpty);
  if (name.size() > kMaxNameBytes) return std::string(kTextLoginNameTooLong);
  const bool letters = (Lower(name[0]) || name[0] == '_') &&
                       std::all_of(name.begin(), name.end(),
                                   [](char c) { return Lower(c) || Digit(c) || c == '_'; });
  if (!letters) return std::string(kTextLoginNameLetters);
  static constexpr std::array<std::string_view, 5> kReserved = {"public", "none", "current_user",
                                                                "session_user", "current_role"};
  if (name.rfind("pg_", 0) == 0 ||
      std::find(kReserved.begin(), kReserved.end(), name) != kReserved.end())
    return std::string(kTextLoginNameReserved);
  return {};
}

std::string PasswordProblem(const std::string& password) {
  if (password.empty()) return std::string(kTextPasswordEmpty);
  if (std::any_of(password.begin(), password.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return std::string(kTextPasswordControl);
  // Counted in characters, not bytes: a Cyrillic letter is two bytes of UTF-8.
  const std::size_t characters =
      static_cast<std::size_t>(std::count_if(password.begin(), password.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      }));
  if (characters < kMinPassword) return std::string(kTextPasswordShort);
  return {};
}

std::string GeneratePassword() {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
  // Bytes at or above the largest multiple of the alphabet's size are drawn again, so every
  // character is equally likely.
  constexpr unsigned kLimit = 256 - 256 % kAlphabet.size();
  std::string password;
  while (password.size() < kGeneratedLength) {
    std::array<unsigned char, 32> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) continue;
    for (unsigned char b : bytes) {
      if (b >= kLimit || password.size() == kGeneratedLength) continue;
      password += kAlphabet[b % kAlphabet.size()];
    }
  }
  return password;
}

UserChangeOutcome AddUser(Connection& c, const std::string& name, UserKind kind,
                          const std::string& password, int timeoutMs) {
  if (std::string problem = LoginNameProblem(name); !problem.empty())
    return core::Refusal{core::RefusalKind::kDatabase, problem};
  if (std::string problem = PasswordProblem(password); !problem.empty())
    return core::Refusal{core::RefusalKind::kDatabase, problem};
  const core::Outcome<std::string> verifier = Verifier(c, name, password, timeoutMs);
  if (!verifier) return verifier.Why();
  const core::Outcome<Ran> ran =
      Run(c, AddStatement(), name, KindWord(kind), verifier.Value(), timeoutMs);
  if (!ran) return ran.Why();
  UserChange change;
  change.passwordSet = ran.Value().outcome == "created";
  change.text =
      UserAddedText(name, kind == UserKind::kInstaller, ran.Value().database, change.passwordSet);
  return change;
}

UserChangeOutcome SetUserKind(Connection& c, const std::string& name, UserKind kind,
                              int timeoutMs) {
  const core::Outcome<Ran> ran = Run(c, KindStatement(), name, KindWord(kind), {}, timeoutMs);
  if (!ran) return ran.Why();
  UserChange change;
  change.text = UserKindText(name, kind == UserKind::kInstaller, ran.Value().database);
  return change;
}

UserChangeOutcome SetUserPassword(Connection& c, const std::string& name,
                                  const std::string& password, int timeoutMs) {
  if (std::string problem = PasswordProblem(password); !problem.empty())
    return core::Refusal{core::RefusalKind::kDatabase, problem};
  const core::Outcome<std::string> verifier = Verifier(c, name, password, timeoutMs);
  if (!verifier) return verifier.Why();
  const core::Outcome<Ran> ran = Run(c, PasswordStatement(), name, {}, verifier.Value(), timeoutMs);
  if (!ran) return ran.Why();
  UserChange change;
  change.passwordSet = true;
  change.text = UserPasswordText(name);
  return change;
}

UserChangeOutcome RemoveUser(Connection& c, const std::string& name, int timeoutMs) {
  const core::Outcome<Ran> ran = Run(c, RemoveStatement(), name, {}, {}, timeoutMs);
  if (!ran) return ran.Why();
  UserChange change;
  change.loginDropped = ran.Value().outcome == "dropped";
  change.text = UserRemovedText(name, ran.Value().database, change.loginDropped);
  return change;
}

}  // namespace q7::team
