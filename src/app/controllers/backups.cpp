#include "controllers/backups.h"

#include <QDir>
#include <QFileInfo>
#include <optional>

#include "app_texts.h"
#include "services/date_text.h"
#include "text/store_texts.h"

namespace q7::app {

namespace {

QString Native(const QString& path) {
  return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// The newest of the dates in one date field of the filled records, as they read them.
QString Newest(const std::vector<std::uint8_t>& image, core::Field field) {
  std::optional<QDateTime> newest;
  QString shown;
  for (int record = 1; record <= core::kRecordCount; ++record) {
    const std::uint8_t* slot = image.data() + static_cast<std::size_t>(record - 1) * core::kSlotSize;
    if (!core::IsUsed(slot)) continue;
    const std::string text(core::ReadText(slot, field));
    const std::optional<QDateTime> when = ParseDateTimeText(text);
    if (when && (!newest || *when > *newest)) {
      newest = when;
      shown = QString::fromStdString(DateTimeText(*when));
    }
  }
  return newest ? shown : Utf8(kTextNoDate);
}

}  // namespace

QString BackupFolderFor(const core::TDeviceDatabase& database, const QString& chosen) {
  if (!chosen.isEmpty()) return chosen;
  return QFileInfo(QString::fromStdString(database.FilePath())).absoluteDir().filePath(
      QString::fromLatin1(core::kBackupFolderName));
}

core::Day DayOf(const QDate& date) {
  return {date.year(), date.month(), date.day()};
}

QString CopyProblemText(const QString& file, const core::CheckedCopy& copy) {
  using Problem = core::CheckedCopy::Problem;
  switch (copy.problem) {
    case Problem::kNone:
      return {};
    case Problem::kUnreadable:
      return Utf8(kTextCopyUnreadable)
          .arg(Native(file), Utf8(core::TextOpenReason(copy.error)));
    case Problem::kWrongSize:
      return Utf8(kTextCopyWrongSize).arg(Native(file)).arg(copy.size);
    case Problem::kDamaged:
      return Utf8(kTextCopyDamaged).arg(Native(file)).arg(copy.record);
    case Problem::kDuplicateCode:
      return Utf8(kTextCopyDuplicate)
          .arg(Native(file))
          .arg(copy.code)
          .arg(copy.record)
          .arg(copy.other);
  }
  return {};
}

QString CopySummaryText(const QString& file, const core::CheckedCopy& copy) {
  return Utf8(kTextRestoreSummary)
      .arg(Native(file))
      .arg(copy.records)
      .arg(Newest(copy.image, core::EditDate), Newest(copy.image, core::ProgDate));
}

QString ReplaceWithCopy(core::TDeviceDatabase& database, core::IStoreIo& io, const QString& folder,
                        const core::CheckedCopy& copy, const QDateTime& now, QString* keptAs) {
  // The database as it is goes aside first: a restore must not be a way to lose it.
  const QString name = QStringLiteral("InfoProgram-%1-before-restore-%2.Rxd")
                           .arg(now.toString(QStringLiteral("yyyy-MM-dd")),
                                now.toString(QStringLiteral("HHmmss")));
  const QString kept = QDir(folder).filePath(name);
  core::OpenError error = core::OpenError::kNone;
  if (!io.CreateFolder(folder.toStdString()) ||
      !core::CopyDatabaseFile(database, io, kept.toStdString(), &error)) {
    return Utf8(kTextRestoreNoBackup);
  }
  *keptAs = Native(kept);
  const std::string path = database.FilePath();
  database.Release();
  if (!core::ReplaceDatabaseFile(io, path, copy.image.data(), &error))
    return Utf8(core::TextOpenReason(error));
  return {};
}

}  // namespace q7::app
