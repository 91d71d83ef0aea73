// ServerLink: the team store's side that talks to the server. It owns the connection and runs on
// a thread of its own, so the window never waits on the network: every method may take seconds
// and returns plain values that the store then shows on the window's thread. What it learns of
// the server (every slot's bytes and version, what became of each change sent) it puts into this
// computer's copy of the database first (core::TeamCopy), so that a kill or a lost network at any
// moment loses nothing the user was told.
//
// Changes go to the server from the copy's outbox, oldest first, many in one round trip, each
// with the version it was made from and its id: the server applies a change it has not seen on
// that version, answers one it has seen with the version it made, and refuses one whose record
// changed since or whose device code another record took. A change whose answer was lost is thus
// simply sent again.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "copy/team_copy.h"
#include "database/device_store.h"
#include "pg_connection.h"
#include "platform/clock.h"

namespace q7::team {

// What the history says of a slot's programming: no device got any version of its record since
// it was last emptied or imported (the record's dates decide), or it was not read.
inline constexpr std::int64_t kNotProgrammed = -1;
inline constexpr std::int64_t kProgrammedUnknown = -2;

// A slot as the server holds it (bytes all zero for a damaged row), and who changed it last and
// when. The copy has it already.
struct SlotState {
  int slot = -1;
  std::string bytes;
  std::int64_t version = -1;
  bool damaged = false;
  std::string by;
  std::string at;
  // The version of the row whose record a device last got, as the history names it (see
  // kProgrammedColumn): kNotProgrammed when it names none, kProgrammedUnknown when not read.
  std::int64_t programmed = kProgrammedUnknown;
};

// Asked on the link's thread; the store answers them on the window's thread.
struct LinkPrompts {
  // The password of `where`; nothing when the user declined. `again`: the last one was wrong.
  PasswordAsk password;
  // The certificate of a server that no CA vouches for (see ServerCheck).
  ServerCheck server;
};

// The time limits of the link, in milliseconds (tests shorten them).
struct LinkLimits {
  int writeMs = 5'000;      // one round trip of changes, from sending them to the answer
  int connectMs = 5'000;    // one attempt to connect
  int loadMs = 120'000;     // loading every slot
  int retryMs = 15'000;     // without a connection, how often the server is tried again
  int heartbeatMs = 3'000;  // with one and nothing to do, how often the server is asked if it is
                            // still there (so a server that went silent is noticed within 10 s)
  int firstRetryMs = 250;   // right after a loss the server is tried again this soon, then ever
                            // less often up to retryMs: a standby taking over is found at once
  int batch = 200;          // changes sent in one round trip
};

class ServerLink {
 public:
  // Its retries, heartbeats and take-over go by `clock`; its pauses and the connection's own
  // waits by the computer's.
  ServerLink(std::string conninfo, LinkPrompts prompts, core::TeamCopy& copy,
             const core::Clock& clock = core::RealClock());

  void SetLimits(const LinkLimits& limits);
  const LinkLimits& Limits() const { return m_limits; }
  // Every wait gives up while `flag` is set.
  void SetAbort(const std::atomic<bool>* flag) {
    m_abort = flag;
    m_connection.SetAbort(flag);
  }

  struct Loaded {
    bool ok = false;
    std::string failure;  // why not, for the user
    bool mayWrite = false;
    bool mayManageUsers = false;  // the login may create roles (CREATEROLE, or a superuser)
    std::string location;
    std::vector<int> damaged;  // records (1-based) whose rows are damaged
    // The copy held changes made in another database than the server's now: they wait as
    // conflicts for the user.
    bool otherDatabase = false;
    // The server refused the login: `failure` says why.
    bool refused = false;
    std::string details;  // what the server or libpq said, for the box's details
    // The copy's file could not be written: this run keeps nothing on this computer.
    std::optional<core::Refusal> copyProblem;
    // Per slot, the version whose record a device last got (SlotState::programmed), read with
    // the slots in the same transaction; kProgrammedUnknown of a slot not read (a start with a
    // copy reads only the rows that changed).
    std::vector<std::int64_t> programmed;
  };
  // Connects and reads every slot into the copy, reporting progress as rows arrive.
  Loaded Load(const std::function<void(int done, int total)>& progress);

