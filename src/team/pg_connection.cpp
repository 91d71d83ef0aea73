#include "pg_connection.h"

#include <libpq-fe.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "conninfo.h"
#include "platform/clock.h"
#include "sql_states.h"
#include "team_texts.h"
#include "wait_socket.h"

namespace q7::team {

namespace {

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
  // Joined lines, without libpq's tab indents: one clause, as a box shows it.
  std::string joined;
  for (char c : text) {
    if (c == '\n' || c == '\t' || c == '\r') c = ' ';
    if (c == ' ' && (joined.empty() || joined.back() == ' ')) continue;
    joined += c;
  }
  return joined;
}

// The login refusals: a wrong password, a role or database that is not there, a user who may not
// connect. A network that fails or a server that is busy is something else.
bool IsLoginRefusal(const std::string& state) {
  return state == sqlstate::kInvalidPassword || state == sqlstate::kInvalidAuthorization ||
         state == sqlstate::kInsufficientPrivilege || state == sqlstate::kInvalidCatalogName;
}

// A failed connection's message as libpq gives it with verbose errors ("...: FATAL:  28P01:
// password authentication failed...\nLOCATION:  ..."): the server's code out of it, and the
// text as the user reads it, without the code and the server's source location.
std::string ConnectError(const char* message, std::string* sqlstate) {
  std::string text = message ? message : "";
  sqlstate->clear();
  for (std::size_t at = text.find(":  "); at != std::string::npos; at = text.find(":  ", at + 1)) {
    const std::size_t code = at + 3;
    if (code + 7 > text.size() || text.compare(code + 5, 2, ": ") != 0) continue;
    const bool valid =
        std::all_of(text.begin() + static_cast<std::ptrdiff_t>(code),
                    text.begin() + static_cast<std::ptrdiff_t>(code + 5),
                    [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); });
    if (!valid) continue;
    *sqlstate = text.substr(code, 5);
    text.erase(code, 7);
    break;
  }
  std::string kept;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.rfind("LOCATION:", 0) != 0) kept += line + "\n";
    start = end + 1;
  }
  return Trimmed(kept.c_str());
}

// A connection started with `given`, not yet polled; null when libpq has no memory for one.
pg_conn* StartConnection(const ConnOptions& given) {
  std::vector<const char*> keys, values;
  for (const auto& [key, value] : given) {
    keys.push_back(key.c_str());
    values.push_back(value.c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  return PQconnectStartParams(keys.data(), values.data(), 0);
}

// The options as libpq resolves them (the service file, the environment), from a connection
// started and let go at once: nothing goes over it but the opening of a socket.
ConnOptions ResolvedOptions(const ConnOptions& given) {
  ConnOptions resolved;
  pg_conn* probe = StartConnection(given);
  if (!probe) return resolved;
  if (PQconninfoOption* options = PQconninfo(probe)) {
    for (PQconninfoOption* o = options; o->keyword; ++o) {
      if (o->val && *o->val) resolved.emplace_back(o->keyword, o->val);
    }
    PQconninfoFree(options);
  }
  PQfinish(probe);
  return resolved;
}

// The session's limits on the server as startup options: the server gives up a statement, a lock
// or an idle transaction before the client does.
std::string SessionOptions(const SessionLimits& limits) {
  return "-c statement_timeout=" + std::to_string(limits.statementMs) +
         " -c lock_timeout=" + std::to_string(limits.lockMs) +
         " -c idle_in_transaction_session_timeout=" + std::to_string(limits.statementMs * 4);
}

// What the session needs that depends on the server's own settings, so the startup packet cannot
// say it (a name the server does not know would refuse the login): a commit is answered once the
// synchronous standby has it, whatever the server or the login weakened, so a server that takes
// over has every change the user was told of; and a server that has it notices a client gone in
// the middle of a statement, and ends it.
const char* const kSessionSettings =
    "SELECT set_config('synchronous_commit', CASE WHEN current_setting('synchronous_commit') IN"
    " ('off', 'local', 'remote_write') THEN 'on' ELSE current_setting('synchronous_commit')"
    " END, false), (SELECT set_config(name, '2000', false) FROM pg_settings"
    " WHERE name = 'client_connection_check_interval')";

}  // namespace

namespace {

// The SHA-256 of the server's certificate, "AB:CD:...", or "" when there is none.
std::string PeerFingerprint(pg_conn* conn) {
  auto* ssl = static_cast<SSL*>(PQsslStruct(conn, "OpenSSL"));
  if (!ssl) return {};
  X509* cert = SSL_get1_peer_certificate(ssl);
  if (!cert) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const bool ok = X509_digest(cert, EVP_sha256(), digest, &length) == 1;
  X509_free(cert);
  if (!ok) return {};
  std::string text;
  char hex[4];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(hex, sizeof hex, i ? ":%02X" : "%02X", digest[i]);
    text += hex;
  }
  return text;
}

// Asks the server to cancel the statement in flight. The request opens a connection of its own,
// which on a dead network may hang for minutes: it goes on beside, never in the caller's way.
void CancelOnServer(pg_conn* conn) {
  PGcancel* cancel = PQgetCancel(conn);
  if (!cancel) return;
  std::thread([cancel] {
    char error[256];
    PQcancel(cancel, error, sizeof error);
    PQfreeCancel(cancel);
  }).detach();
}

}  // namespace

