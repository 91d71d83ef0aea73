// Copies of the local database in the windows: the copy of the day made at start-up, a failure
// said once, and restoring the whole database or one record from a chosen copy (from the grid's
// menu and from the command line), each checked and each asked first.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "app_entry.h"
#include "backup/backup.h"
#include "controllers/backups.h"
#include "services/user_settings.h"
#include "support/fault_store_io.h"
#include "support/main_window_fixture.h"
#include "support/patience.h"
#include "support/slot_builder.h"
#include "windows/restore_form.h"

using namespace q7;
using namespace q7::app;
using namespace q7::test;

namespace {

class BackupWindow : public MainWindowFixture {
 protected:
  void SetUp() override { clock.now = QDateTime(QDate(2026, 3, 9), QTime(8, 0, 0)); }
  void TearDown() override { form.reset(); }

  QString BackupFolder() const { return Path("Backup"); }
  // The day's copy of this database ("InfoProgram-2026-03-09-<mark>.Rxd"), or "".
  QString TodaysCopy() const {
    const QStringList names =
        QDir(BackupFolder()).entryList({QStringLiteral("InfoProgram-2026-03-09-????????.Rxd")});
    return names.size() == 1 ? BackupFolder() + "/" + names.front() : QString();
  }

  static QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }

  // A database image with records 2 (code 20) and 4 (code 40).
  static std::string Image(const char* note) {
    std::string image(core::kImageSize, '\0');
    for (const auto& [slot, code] : {std::pair{1, 20}, std::pair{3, 40}}) {
      const auto bytes = SlotBuilder().Used().Code(code).Text(core::Note, note).bytes;
      std::copy(bytes.begin(), bytes.end(), image.begin() + slot * core::kSlotSize);
    }
    return image;
  }
};

}  // namespace

