// RecordEditor: the records and the editing of them, without widgets. It owns the database (and
// its daily copies), the grid's row texts, the current record, edit mode with the record being
// edited, and the search state; it runs save, deletion, search, export, a restore from a copy,
// the news from a team database (a load's progress, others' changes, a record's history), shows
// their message boxes, and tells the window by signals what to show. The window reads the
// controls for it and shows what it is told.
//
// An edit has a base: switching editing on copies the record and the defaults, and their
// version, and the edit works on those copies (the option dialogs store into them). The image
// keeps what the database holds, so others' changes reach the grid at any time without moving
// the base of an edit in progress; a save or deletion carries that base, and a database where
// the record changed since then answers with a conflict that the user resolves.
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup.h"
#include "controllers/backups.h"
#include "database/device_database.h"
#include "database/device_store.h"
#include "editor/bulk_change.h"
#include "editor/record_list.h"
#include "editor/record_settings.h"
#include "editor/record_templates.h"
#include "editor/save_record.h"
#include "editor/text_export.h"
#include "models/option_dialogs_model.h"
#include "models/record_grid_model.h"
#include "services/services.h"

class QTimer;
class QWidget;

namespace q7::app {

class RecordEditor : public QObject, public OptionDialogsModel {
  Q_OBJECT

 public:
  // The database files live in `directory` ("" = the current directory).
  RecordEditor(const Services& services, const std::string& directory, QObject* parent = nullptr);
  ~RecordEditor() override;

  core::DeviceStore& Database() { return m_database; }
  const core::DeviceStore& Database() const { return m_database; }
  RecordGridModel& Grid() { return m_grid; }
  MessageBoxes& Boxes() const { return m_boxes; }
  // The records as the list window shows them (their programming states, what its filter looks
  // through), kept with the grid's rows: listChanged says when.
  const core::RecordList& List() const { return m_list; }

  // The 1-based record the editor, the dialogs and programming work on.
  int CurrentRecord() const { return m_currentRecord; }
  // Makes `record` current without showing it (a programming start).
  void SetCurrentRecord(int record) { m_currentRecord = record; }
  bool EditMode() const { return m_editMode; }
  bool FieldsReadOnly() const override { return m_fieldsReadOnly; }
  std::int32_t FindRecord() const { return m_findRecord; }
  std::uint32_t FindField() const { return m_findField; }

  // Start-up: allocation, opening or creation and migration, each failure in a box, then for the
  // local file one box naming the records no save would have written. A database over the
  // network goes on loading in the background (loadProgress, then databaseLoaded).
  void LoadDatabase();
  // Gives up a load in progress.
  void CancelLoad() { m_database.CancelLoad(); }
  // What the database has news of: a load's progress and end, answers to writes, records that
  // other users changed (their rows, and the record shown when it is one of them and not being
  // edited). Called whenever the database says it has news.
  void ApplyStoreNews();

  // The record and defaults that the window shows and the option dialogs change: while editing,
  // the editor's own copies; otherwise the image's. Null without an image.
  const std::uint8_t* ShownRecord() const;
  const std::uint8_t* ShownDefaults() const;
  // A save, deletion or programming result is on its way to the database: Save, Delete, the
  // edit button and Start wait for it.
  bool WriteInFlight() const { return m_writing; }
  void SetWriteInFlight(bool on);
  // The grid's rows from the image, then the current record shown; nothing without an image.
  void FillGrid();
  // A grid row was selected or clicked: with an image it becomes the current record, shown.
  void SelectRecord(int row);

  // Locks (true) or unlocks the record controls.
  void SetFieldsReadOnly(bool lock);
  // Editing off: the window's editing-off state, the controls locked.
  void LeaveEditMode();
  // The edit button: editing on for `selectedRow`, refused during a programming run; or, while
  // editing, a confirmed rollback to the copies taken when it was switched on.
  void ToggleEditMode(int selectedRow, bool programmingActive);
  // Closing: false keeps the window open (the user wants to save first, or a write is on its
  // way: the window closes when it is answered).
  bool CloseQuery();
  // Duplication ticked (`checkMode0`) but the current record lacks one of its parameters.
  bool DupParamsIncomplete(bool checkMode0) const;

  // Save of the controls' input into the current record.
  void Save(const core::SaveInput& input);
  // Deletion of the current record, after the user confirms it.
  void Clear();
  // One click of the search button with the search line's text.
  void Find(const QString& text);
  // The text export of the record of `selectedRow`, to a file the user chooses.
  void Export(int selectedRow, QWidget* dialogParent);
  // The cards of `records` (1-based, in that order; empty ones left out) in one PDF the user
  // chooses, a page each, with PIN and PUK codes and passwords only when the user asks for them
  // in the question before the file dialog. Refused while editing, as the text export is.
  void ExportCards(const std::vector<int>& records, QWidget* dialogParent);
  // The list of `records` in their order with `columns` (list column ids) as a table for a
  // spreadsheet, to a file the user chooses; PINs, PUK codes and GPRS passwords only with
  // `secrets`.
  void ExportList(const std::vector<int>& records, const std::vector<int>& columns, bool secrets,
                  QWidget* dialogParent);

