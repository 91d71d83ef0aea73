// A bulk change: new values of a few settings for many records at once, as when the monitoring
// station moves to another server, port or APN and every device that reports to it must be
// changed and programmed again. Only the settings a station shares with its devices change: for
// each SIM card its APN, login and password, the two servers and their ports, the duplication
// values and the delay values (the option dialogs' values). What belongs to one device (its code,
// card number, SIM identities, PINs, PUK codes, object name and note) never changes in bulk, and
// the defaults slot stays as the last save left it.
//
// Each record is checked as "Сохранить" checks it, in the same order, with the new values in its
// fields; the records that would fail are named with the check's message and left out (or the
// whole change is refused: the caller decides). A record that changes keeps every other byte and
// gets the change's moment as its save date, so it needs programming again.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/device_store.h"
#include "editor/record_options.h"
#include "editor/record_settings.h"
#include "records/record_layout.h"
#include "text/refusal.h"

namespace q7::core {

enum class BulkField : std::uint8_t {
  kApn1,
  kLogin1,
  kPassword1,
  kApn2,
  kLogin2,
  kPassword2,
  kServer1,
  kPort1,
  kServer2,
  kPort2,
  kDuplication,  // the addresses and ports of the standby station, and the alarms sent there
  kDelay,        // loop 1's entry/exit delay and the pass-through loops
};
inline constexpr std::size_t kBulkFieldCount = 12;

// The duplication dialog's five fields and the delay dialog's two lie side by side.
inline constexpr Field kDuplicationValues{IPServ3.offset, DupAlarmMask.end() - IPServ3.offset};
inline constexpr Field kDelayValues{DelaySec.offset, PassMask.end() - DelaySec.offset};
static_assert(PortServ3.offset == IPServ3.end() && IPServ4.offset == PortServ3.end() &&
              PortServ4.offset == IPServ4.end() && DupAlarmMask.offset == PortServ4.end());
static_assert(PassMask.offset == DelaySec.end());

struct BulkFieldRow {
  BulkField id;
  Field field;
  bool text;                 // a text of the record; otherwise bytes taken as they are
  std::string_view control;  // the main window's edit of the field; "" for the dialogs' values
};

// In the order of the main window.
inline constexpr std::array<BulkFieldRow, kBulkFieldCount> kBulkFields{{
    {BulkField::kApn1, AccessGPRS1, true, "AccessGPRS1"},
    {BulkField::kLogin1, LoginGPRS1, true, "LoginGPRS1"},
    {BulkField::kPassword1, PassGPRS1, true, "PassGPRS1"},
    {BulkField::kApn2, AccessGPRS2, true, "AccessGPRS2"},
    {BulkField::kLogin2, LoginGPRS2, true, "LoginGPRS2"},
    {BulkField::kPassword2, PassGPRS2, true, "PassGPRS2"},
    {BulkField::kServer1, IPdns1, true, "IPdns1"},
    {BulkField::kPort1, PortServ1, false, "PortServ1"},
    {BulkField::kServer2, IPdns2, true, "IPdns2"},
    {BulkField::kPort2, PortServ2, false, "PortServ2"},
    {BulkField::kDuplication, kDuplicationValues, false, ""},
    {BulkField::kDelay, kDelayValues, false, ""},
}};

constexpr const BulkFieldRow& BulkRow(BulkField id) {
  return kBulkFields[static_cast<std::size_t>(id)];
}

// The new values: for each field whether it changes, and to what; the fields that do not keep
// each record's own value.
class BulkValues {
 public:
  // `text` in Windows-1251, as a record holds it.
  void SetText(BulkField id, std::string_view text);
  void SetPort(BulkField id, std::uint16_t port);
  void SetDuplication(const DupParams& params);
  void SetDelay(const DelayParams& params);
  void Keep(BulkField id) { m_change[static_cast<std::size_t>(id)] = false; }

  bool Changes(BulkField id) const { return m_change[static_cast<std::size_t>(id)]; }
  bool Any() const;
  // The new value of a field, as its bytes read back.
  std::string_view Text(BulkField id) const;
  std::uint16_t Port(BulkField id) const;
  DupParams Duplication() const;
  DelayParams Delay() const;

  // Puts the new values into `slot`: each text as a save writes it (the text and its end, the
  // bytes after that kept), the numbers as they are.
  void ApplyTo(std::uint8_t* slot) const;

  // Every field a template's settings hold (SettingsOf bytes), each to change.
  static BulkValues FromSettings(const SlotBytes& settings);

 private:
  std::array<bool, kBulkFieldCount> m_change{};
  SlotBytes m_values{};
};

struct BulkLeftOut {
  int record = 0;  // 1-based
  Refusal why;
};

// What a bulk change of the chosen records would do, worked out before anything is written.
struct BulkPlan {
  int chosen = 0;  // records chosen, empty ones included
  int empty = 0;   // chosen but empty: there is no record to change
  // The records that change, in record order: each slot as it becomes, written over the version
  // the image holds now.
  std::vector<SlotChange> changes;
  // Records a save check would refuse with the new values, or whose changes wait for a choice
  // between versions, in record order.
  std::vector<BulkLeftOut> leftOut;
  std::vector<int> unchanged;  // filled records that hold every new value already
};

// The plan of `values` for `records` (1-based, any order), `dateText` the save date the changed
// records get.
BulkPlan PlanBulkChange(const DeviceStore& database, const std::vector<int>& records,
                        const BulkValues& values, const std::string& dateText);

// What became of a bulk change that was written.
struct BulkResult {
  std::vector<int> changed;          // written, or kept to be sent (records, ascending)
  std::vector<BulkLeftOut> refused;  // the home did not take them (a colleague's change, ...)
  std::vector<int> notWritten;       // cancelled, or after writes stopped
  std::optional<Refusal> stopped;    // why the home stopped taking writes
};

// Writes a plan's changes: one record at a time, in record order, each a durable write of its
// own as a save is (Step), or all at once as one batch (SubmitRest) for a home that sends them
// together. Between two steps the writing can be cancelled: the records not yet written stay as
// they are.
class BulkRun {
 public:
  // `answered` hears of each record's answer as it comes.
  using Answered = std::function<void(int record, const WriteResult& result)>;
  BulkRun(DeviceStore& database, std::vector<SlotChange> changes, Answered answered = {});

  std::size_t Total() const { return m_changes.size(); }
  std::size_t AnsweredCount() const { return m_answered; }
  // Every change answered, or none more will be written.
  bool Finished() const { return m_answered + m_result.notWritten.size() == m_changes.size(); }

  // Gives the next change to the home (a home on this computer answers at once); false when
  // none is left to give.
  bool Step();
  // Gives every change not given yet, as one batch.
  void SubmitRest();
  // The changes not given yet are not written.
  void Cancel();

  const BulkResult& Result() const { return m_result; }

 private:
  void Take(std::size_t at, const WriteResult& result);
  void StopGiving();
  void Stop(const Refusal& why);

  DeviceStore& m_database;
  std::vector<SlotChange> m_changes;
  Answered m_onAnswer;
  std::size_t m_next = 0;
  std::size_t m_answered = 0;
  BulkResult m_result;
};

}  // namespace q7::core
