// Where the records live, as the editor and the programming run see it: the image of all 9000
// slots in memory, filled once at start-up, and a home that each changed slot is written to at
// once. The home is the local database file (TDeviceDatabase) or a team database on a server
// (the team store), both behind this one interface; the windows work on the image alone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "database/record_layout.h"

namespace q7::core {

// What a write is, for a home that keeps the history of every change.
enum class WriteKind { kSave, kDefaults, kDeletion, kProgramming };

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
};

struct WriteResult {
  WriteOutcome outcome = WriteOutcome::kWriteFailed;
  std::string changedBy;  // kConflict: who changed the record
  std::string changedAt;  // kConflict: when, as the user reads a date and time
  int codeHolder = 0;     // kCodeTaken: the record (1-based) holding the code, 0 when not known
  std::string reason;     // kWriteFailed: why, for the user, when the home can say more

  bool Written() const { return outcome == WriteOutcome::kWritten; }
  static WriteResult Of(WriteOutcome outcome) {
    WriteResult result;
    result.outcome = outcome;
    return result;
  }
};

class DeviceStore {
 public:
  // A message for the user, shown in a box with caption "Внимание" and an OK button (UTF-8).
  using Notify = std::function<void(const std::string& text)>;

  DeviceStore() = default;
  virtual ~DeviceStore() = default;
  DeviceStore(const DeviceStore&) = delete;
  DeviceStore& operator=(const DeviceStore&) = delete;

  // Fills the image from the home; every failure is reported through `notify` and loading goes
  // on, so the window opens in any case.
  virtual void LoadDatabase(const Notify& notify) = 0;

  // Writes slot `index` (0..8999) of the image to the home.
  virtual WriteResult Write(int index, WriteKind kind) = 0;

  // Slots that other users changed since the last call, ascending; their new bytes are in the
  // image already. Cheap when nothing happened, so the window asks several times a second; a lost
  // home is reconnected here now and then, and whatever changed meanwhile is read again.
  virtual std::vector<int> TakeChangedSlots() { return {}; }
  // Whether other users share the home (and TakeChangedSlots is worth asking).
  virtual bool Shared() const { return false; }

  // Whether writes can reach the home at all (the file is open, the server was reached).
  virtual bool Writable() const = 0;
  // Whether this user may change records (false for a user who may only read).
  virtual bool MayWrite() const { return true; }
  // Where the records live, for the window: the file's path, or the server and database.
  virtual std::string Location() const = 0;

  // Why writes fail, once per cause, for a box with caption "Внимание"; empty when nothing new.
  virtual std::string TakeWriteNotice() { return {}; }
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
  // skipping slot `skipSlot`; 0 when there is none or no image.
  int FindCodeUO(std::int32_t code, int skipSlot) const;

  bool HasImage() const { return DbImage != nullptr; }
  // Slot `index` (0..8999) of the image; nullptr without an image or for an index out of range.
  std::uint8_t* Slot(int index);
  const std::uint8_t* Slot(int index) const;
  // Slot of record n (1..9000: 9000 addresses the defaults slot).
  std::uint8_t* Record(int n) { return Slot(n - 1); }
  const std::uint8_t* Record(int n) const { return Slot(n - 1); }
  std::uint8_t* Defaults() { return Slot(kDefaultsSlot); }
  const std::uint8_t* Defaults() const { return Slot(kDefaultsSlot); }
  std::uint8_t* Image() { return DbImage; }
  const std::uint8_t* Image() const { return DbImage; }

 protected:
  std::uint8_t* DbImage = nullptr;  // kImageSize bytes, or nullptr
};

}  // namespace q7::core
