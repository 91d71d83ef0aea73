#include "editor/bulk_change.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "editor/save_record.h"
#include "text/bulk_texts.h"

namespace q7::core {

void BulkValues::SetText(BulkField id, std::string_view text) {
  const BulkFieldRow& row = BulkRow(id);
  if (!row.text) return;
  std::fill_n(m_values.begin() + static_cast<std::ptrdiff_t>(row.field.offset), row.field.size,
              std::uint8_t{0});
  WriteText(m_values.data(), row.field, text);
  m_change[static_cast<std::size_t>(id)] = true;
}

void BulkValues::SetPort(BulkField id, std::uint16_t port) {
  if (id != BulkField::kPort1 && id != BulkField::kPort2) return;
  SetU16(m_values.data(), BulkRow(id).field, port);
  m_change[static_cast<std::size_t>(id)] = true;
}

void BulkValues::SetDuplication(const DupParams& params) {
  // The dialog's own store, into a slot of the new values (the defaults' part of it unused).
  SlotBytes unused{};
  StoreDupParams(m_values.data(), unused.data(), params);
  m_change[static_cast<std::size_t>(BulkField::kDuplication)] = true;
}

void BulkValues::SetDelay(const DelayParams& params) {
  SlotBytes unused{};
  StoreDelayParams(m_values.data(), unused.data(), params.delaySec, params.passMask);
  m_change[static_cast<std::size_t>(BulkField::kDelay)] = true;
}

bool BulkValues::Any() const {
  return std::any_of(m_change.begin(), m_change.end(), [](bool b) { return b; });
}

std::string_view BulkValues::Text(BulkField id) const {
  return ReadText(m_values.data(), BulkRow(id).field);
}

std::uint16_t BulkValues::Port(BulkField id) const {
  return GetU16(m_values.data(), BulkRow(id).field);
}

DupParams BulkValues::Duplication() const {
  const std::uint8_t* v = m_values.data();
  DupParams p;
  for (std::size_t i = 0; i < 4; ++i) {
    p.ip3[i] = v[IPServ3.offset + i];
    p.ip4[i] = v[IPServ4.offset + i];
  }
  p.port3 = GetU16(v, PortServ3);
  p.port4 = GetU16(v, PortServ4);
  p.mask = GetU8(v, DupAlarmMask);
  return p;
}

DelayParams BulkValues::Delay() const {
  return {GetU8(m_values.data(), DelaySec), GetU8(m_values.data(), PassMask)};
}

void BulkValues::ApplyTo(std::uint8_t* slot) const {
  for (const BulkFieldRow& row : kBulkFields) {
    if (!Changes(row.id)) continue;
    if (row.text) {
      WriteText(slot, row.field, ReadText(m_values.data(), row.field));
    } else {
      std::memcpy(slot + row.field.offset, m_values.data() + row.field.offset, row.field.size);
    }
  }
}

BulkValues BulkValues::FromSettings(const SlotBytes& settings) {
  BulkValues values;
  for (const BulkFieldRow& row : kBulkFields) {
    if (row.text) {
      values.SetText(row.id, ReadText(settings.data(), row.field));
    } else {
      std::memcpy(values.m_values.data() + row.field.offset, settings.data() + row.field.offset,
                  row.field.size);
      values.m_change[static_cast<std::size_t>(row.id)] = true;
    }
  }
  return values;
}

BulkPlan PlanBulkChange(const DeviceStore& database, const std::vector<int>& records,
                        const BulkValues& values, const std::string& dateText) {
  BulkPlan plan;
  std::vector<int> chosen = records;
  std::sort(chosen.begin(), chosen.end());
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  chosen.erase(
      std::remove_if(chosen.begin(), chosen.end(), [](int n) { return n < 1 || n > kRecordCount; }),
      chosen.end());
  plan.chosen = static_cast<int>(chosen.size());
  const std::uint8_t* defaults = database.Defaults();
  for (const int record : chosen) {
    const std::uint8_t* slot = database.Record(record);
    if (slot == nullptr || defaults == nullptr || !IsUsed(slot)) {
      ++plan.empty;
      continue;
    }
    // Its waiting changes come first: the user chooses between versions before anything more.
    if (database.Mark(record - 1) == SlotMark::kConflict) {
      plan.leftOut.push_back({record, {RefusalKind::kSaveRefused, kTextBulkWaitsForChoice}});
      continue;
    }
    SlotChange change;
    change.index = record - 1;
    change.kind = WriteKind::kBulk;
    std::memcpy(change.bytes.data(), slot, kSlotSize);
    values.ApplyTo(change.bytes.data());
    if (std::equal(change.bytes.begin(), change.bytes.end(), slot)) {
      plan.unchanged.push_back(record);
      continue;
    }
    // The checks of "Сохранить", on the record as the main window would show it now.
    const Outcome<SaveValues> check = CheckSave(SaveInputOf(change.bytes.data(), defaults),
                                                database, record, change.bytes.data());
    if (!check) {
      plan.leftOut.push_back({record, check.Why()});
      continue;
    }
    WriteText(change.bytes.data(), EditDate, dateText);
    change.expected = database.Version(change.index);
    change.base = change.expected;
    plan.changes.push_back(change);
  }
  return plan;
}

BulkRun::BulkRun(DeviceStore& database, std::vector<SlotChange> changes, Answered answered)
    : m_database(database), m_changes(std::move(changes)), m_onAnswer(std::move(answered)) {}

bool BulkRun::Step() {
  if (m_next >= m_changes.size()) return false;
  const std::size_t at = m_next++;
  m_database.Submit(m_changes[at], [this, at](const WriteResult& result) { Take(at, result); });
  return true;
}

void BulkRun::SubmitRest() {
  if (m_next >= m_changes.size()) return;
  const std::vector<SlotChange> rest(m_changes.begin() + static_cast<std::ptrdiff_t>(m_next),
                                     m_changes.end());
  const std::size_t first = m_next;
  m_next = m_changes.size();
  m_database.SubmitBatch(
      rest, [this, first](std::size_t at, const WriteResult& result) { Take(first + at, result); });
}

void BulkRun::Cancel() {
  StopGiving();
}

void BulkRun::StopGiving() {
  // What was given already is still answered; the rest stays as it is.
  for (std::size_t i = m_next; i < m_changes.size(); ++i)
    m_result.notWritten.push_back(m_changes[i].index + 1);
  m_next = m_changes.size();
}

void BulkRun::Stop(const Refusal& why) {
  // Why the home takes no more, in its own words when it has them (the next start completes a
  // write), once.
  if (!m_result.stopped) m_result.stopped = m_database.TakeWriteNotice();
  if (!m_result.stopped) m_result.stopped = why;
  StopGiving();
}

void BulkRun::Take(std::size_t at, const WriteResult& result) {
  ++m_answered;
  const int record = m_changes[at].index + 1;
  const Refusal failed = result.refusal.value_or(*WriteResult::Failed().refusal);
  switch (result.outcome) {
    case WriteOutcome::kWritten:
    case WriteOutcome::kQueued:
      m_result.changed.push_back(record);
      break;
    case WriteOutcome::kPending:
      // In memory as the next start completes it; until then the home takes no other write.
      m_result.changed.push_back(record);
      Stop(failed);
      break;
    case WriteOutcome::kConflict:
      m_result.refused.push_back({record,
                                  {RefusalKind::kSaveRefused,
                                   BulkChangedByOtherText(result.changedBy, result.changedAt)}});
      break;
    case WriteOutcome::kCodeTaken:
    case WriteOutcome::kDamaged:
    case WriteOutcome::kReadOnly:
      m_result.refused.push_back({record, failed});
      break;
    case WriteOutcome::kWriteFailed:
    case WriteOutcome::kNotWritten:
      m_result.refused.push_back({record, failed});
      // A home on this computer takes no more now (a full disk, no file): the rest is not
      // tried. A shared one answers each change of its batch for itself.
      if (!m_database.Shared()) Stop(failed);
      break;
  }
  if (m_onAnswer) m_onAnswer(record, result);
}

}  // namespace q7::core
