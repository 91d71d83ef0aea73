// What the record editor says of a write that did not happen, and the choice it asks for when
// another installer changed the record first.
#include <QString>

#include "app_texts.h"
#include "controllers/record_editor.h"
#include "editor/record_view.h"
#include "text/texts.h"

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

}  // namespace q7::app
