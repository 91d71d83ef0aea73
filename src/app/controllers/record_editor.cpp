#include "controllers/record_editor.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>
#include <cstring>
#include <utility>
#include <vector>

#include "controllers/backups.h"
#include "database/store_texts.h"
#include "editor/list_csv.h"
#include "editor/record_view.h"
#include "editor/search.h"
#include "editor/text_export.h"
#include "services/cp1251_qt.h"
#include "services/date_text.h"
#include "services/record_card.h"
#include "services/user_settings.h"
#include "text/texts.h"
#include "texts/app_texts.h"

namespace q7::app {

namespace {

// Where the export's dialog opens: the user's documents, or the home folder when there are none.
QString DocumentsFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// The dialog returns the name as typed; a name without extension gets `suffix`.
QString WithSuffix(const QString& name, const QString& suffix) {
  if (!QFileInfo(name).suffix().isEmpty()) return name;
  return name + (name.endsWith(QLatin1Char('.')) ? suffix : QLatin1Char('.') + suffix);
}

}  // namespace

RecordEditor::RecordEditor(const Services& services, const std::string& directory, QObject* parent)
    : QObject(parent),
      m_boxes(*services.boxes),
      m_clock(*services.clock),
      m_files(*services.files),
      m_store(*services.store),
      m_ownDatabase(services.database
                        ? nullptr
                        : std::make_unique<core::TDeviceDatabase>(*services.store, directory)),
      m_database(services.database ? *services.database : *m_ownDatabase),
      m_backups(new Backups(m_boxes, m_clock, m_store, this)),
      m_list(DateStampReader()) {
  // Every change of a record reaches the grid's row (a save, a deletion, a programming result,
  // another user's change, a record taken from a copy): the list looks at the record again.
  connect(&m_grid, &RecordGridModel::rowSet, this, &RecordEditor::ListRecordSet);
}

RecordEditor::~RecordEditor() {
  m_database.SetWake({});
}

void RecordEditor::LoadDatabase() {
  // A database over the network says from its own thread when it has news; the window takes
  // them on its thread, once for each burst.
  if (m_database.Shared()) {
    m_database.SetWake([this] {
      if (m_newsPosted.exchange(true)) return;
      QMetaObject::invokeMethod(
          this, [this] { ApplyStoreNews(); }, Qt::QueuedConnection);
    });
  }
  m_database.LoadDatabase([this](const core::Refusal& refusal) { m_boxes.Refuse(refusal); });
  if (!m_ownDatabase) return;
  // After what the load said: records an older version or a damaged file left are named once;
  // they are shown as they are, and Start refuses them.
  if (const std::optional<core::Refusal> findings = m_ownDatabase->CheckRecords())
    m_boxes.Refuse(*findings);
  m_backups->Start(*m_ownDatabase);
}

QString RecordEditor::BackupFolder() const {
  return m_ownDatabase ? m_backups->Folder(*m_ownDatabase) : QString();
}

bool RecordEditor::MayRestore(bool programmingActive) {
  if (!m_ownDatabase) {
    m_boxes.AppMessageBox(Utf8(kTextRestoreTeam), Utf8(kCaptionRestore), BoxButtons::kOk,
                          BoxIcon::kInformation);
    return false;
  }
  if (m_editMode || programmingActive) {
    m_boxes.AppMessageBox(Utf8(kTextRestoreBusy), Utf8(kCaptionRestore), BoxButtons::kOk,
                          BoxIcon::kInformation);
    return false;
  }
  return true;
}

std::optional<core::CheckedCopy> RecordEditor::CheckCopy(const QString& file, QString* summary) {
  return m_backups->Check(file, summary);
}

QString RecordEditor::DescribeDatabase() const {
  return m_ownDatabase ? m_backups->Describe(*m_ownDatabase) : QString();
}

void RecordEditor::RestoreWhole(const QString& file, const core::CheckedCopy& copy) {
  if (!m_ownDatabase) return;
  m_backups->RestoreWhole(*m_ownDatabase, file, copy);
  // Whatever happened, the records shown are those of the file as it is now.
  if (!m_ownDatabase->HasImage()) LoadDatabase();
  FillGrid();
}

void RecordEditor::RestoreRecord(const QString& file, const core::CheckedCopy& copy, int record) {
  const core::Outcome<core::SlotChange> change = core::RecordFromCopy(m_database, copy, record);
  if (!change) {
    m_boxes.Refuse(change.Why());
    return;
  }
  m_database.Submit(change.Value(), [this, record, file](const core::WriteResult& result) {
    if (!result.Kept() && !m_database.WritePending(record - 1)) {
      if (!ShowRefusedWrite(result)) {
        ShowWriteFailed();
        ShowWriteNotice();
      }
      return;
    }
    if (const std::uint8_t* slot = m_database.Record(record)) m_grid.SetRowFromSlot(record, slot);
    if (record == m_currentRecord) emit showRecordRequested();
    m_boxes.AppMessageBox(
        Utf8(kTextRestoreRecordDone).arg(record).arg(QDir::toNativeSeparators(file)),
        Utf8(kCaptionRestore), BoxButtons::kOk, BoxIcon::kInformation);
    if (result.Written()) m_backups->Changed();
  });
}

void RecordEditor::ApplyStoreNews() {
  m_newsPosted = false;
  const core::StoreNews news = m_database.TakeNews();
  if (news.progress) emit loadProgress(news.done, news.total);
  if (news.loaded) {
    FillGrid();
    emit databaseLoaded();
  }
  if (news.outbox || news.loaded) {
    ShowMarks();
    emit outboxChanged();
  }
  if (news.link) emit linkChanged();
  if (!news.switched.empty()) emit serverSwitched(QString::fromStdString(news.switched));
  // Said once, when the server goes while the window works; the window shows it from then on.
  if (!news.lost.empty()) {
    BoxCall lost;
    lost.text = Utf8(kTextLinkLost).arg(QString::fromStdString(news.lost));
    lost.caption = Utf8(kCaptionLink);
    lost.icon = BoxIcon::kInformation;
    lost.details = QString::fromStdString(news.lostDetails);
    m_boxes.Show(lost);
  }
  bool currentChanged = false;
  for (const core::ChangedSlot& change : news.changed) {
    const int record = change.slot + 1;
    if (record <= core::kRecordCount) {
      if (const std::uint8_t* bytes = m_database.Slot(change.slot))
        m_grid.SetRowFromSlot(record, bytes);
    }
    // What the user is typing stays, and so does the version the edit began at; the user hears
    // of the change now, and compares at the save.
    if (m_editMode && record == m_currentRecord) {
      emit editedElsewhere(record, QString::fromStdString(change.by),
                           QString::fromStdString(change.at));
    }
    // An empty record shows the defaults, so a change of those shows too.
    if (record == m_currentRecord ||
        (change.slot == core::kDefaultsSlot && !core::IsUsed(m_database.Record(m_currentRecord)))) {
      currentChanged = true;
    }
  }
  if (currentChanged && !m_editMode) emit showRecordRequested();
}

const std::uint8_t* RecordEditor::ShownRecord() const {
  if (!m_database.HasImage()) return nullptr;
  return m_editMode ? m_editRecord.data() : m_database.Record(m_currentRecord);
}

const std::uint8_t* RecordEditor::ShownDefaults() const {
  if (!m_database.HasImage()) return nullptr;
  return m_editMode ? m_editDefaults.data() : m_database.Defaults();
}

std::uint8_t* RecordEditor::EditableRecord() {
  if (!m_database.HasImage()) return nullptr;
  return m_editMode ? m_editRecord.data() : m_database.Record(m_currentRecord);
}

std::uint8_t* RecordEditor::EditableDefaults() {
  if (!m_database.HasImage()) return nullptr;
  return m_editMode ? m_editDefaults.data() : m_database.Defaults();
}

void RecordEditor::SetWriteInFlight(bool on) {
  m_writing = on;
  emit writeInFlightChanged(on);
  if (!on && m_closeWhenAnswered) {
    m_closeWhenAnswered = false;
    emit closeRequested();
  }
}

void RecordEditor::ShowHistory(int record) {
  if (record < 1 || record > core::kRecordCount) return;
  if (!m_database.KeepsHistory()) {
    m_boxes.AppMessageBox(Utf8(kTextHistoryLocal), Utf8(kCaptionHistory).arg(record),
                          BoxButtons::kOk, BoxIcon::kInformation);
    return;
  }
  m_database.ReadHistory(record - 1, [this, record](const core::HistoryReply& reply) {
    emit historyReady(record, reply);
  });
}

void RecordEditor::FillGrid() {
  // Without an image the grid keeps its header and blank row and nothing is shown.
  if (!m_database.HasImage()) return;
  m_grid.FillFromImage(std::as_const(m_database).Image());
  m_list.Fill(std::as_const(m_database).Image());
  ShowProgramming();
  emit showRecordRequested();
}

void RecordEditor::ShowProgramming() {
  if (!m_list.Filled()) return;
  m_list.SetMarks(m_database.Marks());
  m_list.SetKnown(m_database.ProgrammedStates());
  std::vector<bool> needs(static_cast<std::size_t>(core::kRecordCount));
  for (int n = 1; n <= core::kRecordCount; ++n)
    needs[static_cast<std::size_t>(n - 1)] = core::NeedsProgramming(m_list.At(n).state);
  m_grid.SetNeedsProgramming(needs);
  emit listChanged();
}

void RecordEditor::ListRecordSet(int row) {
  if (row < 1 || row > core::kRecordCount || !m_list.Filled()) return;
  const std::uint8_t* slot = m_database.Record(row);
  if (slot == nullptr) return;
  m_list.Update(row, slot);
  m_list.SetKnown(row, m_database.Programmed(row - 1));
  m_list.SetMark(row, m_database.Mark(row - 1));
  m_grid.SetNeedsProgramming(row, core::NeedsProgramming(m_list.At(row).state));
  emit listChanged();
}

void RecordEditor::SelectRecord(int row) {
  if (row < 1 || !m_database.HasImage()) return;
  m_currentRecord = row;
  if (const std::uint8_t* slot = m_database.Record(row); slot && core::IsUsed(slot))
    m_sampleRecord = row;
  emit showRecordRequested();
}

void RecordEditor::SetFieldsReadOnly(bool lock) {
  m_fieldsReadOnly = lock;
  emit fieldsReadOnlyChanged(lock);
}

void RecordEditor::LeaveEditMode() {
  SetFieldsReadOnly(true);
  m_editMode = false;
  m_editReplaces = false;
  emit editModeChanged(false);
}

void RecordEditor::ToggleEditMode(int selectedRow, bool programmingActive) {
  if (m_writing) return;
  if (m_editMode) {
    const BoxResult answer = m_boxes.AppMessageBox(Utf8(kTextRollback), Utf8(kCaptionRollback),
                                                   BoxButtons::kYesNo, BoxIcon::kQuestion);
    if (answer != BoxResult::kYes) return;
    // The edit's copies go, what the option dialogs stored into them with it; the window shows
    // the record as the database holds it now, and the next edit begins at that version.
    LeaveEditMode();
    emit showRecordRequested();
    return;
  }

  // The blank last row holds no record.
  if (selectedRow < 1 || selectedRow > core::kRecordCount) return;
  if (!m_database.MayWrite()) {
    m_boxes.AppMessageBox(Utf8(core::kTextReadOnlyEditing), Utf8(kCaptionEditUnavailable),
                          BoxButtons::kOk, BoxIcon::kInformation);
    return;
  }
  if (programmingActive) {
    // The run writes its result into the record it was started for; editing now would race it.
    m_boxes.AppMessageBox(Utf8(kTextEditWhileProgramming), Utf8(kCaptionEditUnavailable),
                          BoxButtons::kOk, BoxIcon::kInformation);
    return;
  }

  // Its changes wait for the user to choose between versions: that comes first.
  if (m_database.Mark(selectedRow - 1) == core::SlotMark::kConflict) {
    m_currentRecord = selectedRow;
    emit conflictsRequested(selectedRow);
    return;
  }

  BeginEdit(selectedRow, m_database.Record(selectedRow), m_database.Version(selectedRow - 1),
            false);
}

void RecordEditor::BeginEdit(int record, const std::uint8_t* bytes, std::int64_t base,
                             bool replaces) {
  m_currentRecord = record;
  if (bytes) std::memcpy(m_editRecord.data(), bytes, core::kSlotSize);
  if (const std::uint8_t* defaults = m_database.Defaults())
    std::memcpy(m_editDefaults.data(), defaults, core::kSlotSize);
  m_editBase = base;
  m_editReplaces = replaces;
  m_editMode = true;
  SetFieldsReadOnly(false);
  emit editModeChanged(true);
}

namespace {

// Names the slots that memory holds and the file does not, e.g. "Изменения записей № 3, 9 и
// значений по умолчанию не записаны в файл базы утилиты и будут потеряны при закрытии."
QString UnsavedChangesText(const std::vector<int>& unsavedSlots) {
  constexpr qsizetype kListed = 10;
  QStringList numbers;
  qsizetype records = 0;
  bool defaults = false;
  for (int slot : unsavedSlots) {
    if (slot == core::kDefaultsSlot) {
      defaults = true;
      continue;
    }
    if (++records <= kListed) numbers << QString::number(slot + 1);
  }
  QString what;
  if (records > 0) {
    what = Utf8(records == 1 ? kTextUnsavedRecord : kTextUnsavedRecords) +
           numbers.join(QStringLiteral(", "));
    if (records > kListed) what += Utf8(kTextUnsavedMore);
  }
  if (defaults) {
    if (!what.isEmpty()) what += QStringLiteral(" и ");
    what += Utf8(kTextUnsavedDefaults);
  }
  return Utf8(kTextUnsavedHead) + what + Utf8(kTextUnsavedTail);
}

}  // namespace

bool RecordEditor::CloseQuery() {
  if (m_writing) {
    m_closeWhenAnswered = true;
    return false;
  }
  const std::vector<int> unsaved = m_database.UnsavedSlots();
  const core::OutboxCount waiting = m_database.Waiting();
  if (!m_editMode && unsaved.empty() && waiting.changes == 0) return true;
  QString text;
  if (m_editMode) text = Utf8(kTextCloseQuery);
  if (!unsaved.empty()) {
    if (!text.isEmpty()) text += QLatin1Char(' ');
    text += UnsavedChangesText(unsaved);
    if (!m_editMode) text += Utf8(kTextUnsavedExport);
  }
  if (waiting.changes > 0) {
    // Kept here and sent at a later start: the user hears how many, and may stay to see them.
    if (!text.isEmpty()) text += QLatin1Char(' ');
    const QString conflicts = waiting.conflicts > 0
                                  ? Utf8(kTextOutboxAtCloseConflicts).arg(waiting.conflicts)
                                  : QString();
    text += Utf8(kTextOutboxAtClose).arg(waiting.changes).arg(conflicts);
  }
  const BoxResult answer =
      m_boxes.AppMessageBox(text, Utf8(kCaptionCloseQuery), BoxButtons::kYesNo, BoxIcon::kQuestion);
  return answer != BoxResult::kYes;
}

bool RecordEditor::DupParamsIncomplete(bool checkMode0) const {
  return core::DupParamsIncomplete(checkMode0, ShownRecord());
}

void RecordEditor::Save(const core::SaveInput& input) {
  if (!m_editMode || m_writing) return;
  const core::Outcome<core::SaveValues> check =
      core::CheckSave(input, m_database, m_currentRecord, m_editRecord.data());
  if (!check) {
    m_boxes.Refuse(check.Why());
    return;
  }
  SubmitSave(input, check.Value());
}

void RecordEditor::SubmitSave(const core::SaveInput& input, const core::SaveValues& check) {
  const core::SaveChanges changes =
      core::BuildSave(m_currentRecord, m_editRecord.data(), m_editDefaults.data(), input, check,
                      DateTimeText(m_clock.Now()), m_editBase);
  core::SaveChanges submitted = changes;
  submitted.record.replacesWaiting = m_editReplaces;
  SetWriteInFlight(true);
  const auto mine = changes.record.bytes;
  core::CommitSave(m_database, submitted,
                   [this, input, check, mine](const core::WriteResult& result) {
                     SetWriteInFlight(false);
                     Saved(input, check, mine.data(), result);
                   });
}

void RecordEditor::Saved(const core::SaveInput& input, const core::SaveValues& check,
                         const std::uint8_t* mine, const core::WriteResult& result) {
  if (AnsweredConflict(result, false, mine, [&] { SubmitSave(input, check); })) return;
  // Refused or failed: the image is as the database holds it, and editing stays on with what
  // was typed, so the user can try again.
  if (ShowRefusedWrite(result)) return;
  // Without an open file the save lives only in memory and is lost at exit: the user is told,
  // as for a failed write, instead of the save looking complete. A pending one is in memory as
  // the next start puts it in the file.
  if (!result.Kept()) ShowWriteFailed();
  ShowWriteNotice();
  if (const std::uint8_t* slot = m_database.Record(m_currentRecord))
    m_grid.SetRowFromSlot(m_currentRecord, slot);
  const int record = m_currentRecord;
  LeaveEditMode();
  if (result.outcome == core::WriteOutcome::kQueued) emit queued(record);
  if (result.Written()) m_backups->Changed();
}

void RecordEditor::Clear() {
  if (!m_editMode || m_writing) return;
  const BoxResult answer = m_boxes.AppMessageBox(Utf8(kTextClearRecord), Utf8(kCaptionClearRecord),
                                                 BoxButtons::kYesNo, BoxIcon::kQuestion);
  if (answer != BoxResult::kYes) return;
  SubmitDeletion();
}

void RecordEditor::SubmitDeletion() {
  core::SlotChange deletion = core::BuildDeletion(m_currentRecord, m_editBase);
  deletion.replacesWaiting = m_editReplaces;
  SetWriteInFlight(true);
  m_database.Submit(deletion, [this](const core::WriteResult& result) {
    SetWriteInFlight(false);
    Deleted(result);
  });
}

void RecordEditor::Deleted(const core::WriteResult& result) {
  if (AnsweredConflict(result, true, m_editRecord.data(), [&] { SubmitDeletion(); })) return;
  // The record is as the database holds it; editing stays on for another try.
  if (ShowRefusedWrite(result)) return;
  // The grid shows what the file holds, or will hold once the next start completes the write.
  if (result.Kept() || result.outcome == core::WriteOutcome::kPending)
    m_grid.ClearRow(m_currentRecord);
  if (!result.Kept()) ShowWriteFailed();
  ShowWriteNotice();
  const int record = m_currentRecord;
  LeaveEditMode();
  if (result.outcome == core::WriteOutcome::kQueued) emit queued(record);
  if (result.Written()) m_backups->Changed();
}

void RecordEditor::Find(const QString& text) {
  if (!m_database.HasImage()) return;
  if (text.isEmpty()) {
    m_boxes.AppMessageBox(Utf8(kTextSearchEmpty), Utf8(core::kCaptionAttention));
    return;
  }
  core::SearchState state{m_findRecord, m_findField};
  const auto hit =
      core::FindNext(std::as_const(m_database).Image(), ToCp1251(text), m_currentRecord, state);
  m_findRecord = state.findRecord;
  m_findField = state.findField;
  if (!hit) {
    m_boxes.AppMessageBox(Utf8(kTextSearchDone), Utf8(kCaptionSearchDone));
    return;
  }
  m_currentRecord = hit->record;
  emit searchHit(hit->record, hit->step);
}

void RecordEditor::Export(int selectedRow, QWidget* dialogParent) {
  if (m_editMode) {
    m_boxes.AppMessageBox(Utf8(kTextExportWhileEditing), Utf8(kCaptionExportRefused),
                          BoxButtons::kOk, BoxIcon::kInformation);
    return;
  }
  emit gridLocked(true);
  if (selectedRow >= 1) m_currentRecord = selectedRow;

  const QString suffix = Utf8(kExportSuffix);
  // Not where the database is: there its own file is the first a dialog offers.
  QString name =
      m_files.SaveFileName(dialogParent, {Utf8(kExportDialogTitle), suffix, DocumentsFolder()});
  if (!name.isEmpty()) {
    name = WithSuffix(name, suffix);
    const std::string bytes = core::ExportText(m_database.Record(m_currentRecord));
    std::string ownFile;
    const core::ExportWrite outcome =
        core::WriteExportFile(m_store, name.toStdString(), bytes, OwnFilesNow(), &ownFile);
    ShowExportNotWritten(outcome, name, ownFile, core::TextExportOverOwnFile,
                         kTextExportWriteFailed);
  }
  emit gridLocked(false);
}

void RecordEditor::ExportCards(const std::vector<int>& records, QWidget* dialogParent) {
  if (m_editMode) {
    m_boxes.AppMessageBox(Utf8(kTextExportWhileEditing), Utf8(kCaptionExportRefused),
                          BoxButtons::kOk, BoxIcon::kInformation);
    return;
  }
  if (!m_database.HasImage()) return;
  std::vector<CardRecord> cards;
  for (int record : records) {
    if (record < 1 || record > core::kRecordCount) continue;
    const std::uint8_t* slot = m_database.Record(record);
    if (slot != nullptr && core::IsUsed(slot)) cards.push_back({record, slot});
  }
  if (cards.empty()) {
    if (!records.empty())
      m_boxes.AppMessageBox(Utf8(kTextCardsEmpty).arg(records.front()), Utf8(kCaptionCards),
                            BoxButtons::kOk, BoxIcon::kInformation);
    return;
  }
  // The secrets are asked about before anything else: Escape here, or in the file dialog,
  // writes nothing.
  const int secrets =
      m_boxes.Choose({Utf8(kTextCardsSecrets),
                      Utf8(kCaptionCards),
                      BoxIcon::kWarning,
                      {Utf8(kButtonCardsWithoutSecrets), Utf8(kButtonCardsWithSecrets)},
                      {}});
  if (secrets < 0) return;
  emit gridLocked(true);
  const QString suffix = Utf8(kCardsSuffix);
  QString name =
      m_files.SaveFileName(dialogParent, {Utf8(kCardsDialogTitle), suffix, DocumentsFolder()});
  if (!name.isEmpty()) {
    name = WithSuffix(name, suffix);
    std::string ownFile;
    const core::ExportWrite outcome = WriteRecordCards(
        m_store, name, cards, {secrets == 1, m_clock.Now()}, OwnFilesNow(), &ownFile);
    ShowExportNotWritten(outcome, name, ownFile, core::TextCardsOverOwnFile, kTextCardsWriteFailed);
  }
  emit gridLocked(false);
}

void RecordEditor::ExportList(const std::vector<int>& records, const std::vector<int>& columns,
                              bool secrets, QWidget* dialogParent) {
  if (!m_database.HasImage()) return;
  const QString suffix = Utf8(kListExportSuffix);
  QString name =
      m_files.SaveFileName(dialogParent, {Utf8(kListExportDialogTitle), suffix, DocumentsFolder()});
  if (name.isEmpty()) return;
  name = WithSuffix(name, suffix);
  std::string ownFile;
  const core::ExportWrite outcome =
      core::WriteExportFile(m_store, name.toStdString(),
                            core::ListCsv(m_database.Image(), m_list, records, columns, secrets),
                            OwnFilesNow(), &ownFile);
  ShowExportNotWritten(outcome, name, ownFile, core::TextExportOverOwnFile, kTextExportWriteFailed);
}

core::OwnFiles RecordEditor::OwnFilesNow() const {
  core::OwnFiles own = m_database.Files();
  if (m_ownDatabase) own.places.push_back(m_backups->Copies(*m_ownDatabase));
  return own;
}

void RecordEditor::ShowExportNotWritten(core::ExportWrite outcome, const QString& name,
                                        const std::string& ownFile, OverOwnFileText overOwnFile,
                                        std::string_view writeFailed) {
  switch (outcome) {
    case core::ExportWrite::kWritten:
      break;
    case core::ExportWrite::kOwnFile:
      m_boxes.AppMessageBox(QString::fromStdString(overOwnFile(name.toStdString(), ownFile)),
                            Utf8(kCaptionExportRefused), BoxButtons::kOk, BoxIcon::kWarning);
      break;
    case core::ExportWrite::kOpenFailed:
      m_boxes.AppMessageBox(name, Utf8(kCaptionExportCreateFailed));
      break;
    case core::ExportWrite::kWriteFailed:
      m_boxes.AppMessageBox(Utf8(writeFailed), Utf8(core::kCaptionAttention));
      break;
  }
}

core::DupParams RecordEditor::GetDupParams() const {
  const std::uint8_t* record = ShownRecord();
  const std::uint8_t* defaults = ShownDefaults();
  if (record == nullptr || defaults == nullptr) return {};
  return core::ReadDupParams(record, defaults);
}

void RecordEditor::SetDupParams(const core::DupParams& params) {
  std::uint8_t* record = EditableRecord();
  std::uint8_t* defaults = EditableDefaults();
  if (record == nullptr || defaults == nullptr) return;
  core::StoreDupParams(record, defaults, params);
}

core::DelayParams RecordEditor::GetDelayParams() const {
  const std::uint8_t* record = ShownRecord();
  const std::uint8_t* defaults = ShownDefaults();
  if (record == nullptr || defaults == nullptr) return {};
  return core::ReadDelayParams(record, defaults);
}

void RecordEditor::SetDelayParams(std::uint8_t delay, std::uint8_t mask) {
  std::uint8_t* record = EditableRecord();
  std::uint8_t* defaults = EditableDefaults();
  if (record == nullptr || defaults == nullptr) return;
  const std::uint8_t stored = core::StoreDelayParams(record, defaults, delay, mask);
  emit loopCaptionsChanged(true, delay, stored);
}

}  // namespace q7::app
