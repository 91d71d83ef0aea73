// Where the records live, as the editor and the programming run see it: the image of all 9000
// slots in memory, filled once at start-up, and a home that each changed slot is written to at
// once. The home is the local database file (TDeviceDatabase) or a team database on a server
// (the team store), both behind this one interface; the windows work on the image alone.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "database/own_files.h"
#include "records/record_layout.h"
#include "text/refusal.h"

namespace q7::core {

// What a write is, for a home that keeps the history of every change. A bulk change is a save of
// many records at once with new values of a few of their settings (the servers, the GPRS access,
// the duplication, the delay).
enum class WriteKind { kSave, kDefaults, kDeletion, kProgramming, kBulk };

// What became of a write.
enum class WriteOutcome {
  kWritten,      // the slot's bytes are in the database
  kWriteFailed,  // nothing was written: the database holds what it held (the caller puts memory
                 // back)
  kNotWritten,   // there is no database to write to: the change lives in memory only
  kPending,      // half done and neither completed nor undone: the next start completes it, so
                 // memory keeps the change
  kConflict,     // another user changed the record since it was read: nothing was written, and
                 // the image now holds their version
  kCodeTaken,    // another record holds the device code: nothing was written
  kReadOnly,     // this user may only read: nothing was written
  kDamaged,      // the record stored in the database is damaged: it is not written over
  kQueued,       // kept on this computer, to be sent when the home is reached: the change is
                 // made, as far as the user goes (a conflict later waits for the user)
};

struct WriteResult {
  WriteOutcome outcome = WriteOutcome::kWriteFailed;
  // What the user is told of a write that did not happen: a code taken, a user who may only
  // read, a damaged record, a failure. None for a conflict, which the user resolves.
  std::optional<Refusal> refusal;
  std::string changedBy;  // kConflict: who changed the record
  std::string changedAt;  // kConflict: when, as the user reads a date and time
  int codeHolder = 0;     // kCodeTaken: the record (1-based) holding the code, 0 when not known
  // kWritten by a home that keeps versions: the version the write made (the image may show a
  // newer one by the time the caller looks, another user's that came right after).
  std::int64_t version = -1;