TEST_F(BackupWindow, TheDaysCopyIsMadeAtStartUpAndAFailureIsSaidOnce) {
  WriteDatabase({{1, SlotBuilder().Used().Code(20).bytes}});
  Start();
  EXPECT_EQ(boxes.Count(), 0);
  EXPECT_EQ(Read(TodaysCopy()), FileBytes());
  form.reset();

  // Another day, and a folder that cannot be made: one box, and the window works on.
  clock.now = clock.now.addDays(1);
  QFile blocker(Path("blocked"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  ASSERT_TRUE(RememberBackupFolder(Path("blocked") + "/Backup"));
  Start();
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().caption, QStringLiteral("Резервная копия базы"));
  EXPECT_TRUE(boxes.Last().text.startsWith(QStringLiteral("Не удалось сделать резервную копию")));
  EXPECT_TRUE(boxes.Last().text.contains(QDir::toNativeSeparators(Path("blocked"))));
  form->Editor().DailyCopies().MakeDailyCopy();  // the hourly look: no second box
  EXPECT_EQ(boxes.Count(), 1);
  RememberBackupFolder({});
}

// The day's copy holds the day's work: besides the one at start-up a copy is made after twenty
// saves and when the window closes, each replacing the day's copy in place, and none when nothing
// changed since the newest copy.
TEST_F(BackupWindow, TheDaysCopyHoldsTheDaysWork) {
  WriteDatabase({{1, FilledRecord(20)}});
  Start();
  const QString copy = TodaysCopy();
  ASSERT_FALSE(copy.isEmpty());
  const QByteArray atStart = Read(copy);
  ASSERT_EQ(atStart, FileBytes());
  const auto save = [&](int n) {
    form->SelectRow(2);
    W<QPushButton>("EditBtn")->click();
    W<QLineEdit>("NoteEdit")->setText(QStringLiteral("save %1").arg(n));
    W<QPushButton>("SaveInfoBtn")->click();
    ASSERT_FALSE(form->Editor().EditMode()) << n;
  };
  for (int n = 1; n < Backups::kCopyEverySaves; ++n) save(n);
  EXPECT_EQ(Read(copy), atStart);
  save(Backups::kCopyEverySaves);
  EXPECT_EQ(Read(copy), FileBytes());

  // An evening's few saves reach it when the window closes.
  for (int n = 1; n <= 3; ++n) save(100 + n);
  EXPECT_NE(Read(copy), FileBytes());
  const QByteArray evening = FileBytes();
  form.reset();
  EXPECT_EQ(TodaysCopy(), copy);
  EXPECT_EQ(Read(copy), evening);
  EXPECT_EQ(QDir(BackupFolder()).entryList(QDir::Files).size(), 1);

  // Nothing changed since: neither the next start nor its close makes a copy (the name holds the
  // very file the close made).
  const std::optional<core::FileIdentity> made =
      core::PlatformStoreIo().IdentityOf(copy.toStdString());
  ASSERT_TRUE(made);
  Start();
  form.reset();
  const std::optional<core::FileIdentity> now =
      core::PlatformStoreIo().IdentityOf(copy.toStdString());
  ASSERT_TRUE(now);
  EXPECT_TRUE(core::SameFile(*made, *now));
  EXPECT_EQ(boxes.Count(), 0);
}

// The whole database from a copy: the database as it is now and the copy are shown side by
// side first, the question names the file the former database is then kept as, and the window
// shows the restored records.
TEST_F(BackupWindow, TheWholeDatabaseFromACheckedCopy) {
  WriteDatabase(
      {{6, SlotBuilder().Used().Code(70).Text(core::EditDate, "02.03.2026 10:11:12").bytes},
       {7, SlotBuilder().Used().Code(80).bytes},
       {8, SlotBuilder().Used().Code(90).bytes}});
  Start();
  const QByteArray before = FileBytes();
  const QString copy = Path("copy.Rxd");
  Write(copy, QByteArray::fromStdString(Image("from the copy")));
  files.open = [&](const SaveDialogCall& call) {
    EXPECT_EQ(call.title, QStringLiteral("Выбор резервной копии базы"));
    EXPECT_EQ(QFileInfo(call.folder).absoluteFilePath(),
              QFileInfo(BackupFolder()).absoluteFilePath());
    return copy;
  };
  QString summary, current;
  form->restoreRunner = [&](RestoreForm& dialog) {
    summary = dialog.findChild<QLabel*>(QStringLiteral("SummaryLabel"))->text();
    current = dialog.findChild<QLabel*>(QStringLiteral("DatabaseSummaryLabel"))->text();
    dialog.WholeButton()->click();
  };
  clock.now = QDateTime(QDate(2026, 3, 9), QTime(10, 15, 30));
  form->RestoreAction();
  EXPECT_TRUE(summary.startsWith(QStringLiteral("Резервная копия ") +
                                 QDir::toNativeSeparators(QFileInfo(copy).absoluteFilePath())));
  EXPECT_TRUE(summary.contains(QStringLiteral("Записей: 2")));
  EXPECT_TRUE(current.startsWith(
      QStringLiteral("База утилиты сейчас ") +
      QDir::toNativeSeparators(QFileInfo(Path("InfoProgram.Rxd")).absoluteFilePath())))
      << current.toStdString();
  EXPECT_TRUE(current.contains(QStringLiteral("Записей: 3")));
  EXPECT_TRUE(current.contains(QStringLiteral("Последнее сохранение: 02.03.2026 10:11:12")))
      << current.toStdString();
  EXPECT_EQ(FileBytes(), Read(copy));
  // The question named the very file the former database is kept as; Enter would have said No.
  const QStringList kept =
      QDir(BackupFolder()).entryList({QStringLiteral("*before-restore*")}, QDir::Files);
  ASSERT_EQ(kept.size(), 1);
  EXPECT_TRUE(kept.front().endsWith(QStringLiteral("-before-restore-101530.Rxd")));
  EXPECT_EQ(Read(BackupFolder() + "/" + kept.front()), before);
  ASSERT_EQ(boxes.Count(), 2);
  const BoxCall& question = boxes.Calls().front();
  EXPECT_EQ(question.buttons, BoxButtons::kYesNo);
  EXPECT_TRUE(question.noByDefault);
  EXPECT_TRUE(question.text.contains(
      QDir::toNativeSeparators(QFileInfo(BackupFolder() + "/" + kept.front()).absoluteFilePath())))
      << question.text.toStdString();
  EXPECT_TRUE(boxes.Last().text.startsWith(QStringLiteral("База утилиты восстановлена из копии")));
  EXPECT_EQ(form->Editor().Grid().Cell(2, 1), "20");
  EXPECT_EQ(form->Editor().Grid().Cell(7, 1), "");
}

// Nothing is replaced by a key pressed in haste: Enter in the dialog is "Отмена", wherever the
// focus is when it opens or after a record number is typed; "Нет" to the question keeps the
// database too.
TEST_F(BackupWindow, EnterAndNoReplaceNothing) {
  WriteDatabase({{1, SlotBuilder().Used().Code(20).bytes},
                 {2, SlotBuilder().Used().Code(30).bytes},
                 {3, SlotBuilder().Used().Code(40).bytes}});
  Start();
  const QByteArray before = FileBytes();
  const QString copy = Path("empty.Rxd");
  Write(copy, QByteArray(core::kImageSize, '\0'));
  files.open = [&](const SaveDialogCall&) { return copy; };
  for (const bool typed : {false, true}) {
    RestoreForm::Choice chosen = RestoreForm::Choice::kWhole;
    form->restoreRunner = [&](RestoreForm& dialog) {
      dialog.show();
      QApplication::setActiveWindow(&dialog);
      ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, q7::test::kPatienceMs));
      if (typed) {
        dialog.RecordEdit()->setFocus();
        QTest::keyClicks(dialog.RecordEdit(), QStringLiteral("2"));
      }
      ASSERT_TRUE(
          QTest::qWaitFor([&] { return dialog.focusWidget() != nullptr; }, q7::test::kPatienceMs));
      QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
      chosen = dialog.Chosen();
      EXPECT_FALSE(dialog.isVisible());
    };
    boxes.Clear();
    form->RestoreAction();
    EXPECT_EQ(chosen, RestoreForm::Choice::kNothing) << typed;
    EXPECT_EQ(boxes.Count(), 0) << typed;
    EXPECT_EQ(FileBytes(), before) << typed;
  }
  form->restoreRunner = [](RestoreForm& dialog) { dialog.WholeButton()->click(); };
  boxes.Clear();
  boxes.Answer(BoxResult::kNo);
  form->RestoreAction();
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().buttons, BoxButtons::kYesNo);
  EXPECT_EQ(FileBytes(), before);
  EXPECT_TRUE(
      QDir(BackupFolder()).entryList({QStringLiteral("*before-restore*")}, QDir::Files).isEmpty());
  EXPECT_EQ(form->Editor().Grid().Cell(4, 1), "40");
}

