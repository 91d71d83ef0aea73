// TeamCopy: this computer's own copy of a team database, so that an installer can go on working
// where there is no network. It holds what this computer last saw of every slot on the server
// (its bytes, its version, whether the row was damaged) and an outbox: the changes made here
// that the server has not taken yet, oldest first, each with the version it was made from and an
// id of its own, and per record whether sending it met a conflict that the user must resolve.
//
// The copy is one file, owner-only (it holds PINs), durable by the rules of the database file:
// it is created whole beside its final name and put in place in one step, and every change after
// that is one record appended to it and synced before the change counts. A record carries its
// own checksums, so one cut short by a kill or a power cut is recognised at the next open and
// dropped: it was never acknowledged. Only the last record can be cut so; damage anywhere else is
// never taken for a cut: the copy is read as far as its records are whole, the damaged bytes are
// kept aside, and the changes lost are named. When the appended records grow large the file is
// written anew, whole, in the same way. Every change is applied in memory by the same code that
// reads it back at the next open, so what the next start sees is exactly what this run was told.
//
// The copy may also live in memory only (no file): it then forgets everything at exit, and says
// so (Durable() is false), so that nothing is acknowledged as kept that would not survive.
// One mutex guards everything: the window's thread and the team store's link thread both use it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "database/device_store.h"
#include "database/store_io.h"
#include "records/record_layout.h"
#include "text/refusal.h"

namespace q7::core {

// The copies' file names end so: "<key>.q7copy", one per team database and user.
inline constexpr const char* kTeamCopySuffix = ".q7copy";
// A copy found damaged is kept aside under its name and this ("-damaged", "-damaged-2", ...).
inline constexpr const char* kDamagedSuffix = "-damaged";

// A change made on this computer, waiting to reach the server.
struct OutboxEntry {
  std::string id;  // the change id, unique on the server (a UUID's text)
  int slot = -1;
  WriteKind kind = WriteKind::kSave;
  // The server's version the change was made from; kAnyVersion: written over any (the defaults).
  std::int64_t base = kAnyVersion;
  // A programming result: the version the device got, for the history.
  std::int64_t runBase = kAnyVersion;
  std::int64_t madeAt = 0;  // when it was made here, seconds since 1970 (UTC)
  std::array<std::uint8_t, kSlotSize> bytes{};
};

struct CopyState;
struct CopyRead;

// One change of the copy: a list of steps made durable together, all or none.
class CopyChange {
 public:
  // What the server holds in `slot` now.
  CopyChange& Server(int slot, std::int64_t version, const std::uint8_t* bytes, bool damaged);
  CopyChange& Queue(const OutboxEntry& entry);
  // The server took change `id` as `version`: it leaves the outbox, the slot's bytes as the
  // server has them are the change's, and the changes of the slot made after it are now based
  // on that version.
  CopyChange& Applied(const std::string& id, std::int64_t version);
  CopyChange& Conflict(int slot, const SlotConflict& conflict);
  // Every change of `slot` leaves the outbox, its conflict with them.
  CopyChange& Drop(int slot);
  CopyChange& DropEntry(const std::string& id);
  // When this computer last knew the copy to match the server (seconds since 1970, UTC).
  CopyChange& Stamp(std::int64_t syncedAt);
  CopyChange& DatabaseId(const std::string& id);
  // The server's side holds, for every slot, at least what the server's snapshot `mark` saw (a
  // pg_snapshot's text), and what this user may do there and where it is, as a load found them:
  // the next load asks only for what changed since.
  CopyChange& Synced(const std::string& mark, bool mayWrite, const std::string& location);
  bool Empty() const { return m_steps.empty(); }

 private:
  friend class TeamCopy;
  friend std::vector<CopyChange> WholeRecords(const CopyState& state);
  std::vector<std::uint8_t> m_steps;
  std::vector<std::uint8_t> m_names;  // what the user would miss of it (see CopyState)
};

// The server's side of the copy as a whole, as a load reads it.
struct CopySnapshot {
  std::vector<std::uint8_t> image;     // kImageSize bytes
  std::vector<std::int64_t> versions;  // kSlotCount; -1 where no row was read
  std::vector<bool> damaged;           // kSlotCount
  std::string databaseId;
  std::int64_t syncedAt = 0;
  bool mayWrite = false;  // whether this user may change records there
  std::string location;   // where the records are, as the window says it
  std::string mark;       // the server's snapshot the rows were read at (see CopyChange::Synced)
};

class TeamCopy {
 public:
  // A copy kept in the file `path`; an empty path keeps it in memory only.
  TeamCopy(IStoreIo& io, std::string path);
  ~TeamCopy();
  TeamCopy(const TeamCopy&) = delete;
  TeamCopy& operator=(const TeamCopy&) = delete;