  // The local database's copies: where they go, and the day's copy now.
  QString BackupFolder() const;
  Backups& DailyCopies() { return *m_backups; }

  // Restoring from a copy: refused (with a box) while editing, programming, or for a team
  // database; the chosen copy is checked, and a box says what is wrong with it.
  bool MayRestore(bool programmingActive);
  std::optional<core::CheckedCopy> CheckCopy(const QString& file, QString* summary);
  // The local database as it is now, told as a copy is, to be shown beside the copy.
  QString DescribeDatabase() const;
  // The whole database replaced by the copy once the user agreed to the question that names the
  // file the former database is kept as among the copies.
  void RestoreWhole(const QString& file, const core::CheckedCopy& copy);
  // One record taken from the copy into the database, after the checks a save makes of its code.
  void RestoreRecord(const QString& file, const core::CheckedCopy& copy, int record);

  // A record's history, read from the database (historyReady follows), or a box that this
  // database keeps none.
  void ShowHistory(int record);

  // The records whose changes, made without the server, met a colleague's change or a code
  // taken meanwhile, and the user's choice for each: one's own version written over the
  // server's (a taken code replaced by `newCode`), the server's taken, or one's own edited
  // before it is saved (editing switched on with it, over the server's version). False with a
  // box when it could not be done.
  std::vector<core::WaitingConflict> Conflicts() const { return m_database.WaitingConflicts(); }
  bool KeepOwn(int record, const QString& newCode = {});
  void TakeServers(int record);
  bool EditFromConflict(int record, bool programmingActive);

  // --- many records changed at once (see editor/bulk_change.h) ---
  // Whether a bulk change may begin now: not while editing, a write is on its way or a device is
  // being programmed, nor on a database that takes no writes; the box says why not.
  bool MayChangeMany(bool programmingActive);
  // What `values` would do to `records` (1-based), the changed ones saved now.
  core::BulkPlan PlanBulk(const std::vector<int>& records, const core::BulkValues& values) const;
  // Told after each record of the file store is written (`done` of `total`), or once when a team
  // database took them all; false cancels the records not written yet.
  using BulkProgress = std::function<bool(std::size_t done, std::size_t total)>;
  // Writes the plan's changes: the local file one durable record at a time, in record order; a
  // team database all in one batch. The grid, the list and the marks follow.
  core::BulkResult WriteBulk(const core::BulkPlan& plan, const BulkProgress& progress);
  // The box that says how many records changed and which were left out, and why.
  void ReportBulk(const core::BulkPlan& plan, const core::BulkResult& result);

  // --- new records from a sample or a template (see editor/record_settings.h) ---
  // The settings of the current record, or of the filled record shown last when the current one
  // is empty; a box when there is none.
  std::optional<core::SlotBytes> SampleSettings();
  // Editing switched on for the empty record of `selectedRow` (or the first empty record) with
  // `settings` in it, as for any new record; the record taken, or 0 with a box why not.
  int CreateFromSettings(int selectedRow, const core::SlotBytes& settings, bool programmingActive);

  // --- the named templates ---
  // Whether this database keeps them: the local file in a file beside it, a team database in a
  // table of its own, shared by the team. A team database is asked through its store's own
  // thread, and the answer waited for while the window's events go on.
  bool TemplatesKept() const;
  core::Outcome<std::vector<core::RecordTemplate>> ReadTemplates();
  // `added` under its name, over the template of that very name.
  std::optional<core::Refusal> SaveTemplate(const core::RecordTemplate& added);
  std::optional<core::Refusal> DeleteTemplate(const std::string& name);

  // The option dialogs' view of the current record.
  core::DupParams GetDupParams() const override;
  void SetDupParams(const core::DupParams& params) override;
  core::DelayParams GetDelayParams() const override;
  void SetDelayParams(std::uint8_t delay, std::uint8_t mask) override;

