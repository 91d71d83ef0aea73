// The record editor's work on many records at once: a bulk change planned, written and told;
// a new record begun from a sample's or a template's settings; the local database's templates.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QStringList>
#include <algorithm>
#include <memory>

#include "controllers/record_editor.h"
#include "services/date_text.h"
#include "team_store.h"
#include "team_templates.h"
#include "team_texts.h"
#include "text/texts.h"
#include "texts/app_texts.h"

namespace q7::app {

namespace {

// How many records a box names before it says how many more there are.
constexpr std::size_t kNamedInBox = 30;
// Longer than any of the store's own limits on a job for the server.
constexpr int kServerJobMs = 120'000;

}  // namespace

// The editor's own state is asked first, then the programming run, then the database, so the user
// gets one box with the first reason that applies. True comes back without a box.
bool RecordEditor::MayChangeMany(bool programmingActive) {
  if (m_editMode || m_writing) {
    m_boxes.AppMessageBox(Utf8(kTextBulkWhileEditing), Utf8(kCaptionBulk), BoxButtons::kOk,
                          BoxIcon::kInformation);
    return false;
  }
  if (programmingActive) {
    // A run writes its result into its record; a bulk change of it now would race it.
    m_boxes.AppMessageBox(Utf8(kTextBulkWhileProgramming), Utf8(kCaptionBulk), BoxButtons::kOk,
                          BoxIcon::kInformation);
    return false;
  }
  if (!m_database.HasImage() || !m_database.MayWrite()) {
    m_boxes.AppMessageBox(Utf8(core::kTextReadOnlyEditing), Utf8(kCaptionBulk), BoxButtons::kOk,
                          BoxIcon::kInformation);
    return false;
  }
  return true;
}

// The clock is read once for the whole plan, so its records are planned with the same time text
// however long the writing takes afterwards.
core::BulkPlan RecordEditor::PlanBulk(const std::vector<int>& records,
                                      const core::BulkValues& values) const {
  return core::PlanBulkChange(m_database, records, values, DateTimeText(m_clock.Now()));
}

core::BulkResult RecordEditor::WriteBulk(const core::BulkPlan& plan, const BulkProgress& progress) {
  // Raised before the first write, because the wait for a team database lets the window's events
  // run: Save, Delete and the edit button have to be held off by then.
  SetWriteInFlight(true);
  // Runs for each record answered. The row is set again from the image whatever the answer was,
  // while the copies hear of a change only when the record was really written.
  core::BulkRun run(m_database, plan.changes, [this](int record, const core::WriteResult& result) {
    if (const std::uint8_t* slot = m_database.Record(record)) m_grid.SetRowFromSlot(record, slot);
    if (result.Written()) m_backups->Changed();
  });
  const std::size_t total = run.Total();
  if (m_database.Shared()) {
    // One batch: kept on this computer in one step, sent together, each answered for itself.
    run.SubmitRest();
    while (!run.Finished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Told once at the end, and its answer is not used: by now the batch has been answered and
    // nothing is left to cancel.
    if (progress) progress(total, total);
  } else {
    // One record per step, with the progress asked in between. If it answers false at 2 of 5, the
    // two answered records stand and the cancel concerns the other three. Without a progress
    // function the run goes through to its end.
    while (run.Step()) {
      if (progress && !progress(run.AnsweredCount(), total)) run.Cancel();
    }
  }
  SetWriteInFlight(false);
  ShowMarks();
  // The record shown may be among the changed ones. During an edit the controls hold the user's
  // input, which showing the record again would overwrite.
  if (!m_editMode) emit showRecordRequested();
  const core::BulkResult& result = run.Result();
  // One signal for the whole change, with the first changed record that bears a mark, not one for
  // each record.
  for (const int record : result.changed) {
    if (m_database.Mark(record - 1) != core::SlotMark::kNone) {
      emit queued(record);
      break;
    }
  }
  return result;
}

// Joins three groups into one list: records the plan left out, those the database refused and
// those cancelled before their turn. With 7 left out, 3 refused and 9 cancelled, the box counts
// three and names them as 3, 7, 9.
void RecordEditor::ReportBulk(const core::BulkPlan& plan, const core::BulkResult& result) {
  std::vector<core::BulkLeftOut> leftOut = plan.leftOut;
  leftOut.insert(leftOut.end(), result.refused.begin(), result.refused.end());
  for (const int record : result.notWritten)
    leftOut.push_back({record, {core::RefusalKind::kSaveRefused, kTextBulkCancelled}});
  std::sort(
      leftOut.begin(), leftOut.end(),
      [](const core::BulkLeftOut& a, const core::BulkLeftOut& b) { return a.record < b.record; });
  QString text = Utf8(kTextBulkDone)
                     .arg(static_cast<qsizetype>(result.changed.size()))
                     .arg(static_cast<qsizetype>(leftOut.size()));
  bool queuedAny = false;
  // Only the waiting mark counts here; a changed record in conflict does not add the sentence
  // about changes to be sent later.
  for (const int record : result.changed)
    queuedAny = queuedAny || m_database.Mark(record - 1) == core::SlotMark::kWaiting;
  if (queuedAny) text += QLatin1Char(' ') + Utf8(kTextBulkDoneQueued);
  if (!leftOut.empty()) {
    text += QStringLiteral("\n\n") + Utf8(kTextBulkLeftOutList);
    // With 42 records left out, 30 are named and the last line says 12 more; with exactly 30 that
    // line is not added.
    for (std::size_t i = 0; i < leftOut.size() && i < kNamedInBox; ++i) {
      text += QLatin1Char('\n') +
              Utf8(kTextBulkLeftOutLine).arg(leftOut[i].record).arg(Utf8(leftOut[i].why.Message()));
    }
    if (leftOut.size() > kNamedInBox)
      text += QLatin1Char('\n') +
              Utf8(kTextBulkListMore).arg(static_cast<qsizetype>(leftOut.size() - kNamedInBox));
  }
  m_boxes.AppMessageBox(text, Utf8(kCaptionBulk), BoxButtons::kOk,
                        leftOut.empty() ? BoxIcon::kInformation : BoxIcon::kWarning);
  // The home stopped taking writes: why, in its own words.
  if (result.stopped) m_boxes.Refuse(*result.stopped);
}

std::optional<core::SlotBytes> RecordEditor::SampleSettings() {
  // The current record goes first. The remembered one is 0 until a filled record has been current,
  // and the test for at least 1 keeps that 0 from being looked up.
  for (const int record : {m_currentRecord, m_sampleRecord}) {
    const std::uint8_t* slot = record >= 1 ? m_database.Record(record) : nullptr;
    if (slot && core::IsUsed(slot)) return core::SettingsOf(slot);
  }
  m_boxes.AppMessageBox(Utf8(kTextSampleEmpty), Utf8(kCaptionFromSample), BoxButtons::kOk,
                        BoxIcon::kInformation);
  return std::nullopt;
}

// Nothing changes until every check has passed and a target is found. Records count from 1, so 0
// is free to mean failure.
int RecordEditor::CreateFromSettings(int selectedRow, const core::SlotBytes& settings,
                                     bool programmingActive) {
  if (m_editMode || m_writing) {
    m_boxes.AppMessageBox(Utf8(kTextExportWhileEditing), Utf8(kCaptionFromSample), BoxButtons::kOk,
                          BoxIcon::kInformation);
    return 0;
  }
  if (!m_database.HasImage() || !m_database.MayWrite()) {
    m_boxes.AppMessageBox(Utf8(core::kTextReadOnlyEditing), Utf8(kCaptionEditUnavailable),
                          BoxButtons::kOk, BoxIcon::kInformation);
    return 0;
  }
  if (programmingActive) {
    m_boxes.AppMessageBox(Utf8(kTextEditWhileProgramming), Utf8(kCaptionEditUnavailable),
                          BoxButtons::kOk, BoxIcon::kInformation);
    return 0;
  }
  // An empty record whose changes wait for no choice between versions.
  const auto free = [this](int record) {
    const std::uint8_t* slot = m_database.Record(record);
    // Records count from 1 but marks and versions from 0: record 12 has Mark(11).
    return slot && !core::IsUsed(slot) && m_database.Mark(record - 1) != core::SlotMark::kConflict;
  };
  // The range is tested before the record is looked up. If row 5 is selected but filled, the
  // target stays 0 and the loop below takes the lowest free record.
  int target =
      selectedRow >= 1 && selectedRow <= core::kRecordCount && free(selectedRow) ? selectedRow : 0;
  for (int record = 1; target == 0 && record <= core::kRecordCount; ++record)
    if (free(record)) target = record;
  if (target == 0) {
    m_boxes.AppMessageBox(Utf8(kTextNoEmptyRecord), Utf8(kCaptionFromSample), BoxButtons::kOk,
                          BoxIcon::kInformation);
    return 0;
  }
  // The edit's base is the version of the still empty record, so if a colleague fills it before
  // the save, the save meets a conflict instead of overwriting their record.
  BeginEdit(target, settings.data(), m_database.Version(target - 1), false);
  // The fields of an empty record show the defaults': the edit's copy of them shows the
  // settings' instead.
  core::ShowSettingsAsDefaults(m_editDefaults.data(), settings);
  // Comes after the edit's defaults were changed, since the window reads them when it shows the
  // record.
  emit showRecordRequested();
  return target;
}

bool RecordEditor::TemplatesKept() const {
  return m_ownDatabase != nullptr || dynamic_cast<const team::TeamStore*>(&m_database) != nullptr;
}

// Needs the local database: callers test m_ownDatabase first, as it is null when another home of
// the records was given.
core::TemplateFile RecordEditor::OwnTemplates() const {
  return core::TemplateFile(m_store, m_ownDatabase->FilePath() + core::kTemplatesSuffix);
}

template <class T>
std::optional<T> RecordEditor::OnServer(
    const std::function<T(void* connection, const std::string& why)>& job) {
  auto* store = dynamic_cast<team::TeamStore*>(&m_database);
  if (store == nullptr) return std::nullopt;
  // Shared with the job, which may still be running when the deadline passes: a late answer then
  // lands in memory that still exists.
  auto answer = std::make_shared<std::optional<T>>();
  store->RunOnServer([job, answer](team::Connection* connection, const std::string& why) {
    T result = job(connection, why);
    return std::function<void()>([answer, result] { *answer = result; });
  });
  // The answer comes with the store's news; the window goes on meanwhile. The store's own
  // limits end the job when the server does not answer; a store that goes first gives none.
  const QDeadlineTimer deadline(kServerJobMs);
  // Other slots can run during this wait, so the editor's state may differ afterwards from what
  // the caller saw before.
  while (!answer->has_value() && !deadline.hasExpired()) {
    ApplyStoreNews();
    if (!answer->has_value()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  }
  return *answer;
}

namespace {

constexpr int kTemplatesMs = 10'000;

core::Refusal NoServer(const std::string& why) {
  return {core::RefusalKind::kDatabase, team::TemplatesFailedText(why)};
}

}  // namespace

core::Outcome<std::vector<core::RecordTemplate>> RecordEditor::ReadTemplates() {
  using List = core::Outcome<std::vector<core::RecordTemplate>>;
  if (m_ownDatabase) return OwnTemplates().Read();
  // Two failures are told apart: a job run without a connection brings the store's reason, while
  // no answer at all gives the plain text that there is no connection.
  const std::optional<List> read = OnServer<List>([](void* c, const std::string& why) -> List {
    if (c == nullptr) return NoServer(why);
    return team::ReadTemplates(*static_cast<team::Connection*>(c), kTemplatesMs);
  });
  if (!read) return NoServer(std::string(team::kTextNotConnected));
  return *read;
}

std::optional<core::Refusal> RecordEditor::SaveTemplate(const core::RecordTemplate& added) {
  using Done = std::optional<core::Refusal>;
  if (m_ownDatabase) {
    // The file is rewritten as a whole, so a failed read must end here; writing after it would
    // replace the templates already kept with the new one alone.
    const core::Outcome<std::vector<core::RecordTemplate>> list = OwnTemplates().Read();
    if (!list) return list.Why();
    return OwnTemplates().Write(core::WithTemplate(list.Value(), added));
  }
  const std::optional<Done> done = OnServer<Done>([added](void* c, const std::string& why) -> Done {
    if (c == nullptr) return NoServer(why);
    return team::SaveTemplate(*static_cast<team::Connection*>(c), added, kTemplatesMs);
  });
  // Two optionals are nested: the outer one is empty when no answer came, the inner one when the
  // template was saved without a refusal.
  return done ? *done : Done(NoServer(std::string(team::kTextNotConnected)));
}

std::optional<core::Refusal> RecordEditor::DeleteTemplate(const std::string& name) {
  using Done = std::optional<core::Refusal>;
  if (m_ownDatabase) {
    const core::Outcome<std::vector<core::RecordTemplate>> list = OwnTemplates().Read();
    if (!list) return list.Why();
    return OwnTemplates().Write(core::WithoutTemplate(list.Value(), name));
  }
  // The name is captured by copy because the job can outlast this call, and with it the caller's
  // string.
  const std::optional<Done> done = OnServer<Done>([name](void* c, const std::string& why) -> Done {
    if (c == nullptr) return NoServer(why);
    return team::DeleteTemplate(*static_cast<team::Connection*>(c), name, kTemplatesMs);
  });
  return done ? *done : Done(NoServer(std::string(team::kTextNotConnected)));
}

}  // namespace q7::app
