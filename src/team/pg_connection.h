// A connection to the PostgreSQL server over libpq, with a time limit on every wait: a server or
// network that stops answering fails the call instead of hanging the window, and the connection
// is then closed, to be opened again by the next action. Values always travel as parameters.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
  std::string Error() const;

 private:
  pg_result* m_result = nullptr;
};

struct Notification {
  std::string channel;
  std::string payload;
};

// `conninfo` (a connection string or URI) as a connection string without any password, to be
// remembered or shown; empty when it cannot be read.
std::string WithoutPassword(const std::string& conninfo);

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens a connection for `conninfo` (a libpq connection string or URI), with `password` when
  // it is not empty, waiting at most `timeoutMs`. False with Error() set when it could not.
  bool Open(const std::string& conninfo, const std::string& password, int timeoutMs);
  // After a failed Open: the server asked for a password that was not given.
  bool NeedsPassword() const { return m_needsPassword; }
  bool Connected() const;
  void Close();
  const std::string& Error() const { return m_error; }

  // Runs one statement, waiting at most `timeoutMs` in all. `row` (optional) is called for each
  // row as it arrives, with the result holding that row alone, and the rows are not kept. A
  // timeout or a lost connection closes the connection: the result is not Ok and Error() says
  // why.
  Result Exec(const std::string& sql, const std::vector<Param>& params, int timeoutMs,
              const std::function<void(const Result&)>& row = {});

  // Notifications that arrived, without waiting. A lost connection is closed.
  std::vector<Notification> TakeNotifications();

  // Where the connection goes, as the user reads it: "база q7 на сервере host:5432".
  std::string Describe() const;
  std::string User() const;

 private:
  bool WaitFor(bool writing, std::int64_t deadline);
  Result Fail(const std::string& why);

  pg_conn* m_conn = nullptr;
  bool m_needsPassword = false;
  std::string m_error;
};

}  // namespace q7::team