  bool Written() const { return outcome == WriteOutcome::kWritten; }
  // Written, or kept to be sent: the change will not be lost.
  bool Kept() const { return Written() || outcome == WriteOutcome::kQueued; }
  static WriteResult Of(WriteOutcome outcome) {
    WriteResult result;
    result.outcome = outcome;
    return result;
  }
  static WriteResult Refused(WriteOutcome outcome, Refusal refusal) {
    WriteResult result = Of(outcome);
    result.refusal = std::move(refusal);
    return result;
  }
  // A write that failed: "Ошибка записи информации в базу утилиты", with `why` when the home
  // can say more.
  static WriteResult Failed(std::string_view why = {});
};

// A write that does not look at the slot's version (the defaults: the values entered last, by
// whoever it was).
inline constexpr std::int64_t kAnyVersion = -1;

// One change of one slot, as the editor or a programming run asks for it. The image takes the
// bytes only once the home has them.
struct SlotChange {
  int index = -1;
  WriteKind kind = WriteKind::kSave;
  std::array<std::uint8_t, kSlotSize> bytes{};  // what the slot becomes
  // Written only over this version of the slot: the version the edit, deletion or run began at,
  // or the one a user chose to write over. kAnyVersion: over any.
  std::int64_t expected = kAnyVersion;
  // The version whose bytes the change was made from, for the history (a programming result
  // goes onto the newest version of its record, but the device holds the version the run sent).
  std::int64_t base = kAnyVersion;
  // Memory keeps the change even when the write fails, as a change that did not reach the home
  // (a programming result: the device holds it whatever the home says).
  bool keepOnFailure = false;
  // The record's changes that wait to be sent, and their conflict, give way to this one: the
  // user chose it over the home's version, which `expected` names.
  bool replacesWaiting = false;
};

// Why the waiting changes of a record could not be sent as they are: the user chooses.
enum class ConflictKind : std::uint8_t {
  kChanged = 1,    // another user changed the record since the change was made
  kCodeTaken,      // another record took the device code meanwhile
  kRefused,        // the home refuses it for good (a damaged row, a user who may only read)
  kOtherDatabase,  // the home is not the database the change was made in
};

struct SlotConflict {
  ConflictKind kind = ConflictKind::kChanged;
  std::int64_t serverVersion = kAnyVersion;  // the home's version when it was found
  std::string by;                            // who made that version
  std::string at;                            // and when, as the user reads a date and time
  int holder = 0;    // kCodeTaken: the record (1-based) holding the code, 0 when not known
  std::string text;  // kRefused: why, for the user
};

// A record whose waiting changes met a conflict: the conflict, the record as this user made it
// and as the home holds it.
struct WaitingConflict {
  int slot = -1;
  SlotConflict conflict;
  // The change that met the home's version is a programming result (the record was emptied or
  // given another device code meanwhile): taking the home's version would lose the programming
  // IDs the device holds.
  bool programming = false;
  std::array<std::uint8_t, kSlotSize> mine{};
  std::array<std::uint8_t, kSlotSize> theirs{};
};

// Changes kept on this computer that the home has not taken yet.
struct OutboxCount {
  int changes = 0;
  int conflicts = 0;  // records whose changes wait for the user
};
enum class SlotMark { kNone, kWaiting, kConflict };

// What a home knows, beyond a record's two dates, of whether a device holds the record as it is
// now.
enum class ProgrammedAs : std::uint8_t {
  kDates,    // nothing: the record's save and programming dates decide
  kCurrent,  // a device got the record as it is now (but for the programming date and IDs)
  kChanged,  // the record changed since a device last got it
};

// Whether the home is reached; when it is not, the records are those of this computer's copy.
struct HomeLink {
  bool reached = true;
  bool trying = false;  // not reached yet: the first answer is awaited
  // The home refuses this login (a wrong password, no right to connect): the changes kept here
  // cannot be sent until the administrator or a new password mends it.
  bool refused = false;
  std::string copyFrom;  // when the copy was last known to match, as the user reads it
  std::string why;       // why the home is not reached, for the user
};

// Called once a write is answered, on the thread that asks the store for news (the window's).
using WriteDone = std::function<void(const WriteResult&)>;

// A slot that another user changed.
struct ChangedSlot {
  int slot = -1;
  std::string by;  // who
  std::string at;  // when, as the user reads a date and time
};

// What happened at the home since the last look, applied to the image already.
struct StoreNews {
  bool loaded = false;      // a load ended: the image holds what could be read (Writable() tells)
  bool link = false;        // the home was lost or reached again (Link() tells)
  std::string lostDetails;  // what the server or the network said of `lost`, for the details
  bool outbox = false;      // changes waiting to be sent came or went (Waiting() tells)
  std::string lost;         // the home was lost while the window was open, and why (said once)
  std::string switched;     // the home answers from another server now (one that took over)
  bool progress = false;    // a load advanced: `done` of `total` records
  int done = 0;
  int total = 0;
  std::vector<ChangedSlot> changed;  // by other users, ascending
};

// One change of a slot, as the home's history keeps it.
struct HistoryEntry {
  std::int64_t version = 0;
  std::int64_t base = kAnyVersion;  // the version it was made from, when known
  WriteKind kind = WriteKind::kSave;
  std::string by;      // who
  std::string at;      // when it reached the home, as the user reads a date and time
  std::string madeAt;  // when it was made, for a change made away from the home and sent later
  // Made more than 30 days before it reached the home: a computer's clock may have been wrong.
  bool madeDoubtful = false;
  std::string oldBytes;  // the slot before (all zero for a slot never written)
  std::string newBytes;  // and after
};
struct HistoryReply {
  bool ok = false;
  std::string error;                  // why it could not be read, for the user
  std::vector<HistoryEntry> entries;  // newest first
};
using HistoryDone = std::function<void(const HistoryReply&)>;

class DeviceStore {
 public:
  // A message for the user about the database (a kDatabase refusal: a box with caption "Внимание"
  // and an OK button).
  using Notify = std::function<void(const Refusal& refusal)>;

  DeviceStore() = default;
  virtual ~DeviceStore() = default;
  DeviceStore(const DeviceStore&) = delete;
  DeviceStore& operator=(const DeviceStore&) = delete;

  // Fills the image from the home; every failure is reported through `notify` and loading goes
  // on, so the window opens in any case. A home over the network may go on loading after this
  // returns (Loading()); `notify` is then kept and called from TakeNews, and the news say when
  // the load ended.
  virtual void LoadDatabase(const Notify& notify) = 0;
  virtual bool Loading() const { return false; }
  // Gives up a load in progress: it ends as a load that failed.
  virtual void CancelLoad() {}

  // Writes slot `index` (0..8999) of the image to the home, and waits for the answer.
  virtual WriteResult Write(int index, WriteKind kind) = 0;

  // Writes `change`: the image takes its bytes when the home has them, or when the change can
  // only live in memory (no home to write to, or a write the next start completes); `done` gets
  // the outcome. A home on this computer answers before Submit returns; one over the network
  // answers from TakeNews.
  virtual void Submit(const SlotChange& change, const WriteDone& done);
  // Writes `changes` together: a home over the network keeps them all on this computer in one
  // step and sends them as one batch, each answered for itself; any other home takes them one
  // after the other. `done` gets each change's place in `changes` and its outcome.
  using BatchDone = std::function<void(std::size_t at, const WriteResult& result)>;
  virtual void SubmitBatch(const std::vector<SlotChange>& changes, const BatchDone& done);
  // The version of slot `index` as the image holds it: what an edit of it begins at.
  virtual std::int64_t Version(int index) const {
    (void)index;
    return 0;
  }

  // What happened since the last look: a load's progress and end, slots that other users
  // changed, answers to writes (their WriteDone is called from here). Cheap when nothing did.
  virtual StoreNews TakeNews() { return {}; }
  // The slots of TakeNews().changed.
  std::vector<int> TakeChangedSlots();
  // Called from any thread when there is news to take; the window then calls TakeNews on its
  // own. Without it a home over the network answers every call before returning.
  virtual void SetWake(std::function<void()> wake) { (void)wake; }
  // Whether other users share the home (and news are worth asking for).
  virtual bool Shared() const { return false; }

