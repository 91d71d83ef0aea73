// Backups: the daily copies of the local database and the way back from one, as the window and the
// command line use them. It owns the hourly timer, the count of changes since the last copy, the
// folder of the copies (the one the user chose, remembered with the user's settings, or "Backup"
// beside the database) and the restore sequence; the record editor and --restore both call it.
// Its boxes say what happened.
#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "backup/backup.h"
#include "database/device_database.h"
#include "services/services.h"

class QTimer;

namespace q7::app {

class Backups : public QObject {
  Q_OBJECT

 public:
  // Changes after which a copy is made without waiting for the hour or the close.
  static constexpr int kCopyEverySaves = 20;

  Backups(MessageBoxes& boxes, Clock& clock, core::IStoreIo& io, QObject* parent = nullptr);

  // The day's copy of `database` now, and again every hour while the utility runs, after
  // kCopyEverySaves changes and when the window closes, each time only when the database changed
  // since the newest copy: the day's copy holds the day's work. A copy that cannot be made is
  // said once. `database` must outlive the copies.
  void Start(core::TDeviceDatabase& database);
  void MakeDailyCopy();
  // A change (a save, a deletion, a programming result, a record from a copy) reached the file.
  void Changed();
  // The window closes: what was done since the last copy goes into the day's copy.
  void Closing();

  // Where the copies of `database` go (the restore dialog opens there).
  QString Folder(core::TDeviceDatabase& database) const;
  // The copies in that folder, which nothing else may write over.
  core::OwnPlace Copies(core::TDeviceDatabase& database) const;

  // A copy the user chose, read and checked: nothing when it cannot be one (a box said why), or
  // the copy and, in `summary`, what it holds and what the user should hear of.
  std::optional<core::CheckedCopy> Check(const QString& file, QString* summary);
  // The database as it is now, told as a copy is (its file, records, newest save and programming
  // dates), for the user to weigh against the copy.
  QString Describe(const core::TDeviceDatabase& database) const;
  // The whole database replaced by `copy` once the user agreed to the question, which names the
  // file the database as it is now is kept as (after `shown`, when given); Enter answers No. The
  // database is released on the way, and the caller loads it again.
  enum class Restored { kDone, kDeclined, kFailed };
  Restored RestoreWhole(core::TDeviceDatabase& database, const QString& file,
                        const core::CheckedCopy& copy, const QString& shown = {});
  // --restore FILE: the local database in `directory` replaced by a checked copy, after the user
  // saw what the copy holds and agreed; refused while another copy of the utility holds the
  // database. Returns the process's exit code.
  int RestoreFromCommandLine(const QString& file, const QString& directory);

 private:
  core::BackupPlace PlaceOf(core::TDeviceDatabase& database) const;
  // The name the database as it is now is kept under by a restore made now, and its moment.
  struct KeptAs {
    core::Day day;
    int hhmmss = 0;
    QString path;
  };
  KeptAs KeptBeforeRestore(core::TDeviceDatabase& database) const;

  MessageBoxes& m_boxes;
  Clock& m_clock;
  core::IStoreIo& m_io;
  core::TDeviceDatabase* m_database = nullptr;
  QTimer* m_timer = nullptr;
  int m_changes = 0;  // since the last copy was made or found the same
  bool m_failureShown = false;
};

core::Day DayOf(const QDate& date);

}  // namespace q7::app