// One record from a copy, after the check a save makes of its code.
TEST_F(BackupWindow, OneRecordFromACopyWithTheSaveChecks) {
  WriteDatabase({{5, SlotBuilder().Used().Code(40).bytes}});
  Start();
  const QString copy = Path("copy.Rxd");
  Write(copy, QByteArray::fromStdString(Image("from the copy")));
  files.open = [&](const SaveDialogCall&) { return copy; };

  form->restoreRunner = [](RestoreForm& dialog) {
    dialog.RecordEdit()->setText("2");
    dialog.RecordButton()->click();
  };
  form->RestoreAction();
  EXPECT_EQ(core::ReadText(form->Editor().Database().Record(2), core::Note), "from the copy");
  EXPECT_EQ(
      FileBytes().mid(core::kSlotSize, core::kSlotSize),
      QByteArray::fromStdString(Image("from the copy").substr(core::kSlotSize, core::kSlotSize)));
  EXPECT_EQ(form->Editor().Grid().Cell(2, 1), "20");

  // Record 4 of the copy holds code 40, which record 6 holds here: refused as a save is.
  boxes.Clear();
  const QByteArray before = FileBytes();
  form->restoreRunner = [](RestoreForm& dialog) {
    dialog.RecordEdit()->setText("4");
    dialog.RecordButton()->click();
  };
  form->RestoreAction();
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().caption,
            QStringLiteral("Отказ сохранения информации (нарушение уникальности)"));
  EXPECT_TRUE(boxes.Last().text.contains(QStringLiteral("номер записи: 6")));
  EXPECT_EQ(FileBytes(), before);
}

