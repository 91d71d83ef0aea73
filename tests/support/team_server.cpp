#include "support/team_server.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <utility>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "pg_connection.h"
#include "schema.h"

namespace q7::test {

namespace {

// Paths of the build machine as a Windows program under Wine sees them (drive Z: is the root;
// forward slashes, since a connection string takes backslashes for escapes).
std::string ForThisProgram(std::string path) {
#if defined(_WIN32)
  return "Z:" + path;
#else
  return path;
#endif
}

// The folder of the shared server, "" without one.
std::string SharedDir() {
  const char* dir = std::getenv("Q7_TEAM_SERVER");
  return dir ? dir : "";
}

// Runs the test server's script with `command` on `dir`; true when it succeeded.
bool ServerScript(const std::string& command, const std::string& dir) {
#if defined(_WIN32)
  (void)command;
  (void)dir;
  return false;
#else
  return std::system(("bash '" Q7_SOURCE_DIR "/scripts/team/pg_test_server.sh' " + command + " '" +
                      dir + "'")
                         .c_str()) == 0;
#endif
}

int ProcessId() {
#if defined(_WIN32)
  return 0;
#else
  return static_cast<int>(::getpid());
#endif
}

// Starts a server in `dir` for the constructor's list, before its env file is read: `dir`, or ""
// with `error` set.
std::string StartedOwn(const std::string& dir, std::string* error) {
  if (SharedDir().empty()) {
    *error = "no test server (Q7_TEAM_SERVER)";
    return {};
  }
  if (!ServerScript("start", dir)) {
    *error = "pg_test_server.sh could not start a server in " + dir;
    return {};
  }
  return dir;
}

}  // namespace

TeamServer& TeamServer::Get() {
  static TeamServer server(SharedDir());
  return server;
}

TeamServer::TeamServer(const std::string& dir) : m_dir(dir) {
  if (m_dir.empty()) return;
  std::ifstream env(ForThisProgram(m_dir + "/env"));
  std::string line;
  while (std::getline(env, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "PORT") m_port = value;
    if (key == "PASSWORD") m_password = value;
  }
}

std::string TeamServer::Conninfo(const std::string& user, const std::string& db,
                                 const std::string& extra, bool withPassword) const {
  std::string text = "host=127.0.0.1 port=" + m_port + " user=" + user + " dbname=" + db;
  if (withPassword) text += " password=" + m_password;
  if (!extra.empty()) text += " " + extra;
  return text;
}

std::string TeamServer::CaFile() const {
  return ForThisProgram(m_dir + "/ca.crt");
}

std::string TeamServer::ConninfoOf(const std::string& user, const std::string& password,
                                   const std::string& db) const {
  const auto quoted = [](const std::string& value) {
    std::string text = "'";
    for (char c : value) {
      if (c == '\'' || c == '\\') text += '\\';
      text += c;
    }
    return text + "'";
  };
  return "host=127.0.0.1 port=" + m_port + " user=" + quoted(user) + " dbname=" + db +
         " password=" + quoted(password);
}

std::string TeamServer::LogFile() const {
  return ForThisProgram(m_dir + "/server.log");
}

std::string TeamServer::Admin(const std::string& db, const std::string& sql) {
  team::Connection c;
  if (!c.Open(Conninfo("q7admin", db), {}, 10'000)) return c.Error();
  if (!c.Exec(sql, {}, 60'000).Ok()) return c.Error();
  return {};
}

std::string TeamServer::NewDatabase(const std::string& name) {
  if (std::string e = Admin("postgres", "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
      !e.empty())
    return e;
  if (std::string e = Admin("postgres", "CREATE DATABASE " + name); !e.empty()) return e;
  team::Connection c;
  if (!c.Open(Conninfo("q7admin", name), {}, 10'000)) return c.Error();
  const core::Outcome<team::SchemaRoles> roles = team::CreateSchema(c);
  if (!roles) return roles.Why().text;
  if (!c.Exec("GRANT " + roles.Value().installer + " TO alice, bob", {}, 10'000).Ok())
    return c.Error();
  if (!c.Exec("GRANT " + roles.Value().viewer + " TO vera", {}, 10'000).Ok()) return c.Error();
  return {};
}

TestRoles::TestRoles(TeamServer& server, std::vector<std::string> names)
    : m_server(server), m_names(std::move(names)) {
  DropAll();
}

TestRoles::~TestRoles() {
  DropAll();
}

void TestRoles::DropAll() {
  for (const std::string& name : m_names)
    m_server.Admin("postgres", "DROP ROLE IF EXISTS " + QuotedName(name));
}

std::string QuotedName(const std::string& name) {
  std::string text = "\"";
  for (char c : name) {
    if (c == '"') text += '"';
    text += c;
  }
  return text + "\"";
}

std::string DatabaseNameFor(const std::string& prefix, const std::string& test) {
  std::string name = prefix + test;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

std::int64_t QueryNumber(const std::string& conninfo, const std::string& sql, int timeoutMs) {
  team::Connection c;
  if (!c.Open(conninfo, {}, timeoutMs)) return -1;
  const team::Result r = c.Exec(sql, {}, timeoutMs);
  return r.Ok() && r.Rows() == 1 && !r.IsNull(0, 0) ? r.Int(0, 0) : -1;
}

std::string ServerSlotBytes(const std::string& conninfo, int slot, int timeoutMs) {
  team::Connection c;
  if (!c.Open(conninfo, {}, timeoutMs)) return {};
  const team::Result r =
      c.Exec("SELECT data FROM q7.slots WHERE slot = " + std::to_string(slot), {}, timeoutMs);
  return r.Ok() && r.Rows() == 1 ? r.Bytes(0, 0) : std::string();
}

bool TeamServer::Crash() {
  return ServerScript("crash", m_dir);
}

bool TeamServer::Restart() {
  return ServerScript("restart", m_dir);
}

OwnTeamServer::OwnTeamServer()
    : m_dir(SharedDir() + "-own-" + std::to_string(ProcessId())),
      m_server(StartedOwn(m_dir, &m_error)) {}

OwnTeamServer::~OwnTeamServer() {
  if (!m_server.Dir().empty()) ServerScript("stop", m_dir);
}

}  // namespace q7::test
