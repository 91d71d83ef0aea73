// A connection to the PostgreSQL server over libpq, with a time limit on every wait: a server or
// network that stops answering fails the call instead of hanging, a statement given up on is
// cancelled on the server too, and the connection is then closed, to be opened again by the next
// action. Each session sets the server's own time limits below the client's, so the server gives
// up first and never commits what the client was told had failed. Values always travel as
// parameters.
//
// Any host that is not this computer is reached over TLS with the server's identity checked:
// verify-full against the user's CA (libpq's root.crt), else the server's certificate pinned on
// first use (ServerCheck). A weaker sslmode applies only where the connection string names it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conninfo.h"

struct pg_conn;
struct pg_result;

namespace q7::team {

// One parameter: text, or bytes sent as binary (bytea).
struct Param {
  std::string value;
  bool binary = false;
  bool null = false;
};

// A result, columns in binary format.
class Result {
 public:
  Result() = default;
  explicit Result(pg_result* result);
  ~Result();
  Result(Result&& other) noexcept;
  Result& operator=(Result&& other) noexcept;

  // The statement ran (rows, or a command without any).
  bool Ok() const;
  int Rows() const;
  bool IsNull(int row, int column) const;
  std::string Bytes(int row, int column) const;
  std::int64_t Int(int row, int column) const;  // int2, int4 or int8
  // The five-character SQLSTATE of a failed statement ("" when it ran or none was received).
  std::string SqlState() const;
  // The constraint a failed statement broke, when the server named one.
  std::string Constraint() const;
  std::string Error() const;
  pg_result* Raw() const { return m_result; }
  // The server's message alone, without its detail and context (which may quote the statement
  // that failed); "" when none was received.
  std::string Primary() const;
  // Row `row` of `result` alone, as a result of one row, without taking it over: valid while
  // `result` is.
  static Result RowOf(const Result& result, int row);

 private:
  pg_result* m_result = nullptr;
  int m_first = 0;  // a row of another result: its number there
  bool m_owned = true;
};

struct Notification {
  std::string channel;
  std::string payload;
};

// One statement of a pipeline: `row` (optional) is called for each row as it arrives, with the
// result holding that row alone, and the rows are not kept.
struct Statement {
  std::string sql;
  std::vector<Param> params;
  std::function<void(const Result&)> row;
};
// Statements that end together: the server runs them as one transaction of their own (unless
// they open and close one themselves), and an error skips the rest of the group but no other.
using StatementGroup = std::vector<Statement>;

// The server's certificate on a TLS connection whose identity no CA checks: `server` is
// "host:port", `fingerprint` the SHA-256 of the certificate ("AB:CD:..."). Returns "" to go on, or
// why the connection is refused (for the user).
using ServerCheck =
    std::function<std::string(const std::string& server, const std::string& fingerprint)>;

// The session's limits on the server, below the client's own.
struct SessionLimits {
  int statementMs = 4'000;
  int lockMs = 3'000;
};

// Asked for the password of `where` when the server wants one and no password file gave it;
// nothing when the user declined; `again` after a wrong one.
using PasswordAsk = std::function<std::optional<std::string>(const std::string& where, bool again)>;

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens a connection for `conninfo` (a libpq connection string or URI), with `password` when
  // it is not empty, waiting at most `timeoutMs`. The session's limits travel in the startup
  // packet, and what depends on the server's own settings goes ahead of the first statement, in
  // its round trip: connecting costs no round trip of its own beyond the login. A string that
  // names several hosts tries them in turn, each within its own limit (connect_timeout, else
  // `timeoutMs`). False with Error() set when it could not.
  bool Open(const std::string& conninfo, const std::string& password, int timeoutMs,
            const ServerCheck& check = {}, const SessionLimits& limits = {});
  // Open, asking for the password (up to three times) when the server wants one; `password`
  // holds the one given and is used first.
  bool OpenAsking(const std::string& conninfo, std::string* password, const PasswordAsk& ask,
                  int timeoutMs, const ServerCheck& check = {}, const SessionLimits& limits = {});
  // After a failed Open: the server asked for a password that was not given.
  bool NeedsPassword() const { return m_needsPassword; }
  // After a failed Open: the server refused the login itself (a wrong password, no such role or
  // database, no right to connect), which trying again will not mend; Error() says the server's
  // reason.
  bool LoginRefused() const { return m_loginRefused; }
  // The server's code for that refusal ("28P01": a wrong password, and so on).
  const std::string& RefusalState() const { return m_refusalState; }
  bool Connected() const;
  void Close();
  // Why the last call failed, in the user's words; ErrorDetails() is what libpq or the server
  // said, for the box's details.
  const std::string& Error() const { return m_error; }
  const std::string& ErrorDetails() const { return m_details; }
  // While `flag` is set, every wait gives up at once (a load the user cancelled, a shut-down).
  void SetAbort(const std::atomic<bool>* flag) { m_abort = flag; }

