#include "pg_connection.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "team_texts.h"
#include "wait_socket.h"

namespace q7::team {

namespace {

std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::uint64_t BigEndian(const char* p, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// libpq's message as one clause: without its trailing line breaks and full stop, its lines
// joined, since the utility's own text goes on after it.
std::string Trimmed(const char* message) {
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return text;
}

}  // namespace

std::string WithoutPassword(const std::string& conninfo) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (error) PQfreemem(error);
  if (!options) return {};
  std::string text;
  for (PQconninfoOption* o = options; o->keyword; ++o) {
    if (!o->val || !*o->val || std::strcmp(o->keyword, "password") == 0) continue;
    // keyword='value', quotes and backslashes escaped as libpq reads them.
    std::string value;
    for (const char* c = o->val; *c; ++c) {
      if (*c == '\\' || *c == '\'') value += '\\';
      value += *c;
    }
    if (!text.empty()) text += ' ';
    text += std::string(o->keyword) + "='" + value + "'";
  }
  PQconninfoFree(options);
  return text;
}

Result::Result(pg_result* result) : m_result(result) {}

Result::~Result() {
  if (m_result) PQclear(m_result);
}

Result::Result(Result&& other) noexcept : m_result(std::exchange(other.m_result, nullptr)) {}

Result& Result::operator=(Result&& other) noexcept {
  if (this != &other) {
    if (m_result) PQclear(m_result);
    m_result = std::exchange(other.m_result, nullptr);
  }
  return *this;
}

bool Result::Ok() const {
  if (!m_result) return false;
  const ExecStatusType status = PQresultStatus(m_result);
  return status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK ||
         status == PGRES_SINGLE_TUPLE;
}

int Result::Rows() const {
  return m_result ? PQntuples(m_result) : 0;
}

bool Result::IsNull(int row, int column) const {
  return !m_result || PQgetisnull(m_result, row, column);
}

std::string Result::Bytes(int row, int column) const {
  if (IsNull(row, column)) return {};
  return std::string(PQgetvalue(m_result, row, column),
                     static_cast<std::size_t>(PQgetlength(m_result, row, column)));
}

std::int64_t Result::Int(int row, int column) const {
  if (IsNull(row, column)) return 0;
  const int length = PQgetlength(m_result, row, column);
  const std::uint64_t v = BigEndian(PQgetvalue(m_result, row, column), length);
  switch (length) {
    case 2:
      return static_cast<std::int16_t>(v);
    case 4:
      return static_cast<std::int32_t>(v);
    default:
      return static_cast<std::int64_t>(v);
  }
}

std::string Result::SqlState() const {
  if (!m_result) return {};
  const char* state = PQresultErrorField(m_result, PG_DIAG_SQLSTATE);
  return state ? state : "";
}

std::string Result::Error() const {
  return m_result ? Trimmed(PQresultErrorMessage(m_result)) : std::string();
}

Connection::Connection() = default;

Connection::~Connection() {
  Close();
}

bool Connection::Connected() const {
  return m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

void Connection::Close() {
  if (m_conn) PQfinish(m_conn);
  m_conn = nullptr;
}

bool Connection::Open(const std::string& conninfo, const std::string& password, int timeoutMs) {
  Close();
  m_needsPassword = false;
  char* parseError = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &parseError);
  if (!options) {
    m_error = parseError ? Trimmed(parseError) : kTextBadConnectionString;
    if (parseError) PQfreemem(parseError);
    return false;
  }
  // What the user gave, then what a field laptop needs unless the user said otherwise: a bound
  // on connecting, a name the server's administrator recognises, and keepalives that notice a
  // dead network within a minute.
  std::vector<std::pair<std::string, std::string>> given;
  for (PQconninfoOption* o = options; o->keyword; ++o) {
    if (o->val && *o->val && std::strcmp(o->keyword, "password") != 0) {
      given.emplace_back(o->keyword, o->val);
    } else if (o->val && *o->val && password.empty()) {
      given.emplace_back(o->keyword, o->val);
    }
  }
  PQconninfoFree(options);
  const auto has = [&given](const char* key) {
    return std::any_of(given.begin(), given.end(), [key](const auto& kv) { return kv.first == key; });
  };
  const std::string seconds = std::to_string(std::max(2, (timeoutMs + 999) / 1000));
  const std::pair<const char*, std::string> defaults[] = {
      {"connect_timeout", seconds},   {"application_name", "ProgramQ7Twin"},
      {"keepalives", "1"},            {"keepalives_idle", "10"},
      {"keepalives_interval", "5"},   {"keepalives_count", "3"},
  };
  for (const auto& [key, value] : defaults) {
    if (!has(key)) given.emplace_back(key, value);
  }
  if (!password.empty()) given.emplace_back("password", password);
  std::vector<const char*> keys, values;
  for (const auto& [key, value] : given) {
    keys.push_back(key.c_str());
    values.push_back(value.c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);

  const std::int64_t deadline = NowMs() + timeoutMs;
  m_conn = PQconnectStartParams(keys.data(), values.data(), 0);
  if (!m_conn) {
    m_error = kTextNoMemoryForConnection;
    return false;
  }
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  while (state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
    if (PQstatus(m_conn) == CONNECTION_BAD) break;
    if (!WaitFor(state == PGRES_POLLING_WRITING, deadline)) {
      m_error = kTextConnectTimeout;
      Close();
      return false;
    }
    state = PQconnectPoll(m_conn);
  }
  if (PQstatus(m_conn) != CONNECTION_OK) {
    m_error = Trimmed(PQerrorMessage(m_conn));
    m_needsPassword = PQconnectionNeedsPassword(m_conn) != 0;
    Close();
    return false;
  }
  PQsetnonblocking(m_conn, 1);
  // The server's notices (a table that already exists, say) are for administrators' logs.
  PQsetNoticeProcessor(m_conn, [](void*, const char*) {}, nullptr);
  m_error.clear();
  return true;
}

bool Connection::WaitFor(bool writing, std::int64_t deadline) {
  const int socket = PQsocket(m_conn);
  const std::int64_t left = deadline - NowMs();
  if (socket < 0 || left <= 0) return false;
  return WaitSocket(socket, writing, static_cast<int>(std::min<std::int64_t>(left, 1 << 30)));
}

Result Connection::Fail(const std::string& why) {
  m_error = why;
  Close();
  return Result();
}

Result Connection::Exec(const std::string& sql, const std::vector<Param>& params, int timeoutMs,
                        const std::function<void(const Result&)>& row) {
  if (!Connected()) return Fail(m_error.empty() ? std::string(kTextNotConnected) : m_error);
  const std::int64_t deadline = NowMs() + timeoutMs;
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  for (const Param& p : params) {
    values.push_back(p.null ? nullptr : p.value.data());
    lengths.push_back(static_cast<int>(p.value.size()));
    formats.push_back(p.binary ? 1 : 0);
  }
  if (!PQsendQueryParams(m_conn, sql.c_str(), static_cast<int>(params.size()), nullptr,
                         values.data(), lengths.data(), formats.data(), 1)) {
    return Fail(Trimmed(PQerrorMessage(m_conn)));
  }
  if (row) PQsetSingleRowMode(m_conn);
  for (;;) {
    const int flushed = PQflush(m_conn);
    if (flushed == 0) break;
    if (flushed < 0) return Fail(Trimmed(PQerrorMessage(m_conn)));
    if (!WaitFor(true, deadline)) return Fail(std::string(kTextServerTimeout));
    if (!PQconsumeInput(m_conn)) return Fail(Trimmed(PQerrorMessage(m_conn)));
  }
  Result last;
  for (;;) {
    while (PQisBusy(m_conn)) {
      if (!WaitFor(false, deadline)) return Fail(std::string(kTextServerTimeout));
      if (!PQconsumeInput(m_conn)) return Fail(Trimmed(PQerrorMessage(m_conn)));
    }
    pg_result* r = PQgetResult(m_conn);
    if (!r) break;
    if (PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
      const Result one(r);
      row(one);
    } else {
      last = Result(r);
    }
  }
  if (PQstatus(m_conn) != CONNECTION_OK) return Fail(Trimmed(PQerrorMessage(m_conn)));
  if (!last.Ok()) m_error = last.Error();
  return last;
}

std::vector<Notification> Connection::TakeNotifications() {
  std::vector<Notification> out;
  if (!Connected()) return out;
  if (!PQconsumeInput(m_conn) || PQstatus(m_conn) != CONNECTION_OK) {
    m_error = Trimmed(PQerrorMessage(m_conn));
    Close();
    return out;
  }
  while (PGnotify* n = PQnotifies(m_conn)) {
    out.push_back({n->relname ? n->relname : "", n->extra ? n->extra : ""});
    PQfreemem(n);
  }
  return out;
}

std::string Connection::User() const {
  return m_conn ? PQuser(m_conn) : "";
}

std::string Connection::Describe() const {
  if (!m_conn) return {};
  const std::string host = PQhost(m_conn) ? PQhost(m_conn) : "";
  const std::string where =
      host.empty() || host.front() == '/'
          ? std::string(kTextOnThisComputer)
          : std::string(kTextOnServer) + " " + host + ":" + (PQport(m_conn) ? PQport(m_conn) : "");
  return std::string(kTextDatabaseWord) + " " + PQdb(m_conn) + " " + where;
}

}  // namespace q7::team
