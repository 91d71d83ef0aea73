// Copies of the local database as the windows use them: where the daily copies go, what a copy
// chosen for restoring holds or what is wrong with it, and putting a copy in the database's place.
#pragma once

#include <QDateTime>
#include <QString>

#include "database/backup.h"
#include "database/device_database.h"

namespace q7::app {

// The folder of the daily copies: `chosen` when one was chosen, else "Backup" beside the database.
QString BackupFolderFor(const core::TDeviceDatabase& database, const QString& chosen);

core::Day DayOf(const QDate& date);

// For the user: what is wrong with a copy (empty when nothing), and what a good one holds.
QString CopyProblemText(const QString& file, const core::CheckedCopy& copy);
QString CopySummaryText(const QString& file, const core::CheckedCopy& copy);

// Keeps the current database in `folder` as a copy taken before the restore, then puts `copy`
// in the database's place. The database is released on the way; the caller loads it again.
// Returns "" or why nothing was replaced; `keptAs` names the copy of the former database.
QString ReplaceWithCopy(core::TDeviceDatabase& database, core::IStoreIo& io, const QString& folder,
                        const core::CheckedCopy& copy, const QDateTime& now, QString* keptAs);

}  // namespace q7::app