  // What became of one change sent.
  struct Outcome {
    std::string id;
    int slot = -1;
    core::WriteResult result;  // kWritten, kConflict, kCodeTaken, or refused or failed
    bool settled = false;      // the change has left the outbox or waits there as a conflict
    // What the change was; a programming result written: the version the device got, whether
    // the result was made on that version's record, and whether the server put it onto a newer
    // one (either way the record the device holds is then not the one the row holds now).
    core::WriteKind kind = core::WriteKind::kSave;
    std::int64_t runBase = core::kAnyVersion;
    bool onRunBase = false;
    bool moved = false;
  };
  struct Sent {
    std::vector<Outcome> outcomes;
    std::vector<SlotState> rows;  // slots read again meanwhile (theirs, a code's holder)
    bool lost = false;            // the connection went; what was not answered waits
    std::string why;              // and why, for the user
  };
  // Sends the next changes of the outbox, if any, and puts their outcomes into the copy.
  Sent SendWaiting();

  // Others' changes: announced slots read again, or, after a lost connection, every slot whose
  // version changed meanwhile (trying again every retryMs). Cheap when idle.
  std::vector<SlotState> Poll();
  // A user waits: the server is tried again now, not at the next retry. False, with `why`, when
  // it is not there.
  bool ReconnectNow(std::vector<SlotState>* rows, std::string* why);

  core::HistoryReply History(int slot);

  // The connection, for a job that is not about records (the people of the database), connected
  // again first when it went (`rows`: what changed meanwhile); nothing, with why for the user,
  // when the server is not there. The job leaves it as it found it, no transaction open.
  Connection* ForJob(std::vector<SlotState>* rows, std::string* why);

  bool Online() const { return m_loaded && m_connection.Connected(); }
  // The socket that brings news while online (others' changes announced, a connection that
  // went): the link's thread waits on it between its rounds. -1 when there is none to wait on.
  long long NewsSocket() const { return Online() && m_listening ? m_connection.Socket() : -1; }
  // How soon the link has something to do without news (announced rows waiting to be read), in
  // milliseconds; `otherwise` when nothing waits.
  int DueInMs(int otherwise) const;
  // Lets go of the connection and of what was loaded (the store was released).
  void Close();
  bool HasLoaded() const { return m_loaded; }
  // The connection went since the last look (said once), and why.
  std::optional<std::string> TakeLoss();
  // The connection came back since the last look (said once).
  bool TakeReturn();
  // It came back to another server than before (one that took over), as the user reads it;
  // empty when the same one answered (said once).
  std::string TakeSwitch();
  // The server refused this login (a wrong password, no such role, no right to connect): why, as
  // the user reads it, said once until a login goes through again. Tries then come seldom:
  // trying again does not mend a refusal, the administrator or a new password does.
  std::optional<std::string> TakeRefusal();
  // What the server or libpq itself said of the last failure, for the box's details.
  const std::string& FailureDetails() const { return m_connection.ErrorDetails(); }
  bool Refused() const { return m_refused; }
  bool MayWrite() const { return m_mayWrite; }
  const std::string& Location() const { return m_location; }

