// ServerLink: the team store's side that talks to the server. It owns the connection and what
// the store last knew of each slot on the server (version, damaged or not), and it runs on a
// thread of its own, so the window never waits on the network: every method may take seconds
// and returns plain values that the store then applies to the image on the window's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "database/device_store.h"
#include "pg_connection.h"

namespace q7::team {

// A slot as the server holds it: its bytes (all zero for a damaged row), version, and who
// changed it last and when.
struct SlotState {
  int slot = -1;
  std::string bytes;
  std::int64_t version = -1;
  bool damaged = false;
  std::string by;
  std::string at;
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
  int writeMs = 5'000;    // one write, from sending it to its answer
  int connectMs = 5'000;  // one attempt to connect
  int loadMs = 120'000;   // loading every slot
};

class ServerLink {
 public:
  ServerLink(std::string conninfo, LinkPrompts prompts);

  void SetLimits(const LinkLimits& limits) { m_limits = limits; }
  // Every wait gives up while `flag` is set.
  void SetAbort(const std::atomic<bool>* flag) {
    m_abort = flag;
    m_connection.SetAbort(flag);
  }

  struct Loaded {
    bool ok = false;
    std::string failure;  // why not, for the user
    std::vector<std::uint8_t> image;
    std::vector<std::int64_t> versions;
    std::vector<bool> damaged;
    bool mayWrite = false;
    std::string location;
  };
  // Connects and reads every slot, reporting progress as rows arrive.
  Loaded Load(const std::function<void(int done, int total)>& progress);

  struct Written {
    core::WriteResult result;
    std::int64_t version = -1;    // kWritten: the slot's new version
    std::vector<SlotState> rows;  // slots read again meanwhile (theirs, a code's holder)
  };
  Written Write(const core::SlotChange& change);

  // Others' changes: announced slots read again, or, after a lost connection, every slot whose
  // version changed meanwhile (reconnecting at most every few seconds). Cheap when idle.
  std::vector<SlotState> Poll();

  core::HistoryReply History(int slot);

  bool MayWrite() const { return m_mayWrite; }
  const std::string& Location() const { return m_location; }

 private:
  bool Connect(std::string* why);
  // Why the tables cannot be used as they are (none, older, newer), or nothing.
  std::optional<std::string> CheckSchema();
  // Every slot into `image`, in one read-only transaction; false when the line failed.
  bool ReadAllSlots(std::vector<std::uint8_t>* image,
                    const std::function<void(int done, int total)>& progress);
  // After a lost connection: reconnects, and reads again every slot whose version changed.
  bool Reconnect(std::vector<SlotState>* rows, std::string* why);
  bool Aborted() const { return m_abort && m_abort->load(); }
  // Sleeps `ms`, or less when aborted.
  void Pause(int ms) const;
  bool Fetch(const std::vector<int>& slots, std::vector<SlotState>* rows, std::string* why);
  SlotState Place(const Result& r, int row);
  Written Send(const core::SlotChange& change, const std::string& changeId);
  Written Conflict(const core::SlotChange& change);
  Written CodeTaken(const core::SlotChange& change, const Result& holder);
  // After a write whose answer was lost: reads back whether change `changeId` was applied.
  Written Resolve(const core::SlotChange& change, const std::string& changeId,
                  std::int64_t sentAtMs);
  std::string NewChangeId();
  std::string Unreachable(const std::string& why) const;
  static core::WriteResult Damaged(int slot);
  static core::WriteResult ReadOnly();

  std::string m_conninfo;
  std::string m_password;
  LinkPrompts m_prompts;
  LinkLimits m_limits;
  Connection m_connection;
  std::vector<std::int64_t> m_versions;
  std::vector<bool> m_damaged;
  std::string m_location;
  bool m_loaded = false;
  bool m_mayWrite = false;
  std::int64_t m_nextReconnect = 0;
  std::mt19937_64 m_random;
  const std::atomic<bool>* m_abort = nullptr;
};

}  // namespace q7::team