  enum class Opened { kOpened, kMissing, kRefused };
  // Reads the copy's file when there is one. kRefused: the file may not be used (not the user's
  // own, not owner-only, held by another program), `why` says so, and it is left untouched. A
  // record cut short at the file's end (never acknowledged) is dropped without a word. A file
  // damaged otherwise is read as far as its records are whole, its damaged bytes are kept aside,
  // what was read becomes the copy (written whole again) and `why` says what was lost, naming
  // the waiting changes that could not be read. kMissing when no server's side was read: the
  // waiting changes read, if any, stay for the next load from the server.
  Opened Open(std::string* why);
  // Whether the copy keeps what it is told in its file (created, or opened, and writable).
  bool Durable() const;
  // Lets go of the file and forgets everything.
  void Close();
  const std::string& Path() const { return m_path; }

  // Makes the server's side `snapshot`; the outbox and its conflicts stay. A copy without a file
  // gets one here (created whole beside its name). False, with `why`, when the file could not be
  // written: the copy then goes on in memory only (the file keeps what it held).
  bool Replace(const CopySnapshot& snapshot, std::optional<Refusal>* why = nullptr);
  // Puts `entry` into the outbox (after the record's waiting changes, or instead of them with
  // `replacing`), on the version its base became if the server took a change of this computer
  // made from that base meanwhile. False as Commit says.
  bool Queue(OutboxEntry entry, bool replacing);
  // Puts `entries` into the outbox as Queue does, each after its record's waiting changes, all in
  // one step: a bulk change is kept whole or not at all, with one sync.
  bool QueueAll(std::vector<OutboxEntry> entries);
  // Makes `change` durable, then applies it. A copy in memory only applies it at once. False when
  // the file could not take it: the copy then goes on in memory only, with the change applied,
  // and the caller decides whether what it was told may stand.
  bool Commit(const CopyChange& change);

  // How many bytes of appended records make the next change write the file whole again.
  void SetRewriteAfter(std::uint64_t bytes) { m_rewriteAfter = bytes; }

  // What the copy knows.
  bool Loaded() const;  // it has a server's side (a snapshot was read or written)
  bool MayWrite() const;
  std::string Location() const;
  std::int64_t SyncedAt() const;
  std::string DatabaseId() const;
  // The snapshot of the server the copy holds at least (empty: not known, a load reads all).
  std::string Mark() const;
  std::int64_t ServerVersion(int slot) const;
  bool ServerDamaged(int slot) const;
  // The bytes the user sees of `slot` (its newest waiting change's, or the server's), and the
  // server's version of it, read together: what an edit of it begins at.
  std::int64_t ShownSlot(int slot, std::uint8_t* out) const;
  void ServerSlot(int slot, std::uint8_t* out) const;
  // Every shown slot at once (kImageSize bytes), and their versions when asked.
  void ShownImage(std::uint8_t* out, std::vector<std::int64_t>* versions = nullptr) const;

  std::vector<OutboxEntry> Outbox() const;
  std::size_t OutboxSize() const;
  // The slot of each waiting change, oldest first: what counts and marks need, without the bytes.
  std::vector<int> OutboxSlots() const;
  // The newest waiting change of each slot that has one, by its kind: whether a device holds
  // what the slot shows needs no bytes either.
  std::map<int, WriteKind> NewestWaitingKinds() const;
  // The changes a new one of `slot` would wait behind (none of the slot's own when it replaces
  // them).
  std::size_t Ahead(int slot, bool replacing) const;
  std::optional<OutboxEntry> Entry(const std::string& id) const;
  bool HasChanges(int slot) const;
  std::optional<SlotConflict> ConflictOf(int slot) const;
  std::map<int, SlotConflict> Conflicts() const;
  // The next changes to send, in the outbox's order: the oldest change of each record that is
  // not in conflict, up to `limit`, stopping before a record's second change (so a record's
  // changes reach the server one after the other, each on the version the last one made).
  std::vector<OutboxEntry> Sendable(std::size_t limit) const;

 private:
  Opened Recover(int file, CopyRead& read, std::string* why);
  bool WriteRecord(const CopyChange& change);
  bool CommitLocked(const CopyChange& change);
  // `entry` on the version its base became meanwhile.
  void RebaseLocked(OutboxEntry& entry) const;
  // Writes the file whole, beside its name, and puts it in place (over the file there only when
  // `replacing`).
  bool WriteWhole(const std::vector<CopyChange>& records, bool replacing,
                  std::optional<Refusal>* why);
  void CloseFile();

  IStoreIo& m_io;
  std::string m_path;
  mutable std::mutex m_mutex;
  int m_file = -1;
  std::uint64_t m_end = 0;       // where the next record goes
  std::uint64_t m_appended = 0;  // bytes of records since the file was last written whole
  std::uint64_t m_rewriteAfter;
  std::uint32_t m_format;  // of the records appended: the file's own
  std::unique_ptr<CopyState> m_state;
};

// The name of the copy of the team database `key` (the server, the database and the user, as
// the store names them) in `folder`.
std::string TeamCopyPath(const std::string& folder, const std::string& key);

}  // namespace q7::core
