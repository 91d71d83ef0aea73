// The throwaway PostgreSQL server that the tests' fixture started (scripts/team/pg_test_server.sh),
// as the team tests reach it: over TCP on 127.0.0.1 with passwords, a fresh database per test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/patience.h"
#include "text/refusal.h"

namespace q7::test {

class TeamServer {
 public:
  // The server named by Q7_TEAM_SERVER (its folder); Available() is false without one.
  static TeamServer& Get();
  // The server whose folder is `dir` (its env file read); Available() is false without one.
  explicit TeamServer(const std::string& dir);
  bool Available() const { return !m_port.empty(); }

  // A connection string for `user` (q7admin, alice, bob or vera) to database `db`, with `extra`
  // keywords appended; the password is part of it unless `withPassword` is false.
  std::string Conninfo(const std::string& user, const std::string& db,
                       const std::string& extra = {}, bool withPassword = true) const;
  // A connection string for any login `user` with its own `password` (both quoted as libpq
  // reads them, whatever they hold).
  std::string ConninfoOf(const std::string& user, const std::string& password,
                         const std::string& db) const;
  const std::string& Password() const { return m_password; }
  const std::string& Port() const { return m_port; }
  // The CA that signed the server's certificate, as a path this program can open.
  std::string CaFile() const;
  // The server's log (what it writes to its standard error), as a path this program can open.
  std::string LogFile() const;

  // A new database `name` (dropped first if a test left it) with the utility's tables, alice and
  // bob as installers and vera as a viewer. Returns "" or the error.
  std::string NewDatabase(const std::string& name);
  // Runs `sql` as the administrator in `db`; returns "" or the error.
  std::string Admin(const std::string& db, const std::string& sql);

  // Stops the server at once, as a power cut would, and starts it again (POSIX only). Only a
  // test's own server (OwnTeamServer) is crashed: the shared one is there for every test.
  bool Crash();
  bool Restart();
  const std::string& Dir() const { return m_dir; }

 private:
  std::string m_dir, m_port, m_password;
};

// A server of a test's own, started beside the shared one (its folder and a port of its own) and
// stopped when it goes: for a test that crashes and restarts its server, which no other test
// must meet. POSIX only; Started() is false where it cannot be started, with Error() saying why.
class OwnTeamServer {
 public:
  // In the folder DIR-own-PID beside the shared server's DIR.
  OwnTeamServer();
  ~OwnTeamServer();
  OwnTeamServer(const OwnTeamServer&) = delete;
  OwnTeamServer& operator=(const OwnTeamServer&) = delete;

  bool Started() const { return m_server.Available(); }
  const std::string& Error() const { return m_error; }
  TeamServer& Server() { return m_server; }

 private:
  std::string m_dir, m_error;
  TeamServer m_server;
};

// Roles a test makes on the server (roles are the server's, not one database's): dropped when
// the test begins, in case a killed run left them, and when it ends, however it ends. Their names
// are the test's own, never alice, bob, vera or carol.
class TestRoles {
 public:
  TestRoles(TeamServer& server, std::vector<std::string> names);
  ~TestRoles();
  TestRoles(const TestRoles&) = delete;
  TestRoles& operator=(const TestRoles&) = delete;

 private:
  void DropAll();
  TeamServer& m_server;
  std::vector<std::string> m_names;
};
// `name` as an SQL identifier in double quotes, for a test's own statements.
std::string QuotedName(const std::string& name);

// The name of a test's own database: `prefix` and the test's name, in lower case.
std::string DatabaseNameFor(const std::string& prefix, const std::string& test);
// The one number that `sql` answers through `conninfo` (a count, a flag); -1 when it gives none.
std::int64_t QueryNumber(const std::string& conninfo, const std::string& sql,
                         int timeoutMs = 10'000);
// The bytes of `slot` as the server holds them; "" when they cannot be read.
std::string ServerSlotBytes(const std::string& conninfo, int slot, int timeoutMs = 10'000);

// What an outcome of the team's commands tells the user, done or refused.
inline std::string Told(const core::Outcome<std::string>& outcome) {
  return outcome ? outcome.Value() : outcome.Why().text;
}

}  // namespace q7::test