  // Whether the home keeps a history of every change, and reading it: `done` is called from
  // TakeNews (or at once by a home that keeps none).
  virtual bool KeepsHistory() const { return false; }
  virtual void ReadHistory(int index, const HistoryDone& done);

  // Whether writes can reach the home at all (the file is open, the server was reached).
  virtual bool Writable() const = 0;
  // Whether this user may change records (false for a user who may only read).
  virtual bool MayWrite() const { return true; }
  // Where the records live, for the window: the file's path, or the server and database.
  virtual std::string Location() const = 0;
  // The files on this computer the records are kept in, which nothing else may write over (a
  // record's text export): none for a home that keeps none.
  virtual OwnFiles Files() const { return {}; }

  // Changes kept here that the home has not taken yet, how each record stands, and whether the
  // home is reached.
  virtual OutboxCount Waiting() const { return {}; }
  virtual SlotMark Mark(int index) const {
    (void)index;
    return SlotMark::kNone;
  }
  // Every record's mark, record 1 first; empty when none has one.
  virtual std::vector<SlotMark> Marks() const { return {}; }
  // What the home knows of each record's programming, record 1 first; empty when it knows
  // nothing of it and the records' dates decide (the local file).
  virtual std::vector<ProgrammedAs> ProgrammedStates() const { return {}; }
  // The same of slot `index` alone.
  virtual ProgrammedAs Programmed(int index) const {
    (void)index;
    return ProgrammedAs::kDates;
  }
  virtual HomeLink Link() const { return {}; }
  // The records whose waiting changes need the user, and giving them up for the home's version
  // (the image then holds it). Keeping one's own is a write with replacesWaiting.
  virtual std::vector<WaitingConflict> WaitingConflicts() const { return {}; }
  virtual void TakeHomeVersion(int index) { (void)index; }

  // Why writes fail, once per cause; nothing when there is nothing new.
  virtual std::optional<Refusal> TakeWriteNotice() { return std::nullopt; }
  // Whether a failed write of `index` left its change for the next start to complete.
  virtual bool WritePending(int index) const {
    (void)index;
    return false;
  }
  // Puts `bytes` back into slot `index` after a write of it failed, as the home still holds them.
  virtual void RevertSlot(int index, const std::uint8_t* bytes) = 0;
  // Slots whose bytes in memory did not reach the home and will not at the next start.
  virtual std::vector<int> UnsavedSlots() const = 0;

  // Releases the image and lets go of the home. Safe to call twice.
  virtual void Release() = 0;

  // 1-based number of the first filled record (slots 0..8998, `Used` = 1) holding `code`,
  // skipping slot `skipSlot`; 0 when there is none or no image. From an index of the records'
  // codes kept with the image, not a look at every record: a save checks its code at the cost of
  // the writes it makes.
  int FindCodeUO(std::int32_t code, int skipSlot) const;

  bool HasImage() const { return DbImage != nullptr; }
  // Slot `index` (0..8999) of the image; nullptr without an image or for an index out of range.
  // The writable forms are for writing now: the index of codes looks at the slot (or, through
  // Image(), at every slot) again before its next answer, so bytes written through a pointer
  // taken before that answer are not seen by it.
  std::uint8_t* Slot(int index);
  const std::uint8_t* Slot(int index) const;
  // Slot of record n (1..9000: 9000 addresses the defaults slot).
  std::uint8_t* Record(int n) { return Slot(n - 1); }
  const std::uint8_t* Record(int n) const { return Slot(n - 1); }
  std::uint8_t* Defaults() { return Slot(kDefaultsSlot); }
  const std::uint8_t* Defaults() const { return Slot(kDefaultsSlot); }
  std::uint8_t* Image() {
    ImageChanged();
    return DbImage;
  }
  const std::uint8_t* Image() const { return DbImage; }

 protected:
  // The store wrote the image itself (a load, a copy shown whole): the index of codes is built
  // again at its next answer.
  void ImageChanged() const { m_codes.all = true; }

  std::uint8_t* DbImage = nullptr;  // kImageSize bytes, or nullptr

 private:
  // Which records hold which device code: per record its code as last looked at, per code its
  // records in ascending order, and the records written since.
  struct CodeIndex {
    bool all = true;                      // every record is looked at again
    const std::uint8_t* image = nullptr;  // the image it was built for
    std::vector<std::int64_t> codeOf;     // per record: its code, or kNoCode when empty
    std::vector<int> changed;             // records written since the last answer
    std::vector<bool> isChanged;
    std::unordered_map<std::int32_t, std::vector<int>> holders;
  };
  static constexpr std::int64_t kNoCode = INT64_MIN;
  void Changed(int index) const;
  void Refresh() const;
  void Place(int record, std::int64_t code) const;
  mutable CodeIndex m_codes;
};

}  // namespace q7::core