Result::Result(pg_result* result) : m_result(result) {}

Result::~Result() {
  if (m_result && m_owned) PQclear(m_result);
}

Result::Result(Result&& other) noexcept
    : m_result(std::exchange(other.m_result, nullptr)),
      m_first(other.m_first),
      m_owned(other.m_owned) {}

Result& Result::operator=(Result&& other) noexcept {
  if (this != &other) {
    if (m_result && m_owned) PQclear(m_result);
    m_result = std::exchange(other.m_result, nullptr);
    m_first = other.m_first;
    m_owned = other.m_owned;
  }
  return *this;
}

Result Result::RowOf(const Result& result, int row) {
  Result one;
  one.m_result = result.m_result;
  one.m_first = result.m_first + row;
  one.m_owned = false;
  return one;
}

bool Result::Ok() const {
  if (!m_result) return false;
  const ExecStatusType status = PQresultStatus(m_result);
  return status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK || status == PGRES_SINGLE_TUPLE;
}

int Result::Rows() const {
  if (!m_result) return 0;
  return m_owned ? PQntuples(m_result) : 1;
}

bool Result::IsNull(int row, int column) const {
  return !m_result || PQgetisnull(m_result, m_first + row, column);
}

std::string Result::Bytes(int row, int column) const {
  if (IsNull(row, column)) return {};
  return std::string(PQgetvalue(m_result, m_first + row, column),
                     static_cast<std::size_t>(PQgetlength(m_result, m_first + row, column)));
}

