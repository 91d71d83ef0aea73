#include "controllers/backups.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <array>
#include <optional>
#include <utility>

#include "database/database_files.h"
#include "database/store_texts.h"
#include "services/date_text.h"
#include "services/user_settings.h"
#include "texts/app_texts.h"

namespace q7::app {

namespace {

// How often the utility looks whether the database changed since the newest copy (and a new
// day's copy is due after midnight).
constexpr int kCheckEveryMs = 60 * 60 * 1000;

QString Native(const QString& path) {
  return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// The newest of the dates in one date field of the filled records, as they read them.
QString Newest(const std::uint8_t* image, core::Field field) {
  std::optional<QDateTime> newest;
  QString shown;
  for (int record = 1; record <= core::kRecordCount; ++record) {
    const std::uint8_t* slot = image + static_cast<std::size_t>(record - 1) * core::kSlotSize;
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

// `format` filled for `image`: the file, its records, its newest save and programming dates.
QString Described(std::string_view format, const QString& file, const std::uint8_t* image,
                  int records) {
  return Utf8(format)
      .arg(Native(file))
      .arg(records)
      .arg(Newest(image, core::EditDate), Newest(image, core::ProgDate));
}

QString SummaryOf(const QString& file, const core::CheckedCopy& copy) {
  QString summary = Described(kTextRestoreSummary, file, copy.image.data(), copy.records);
  std::vector<std::array<int, 3>> duplicates;
  for (const core::DuplicateCode& d : copy.duplicates)
    duplicates.push_back({d.code, d.first, d.second});
  const std::string findings =
      core::TextCopyFindings(copy.unreadable, duplicates, copy.defaultsDamaged);
  if (!findings.empty()) summary += QStringLiteral("\n\n") + QString::fromStdString(findings);
  return summary;
}

}  // namespace

core::Day DayOf(const QDate& date) {
  return {date.year(), date.month(), date.day()};
}

Backups::Backups(MessageBoxes& boxes, Clock& clock, core::IStoreIo& io, QObject* parent)
    : QObject(parent), m_boxes(boxes), m_clock(clock), m_io(io) {}

// The remembered folder is read at each call, so a newly chosen one counts from the next copy on.
core::BackupPlace Backups::PlaceOf(core::TDeviceDatabase& database) const {
  return core::BackupPlaceOf(database, ReadRememberedBackupFolder().toStdString());
}

QString Backups::Folder(core::TDeviceDatabase& database) const {
  return QString::fromStdString(PlaceOf(database).folder);
}

core::OwnPlace Backups::Copies(core::TDeviceDatabase& database) const {
  return core::CopiesPlace(PlaceOf(database));
}

void Backups::Start(core::TDeviceDatabase& database) {
  // The record editor calls this again when it reloads the database after a restore; the timer
  // check keeps that from adding a second timer. With no open file no timer is made, so a later
  // call can still start the copies.
  if (m_timer || !database.FileOpen()) return;
  m_database = &database;
  MakeDailyCopy();
  // A utility left running over midnight makes the next day's copy too, and an afternoon of a few
  // saves reaches the day's copy within the hour.
  m_timer = new QTimer(this);
  m_timer->setObjectName(QStringLiteral("DailyBackupTimer"));
  m_timer->setInterval(kCheckEveryMs);
  connect(m_timer, &QTimer::timeout, this, &Backups::MakeDailyCopy);
  m_timer->start();
}

void Backups::Changed() {
  if (!m_database) return;
  if (++m_changes >= kCopyEverySaves) MakeDailyCopy();
}

void Backups::Closing() {
  MakeDailyCopy();
}

void Backups::MakeDailyCopy() {
  if (!m_database || !m_database->FileOpen()) return;
  // Made, found the same as the newest copy, or failed (and said once): the count starts again
  // either way, so a failing folder is not tried at every save.
  m_changes = 0;
  const core::Outcome<core::BackupMade> made =
      core::MakeDailyBackup(*m_database, m_io, PlaceOf(*m_database), DayOf(m_clock.Now().date()));
  if (made || m_failureShown) return;
  m_failureShown = true;
  m_boxes.Refuse(made.Why());
}

QString Backups::Describe(const core::TDeviceDatabase& database) const {
  const std::uint8_t* image = std::as_const(database).Image();
  if (image == nullptr) return {};
  int records = 0;
  for (int record = 1; record <= core::kRecordCount; ++record)
    records += core::IsUsed(database.Record(record)) ? 1 : 0;
  return Described(kTextRestoreCurrent, QString::fromStdString(database.FilePath()), image,
                   records);
}

Backups::KeptAs Backups::KeptBeforeRestore(core::TDeviceDatabase& database) const {
  // One moment for the name asked about and the name the restore then gives the file.
  const QDateTime now = m_clock.Now();
  const QTime time = now.time();
  KeptAs kept;
  kept.day = DayOf(now.date());
  kept.hhmmss = time.hour() * 10000 + time.minute() * 100 + time.second();
  kept.path =
      QString::fromStdString(core::BeforeRestorePath(PlaceOf(database), kept.day, kept.hhmmss));
  return kept;
}

// On failure the box has already been shown and `summary` is left untouched.
std::optional<core::CheckedCopy> Backups::Check(const QString& file, QString* summary) {
  core::Outcome<core::CheckedCopy> copy = core::ReadCheckedCopy(m_io, file.toStdString());
  if (!copy) {
    m_boxes.Refuse(copy.Why());
    return std::nullopt;
  }
  *summary = SummaryOf(file, copy.Value());
  return std::move(copy.Value());
}

Backups::Restored Backups::RestoreWhole(core::TDeviceDatabase& database, const QString& file,
                                        const core::CheckedCopy& copy, const QString& shown) {
  const KeptAs kept = KeptBeforeRestore(database);
  QString question = shown.isEmpty() ? QString() : shown + QStringLiteral("\n\n");
  question += Utf8(kTextRestoreAskKept).arg(Native(file), Native(kept.path));
  BoxCall ask{question, Utf8(kCaptionRestore), BoxButtons::kYesNo, BoxIcon::kQuestion};
  ask.noByDefault = true;
  if (m_boxes.Show(ask) != BoxResult::kYes) return Restored::kDeclined;
  const core::Outcome<std::string> done =
      core::RestoreFromCopy(database, m_io, PlaceOf(database), copy, kept.day, kept.hhmmss);
  if (!done) {
    m_boxes.Refuse(done.Why());
    return Restored::kFailed;
  }
  m_boxes.AppMessageBox(
      Utf8(kTextRestoreDone)
          .arg(QDir::toNativeSeparators(file), Native(QString::fromStdString(done.Value()))),
      Utf8(kCaptionRestore), BoxButtons::kOk, BoxIcon::kInformation);
  return Restored::kDone;
}

int Backups::RestoreFromCommandLine(const QString& file, const QString& directory) {
  const auto refuse = [this](const std::string& text) {
    m_boxes.Refuse({core::RefusalKind::kRestore, text});
    return 1;
  };
  QString summary;
  const std::optional<core::CheckedCopy> copy = Check(file, &summary);
  if (!copy) return 1;
  core::TDeviceDatabase database(m_io, directory.toStdString());
  const std::string path = database.FilePath();
  const bool exists = m_io.Exists(path);
  if (exists) {
    core::OpenError error = core::OpenError::kNone;
    const int held = m_io.OpenExisting(path, &error);
    if (held < 0) {
      return refuse(error == core::OpenError::kLocked ? core::TextRestoreHeld(path)
                                                      : core::TextOpenFailed(path, error));
    }
    m_io.Close(held);
  }
  if (!exists) {
    // Nothing to keep aside: the copy's records become the database.
    BoxCall ask{summary + QStringLiteral("\n\n") +
                    Utf8(kTextRestoreAskNew).arg(Native(QString::fromStdString(path))),
                Utf8(kCaptionRestore), BoxButtons::kYesNo, BoxIcon::kQuestion};
    ask.noByDefault = true;
    if (m_boxes.Show(ask) != BoxResult::kYes) return 0;
    const std::vector<std::uint8_t> image = core::RestoredImage(*copy);
    const core::OpenError failed = core::ReplaceDatabaseFile(m_io, path, image.data());
    if (failed != core::OpenError::kNone)
      return refuse(core::TextRestoreFailed(core::TextOpenReason(failed)));
    m_boxes.AppMessageBox(Utf8(kTextRestoreDone).arg(QDir::toNativeSeparators(file), QString()),
                          Utf8(kCaptionRestore), BoxButtons::kOk, BoxIcon::kInformation);
    return 0;
  }
  std::vector<std::string> said;
  database.LoadDatabase([&said](const core::Refusal& r) { said.push_back(r.text); });
  if (!database.FileOpen()) {
    return refuse(core::TextRestoreFailed(said.empty() ? std::string(core::kTextRestoreNoBackup)
                                                       : said.front()));
  }
  // Declining is no failure of the command.
  const Restored restored =
      RestoreWhole(database, file, *copy, Describe(database) + QStringLiteral("\n\n") + summary);
  return restored == Restored::kFailed ? 1 : 0;
}

}  // namespace q7::app
