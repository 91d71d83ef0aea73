// The team store: the records of several installers in one PostgreSQL database. The image in
// memory is the same one the windows use with the local file; every slot is loaded in one query,
// and each write goes to the server at once, with the version it was read at, so nobody
// silently overwrites another installer's change. The server keeps device codes unique, notes
// who changed what and when, and announces each change, which reaches the other installers'
// windows within a second. No Qt and no window code here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/device_store.h"
#include "pg_connection.h"

namespace q7::team {

class TeamStore final : public core::DeviceStore {
 public:
  // Asked for the password of `where` when the server wants one and no password file or service
  // file gave it; nothing when the user declined. `again` is set after a wrong one. The password
  // is kept in memory for reconnecting and never stored.
  using PasswordPrompt = std::function<std::optional<std::string>(const std::string& where,
                                                                  bool again)>;
  // Progress of a load: `done` of `total` records.
  using Progress = std::function<void(int done, int total)>;

  explicit TeamStore(std::string conninfo, PasswordPrompt prompt = {}, Progress progress = {});
  ~TeamStore() override;

  void LoadDatabase(const Notify& notify) override;
  core::WriteResult Write(int index, core::WriteKind kind) override;
  std::vector<int> TakeChangedSlots() override;
  bool Writable() const override { return m_loaded; }
  bool MayWrite() const override { return m_mayWrite; }
  bool Shared() const override { return true; }
  std::string Location() const override { return m_location; }
  void RevertSlot(int index, const std::uint8_t* bytes) override;
  std::vector<int> UnsavedSlots() const override { return {}; }
  void Release() override;

  // The version of slot `index` as this store last read or wrote it (for tests).
  std::int64_t Version(int index) const;
  // Time limits, in milliseconds, of a write and of a reconnection (tests shorten them).
  void SetTimeouts(int writeMs, int connectMs);

 private:
  struct Row;
  // Opens the connection, asking for a password when the server wants one, and listens.
  bool Connect(std::string* why);
  // After a lost connection: reconnects and reads again every slot whose version changed.
  bool Reconnect(std::string* why);
  // Reads the rows of `slots` into the image; a row that differs from what memory had is listed
  // in `changed`.
  bool Fetch(const std::vector<int>& slots, std::string* why);
  // Puts one row into the image, or marks its slot damaged. True when the slot's bytes or
  // version changed.
  bool Place(const Row& row);
  void Queue(int slot);
  std::string Unreachable(const std::string& why) const;

  std::string m_conninfo;
  std::string m_password;
  PasswordPrompt m_prompt;
  Progress m_progress;
  Connection m_connection;
  std::vector<std::uint8_t> m_storage;  // the image's bytes
  std::vector<std::int64_t> m_versions = std::vector<std::int64_t>(core::kSlotCount, -1);
  std::vector<bool> m_damaged = std::vector<bool>(core::kSlotCount, false);
  std::vector<int> m_changed;  // by others, not yet taken
  std::string m_location;
  bool m_loaded = false;
  bool m_mayWrite = false;
  std::int64_t m_nextReconnect = 0;
  int m_writeTimeoutMs = 5000;
  int m_connectTimeoutMs = 5000;
};

}  // namespace q7::team