 private:
  bool Connect(std::string* why);
  // What one round trip after the login reads (ReadServer).
  struct ServerRead {
    bool ok = false;              // the round trip went through; `failure` says why not
    std::string failure;          // for the user
    int schema = -1;              // the tables' version, 0 when there are none
    std::string schemaWhy;        // why the version could not be read
    bool mayWrite = false;        // this user may change records
    bool mayManageUsers = false;  // the login may create roles
    std::string databaseId;       // q7.identity
    std::string mark;             // the snapshot everything was read at
    // The copy did not fit (none, another database, a snapshot the server has not reached):
    // with `whole` asked for, every row is in `snapshot`; otherwise no row was read.
    bool fits = false;
    core::CopySnapshot snapshot;
    std::vector<std::int64_t> programmed;  // with `snapshot`: SlotState::programmed per slot
    std::vector<SlotState> rows;           // it fitted: the rows changed since the copy's snapshot
  };
  // In one round trip, in one read-only snapshot: LISTEN (once per connection), the tables'
  // version, this user's rights (to write, to create roles), the database's identity, and the
  // rows the copy lacks, each with what a device holds of it: those changed since the snapshot
  // the copy was last read at, or, with `whole` and a copy that does not fit, every row.
  ServerRead ReadServer(bool whole, const std::function<void(int done, int total)>& progress);
  // Why tables of `version` cannot be used (none, older, newer), or nothing.
  static std::optional<std::string> SchemaRefusal(int version);
  // After a lost connection: reconnects, and reads again every slot that changed.
  bool Reconnect(std::vector<SlotState>* rows, std::string* why);
  // Reads again every slot that changed while notifications could not arrive (or since the
  // copy's snapshot, which then moves on).
  bool Refresh(std::vector<SlotState>* rows, std::string* why);
  // The rows `read` brought that the copy lacks, with the snapshot they were read at, into the
  // copy; they are added to `rows`.
  void KeepRead(const ServerRead& read, std::vector<SlotState>* rows);
  // The slot's version the copy has from the server since its snapshot (so a read after it need
  // not bring the row again).
  void Known(int slot, std::int64_t version);
  // The server's own limits, below the client's: it gives up first.
  SessionLimits Session() const {
    return {std::max(m_limits.writeMs - 1'000, m_limits.writeMs / 2),
            std::max(m_limits.writeMs - 2'000, m_limits.writeMs / 4)};
  }
  bool Aborted() const { return m_abort && m_abort->load(); }
  // Sleeps `ms`, or less when aborted.
  void Pause(int ms) const;
  // Reads `slots` and puts the ones that changed into the copy.
  bool Fetch(const std::vector<int>& slots, std::vector<SlotState>* rows, std::string* why);
  SlotState Place(const Result& r, int row);
  void Keep(const std::vector<SlotState>& rows);
  Sent Refuse(const std::vector<core::OutboxEntry>& batch, const core::WriteResult& result,
              core::ConflictKind kind);
  // Takes the changes of damaged rows out of `batch`, refused.
  Sent RefuseDamaged(std::vector<core::OutboxEntry>* batch);
  Sent SendBatch(const std::vector<core::OutboxEntry>& batch);
  // A round trip that failed: lost, refused as read-only, busy, or refused for good.
  Sent NotAnswered(const std::vector<core::OutboxEntry>& batch, const Result& r,
                   std::int64_t sentAtMs);
  Sent Answered(const std::vector<core::OutboxEntry>& batch, const Result& r);
  // Answered, but the server warned that its commit may not be on its synchronous standby: the
  // changes wait in the copy to be sent again, or, with no copy, are looked up as a lost answer.
  Sent Unconfirmed(const std::vector<core::OutboxEntry>& batch, std::int64_t sentAtMs);
  // Whether what this server holds now is on its synchronous standby too (or it has none).
  bool Replicated();
  Outcome Conflict(const core::OutboxEntry& e, const Result& r, int row, core::CopyChange* keep,
                   std::vector<SlotState>* rows);
  Outcome CodeTaken(const core::OutboxEntry& e, int holder, core::CopyChange* keep,
                    std::vector<SlotState>* rows);
  // After changes whose answer was lost, for a copy that keeps nothing: reads back which of them
  // were applied, before the user is told.
  Sent Resolve(const std::vector<core::OutboxEntry>& batch, std::int64_t sentAtMs);
  // The connection went: said once, and tried again soon.
  void Lost(const std::string& why);
  void RetryLater();
  void Heard();
  std::string Unreachable(const std::string& why) const;

  std::string m_conninfo;
  std::string m_password;
  LinkPrompts m_prompts;
  const core::Clock& m_clock;
  LinkLimits m_limits;
  Connection m_connection;
  core::TeamCopy& m_copy;
  std::string m_location;
  bool m_loaded = false;
  bool m_mayWrite = false;
  std::int64_t m_nextReconnect = 0;
  std::int64_t m_lastHeard = 0;    // steady milliseconds
  std::int64_t m_lastHeardAt = 0;  // seconds since 1970
  std::optional<std::string> m_loss;
  std::optional<std::string> m_refusal;  // to be told
  bool m_refused = false;
  std::string m_refusalWhy;
  bool m_returned = false;
  bool m_stale = false;
  // This connection listens already (or was refused, on a standby).
  bool m_listened = false;
  // Rows the copy took from the server since its snapshot: slot, version.
  std::map<int, std::int64_t> m_sinceMark;
  std::int64_t m_lastSync = 0;  // steady milliseconds of the last snapshot read
  // Slots announced and not read yet, and the reads of them allowed now (refilled with time).
  std::vector<int> m_announced;
  mutable double m_fetches = 8;
  mutable std::int64_t m_fetchesAt = 0;
  void RefillFetches() const;
  bool FetchAllowed();
  // Notifications can be listened to: not on a standby (a viewer reading there), which is
  // asked for versions instead, now and then.
  bool m_listening = true;
  std::int64_t m_retryDelay = 0;  // the pause before the next try after a loss
  std::int64_t m_lostSince = 0;
  std::string m_server;  // the server connected to last
  std::string m_switch;
  const std::atomic<bool>* m_abort = nullptr;
};

// A new change id: a version 4 UUID's text.
std::string NewChangeId(std::mt19937_64& random);
// The answers to a write this user may not make, and to one over the damaged row of `slot`: the
// same whether the window refuses it at once or the link when it is sent.
core::WriteResult ReadOnlyWrite();
core::WriteResult DamagedWrite(int slot);

}  // namespace q7::team