  // Runs one statement, waiting at most `timeoutMs` in all. `row` (optional) is called for each
  // row as it arrives, with the result holding that row alone, and the rows are not kept. A
  // timeout cancels the statement on the server; a timeout or a lost connection closes the
  // connection: the result is not Ok, Error() says why, and OutcomeUnknown() whether the
  // statement may have run all the same.
  Result Exec(const std::string& sql, const std::vector<Param>& params, int timeoutMs,
              const std::function<void(const Result&)>& row = {});
  // Sends every statement of every group at once and reads their answers, all in one round trip,
  // waiting at most `timeoutMs` in all, with Exec's terms for a timeout or a lost connection. A
  // result for each statement, in order; a statement skipped after an error in its group is not
  // Ok. Error() says the first failure.
  std::vector<Result> Pipeline(const std::vector<StatementGroup>& groups, int timeoutMs);
  // Sets the session's limits on the server (Open does it too); false when it could not.
  bool SetLimits(const SessionLimits& limits, int timeoutMs);
  // After a failed Exec: the statement reached the server and no answer came back, so it may
  // have committed.
  bool OutcomeUnknown() const { return m_outcomeUnknown; }
  // After an Exec: the server warned while it ran (a commit that stopped waiting for the
  // synchronous standby, say: committed here, but perhaps not on the server that takes over).
  bool Warned() const { return m_warned; }

  // Notifications that arrived, without waiting. A lost connection is closed.
  std::vector<Notification> TakeNotifications();
  // The connection's socket, to wait on for what the server sends; -1 without one.
  long long Socket() const;

  // What the server stores for `password` of the role `role`, computed here by libpq in the
  // scheme `algorithm` ("scram-sha-256" or "md5"), so that a new password is sent as this
  // verifier and the clear one never reaches the server or its logs. Needs no round trip; empty,
  // with Error() set, when libpq could not.
  std::string PasswordVerifier(const std::string& role, const std::string& password,
                               const std::string& algorithm);

  // Where the connection goes, as the user reads it: "общая база q7 на сервере host:5432".
  std::string Describe() const;
  std::string User() const;
  // The database connected to ("" without a connection).
  std::string Database() const;
  // Whether the connection is encrypted, and whether it goes to this computer only.
  bool Encrypted() const;
  bool Local() const { return m_local; }

 private:
  // One try of the options of one host (or of a string libpq resolves alone), within
  // `timeoutMs`.
  bool Attempt(ConnOptions given, int timeoutMs, const ServerCheck& check,
               const SessionLimits& limits);
  bool Handshake(std::int64_t deadline, const ServerCheck& check, bool pin);
  bool WaitFor(bool writing, std::int64_t deadline);
  // Waits for the next result of the pipeline in flight; null when the connection failed or the
  // deadline passed (`timedOut`).
  pg_result* NextResult(std::int64_t deadline, bool* timedOut);
  Result Fail(const std::string& why);
  // `raw` (libpq's or the server's text) kept as the details, and said in the user's words.
  std::string Told(const char* raw, const std::string& sqlstate);

  pg_conn* m_conn = nullptr;
  bool m_needsPassword = false;
  bool m_loginRefused = false;
  bool m_wrongPassword = false;
  std::string m_refusalState;
  bool m_outcomeUnknown = false;
  bool m_warned = false;
  bool m_local = false;
  // The session's settings that depend on the server's own go ahead of the next statement.
  bool m_settingsDue = false;
  std::string m_error;
  std::string m_details;
  const std::atomic<bool>* m_abort = nullptr;
};

}  // namespace q7::team
