// The people of one team database: the PostgreSQL logins that are members of its two roles
// (q7.role_name('installer'), q7.role_name('viewer')), and what its administrator does with them,
// exactly as the README's SQL does it by hand: CREATE ROLE ... LOGIN PASSWORD, GRANT and REVOKE
// the database's role, DROP ROLE. Plain functions over a connection, each one transaction; the
// server's own rights decide who may, and its refusals come back in the user's words.
//
// A name reaches the server only as a parameter and goes into a statement only through
// format('%I') there, so no name can change what a statement does. A password reaches it only as
// the verifier libpq computes on this computer, so the clear password is in no statement, no
// parameter and no log of the server.
#pragma once

#include <string>
#include <vector>

#include "pg_connection.h"
#include "text/refusal.h"

namespace q7::team {

// Installers read and write records, viewers only read them.
enum class UserKind { kInstaller, kViewer };

struct TeamUser {
  std::string name;
  UserKind kind = UserKind::kViewer;  // a member of both roles counts as an installer
};

struct TeamUsers {
  std::string database;
  std::string installerRole;
  std::string viewerRole;
  std::string self;             // the login of this connection
  bool mayManage = false;       // it may create roles (CREATEROLE, or a superuser)
  std::vector<TeamUser> users;  // by name
};

// The members of the database's two roles, and whether this login may manage them.
core::Outcome<TeamUsers> ReadUsers(Connection& connection, int timeoutMs);

// Why `name` cannot be the name of a new login, for the user, or "" when it can: the names this
// utility makes are PostgreSQL identifiers as the server writes them unquoted (lower-case Latin
// letters, digits and "_", not beginning with a digit, at most 63 bytes), so that the login is
// typed the same way in a connection string and in the README's SQL; not a name the server keeps
// for itself.
std::string LoginNameProblem(const std::string& name);
// Why `password` cannot be a person's password, for the user, or "".
std::string PasswordProblem(const std::string& password);
// A new password from the system's cryptographic random source: 16 letters and digits, none that
// can be taken for another when read out (0 and O, 1, l and I).
std::string GeneratePassword();

// What a change did.
struct UserChange {
  std::string text;           // what was done, for the user
  bool passwordSet = false;   // AddUser: the login is new, with the password given
  bool loginDropped = false;  // RemoveUser: the login itself is gone from the server
};
using UserChangeOutcome = core::Outcome<UserChange>;

// Adds `name` as `kind`: a new login with `password`, or a plain login the server has already
// (a person of another database: its password stays as it is). Refused for a name the utility
// does not make, the database's own roles, a role that is not a plain login (a group, a
// superuser, a role with special rights) and a person who is in this database already.
UserChangeOutcome AddUser(Connection& connection, const std::string& name, UserKind kind,
                          const std::string& password, int timeoutMs);
// Makes a person of this database an installer or a viewer.
UserChangeOutcome SetUserKind(Connection& connection, const std::string& name, UserKind kind,
                              int timeoutMs);
// Gives a person of this database a new password.
UserChangeOutcome SetUserPassword(Connection& connection, const std::string& name,
                                  const std::string& password, int timeoutMs);
// Takes a person out of this database (out of both its roles). The login itself is dropped only
// when it is then a member of no role, has no members, has no special rights, and neither owns
// nor holds a right on anything in any database; otherwise it stays on the server for what it
// still serves, and the text says which was done.
UserChangeOutcome RemoveUser(Connection& connection, const std::string& name, int timeoutMs);

}  // namespace q7::team
