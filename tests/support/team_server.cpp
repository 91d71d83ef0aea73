#include "support/team_server.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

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

}  // namespace

TeamServer& TeamServer::Get() {
  static TeamServer server;
  return server;
}

TeamServer::TeamServer() {
  const char* dir = std::getenv("Q7_TEAM_SERVER");
  if (!dir || !*dir) return;
  m_dir = dir;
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
#if defined(_WIN32)
  return false;
#else
  return std::system(
             ("bash '" Q7_SOURCE_DIR "/scripts/team/pg_test_server.sh' crash '" + m_dir + "'")
                 .c_str()) == 0;
#endif
}

bool TeamServer::Restart() {
#if defined(_WIN32)
  return false;
#else
  return std::system(
             ("bash '" Q7_SOURCE_DIR "/scripts/team/pg_test_server.sh' restart '" + m_dir + "'")
                 .c_str()) == 0;
#endif
}

}  // namespace q7::test