std::int64_t Result::Int(int row, int column) const {
  if (IsNull(row, column)) return 0;
  const int length = PQgetlength(m_result, m_first + row, column);
  const std::uint64_t v = BigEndian(PQgetvalue(m_result, m_first + row, column), length);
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

std::string Result::Constraint() const {
  if (!m_result) return {};
  const char* name = PQresultErrorField(m_result, PG_DIAG_CONSTRAINT_NAME);
  return name ? name : "";
}

std::string Result::Error() const {
  return m_result ? Trimmed(PQresultErrorMessage(m_result)) : std::string();
}

std::string Result::Primary() const {
  if (!m_result) return {};
  return Trimmed(PQresultErrorField(m_result, PG_DIAG_MESSAGE_PRIMARY));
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

bool Connection::Open(const std::string& conninfo, const std::string& password, int timeoutMs,
                      const ServerCheck& check, const SessionLimits& limits) {
  Close();
  m_needsPassword = false;
  m_outcomeUnknown = false;
  ConnOptions given;
  if (!ParseOptions(conninfo, &given)) {
    m_error = kTextBadConnectionString;
    return false;
  }
  // A password typed into the prompt takes the place of one in the string.
  if (!password.empty()) {
    given.erase(std::remove_if(given.begin(), given.end(),
                               [](const auto& kv) { return kv.first == "password"; }),
                given.end());
    given.emplace_back("password", password);
  }
  // Where the connection goes is what libpq makes of the service file and the environment too:
  // their hosts are tried one by one and checked as the string's would be.
  if (NamesHostsElsewhere(given)) TakeHosts(ResolvedOptions(given), &given);
  // Each host of a string that names several is tried alone, with a limit of its own: libpq
  // moves on to the next host only when a host refuses, so one that hangs (a frozen server, a
  // network that swallows packets) would use up the whole limit and the one that writes would
  // never be tried.
  const std::vector<ConnOptions> hosts = EachHost(given);
  const int perHostMs = hosts.size() > 1 ? HostLimitMs(given, timeoutMs) : timeoutMs;
  std::string firstError, refusalState;
  bool needsPassword = false, refused = false, wrongPassword = false;
  for (const ConnOptions& one : hosts) {
    if (Attempt(one, perHostMs, check, limits)) {
      m_error.clear();
      m_settingsDue = true;
      return true;
    }
    // A refused login is the reason to tell: the other hosts said less (a standby, a timeout).
    if (firstError.empty() || (m_loginRefused && !refused)) firstError = m_error;
    if (m_loginRefused && !refused) refusalState = m_refusalState;
    needsPassword = needsPassword || m_needsPassword;
    refused = refused || m_loginRefused;
    wrongPassword = wrongPassword || m_wrongPassword;
    // Given up, not refused: the others are not tried behind the user's back.
    if (m_abort && m_abort->load()) break;
  }
  // The first host's reason is the one the user can act on (the others are standbys).
  if (hosts.size() > 1 && !firstError.empty() && m_error != kTextCancelled) m_error = firstError;
  m_needsPassword = needsPassword;
  m_loginRefused = refused;
  m_refusalState = refusalState;
  m_wrongPassword = wrongPassword;
  return false;
}

bool Connection::Attempt(ConnOptions given, int timeoutMs, const ServerCheck& check,
                         const SessionLimits& limits) {
  m_needsPassword = false;
  m_loginRefused = false;
  m_wrongPassword = false;
  m_refusalState.clear();
  const auto has = [&given](const char* key) { return Option(given, key) != nullptr; };
  // Another computer is reached encrypted and checked, unless the string names a weaker mode:
  // against the user's CA when there is one, else by the certificate pinned on first use.
  m_local = AllLocal(given);
  bool pin = false;
  if (!has("sslmode") && !m_local) {
    pin = !HasRootCertificate(given);
    given.emplace_back("sslmode", pin ? "require" : "verify-full");
  }
  // What a field laptop needs unless the user said otherwise: a bound on connecting, a name the
  // server's administrator recognises, and keepalives that notice a dead network within a minute.
  const std::string seconds = std::to_string(std::max(2, (timeoutMs + 999) / 1000));
  const std::pair<const char*, std::string> defaults[] = {
      {"connect_timeout", seconds}, {"application_name", "ProgramQ7Twin"},
      {"keepalives", "1"},          {"keepalives_idle", "10"},
      {"keepalives_interval", "5"}, {"keepalives_count", "3"},
  };
  for (const auto& [key, value] : defaults) {
    if (!has(key)) given.emplace_back(key, value);
  }
  // The session's limits travel in the startup packet, after any options of the user's (the later
  // one counts): the session has them from its first statement on, at no round trip of its own.
  std::string options = SessionOptions(limits);
  for (auto& [key, value] : given) {
    if (key == "options") {
      options = value + " " + options;
      value.clear();
    }
  }
  given.erase(std::remove_if(given.begin(), given.end(),
                             [](const auto& kv) { return kv.first == "options"; }),
              given.end());
  given.emplace_back("options", options);
  const std::int64_t deadline = core::RealClock().SteadyMs() + timeoutMs;
  m_conn = StartConnection(given);
  if (!m_conn) {
    m_error = kTextNoMemoryForConnection;
    return false;
  }
  // A refused login then comes with the server's code, so that it is told from a network that
  // failed whatever language the server speaks.
  PQsetErrorVerbosity(m_conn, PQERRORS_VERBOSE);
  if (!Handshake(deadline, check, pin)) return false;
  PQsetErrorVerbosity(m_conn, PQERRORS_DEFAULT);
  PQsetnonblocking(m_conn, 1);
  // The server's notices (a table that already exists, say) are for administrators' logs; a
  // warning is noted, since it may mean a commit is less sure than its answer says.
  PQsetNoticeReceiver(
      m_conn,
      [](void* self, const PGresult* notice) {
        const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
        if (severity && std::strcmp(severity, "WARNING") == 0)
          static_cast<Connection*>(self)->m_warned = true;
      },
      this);
  return true;
}

bool Connection::OpenAsking(const std::string& conninfo, std::string* password,
                            const PasswordAsk& ask, int timeoutMs, const ServerCheck& check,
                            const SessionLimits& limits) {
  constexpr int kPasswordTries = 3;
  for (int attempt = 0;; ++attempt) {
    if (Open(conninfo, *password, timeoutMs, check, limits)) return true;
    if (!(NeedsPassword() || m_wrongPassword) || !ask || attempt >= kPasswordTries) return false;
    const std::string why = m_error;
    const std::optional<std::string> given = ask(conninfo, attempt > 0);
    if (!given) {
      m_error = why;
      return false;
    }
    *password = *given;
  }
}

bool Connection::Handshake(std::int64_t deadline, const ServerCheck& check, bool pin) {
  bool checked = false;
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  while (state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
    if (PQstatus(m_conn) == CONNECTION_BAD) break;
    if (!WaitFor(state == PGRES_POLLING_WRITING, deadline)) {
      if (m_error.empty()) m_error = kTextConnectTimeout;
      Close();
      return false;
    }
    state = PQconnectPoll(m_conn);
    // The certificate is looked at as soon as the TLS handshake is over, before the server is
    // sent anything else: a server that is not the one pinned never sees a password.
    if (pin && !checked && PQsslInUse(m_conn) && PQstatus(m_conn) != CONNECTION_SSL_STARTUP) {
      checked = true;
      const std::string server = std::string(PQhost(m_conn) ? PQhost(m_conn) : "") + ":" +
                                 (PQport(m_conn) ? PQport(m_conn) : "");
      const std::string fingerprint = PeerFingerprint(m_conn);
      std::string refusal = fingerprint.empty() ? std::string(kTextNoCertificate)
                            : check             ? check(server, fingerprint)
                                                : std::string(kTextServerNotTrusted);
      if (!refusal.empty()) {
        m_error = refusal;
        Close();
        return false;
      }
    }
  }
  if (PQstatus(m_conn) != CONNECTION_OK || (pin && !checked)) {
    std::string state;
    if (PQstatus(m_conn) == CONNECTION_OK) {
      m_error = kTextNoCertificate;
    } else {
      const std::string raw = ConnectError(PQerrorMessage(m_conn), &state);
      m_error = Told(raw.c_str(), state);
    }
    m_loginRefused = IsLoginRefusal(state);
    m_refusalState = m_loginRefused ? state : std::string();
    m_wrongPassword = state == sqlstate::kInvalidPassword;
    m_needsPassword = PQconnectionNeedsPassword(m_conn) != 0;
    Close();
    return false;
  }
  return true;
}

bool Connection::SetLimits(const SessionLimits& limits, int timeoutMs) {
  const Result r = Exec(
      "SELECT set_config('statement_timeout', $1, false), set_config('lock_timeout', $2, false),"
      " set_config('idle_in_transaction_session_timeout', $3, false)",
      {{std::to_string(limits.statementMs)},
       {std::to_string(limits.lockMs)},
       {std::to_string(limits.statementMs * 4)}},
      timeoutMs);
  return r.Ok() && Connected();
}

bool Connection::WaitFor(bool writing, std::int64_t deadline) {
  const int socket = PQsocket(m_conn);
  if (socket < 0) return false;
  // In slices, so that an abort is noticed within a tenth of a second.
  for (;;) {
    if (m_abort && m_abort->load()) {
      m_error = kTextCancelled;
      return false;
    }
    const std::int64_t left = deadline - core::RealClock().SteadyMs();
    if (left <= 0) return false;
    if (WaitSocket(socket, writing, static_cast<int>(std::min<std::int64_t>(left, 100))))
      return true;
  }
}

std::string Connection::Told(const char* raw, const std::string& sqlstate) {
  m_details = Trimmed(raw);
  return ServerErrorText(m_details, sqlstate);
}

Result Connection::Fail(const std::string& why) {
  m_error = why;
  Close();
  return Result();
}

pg_result* Connection::NextResult(std::int64_t deadline, bool* timedOut) {
  *timedOut = false;
  while (PQisBusy(m_conn)) {
    if (!WaitFor(false, deadline)) {
      *timedOut = true;
      return nullptr;
    }
    if (!PQconsumeInput(m_conn)) return nullptr;
  }
  return PQgetResult(m_conn);
}

Result Connection::Exec(const std::string& sql, const std::vector<Param>& params, int timeoutMs,
                        const std::function<void(const Result&)>& row) {
  std::vector<Result> results = Pipeline({{{sql, params, row}}}, timeoutMs);
  return results.empty() ? Result() : std::move(results.front());
}

std::vector<Result> Connection::Pipeline(const std::vector<StatementGroup>& groups, int timeoutMs) {
  m_outcomeUnknown = false;
  m_warned = false;
  std::size_t count = 0;
  for (const StatementGroup& g : groups) count += g.size();
  std::vector<Result> results(count);
  const auto fail = [this, &results](const std::string& why) {
    Fail(why);
    return std::move(results);
  };
  if (Connected()) m_details.clear();
  if (!Connected()) return fail(m_error.empty() ? std::string(kTextNotConnected) : m_error);
  m_error.clear();
  const std::int64_t deadline = core::RealClock().SteadyMs() + timeoutMs;
  if (!PQenterPipelineMode(m_conn)) return fail(Told(PQerrorMessage(m_conn), {}));
  // The session's settings, told once after connecting, go first, in a group of their own.
  const bool settings = std::exchange(m_settingsDue, false);
  bool sent = !settings || (PQsendQueryParams(m_conn, kSessionSettings, 0, nullptr, nullptr,
                                              nullptr, nullptr, 1) &&
                            PQpipelineSync(m_conn));
  std::vector<const Statement*> order;
  for (const StatementGroup& g : groups) {
    for (const Statement& st : g) {
      std::vector<const char*> values;
      std::vector<int> lengths, formats;
      for (const Param& p : st.params) {
        values.push_back(p.null ? nullptr : p.value.data());
        lengths.push_back(static_cast<int>(p.value.size()));
        formats.push_back(p.binary ? 1 : 0);
      }
      sent = sent && PQsendQueryParams(m_conn, st.sql.c_str(), static_cast<int>(st.params.size()),
                                       nullptr, values.data(), lengths.data(), formats.data(), 1);
      order.push_back(&st);
    }
    sent = sent && PQpipelineSync(m_conn);
  }
  if (!sent) return fail(Told(PQerrorMessage(m_conn), {}));
  bool timedOut = false;
  for (;;) {
    const int flushed = PQflush(m_conn);
    if (flushed == 0) break;
    if (flushed < 0) return fail(Told(PQerrorMessage(m_conn), {}));
    if (!WaitFor(true, deadline)) {
      timedOut = true;
      break;
    }
    if (!PQconsumeInput(m_conn)) return fail(Told(PQerrorMessage(m_conn), {}));
  }
  // The answers, in order: each statement's results up to its end, and each group's end. A
  // statement given up on is cancelled on the server, whose answer is then awaited a moment
  // longer (done, or cancelled): the outcome is known only once it has come.
  std::string why;
  std::int64_t until = deadline;
  const auto giveUp = [&] {
    if (why.empty()) why = m_error.empty() ? std::string(kTextServerTimeout) : m_error;
    m_error.clear();
    CancelOnServer(m_conn);
    until = core::RealClock().SteadyMs() + 1'000;
  };
  if (timedOut) giveUp();
  const auto next = [&]() -> pg_result* {
    for (;;) {
      pg_result* r = NextResult(until, &timedOut);
      if (!timedOut || !why.empty()) return r;
      giveUp();
    }
  };
  const auto lost = [&] {
    // Gone after the statements went out: they may have run to the end.
    m_outcomeUnknown = true;
    return fail(why.empty() ? Told(PQerrorMessage(m_conn), {}) : why);
  };
  std::size_t index = 0;
  std::string firstError, firstState;
  const auto groupEnd = [&]() -> bool {
    pg_result* r = next();
    if (!r) return false;
    const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
    PQclear(r);
    return sync;
  };
  if (settings) {
    pg_result* r = next();
    if (!r) return lost();
    const Result told(r);
    while (pg_result* more = next()) PQclear(more);
    if (timedOut || !told.Ok() || !groupEnd()) {
      // The session is not as it must be, and the statements behind went all the same: what
      // became of them is not known, and the connection is not used again.
      if (!told.Ok() && told.Raw() && why.empty())
        why = Told(PQresultErrorMessage(told.Raw()), told.SqlState());
      return lost();
    }
  }
  for (const StatementGroup& g : groups) {
    for (std::size_t k = 0; k < g.size(); ++k, ++index) {
      const Statement& st = *order[index];
      // Rows one by one as they arrive where libpq lets the pipeline say so, else from the whole
      // result: the caller sees the same either way.
      const bool single = st.row && PQsetSingleRowMode(m_conn) == 1;
      Result last;
      while (pg_result* r = next()) {
        if (PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
          const Result one(r);
          st.row(one);
        } else {
          last = Result(r);
        }
      }
      if (st.row && !single && last.Ok()) {
        for (int i = 0; i < last.Rows(); ++i) st.row(Result::RowOf(last, i));
        last = Result(PQmakeEmptyPGresult(m_conn, PGRES_TUPLES_OK));
      }
      if (timedOut || PQstatus(m_conn) != CONNECTION_OK) {
        if (PQstatus(m_conn) != CONNECTION_OK) {
          m_outcomeUnknown = !last.Ok() && last.SqlState().empty();
          return fail(why.empty() ? Told(PQerrorMessage(m_conn), {}) : why);
        }
        return lost();
      }
      if (!last.Ok() && firstError.empty() && last.Raw() &&
          PQresultStatus(last.Raw()) != PGRES_PIPELINE_ABORTED) {
        firstError = PQresultErrorMessage(last.Raw());
        firstState = last.SqlState();
      }
      results[index] = std::move(last);
    }
    if (!groupEnd()) return timedOut ? lost() : fail(Told(PQerrorMessage(m_conn), {}));
  }
  if (!PQexitPipelineMode(m_conn)) return fail(Told(PQerrorMessage(m_conn), {}));
  // Given up on, but answered within the moment after: a statement the server cancelled failed,
  // one that was done just in time stands.
  if (!why.empty()) {
    const bool allOk =
        std::all_of(results.begin(), results.end(), [](const Result& r) { return r.Ok(); });
    if (!allOk) return fail(why);
  }
  if (!firstError.empty()) m_error = Told(firstError.c_str(), firstState);
  return results;
}

std::vector<Notification> Connection::TakeNotifications() {
  std::vector<Notification> out;
  if (!Connected()) return out;
  if (!PQconsumeInput(m_conn) || PQstatus(m_conn) != CONNECTION_OK) {
    m_error = Told(PQerrorMessage(m_conn), {});
    Close();
    return out;
  }
  while (PGnotify* n = PQnotifies(m_conn)) {
    out.push_back({n->relname ? n->relname : "", n->extra ? n->extra : ""});
    PQfreemem(n);
  }
  return out;
}

std::string Connection::PasswordVerifier(const std::string& role, const std::string& password,
                                         const std::string& algorithm) {
  if (!Connected()) {
    m_error = kTextNotConnected;
    return {};
  }
  char* verifier = PQencryptPasswordConn(m_conn, password.c_str(), role.c_str(), algorithm.c_str());
  if (!verifier) {
    m_error = Trimmed(PQerrorMessage(m_conn));
    return {};
  }
  std::string text = verifier;
  PQfreemem(verifier);
  return text;
}

long long Connection::Socket() const {
  return Connected() ? PQsocket(m_conn) : -1;
}

std::string Connection::User() const {
  return m_conn ? PQuser(m_conn) : "";
}

std::string Connection::Database() const {
  return m_conn ? PQdb(m_conn) : "";
}

bool Connection::Encrypted() const {
  return m_conn && PQsslInUse(m_conn);
}

std::string Connection::Describe() const {
  if (!m_conn) return {};
  const std::string host = PQhost(m_conn) ? PQhost(m_conn) : "";
  const bool local = host.empty() || host.front() == '/';
  return DatabaseText(PQdb(m_conn),
                      local ? std::string() : host + ":" + (PQport(m_conn) ? PQport(m_conn) : ""));
}

}  // namespace q7::team
