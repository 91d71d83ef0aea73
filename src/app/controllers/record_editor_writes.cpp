// What the record editor says of a write that did not happen, the choice it asks for when
// another installer changed the record first, and the choices for changes made without the
// team server that met a colleague's.
#include <QString>

#include "controllers/record_editor.h"
#include "editor/record_view.h"
#include "editor/save_record.h"
#include "services/cp1251_qt.h"
#include "text/texts.h"
#include "texts/app_texts.h"

namespace q7::app {

// Failed() must carry a refusal, because the optional is dereferenced without a test.
void RecordEditor::ShowWriteFailed() {
  m_boxes.Refuse(*core::WriteResult::Failed().refusal);
}

// False means that the result held no refusal and nothing was shown, so the caller can go on to
// the other outcomes. The message about this write comes first, then any news of why writes fail.
bool RecordEditor::ShowRefusedWrite(const core::WriteResult& result) {
  if (!result.refusal) return false;
  m_boxes.Refuse(*result.refusal);
  ShowWriteNotice();
  return true;
}

// Handles only kConflict; for other outcomes it returns false without a box. True means that the
// user has answered, even when the answer was to go on editing, which changes nothing here.
bool RecordEditor::AnsweredConflict(const core::WriteResult& result, bool deletion,
                                    const std::uint8_t* mine,
                                    const std::function<void()>& writeAgain) {
  if (result.outcome != core::WriteOutcome::kConflict) return false;
  switch (ResolveConflict(result, deletion, mine)) {
    case Resolution::kWriteMine:
      writeAgain();
      break;
    case Resolution::kTakeTheirs:
      TakeTheirs();
      break;
    case Resolution::kKeepEditing:
      break;
  }
  return true;
}

RecordEditor::Resolution RecordEditor::ResolveConflict(const core::WriteResult& result,
                                                       bool deletion, const std::uint8_t* mine) {
  const std::uint8_t* theirs = m_database.Record(m_currentRecord);
  // Without their record there is nothing to compare, so no box appears and the edit stays open.
  if (theirs == nullptr) return Resolution::kKeepEditing;
  // The grid row takes their values before the question, whatever the user then answers.
  m_grid.SetRowFromSlot(m_currentRecord, theirs);
  ChoiceCall call;
  call.caption = Utf8(deletion ? core::kCaptionDeleteRefused : core::kCaptionSaveRefused);
  // The three-string arg() substitutes in a single pass, so a "%1" inside a user's name stays as
  // it is.
  call.text = Utf8(deletion ? core::kTextDeleteConflict : core::kTextSaveConflict)
                  .arg(QString::number(m_currentRecord), QString::fromStdString(result.changedBy),
                       QString::fromStdString(result.changedAt));
  // The order matters: the switch below reads index 0 as mine and 1 as theirs, and any other
  // answer keeps the edit open.
  call.choices = {Utf8(deletion ? kButtonDeleteAnyway : kButtonKeepMine), Utf8(kButtonTakeTheirs)};
  for (const core::FieldChange& row : core::CompareRecords(mine, theirs, false)) {
    call.rows.push_back({Utf8(row.name), QString::fromStdString(row.before),
                         QString::fromStdString(row.after), row.differs});
  }
  switch (m_boxes.Choose(call)) {
    case 0:
      // On purpose, over the version now shown.
      m_editBase = m_database.Version(m_currentRecord - 1);
      return Resolution::kWriteMine;
    case 1:
      return Resolution::kTakeTheirs;
    default:
      return Resolution::kKeepEditing;
  }
}

// Edit mode must end first: while it is on, the window is shown the editor's own copies, not the
// image.
void RecordEditor::TakeTheirs() {
  LeaveEditMode();
  emit showRecordRequested();
}

void RecordEditor::ShowWriteNotice() {
  if (const std::optional<core::Refusal> notice = m_database.TakeWriteNotice())
    m_boxes.Refuse(*notice);
}

std::optional<core::WaitingConflict> RecordEditor::ConflictOf(int record) const {
  for (const core::WaitingConflict& c : m_database.WaitingConflicts()) {
    if (c.slot == record - 1) return c;
  }
  return std::nullopt;
}

bool RecordEditor::EditFromConflict(int record, bool programmingActive) {
  const std::optional<core::WaitingConflict> conflict = ConflictOf(record);
  if (!conflict || m_editMode || m_writing) return false;
  if (programmingActive) {
    m_boxes.AppMessageBox(Utf8(kTextEditWhileProgramming), Utf8(kCaptionEditUnavailable),
                          BoxButtons::kOk, BoxIcon::kInformation);
    return false;
  }
  // One's own version, edited and saved over the server's.
  BeginEdit(record, conflict->mine.data(), conflict->conflict.serverVersion, true);
  emit showRecordRequested();
  return true;
}

bool RecordEditor::KeepOwn(int record, const QString& newCode) {
  const std::optional<core::WaitingConflict> conflict = ConflictOf(record);
  if (!conflict || m_writing) return false;
  if (m_editMode && record == m_currentRecord) return false;
  core::SlotChange change;
  change.index = record - 1;
  change.kind =
      core::IsUsed(conflict->mine.data()) ? core::WriteKind::kSave : core::WriteKind::kDeletion;
  change.bytes = conflict->mine;
  change.expected = conflict->conflict.serverVersion;
  change.base = change.expected;
  change.replacesWaiting = true;
  if (conflict->conflict.kind == core::ConflictKind::kCodeTaken) {
    // The code is another record's now: the user's version goes under a new one.
    const core::Outcome<std::int32_t> code = core::CheckCode(m_database, record, ToCp1251(newCode));
    if (!code) {
      m_boxes.Refuse(code.Why());
      return false;
    }
    core::SetI32(change.bytes.data(), core::CodeUO, code.Value());
  }
  SetWriteInFlight(true);
  m_database.Submit(change, [this, record](const core::WriteResult& result) {
    SetWriteInFlight(false);
    if (!result.Kept() && result.outcome != core::WriteOutcome::kConflict &&
        !ShowRefusedWrite(result))
      ShowWriteFailed();
    ShowChoice(record);
  });
  return true;
}

void RecordEditor::TakeServers(int record) {
  if (!ConflictOf(record) || (m_editMode && record == m_currentRecord)) return;
  m_database.TakeHomeVersion(record - 1);
  ShowChoice(record);
}

void RecordEditor::ShowChoice(int record) {
  if (const std::uint8_t* slot = m_database.Record(record)) m_grid.SetRowFromSlot(record, slot);
  if (record == m_currentRecord && !m_editMode) emit showRecordRequested();
  ShowMarks();
  emit outboxChanged();
}

void RecordEditor::ShowMarks() {
  m_grid.SetMarks(m_database.Marks());
  // A change kept here or sent, a conflict met or resolved: what is known of the records'
  // programming moves with the outbox.
  ShowProgramming();
}

}  // namespace q7::app