// A copy that is not one is named with what is wrong with it; nothing is replaced. No restore
// while editing.
TEST_F(BackupWindow, BadCopiesAreNamedAndChangeNothing) {
  WriteDatabase({});
  Start();
  const QByteArray before = FileBytes();
  std::string twice = Image("x");
  core::SetI32(reinterpret_cast<std::uint8_t*>(twice.data()) + 3 * core::kSlotSize, core::CodeUO,
               20);
  const struct {
    const char* name;
    QByteArray bytes;
    const char* says;
  } cases[] = {
      {"short.Rxd", QByteArray(1000, '\0'),
       "не является копией базы утилиты: его размер 1000 байт"},
      {"long.Rxd", QByteArray(core::kImageSize + 1, '\0'), "его размер 4905001 байт"},
  };
  bool asked = false;
  form->restoreRunner = [&](RestoreForm&) { asked = true; };
  std::vector<std::pair<QString, const char*>> bad;
  for (const auto& c : cases) {
    Write(Path(c.name), c.bytes);
    bad.emplace_back(Path(c.name), c.says);
  }
#ifndef _WIN32
  // A folder, a link to a good copy, and a good copy that belongs to someone else (when the test
  // may give one away).
  ASSERT_TRUE(QDir().mkpath(Path("dir.Rxd")));
  bad.emplace_back(Path("dir.Rxd"), "не может быть прочитан: это не обычный файл");
  Write(Path("good.Rxd"), QByteArray::fromStdString(Image("x")));
  ASSERT_TRUE(QFile::link(Path("good.Rxd"), Path("link.Rxd")));
  bad.emplace_back(Path("link.Rxd"), "не может быть прочитан: это символическая ссылка");
  if (::geteuid() == 0) {
    Write(Path("theirs.Rxd"), QByteArray::fromStdString(Image("x")));
    ASSERT_EQ(::chown(Path("theirs.Rxd").toLocal8Bit().constData(), 65534, 65534), 0);
    bad.emplace_back(Path("theirs.Rxd"), "файл принадлежит другому пользователю");
  }
#endif
  for (const auto& entry : bad) {
    const QString path = entry.first;
    const char* says = entry.second;
    const char* name = says;
    files.open = [&](const SaveDialogCall&) { return path; };
    boxes.Clear();
    form->RestoreAction();
    ASSERT_EQ(boxes.Count(), 1) << name;
    EXPECT_TRUE(
        boxes.Last().text.contains(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())))
        << name;
    EXPECT_TRUE(boxes.Last().text.contains(QString::fromUtf8(says)))
        << boxes.Last().text.toStdString();
  }
  EXPECT_FALSE(asked);
  EXPECT_EQ(FileBytes(), before);

  // A copy an older version left with a code twice can be restored: it is said, and asked.
  Write(Path("twice.Rxd"), QByteArray::fromStdString(twice));
  files.open = [&](const SaveDialogCall&) { return Path("twice.Rxd"); };
  boxes.Clear();
  QString summary;
  form->restoreRunner = [&](RestoreForm& dialog) {
    summary = dialog.findChild<QLabel*>(QStringLiteral("SummaryLabel"))->text();
  };
  form->RestoreAction();
  EXPECT_EQ(boxes.Count(), 0);
  EXPECT_TRUE(summary.contains(QStringLiteral("Код УО 20 записан дважды (записи № 2 и 4)")))
      << summary.toStdString();
  EXPECT_EQ(FileBytes(), before);

  form->SelectRow(3);
  form->EditBtnClick();
  boxes.Clear();
  bool chose = false;
  files.open = [&](const SaveDialogCall&) {
    chose = true;
    return QString();
  };
  form->RestoreAction();
  EXPECT_FALSE(chose);
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().text, QStringLiteral("Восстановление доступно, когда редактирование "
                                              "выключено и устройство не программируется."));
}

// From the command line: the copy is checked and described, the user is asked, and a database
// that another copy of the utility holds is not replaced.
TEST_F(BackupWindow, RestoreFromTheCommandLine) {
  WriteDatabase({{6, SlotBuilder().Used().Code(70).bytes}});
  const QByteArray before = FileBytes();
  const QString copy = Path("copy.Rxd");
  Write(copy, QByteArray::fromStdString(Image("cli")));
  const auto run = [&](std::optional<BoxResult> answer) {
    std::string arg0 = "ProgramQ7Twin", arg1 = "--restore", arg2 = copy.toStdString();
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    int argc = 3;
    AppEntryHooks hooks;
    hooks.databaseDirectory = dir.path();
    hooks.services.boxes = &boxes;
    hooks.services.clock = &clock;
    hooks.alreadyRunning = [](const std::string&) { return false; };
    boxes.Clear();
    if (answer) boxes.Answer(*answer);
    return RunApplication(argc, argv, hooks);
  };

  {  // Held by another copy of the utility (under another name): refused, nothing asked.
    core::TDeviceDatabase holder(core::PlatformStoreIo(), dir.path().toStdString());
    holder.LoadDatabase(nullptr);
    ASSERT_TRUE(holder.FileOpen());
    EXPECT_EQ(run(std::nullopt), 1);
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_TRUE(boxes.Last().text.contains(QStringLiteral("занят другой копией утилиты")));
  }
  EXPECT_EQ(run(BoxResult::kNo), 0);
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().buttons, BoxButtons::kYesNo);
  EXPECT_TRUE(boxes.Last().text.contains(QStringLiteral("Записей: 2")));
  EXPECT_EQ(FileBytes(), before);

  EXPECT_EQ(run(BoxResult::kYes), 0);
  EXPECT_EQ(FileBytes(), Read(copy));
  EXPECT_TRUE(boxes.Last().text.startsWith(QStringLiteral("База утилиты восстановлена")));
  const QStringList kept =
      QDir(BackupFolder()).entryList({QStringLiteral("*before-restore*")}, QDir::Files);
  ASSERT_EQ(kept.size(), 1);
  // The question described the database as it was beside the copy, and named the kept file.
  const BoxCall& question = boxes.Calls().front();
  EXPECT_TRUE(question.noByDefault);
  EXPECT_TRUE(question.text.startsWith(QStringLiteral("База утилиты сейчас ")));
  EXPECT_TRUE(question.text.contains(QStringLiteral("Записей: 1")));
  EXPECT_TRUE(question.text.contains(
      QDir::toNativeSeparators(QFileInfo(BackupFolder() + "/" + kept.front()).absoluteFilePath())))
      << question.text.toStdString();
}