 signals:
  // Show record CurrentRecord() in the controls.
  void showRecordRequested();
  void editModeChanged(bool on);
  void fieldsReadOnlyChanged(bool readOnly);
  // The grid is unusable while a dialog of the editor is open (the export's file dialog).
  void gridLocked(bool locked);
  // A search hit: bring `record`'s row to the top, show it and focus the control of `step`.
  void searchHit(int record, int step);
  // The loop captions: plain, or with the delay and pass-through marks.
  void loopCaptionsChanged(bool delayShown, std::uint8_t delaySec, std::uint8_t passMask);
  // A load over the network advanced; it ended (the records are shown, or the load failed).
  void loadProgress(int done, int total);
  void databaseLoaded();
  // A write went out (true) or was answered (false).
  void writeInFlightChanged(bool on);
  // The record being edited was changed by another user (who, when): said in the window.
  void editedElsewhere(int record, const QString& by, const QString& at);
  // The history of `record` as the database keeps it.
  void historyReady(int record, const core::HistoryReply& reply);
  // A close that waited for a write may go ahead now.
  void closeRequested();
  // The server was lost or reached again; changes waiting to be sent came or went (the grid's
  // marks are set already); a change of `record` was kept here to be sent later.
  void linkChanged();
  void outboxChanged();
  void queued(int record);
  // The team database answers from another server now, one that took over (`where`).
  void serverSwitched(const QString& where);
  // The user wants to edit a record whose changes wait for a choice between versions.
  void conflictsRequested(int record);
  // Records of the list changed: their texts, their marks or what is known of their programming
  // (the grid's marks are set already).
  void listChanged();

 private:
  void ShowWriteFailed();
  // The files no export may write over: the database's, and the local database's copies.
  core::OwnFiles OwnFilesNow() const;
  // The box of an export that was not written (`name` the chosen file).
  using OverOwnFileText = std::string (*)(const std::string& target, const std::string& own);
  void ShowExportNotWritten(core::ExportWrite outcome, const QString& name,
                            const std::string& ownFile, OverOwnFileText overOwnFile,
                            std::string_view writeFailed);
  // A write the database refused or could not take: its message, and why writes fail when the
  // database has something new to say. True when the outcome was one.
  bool ShowRefusedWrite(const core::WriteResult& result);
  // Why writes fail, when the store has something new to say (once per cause).
  void ShowWriteNotice();
  // Another user changed the record since the edit began: the user compares and chooses; to
  // write over their version moves the edit's base to it.
  enum class Resolution { kKeepEditing, kWriteMine, kTakeTheirs };
  // `mine`: the record as this user would have it.
  Resolution ResolveConflict(const core::WriteResult& result, bool deletion,
                             const std::uint8_t* mine);
  // True when `result` was a conflict, answered: `writeAgain` ran, the colleague's version was
  // taken, or editing goes on.
  bool AnsweredConflict(const core::WriteResult& result, bool deletion, const std::uint8_t* mine,
                        const std::function<void()>& writeAgain);
  void SubmitSave(const core::SaveInput& input, const core::SaveValues& check);
  void Saved(const core::SaveInput& input, const core::SaveValues& check, const std::uint8_t* mine,
             const core::WriteResult& result);
  std::uint8_t* EditableRecord();
  std::uint8_t* EditableDefaults();
  void SubmitDeletion();
  void Deleted(const core::WriteResult& result);
  // Edit mode ends and the record is shown as the image holds it.
  void TakeTheirs();
  // Editing switched on for `record` (1-based) from `bytes` over the version `base`; with
  // `replaces` its save replaces the record's changes that wait to be sent.
  void BeginEdit(int record, const std::uint8_t* bytes, std::int64_t base, bool replaces);
  // After a choice between versions: the record as it stands now, the marks and the count.
  void ShowChoice(int record);
  // The grid's marks of records with changes waiting or in conflict.
  void ShowMarks();
  // The list, and the grid's marks of records that need programming: every record, or the one
  // of `row` after its texts were set.
  void ShowProgramming();
  void ListRecordSet(int row);
  std::optional<core::WaitingConflict> ConflictOf(int record) const;
  // The local database's templates' file.
  core::TemplateFile OwnTemplates() const;
  // `job` run over the team store's connection, its answer waited for (nothing without one).
  template <class T>
  std::optional<T> OnServer(const std::function<T(void* connection, const std::string& why)>& job);

  MessageBoxes& m_boxes;
  Clock& m_clock;
  FileDialogs& m_files;
  core::IStoreIo& m_store;
  // The local file, when no other home of the records was given.
  std::unique_ptr<core::TDeviceDatabase> m_ownDatabase;
  core::DeviceStore& m_database;
  Backups* m_backups;  // the local database's copies (a child)
  RecordGridModel m_grid;
  core::RecordList m_list;
  int m_currentRecord = 1;
  // The filled record made current last: the sample of a new record made while an empty one is
  // current.
  int m_sampleRecord = 0;
  bool m_editMode = false;
  bool m_fieldsReadOnly = true;  // always !m_editMode outside a programming run
  std::int32_t m_findRecord = 0;
  std::uint32_t m_findField = 0;
  // The record and defaults being edited, and the version of the record the edit began at.
  std::array<std::uint8_t, core::kSlotSize> m_editRecord{};
  std::array<std::uint8_t, core::kSlotSize> m_editDefaults{};
  std::int64_t m_editBase = core::kAnyVersion;
  // The edit began in the window of conflicts: its save replaces the record's waiting changes.
  bool m_editReplaces = false;
  bool m_writing = false;
  bool m_closeWhenAnswered = false;
  std::atomic<bool> m_newsPosted{false};
};

}  // namespace q7::app
