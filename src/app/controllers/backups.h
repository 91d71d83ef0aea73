// Backups: the daily copies of the local database and the way back from one, as the window and the
// command line use them. It owns the hourly timer, the folder of the copies (the one the user
// chose, remembered with the user's settings, or "Backup" beside the database) and the restore
// sequence; the record editor and --restore both call it. Its boxes say what happened.
#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "database/backup.h"
#include "database/device_database.h"
#include "services/services.h"

class QTimer;

namespace q7::app {

class Backups : public QObject {
  Q_OBJECT

 public:
  Backups(MessageBoxes& boxes, Clock& clock, core::IStoreIo& io, QObject* parent = nullptr);

  // The day's copy of `database` now, and each new day's while the utility runs; a copy that
  // cannot be made is said once. `database` must outlive the copies.
  void Start(core::TDeviceDatabase& database);
  void MakeDailyCopy();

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
  bool m_failureShown = false;
};

core::Day DayOf(const QDate& date);

}  // namespace q7::app
