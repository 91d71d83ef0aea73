// Programming from the main window: Start with its checks and cable choice, the result written
// to the record, the grid and the file, Stop, closing during a run, and the cable dialog. The
// worker runs against the simulated cable on virtual time.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstring>

#include "editor/text_export.h"
#include "models/record_grid_model.h"
#include "services/date_text.h"
#include "services/user_settings.h"
#include "support/forwarding_store_io.h"
#include "support/link_test_support.h"
#include "support/main_window_fixture.h"
#include "support/slot_builder.h"
#include "support/tsan_suppressions.h"
#include "text/texts.h"
#include "texts/app_texts.h"
#include "windows/ftdi_form.h"

using namespace q7;
using namespace q7::core;
using namespace q7::app;
using namespace q7::test;

namespace {

using Slot = std::array<std::uint8_t, core::kSlotSize>;

// The expected wording is spelled out here in full, so a message changed in the application fails
// the comparison until it is changed here too. kUnreadable is the exception: it comes from the
// constant the core library exports.
const QString kRefusedCaption = QStringLiteral("Отказ операции программирования");
const QString kSuccessText = QStringLiteral(
    "Устройство УОО Q7 было запрограммировано успешно!\n\nВыключите УОО Q7 Twin и установите "
    "перемычки в рабочее положение.");
const QString kSuccessCaption = QStringLiteral("Программирование завершено успешно");
const QString kStopCaption = QStringLiteral("Программирование завершено неудачно");
const QString kStopText = QStringLiteral(
    "Программирование остановлено пользователем. Устройство УОО Q7 Twin осталось "
    "незапрограммированым!\n\nПроверьте, что перемычка \"Прогр.\" установлена, а 1-й вывод "
    "кабеля FTDI соответствует 1-му контакту на плате УОО Q7, затем передерните питание УОО Q7 и "
    "через 15 секунд повторите попытку программирования.");
const QString kNoCable = QStringLiteral(
    "Ни один FTDI кабель в портах USB не обнаружен! Подключите/переподключите кабель "
    "программирования УО.");
const QString kUnmatched = QStringLiteral(
    "Указанный в настройках FTDI кабель не подключен к компьютеру. Подключите нужный FTDI кабель "
    "или с помощью кнопки \"FTDI кабель\" установите правильный ID номер кабеля.");
// Worded per platform (the udev rule on Linux, a cable held by another program on Windows).
const QString kUnreadable = Utf8(core::kTextCableUnreadable);
const QString kNoSerial = QStringLiteral(
    "Обнаружен FTDI кабель без серийного номера. Утилита выбирает и открывает кабель только по "
    "серийному номеру, поэтому этот кабель выбрать нельзя. Подключите другой FTDI кабель.");
const QString kWriteFailed = QStringLiteral("Ошибка записи информации в базу утилиты");

// SetUp puts the fixture's clock at this moment. The test with two runs moves it on by 95 seconds,
// to 14:08:44, before the second run.
const QDateTime kFirstTime(QDate(2024, 3, 5), QTime(14, 7, 9));

class ProgrammingWindowTest : public MainWindowFixture {
 protected:
  // The simulated cable has to be in the services before a window is created. The remembered
  // serial is dropped so that a choice stored by an earlier test cannot decide which cable this
  // one opens.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ForgetCableSerial();
    services.cable = &sim;
    clock.now = kFirstTime;
  }
  // The form belongs to the base fixture and would outlive sim and progress, which are destroyed
  // with this class. A worker still running, or the progress bar's connection, would then reach
  // destroyed members, so the form goes first.
  void TearDown() override { form.reset(); }

  // The pairs hold slot indexes from zero, while SelectRow, PrgRecord, the grid rows and the
  // messages count records from one: slot 6 is record 7.
  void StartWindow(std::vector<std::pair<int, Slot>> records = {{0, FilledRecord(1201)}}) {
    WriteDatabase(records);
    Start();
    // Messages shown while the window opens are dropped here, so the counts in the tests cover
    // only what follows. A test of the start-up message has to call WriteDatabase and Start
    // itself.
    boxes.Clear();
    // valueChanged is emitted only when the value differs from the last one, so progress holds the
    // changes of the bar and not each call that sets it. The list is not cleared between runs of
    // one test.
    QObject::connect(W<QProgressBar>("PrgProgress"), &QProgressBar::valueChanged,
                     [this](int v) { progress.push_back(v); });
  }

  // Lets the worker end while its hand-offs are applied, as the window's own wait does.
  void FinishRun() {
    // A failed ASSERT leaves only this helper, not the test that called it. Callers therefore wrap
    // the call in ASSERT_NO_FATAL_FAILURE, or they would go on with a null worker.
    ASSERT_NE(form->Run().USBThread(), nullptr);
    // Each round gives the worker up to 5 ms of real time and then applies what it has handed
    // over. A plain wait without a limit would leave those hand-offs unapplied for as long as the
    // worker runs.
    while (!form->Run().USBThread()->wait(QDeadlineTimer(5)))
      form->Run().USBThread()->DeliverHandoffs();
    // The worker may hand over its result and end within the last wait, in which case the loop
    // body does not run again. This last delivery picks up that result; without it the record and
    // the success message could be missing.
    form->Run().USBThread()->DeliverHandoffs();
  }

  // click() runs the connected code before it returns, so a refusal is already among the boxes on
  // the next line of a test.
  void ClickStart() { W<QPushButton>("StartPrgBtn")->click(); }
  void ClickStop() { W<QPushButton>("StopPrgBtn")->click(); }

  // Waits take a little real time, so an endless run does not flood the main thread.
  void SlowClock() {
    // The hook is called from the worker thread, so it has to be set before Start is pressed. Each
    // virtual wait then costs about 1 ms of real time.
    clock.onWait = [](int) { QThread::msleep(1); };
  }

  // A run started from the window against a device that never answers.
  void StartSilentRun() {
    // The scenario and the clock hook are both in place before the window starts the worker, which
    // uses them from its first step on.
    SimulatedD2xx::Scenario s;
    s.reply = SimulatedD2xx::Reply::kSilent;
    sim.SetScenario(s);
    SlowClock();
    StartWindow();
    ClickStart();
  }

  // A file too short to hold the whole slot gives an all-zero slot instead of a read past the end.
  // Index 1, for example, needs at least 2 * kSlotSize bytes.
  Slot FileSlot(int index) {
    const QByteArray bytes = FileBytes();
    Slot s{};
    if (bytes.size() >= static_cast<qsizetype>((index + 1) * core::kSlotSize))
      std::memcpy(s.data(), bytes.constData() + index * core::kSlotSize, core::kSlotSize);
    return s;
  }
  // Returns a copy, so a slot taken before a later step keeps its old bytes for comparison.
  Slot MemorySlot(int index) {
    Slot s{};
    std::memcpy(s.data(), form->Editor().Database().Slot(index), core::kSlotSize);
    return s;
  }

  QString Text(const char* edit) { return W<QLineEdit>(edit)->text(); }
  // Pads to four upper-case digits as the id fields do: 0 gives "0000" and 0x1AF gives "01AF".
  static QString Hex(std::uint16_t v) { return QString::asprintf("%04X", unsigned{v}); }

  SimulatedD2xx sim;
  std::vector<int> progress;
};

TEST_F(ProgrammingWindowTest, SuccessStoresTheIdsAndDateInRecordGridAndFile) {
  StartWindow({{0, FilledRecord(1201)}, {1, FilledRecord(1202)}});
  ClickStart();
  // The run counts as active until its result has been applied in this thread, which happens in
  // FinishRun. The check therefore does not depend on how fast the worker gets through its virtual
  // time.
  EXPECT_TRUE(form->Run().PrgActive());
  EXPECT_FALSE(W<QTableView>("InfoGrid")->isEnabled());
  // Another record selected during the run: the result still goes to the programmed one.
  form->SelectRow(2);
  ASSERT_NO_FATAL_FAILURE(FinishRun());

  // A device that answers at once takes the bar from 45 straight to 100. The values between 45 and
  // 85 appear only while the reply is awaited.
  EXPECT_EQ(progress, (std::vector<int>{15, 35, 45, 100}));
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().text, kSuccessText);
  EXPECT_EQ(boxes.Last().caption, kSuccessCaption);
  EXPECT_EQ(boxes.Last().icon, BoxIcon::kInformation);
  EXPECT_FALSE(form->Run().PrgActive());
  EXPECT_TRUE(W<QTableView>("InfoGrid")->isEnabled());
  EXPECT_TRUE(form->Editor().FieldsReadOnly());
  // The run keeps the number of the record it was started on, record 1, although row 2 was asked
  // for meanwhile.
  EXPECT_EQ(form->Run().PrgRecord(), 1);

  // A run that ended by itself leaves its worker object in place, so the id can still be read from
  // it. After Stop the pointer is null and this read would not be possible.
  const std::uint16_t id = form->Run().USBThread()->FrameCrc;
  const Slot mem = MemorySlot(0);
  EXPECT_EQ(core::GetU16(mem.data(), core::ProgId), id);
  // A filled record starts with the id 0. The run moves that old id to the previous one and stores
  // the new id in its place.
  EXPECT_EQ(core::GetU16(mem.data(), core::PrevProgId), 0);
  EXPECT_EQ(Text("CRCSum"), Hex(id));
  EXPECT_EQ(Text("PredCRCSum"), QStringLiteral("0000"));
  const std::string date = DateTimeText(kFirstTime);
  EXPECT_EQ(std::string(core::ReadText(mem.data(), core::ProgDate)), date);
  EXPECT_EQ(form->Editor().Grid().Cell(1, 5), QString::fromStdString(date));
  // The whole slot is compared, so any byte that differs between memory and file shows up, not
  // just the ids and the date. The next line does the same for the neighbour, which the run must
  // leave alone.
  EXPECT_EQ(FileSlot(0), mem);
  EXPECT_EQ(FileSlot(1), FilledRecord(1202));

  // The device received the stored record: its code right behind the command byte.
  const auto frames = sim.Frames();
  // Exactly one frame means that the first attempt was answered and nothing was sent again. ASSERT
  // is needed because the lines below index the list.
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].size(), 206u);
  EXPECT_EQ(core::GetI32(frames[0].data(), core::Field{1, 4}), 1201);
  // This is the serial of the one cable the simulation offers when a test sets no scenario of its
  // own.
  EXPECT_EQ(sim.OpenedSerial(), "FT123456");
}

TEST_F(ProgrammingWindowTest, TwoRunsGiveTwoIdsAndKeepTheFirstAsPrevious) {
  StartWindow();
  ClickStart();
  ASSERT_NO_FATAL_FAILURE(FinishRun());
  const std::uint16_t first = form->Run().USBThread()->FrameCrc;
  // The time is moved only after FinishRun, when the first worker has ended and no other thread
  // can be reading the clock.
  clock.now = kFirstTime.addSecs(95);
  ClickStart();
  ASSERT_NO_FATAL_FAILURE(FinishRun());
  const std::uint16_t second = form->Run().USBThread()->FrameCrc;
  EXPECT_NE(first, second);
  const Slot file = FileSlot(0);
  EXPECT_EQ(core::GetU16(file.data(), core::ProgId), second);
  // The ids form a chain of two: the second run pushes the first id into the previous field, where
  // 0 stood after the first run.
  EXPECT_EQ(core::GetU16(file.data(), core::PrevProgId), first);
  EXPECT_EQ(Text("CRCSum"), Hex(second));
  EXPECT_EQ(Text("PredCRCSum"), Hex(first));
  EXPECT_EQ(boxes.Count(), 2);
}

TEST_F(ProgrammingWindowTest, RecordChecksRefuseAndChangeNothing) {
  // A filled record passes the checks in the other tests, so these three values together are what
  // brings the refusal.
  Slot delayLoop1Fire = FilledRecord(1201);
  InSlot(delayLoop1Fire.data())
      .U8(core::DelayOn, 1)
      .U8(core::ModeBits, 0x80)
      .U8(core::CordMaskB, 0x01);
  StartWindow({{0, delayLoop1Fire}});
  const QByteArray fileBefore = FileBytes();

  // Stored record: loop 1 is a fire loop with the delay on.
  ClickStart();
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_TRUE(boxes.Last().text.startsWith(
      QStringLiteral("Вы указали задержку на вход/выход для 1-го охранного шлейфа")));
  // A required control emptied: that message, before the record's.
  W<QLineEdit>("PinSim2")->clear();
  ClickStart();
  ASSERT_EQ(boxes.Count(), 2);
  EXPECT_TRUE(boxes.Last().text.startsWith(QStringLiteral("Заполните все доступные")));
  for (const BoxCall& call : boxes.Calls()) {
    EXPECT_EQ(call.caption, kRefusedCaption);
    EXPECT_EQ(call.icon, BoxIcon::kInformation);
  }
  // A refusal comes before a worker is created, so there is no thread to wait for, and the cable
  // is not even tried.
  EXPECT_EQ(form->Run().USBThread(), nullptr);
  EXPECT_FALSE(form->Run().PrgActive());
  EXPECT_TRUE(W<QTableView>("InfoGrid")->isEnabled());
  EXPECT_EQ(sim.OpenAttempts(), 0);
  EXPECT_EQ(FileBytes(), fileBefore);
  EXPECT_TRUE(progress.empty());
}

TEST_F(ProgrammingWindowTest, EditModeRefusesProgramming) {
  StartWindow();
  W<QPushButton>("EditBtn")->click();
  ASSERT_TRUE(form->Editor().EditMode());
  // Only the box that Start brings may count below, so anything shown on entering edit mode is
  // dropped.
  boxes.Clear();
  ClickStart();
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().text,
            QStringLiteral("Перед началом программирования закончите редактирование полей и "
                           "сохраните информацию, используя кнопку \"Сохранить\"."));
  EXPECT_EQ(form->Run().USBThread(), nullptr);
  EXPECT_FALSE(form->Run().PrgActive());
}

// Records no save would have written (text written over two records, a device code held by
// two records, defaults no field could hold) are named once at start-up and shown as they are;
// Start refuses such a record and says why, nothing reaches the cable, and the file stays as it
// was.
TEST_F(ProgrammingWindowTest, DamagedRecordsAreNamedAtStartAndNeverSent) {
  // The text a record export writes, over all but the "filled" byte of records 1 and 2.
  const std::string text = core::ExportText(FilledRecord(1201).data());
  Slot overwritten[2];
  for (int i = 0; i < 2; ++i) {
    overwritten[i] = FilledRecord(1201 + i);
    // Byte 0 keeps its value, so both slots still count as filled and are checked instead of being
    // taken for empty ones. Record 1 gets the text from character 0 and record 2 from character
    // 500, so the text must be at least 500 + kSlotSize - 1 characters long.
    std::copy(text.begin() + i * 500, text.begin() + i * 500 + core::kSlotSize - 1,
              overwritten[i].begin() + 1);
  }
  Slot damagedDefaults;
  damagedDefaults.fill(0xFF);
  // The slot indexes in records count from zero and the numbers in named and refused from one. In
  // the second case slots 2 and 6 are reported as records 3 and 7, while slot 4, whose code occurs
  // once, is not mentioned. Start is tried on both holders, and each refusal names the other one.
  const struct {
    const char* name;
    std::vector<std::pair<int, Slot>> records;
    QString named;                                 // in the box at start-up
    std::vector<std::pair<int, QString>> refused;  // Start on a record, and what it says
  } cases[] = {
      {"text over records 1-2",
       {{0, overwritten[0]}, {1, overwritten[1]}, {2, FilledRecord(1203)}},
       QStringLiteral("Записи № 1, 2: код УО вне допустимых значений."),
       {{1, QStringLiteral("Запись № 1 повреждена: её код УО ")},
        {2, QStringLiteral("Запись № 2 повреждена: её код УО ")}}},
      {"a code twice",
       {{2, FilledRecord(20)}, {4, FilledRecord(1205)}, {6, FilledRecord(20)}},
       QStringLiteral("Код УО 20 записан дважды (записи № 3 и 7)."),
       {{7, QStringLiteral("Код УО 20 записи № 7 записан также в записи № 3")},
        {3, QStringLiteral("Код УО 20 записи № 3 записан также в записи № 7")}}},
      {"damaged defaults",
       {{0, FilledRecord(1201)}, {core::kDefaultsSlot, damagedDefaults}},
       QStringLiteral("Значения по умолчанию (адреса серверов, порты, точки доступа и пароли "
                      "GPRS) повреждены"),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteDatabase(c.records);
    const QByteArray before = FileBytes();
    // Cleared before Start and not after it, because the start-up message is what this test looks
    // at.
    boxes.Clear();
    Start();
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().caption, QStringLiteral("Внимание"));
    EXPECT_TRUE(boxes.Last().text.contains(c.named)) << boxes.Last().text.toStdString();
    // Shown as they are: memory holds what the file holds.
    for (const auto& [index, bytes] : c.records) EXPECT_EQ(MemorySlot(index), bytes);
    // The case with damaged defaults lists no refusals, so this loop does not run for it and only
    // the start-up message and the unchanged bytes are checked.
    for (const auto& [record, says] : c.refused) {
      boxes.Clear();
      form->SelectRow(record);
      ClickStart();
      ASSERT_EQ(boxes.Count(), 1) << record;
      EXPECT_EQ(boxes.Last().caption, kRefusedCaption);
      EXPECT_TRUE(boxes.Last().text.startsWith(says)) << boxes.Last().text.toStdString();
      EXPECT_FALSE(form->Run().PrgActive());
    }
    EXPECT_EQ(sim.OpenAttempts(), 0);
    EXPECT_EQ(FileBytes(), before);
    // The window is closed before the next case writes a new database to the same path.
    form.reset();
  }
}

// Once one of the two records with the same code is saved with another, both may be programmed.
TEST_F(ProgrammingWindowTest, ARecordIsProgrammedOnceItsCodeIsHeldOnce) {
  StartWindow({{2, FilledRecord(20)}, {6, FilledRecord(20)}});
  // Record 7 gets the new code, but record 3, which is not edited, is the one programmed later.
  // This shows that the check looks at the codes as they are now and not at what was found at
  // start-up.
  form->SelectRow(7);
  W<QPushButton>("EditBtn")->click();
  W<QLineEdit>("CodeUO")->setText(QStringLiteral("21"));
  W<QPushButton>("SaveInfoBtn")->click();
  // Leaving edit mode shows that the save was accepted. Had it been refused, the code would still
  // be held twice and Start would fail for that reason.
  ASSERT_FALSE(form->Editor().EditMode());
  boxes.Clear();
  form->SelectRow(3);
  ClickStart();
  ASSERT_TRUE(form->Run().PrgActive());
  ASSERT_NO_FATAL_FAILURE(FinishRun());
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().text, kSuccessText);
  ASSERT_EQ(sim.Frames().size(), 1u);
  EXPECT_EQ(core::GetI32(sim.Frames()[0].data(), core::Field{1, 4}), 20);
}

// A full database in good order opens without a word: every device code once, the most records
// a database can hold without a code twice, over all of its slots.
TEST_F(ProgrammingWindowTest, AFullDatabaseInGoodOrderOpensWithoutAMessage) {
  std::vector<std::pair<int, Slot>> records;
  // The 6400 codes are spread over slots 0 to 8998 by integer division. Codes 0, 1, 2 and 3 go to
  // slots 0, 1, 2 and 4, and 6399 goes to slot 8998, which is record 8999. The factor is above 1,
  // so no two codes share a slot, and gaps such as slot 3 stay empty.
  for (int code = 0; code <= 6399; ++code)
    records.emplace_back(code * 8998 / 6399, FilledRecord(code));
  WriteDatabase(records);
  Start();
  // The text is fetched only if there is a box, since Last() has nothing to return when the list
  // is empty.
  EXPECT_EQ(boxes.Count(), 0) << (boxes.Count() ? boxes.Last().text.toStdString() : "");
  EXPECT_EQ(form->Editor().Grid().Cell(8999, 1), QStringLiteral("6399"));
}

TEST_F(ProgrammingWindowTest, CableChoiceAtStart) {
  // One character more than the 29 that a serial may have to be used.
  const std::string thirty(30, 'L');
  // A cable is given as its serial and up to three flags: the first makes opening fail, the second
  // makes the serial unreadable, and the third stands for a cable that has no serial.
  struct Case {
    const char* name;
    std::vector<SimulatedD2xx::Cable> cables;
    QString stored;      // remembered serial ("" = none)
    QString refusal;     // expected message, or empty when the run starts
    std::string opened;  // serial the run opened
  };
  // With nothing chosen the first cable is taken, however many there are. Only the first four are
  // considered, so a chosen serial in fifth place is refused like one that is not connected. "too
  // long" is a mark for the check below and not the message itself.
  const std::vector<Case> cases{
      {"none", {}, "", kNoCable, ""},
      {"one, none chosen", {{"FTA"}}, "", "", "FTA"},
      {"two, none chosen", {{"FTA"}, {"FTB"}}, "", "", "FTA"},
      {"chosen among three", {{"FTA"}, {"FTB"}, {"FTC"}}, "FTC", "", "FTC"},
      {"chosen not connected", {{"FTA"}}, "FTX", kUnmatched, ""},
      {"chosen is the fifth", {{"F1"}, {"F2"}, {"F3"}, {"F4"}, {"F5"}}, "F5", kUnmatched, ""},
      {"unreadable serial", {{"FTA", false, true}}, "", kUnreadable, ""},
      {"no serial at all", {{"", false, false, true}}, "", kNoSerial, ""},
      {"serial longer than 29", {{thirty}}, "", "too long", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one settings store, so the serial left by the case before is removed. A new
    // one has to be written before StartWindow, because the window takes the remembered serial
    // over when it opens.
    ForgetCableSerial();
    if (!c.stored.isEmpty()) {
      ASSERT_TRUE(WriteCableSerial(c.stored));
    }
    SimulatedD2xx::Scenario s;
    s.cables = c.cables;
    sim.SetScenario(s);
    form.reset();
    QFile::remove(Path("InfoProgram.Rxd"));
    StartWindow();
    // Known means only that a serial was remembered. It holds for "FTX" too, although that cable
    // is not connected and Start refuses it.
    EXPECT_EQ(form->Run().CableKnown(), !c.stored.isEmpty());
    ClickStart();
    if (c.refusal.isEmpty()) {
      ASSERT_NO_FATAL_FAILURE(FinishRun());
      ASSERT_EQ(boxes.Count(), 1);
      EXPECT_EQ(boxes.Last().text, kSuccessText);
      EXPECT_EQ(sim.OpenedSerial(), c.opened);
    } else {
      ASSERT_EQ(boxes.Count(), 1);
      if (c.refusal == "too long") {
        // The message has to name the serial in question; the rest of its wording is left open
        // here.
        EXPECT_TRUE(boxes.Last().text.contains(QString::fromStdString(thirty)));
      } else {
        EXPECT_EQ(boxes.Last().text, c.refusal);
      }
      EXPECT_EQ(boxes.Last().caption, kRefusedCaption);
      EXPECT_EQ(boxes.Last().icon, BoxIcon::kInformation);
      EXPECT_EQ(form->Run().USBThread(), nullptr);
      EXPECT_FALSE(form->Run().PrgActive());
    }
  }
}

TEST_F(ProgrammingWindowTest, StartDuringARunDoesNothingAndStopEndsIt) {
  StartSilentRun();
  TUSBThread* worker = form->Run().USBThread();
  ASSERT_NE(worker, nullptr);
  while (sim.Frames().size() < 2) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // A second frame means that the first attempt went unanswered and the run has begun again. The
  // second press therefore falls well inside the run, and at least one full round of the bar has
  // been made.
  ClickStart();
  EXPECT_EQ(form->Run().USBThread(), worker);
  EXPECT_EQ(boxes.Count(), 0);

  ClickStop();
  // Stop returns only after the worker has ended and been removed, so no FinishRun is needed, and
  // the cable counts below are final.
  EXPECT_EQ(form->Run().USBThread(), nullptr);
  EXPECT_FALSE(form->Run().PrgActive());
  EXPECT_TRUE(W<QTableView>("InfoGrid")->isEnabled());
  EXPECT_EQ(W<QProgressBar>("PrgProgress")->value(), 100);
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().text, kStopText);
  EXPECT_EQ(boxes.Last().caption, kStopCaption);
  EXPECT_EQ(boxes.Last().icon, BoxIcon::kWarning);
  EXPECT_EQ(sim.OpenCount(), 1);
  EXPECT_EQ(sim.CloseCount(), 1);
  EXPECT_EQ(core::GetU16(FileSlot(0).data(), core::ProgId), 0);
  EXPECT_EQ(MemorySlot(0), FilledRecord(1201));
  // The bar cycled 15, 35, 45 .. 85 while the device stayed silent.
  ASSERT_GE(progress.size(), 11u);
  // Only the first eleven values are compared, because how many follow depends on when Stop was
  // pressed. The size check above keeps the end iterator inside the list.
  EXPECT_EQ(std::vector<int>(progress.begin(), progress.begin() + 11), SilentAttempt());
}

TEST_F(ProgrammingWindowTest, EditingIsRefusedWhileARunGoesOn) {
  StartSilentRun();
  ASSERT_TRUE(form->Run().PrgActive());
  W<QPushButton>("EditBtn")->click();
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().caption, QStringLiteral("Редактирование недоступно"));
  EXPECT_EQ(boxes.Last().text,
            QStringLiteral("Идёт программирование устройства. Дождитесь его окончания или нажмите "
                           "\"Стоп\", затем включите редактирование."));
  EXPECT_EQ(boxes.Last().icon, BoxIcon::kInformation);
  EXPECT_FALSE(form->Editor().EditMode());
  EXPECT_TRUE(form->Editor().FieldsReadOnly());
  // The device stays silent, so the run has to be ended by hand.
  ClickStop();
}

TEST_F(ProgrammingWindowTest, StopWithoutARunStillShowsItsMessage) {
  StartWindow();
  // Starts the bar from a value other than 100, so that reaching 100 has to come from Stop.
  W<QProgressBar>("PrgProgress")->setValue(40);
  ClickStop();
  ClickStop();
  EXPECT_EQ(W<QProgressBar>("PrgProgress")->value(), 100);
  ASSERT_EQ(boxes.Count(), 2);
  EXPECT_EQ(boxes.Calls()[0].text, kStopText);
  EXPECT_EQ(boxes.Calls()[1].text, kStopText);
}

TEST_F(ProgrammingWindowTest, ResultArrivingAsStopIsPressedIsStoredBeforeTheStopMessage) {
  // Set in the worker thread and read in this one, hence atomic. It is captured by reference, so
  // the worker must have ended before the test returns; ClickStop sees to that.
  std::atomic<bool> replyFound{false};
  // The second wait follows the poll that found the reply: the result is on its way.
  clock.onWait = [&replyFound](int wait) {
    // The argument is the running number of the wait and not its length, so 2 is the second wait
    // of the run.
    if (wait == 2) replyFound = true;
  };
  StartWindow();
  ClickStart();
  while (!replyFound) QThread::msleep(1);
  // Gives the worker time to hand over its result. Sleeping does not process events, so the result
  // is still waiting, unapplied, when Stop is pressed; processEvents here would apply it too early
  // and the order would not be tested.
  QThread::msleep(20);
  ClickStop();
  // Stop first applies the waiting result, which brings the success box, and then shows its own
  // message. Were the result dropped, the device would hold an id that the record does not know.
  ASSERT_EQ(boxes.Count(), 2);
  EXPECT_EQ(boxes.Calls()[0].text, kSuccessText);
  EXPECT_EQ(boxes.Calls()[1].text, kStopText);
  EXPECT_EQ(form->Run().USBThread(), nullptr);
  EXPECT_FALSE(form->Run().PrgActive());
  EXPECT_EQ(W<QProgressBar>("PrgProgress")->value(), 100);
  const Slot file = FileSlot(0);
  EXPECT_NE(core::GetU16(file.data(), core::ProgId), 0);
  EXPECT_EQ(Text("CRCSum"), Hex(core::GetU16(file.data(), core::ProgId)));
}

TEST_F(ProgrammingWindowTest, CableThatCannotBeOpenedEndsTheRunWithItsMessage) {
  SimulatedD2xx::Scenario s;
  // The flag makes opening fail while the cable is still listed. The checks at Start therefore
  // pass and a worker is created, which is why the caption differs from that of a refusal.
  s.cables = {{"FT123456", true}};
  sim.SetScenario(s);
  StartWindow();
  ClickStart();
  ASSERT_NO_FATAL_FAILURE(FinishRun());
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().caption, QStringLiteral("Программирование прекращено"));
  EXPECT_EQ(boxes.Last().icon, BoxIcon::kWarning);
  EXPECT_TRUE(boxes.Last().text.startsWith(
      QStringLiteral("Не обнаружен FTDI кабель в USB разъеме компьютера.")));
  EXPECT_FALSE(form->Run().PrgActive());
  EXPECT_TRUE(W<QTableView>("InfoGrid")->isEnabled());
  // Opening the cable comes before the first step of the bar, so not even 15 is reached.
  EXPECT_TRUE(progress.empty());
  EXPECT_EQ(MemorySlot(0), FilledRecord(1201));
}

// Fails every slot write once the window has started.
class FailingWrites : public ForwardingStoreIo {
 public:
  // The failed write reports -1 and leaves the file untouched; with the flag off it passes through
  // to the real store.
  long long WriteAt(int h, const void* d, std::size_t n, std::uint64_t o) override {
    return failWrites ? -1 : ForwardingStoreIo::WriteAt(h, d, n, o);
  }

  bool failWrites = false;
};

TEST_F(ProgrammingWindowTest, FailedWriteOfTheResultIsReportedAfterTheSuccess) {
  FailingWrites io;
  WriteDatabase({{0, FilledRecord(1201)}});
  // Has to be set before Start, so that the window opens its file through this store.
  services.store = &io;
  Start();
  boxes.Clear();
  io.failWrites = true;
  ClickStart();
  ASSERT_NO_FATAL_FAILURE(FinishRun());
  // The device has been programmed whatever happens to the file, so the success comes first and
  // the failed write is a second, separate message.
  ASSERT_EQ(boxes.Count(), 2);
  EXPECT_EQ(boxes.Calls()[0].text, kSuccessText);
  EXPECT_EQ(boxes.Calls()[1].text, kWriteFailed);
  EXPECT_EQ(boxes.Calls()[1].caption, QStringLiteral("Внимание"));
  EXPECT_EQ(boxes.Calls()[1].icon, BoxIcon::kNone);
  EXPECT_EQ(boxes.Calls()[1].buttons, BoxButtons::kOk);
  // The record keeps the result in memory; the file keeps the old slot.
  EXPECT_EQ(core::GetU16(MemorySlot(0).data(), core::ProgId), form->Run().USBThread()->FrameCrc);
  EXPECT_EQ(FileSlot(0), FilledRecord(1201));
  // io is a local of this test and is gone before TearDown runs. The window still uses it as its
  // store, so it has to be closed here.
  form.reset();
}

TEST_F(ProgrammingWindowTest, ClosingDuringARunEndsTheWorkerFirst) {
  StartSilentRun();
  while (sim.Frames().empty()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // Destroying the window ends the worker and waits for it, so the cable is already closed on the
  // next line and the slot can be compared without a race.
  form.reset();
  EXPECT_EQ(sim.CloseCount(), 1);
  EXPECT_EQ(FileSlot(0), FilledRecord(1201));
}

TEST_F(ProgrammingWindowTest, ResultHandedOffWhileClosingReachesTheFile) {
  std::atomic<bool> replyFound{false};
  clock.onWait = [&replyFound](int wait) {
    if (wait == 2) replyFound = true;
  };
  StartWindow();
  ClickStart();
  while (!replyFound) QThread::msleep(1);
  // As in the Stop test, the result is handed over but not yet applied, since this thread
  // processes no events while it sleeps.
  QThread::msleep(20);
  form.reset();
  // Closing applies the waiting result and shows its success box, but adds no stop message of its
  // own.
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().text, kSuccessText);
  EXPECT_NE(core::GetU16(FileSlot(0).data(), core::ProgId), 0);
}

// --- the cable dialog ---

class CableDialogTest : public ProgrammingWindowTest {
 protected:
  // show() returns at once, unlike a modal call, so the test can go on to use the controls. Each
  // show lists the cables anew, which lets a test change the scenario between two shows.
  void ShowDialog() {
    form->FTDIForm()->show();
    QCoreApplication::processEvents();
  }
  // The dialog's controls, found by name.
  struct Controls {
    QLabel* Label1;
    QListWidget* ListBox1;
    QPushButton* BitBtnOk;
    QPushButton* BitBtnCancel;
    // Lets a test write Dlg()->ListBox1 on the temporary that Dlg() returns. The temporary lives
    // until the end of the full expression, and the widgets belong to the dialog.
    Controls* operator->() { return this; }
  };
  Controls Dlg() {
    TFTDIForm* d = form->FTDIForm();
    return {d->findChild<QLabel*>("Label1"), d->findChild<QListWidget*>("ListBox1"),
            d->findChild<QPushButton*>("BitBtnOk"), d->findChild<QPushButton*>("BitBtnCancel")};
  }
  QStringList Items() {
    QStringList items;
    for (int i = 0; i < Dlg()->ListBox1->count(); ++i) items << Dlg()->ListBox1->item(i)->text();
    return items;
  }
  // Reads the settings themselves and not the window, so a choice that was only shown and not
  // saved is noticed. With nothing stored the result is a null string.
  QString Stored() {
    std::array<char, 64> serial{};
    return ReadCableSerial(serial) ? QString::fromLatin1(serial.data()) : QString();
  }
};

TEST_F(CableDialogTest, Layout) {
  StartWindow();
  TFTDIForm* d = form->FTDIForm();
  EXPECT_EQ(d->windowTitle(), QStringLiteral("Выбор FTDI кабеля"));
  EXPECT_EQ(d->size(), QSize(255, 202));
  EXPECT_EQ(Dlg()->Label1->size(), QSize(218, 13));
  EXPECT_EQ(Dlg()->BitBtnOk->text(), QStringLiteral("Установить"));
  EXPECT_EQ(Dlg()->BitBtnCancel->text(), QStringLiteral("Отмена"));
}

TEST_F(CableDialogTest, LabelAndListByTheCablesFound) {
  struct Case {
    std::vector<SimulatedD2xx::Cable> cables;
    bool listFails;
    QString label;
    QStringList items;
  };
  // A failing list call looks the same as no cable, even with one plugged in. With five cables the
  // label still says four and the fifth is left out, the same limit that Start keeps to.
  const std::vector<Case> cases{
      {{}, false, QStringLiteral("Не обнаружено ни одного FTDI устр.-ва"), {}},
      {{{"FTA"}}, true, QStringLiteral("Не обнаружено ни одного FTDI устр.-ва"), {}},
      {{{"FTA"}}, false, QStringLiteral("Обнаружено одно FTDI устройство:"), {"FTA"}},
      {{{"FTA"}, {"FTB"}},
       false,
       QStringLiteral("Обнаружено два FTDI устройства:"),
       {"FTA", "FTB"}},
      {{{"FTA"}, {"FTB"}, {"FTC"}},
       false,
       QStringLiteral("Обнаружено три FTDI устройства:"),
       {"FTA", "FTB", "FTC"}},
      {{{"F1"}, {"F2"}, {"F3"}, {"F4"}},
       false,
       QStringLiteral("Обнаружено четыре FTDI устройства:"),
       {"F1", "F2", "F3", "F4"}},
      {{{"F1"}, {"F2"}, {"F3"}, {"F4"}, {"F5"}},
       false,
       QStringLiteral("Обнаружено четыре FTDI устройства:"),
       {"F1", "F2", "F3", "F4"}},
  };
  StartWindow();
  for (const Case& c : cases) {
    SimulatedD2xx::Scenario s;
    s.cables = c.cables;
    s.listFails = c.listFails;
    sim.SetScenario(s);
    ShowDialog();
    EXPECT_EQ(Dlg()->Label1->text(), c.label);
    EXPECT_EQ(Items(), c.items);
    // Without hiding it, the next show() would do nothing to a visible dialog and the list would
    // keep the cables of this case.
    form->FTDIForm()->hide();
  }
  EXPECT_EQ(boxes.Count(), 0);
}

TEST_F(CableDialogTest, CableWithoutAKnownSerialIsExplained) {
  const struct {
    const char* name;
    SimulatedD2xx::Cable odd;
    QStringList texts;
  } cases[] = {
      {"unreadable", {"FTA", false, true}, {kUnreadable}},
      {"no serial", {"", false, false, true}, {kNoSerial}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedD2xx::Scenario s;
    // A usable cable stands behind the odd one, so the test also shows that one without a known
    // serial is left out and does not end the listing.
    s.cables = {c.odd, {"FTB"}};
    sim.SetScenario(s);
    form.reset();
    StartWindow();
    ShowDialog();
    EXPECT_EQ(Items(), QStringList{"FTB"});
    QStringList shown;
    for (const BoxCall& call : boxes.Calls()) shown << call.text;
    EXPECT_EQ(shown, c.texts);
    EXPECT_EQ(boxes.Last().icon, BoxIcon::kInformation);
  }
}

TEST_F(CableDialogTest, CancelAndOkWithoutSelectionChangeNothing) {
  // Stored before the window opens, so that it is taken over as the current choice. It is not
  // among the connected cables, and neither button may drop it for that.
  ASSERT_TRUE(WriteCableSerial(QStringLiteral("FTOLD")));
  SimulatedD2xx::Scenario s;
  s.cables = {{"FTA"}, {"FTB"}};
  sim.SetScenario(s);
  StartWindow();
  ASSERT_TRUE(form->Run().CableKnown());
  // Cancel with an item selected, then "Установить" with none selected.
  for (const bool cancel : {true, false}) {
    const char* button = cancel ? "Отмена" : "Установить";
    ShowDialog();
    if (cancel) {
      Dlg()->ListBox1->setCurrentRow(1);
      Dlg()->BitBtnCancel->click();
    } else {
      // clearSelection() leaves the current row as it is, so the OK button has to go by the
      // selected items and not by the current row.
      Dlg()->ListBox1->clearSelection();
      Dlg()->BitBtnOk->click();
    }
    EXPECT_FALSE(form->FTDIForm()->isVisible()) << button;
    EXPECT_EQ(std::string(form->Run().CableSerial().data()), "FTOLD") << button;
    EXPECT_EQ(W<QLabel>("FTDILabel")->text(), QStringLiteral("FTOLD")) << button;
    EXPECT_EQ(Stored(), QStringLiteral("FTOLD")) << button;
  }
}

TEST_F(CableDialogTest, OkWithSelectionChoosesShowsAndStoresTheCable) {
  SimulatedD2xx::Scenario s;
  s.cables = {{"FTA"}, {"FTB"}};
  sim.SetScenario(s);
  StartWindow();
  ASSERT_FALSE(form->Run().CableKnown());
  ShowDialog();
  // The second row is picked because the first cable is what a run takes with no choice made;
  // opening "FTB" below can only come from the dialog.
  Dlg()->ListBox1->setCurrentRow(1);
  Dlg()->BitBtnOk->click();
  EXPECT_FALSE(form->FTDIForm()->isVisible());
  EXPECT_TRUE(form->Run().CableKnown());
  EXPECT_EQ(std::string(form->Run().CableSerial().data()), "FTB");
  EXPECT_EQ(W<QLabel>("FTDILabel")->text(), QStringLiteral("FTB"));
  EXPECT_EQ(Stored(), QStringLiteral("FTB"));
  // The next Start uses the chosen cable, not the first one.
  ClickStart();
  ASSERT_NO_FATAL_FAILURE(FinishRun());
  EXPECT_EQ(sim.OpenedSerial(), "FTB");
}

TEST_F(CableDialogTest, SerialTooLongForTheWorkerIsRefused) {
  const std::string thirty(30, 'L');
  SimulatedD2xx::Scenario s;
  s.cables = {{thirty}};
  sim.SetScenario(s);
  StartWindow();
  ShowDialog();
  Dlg()->ListBox1->setCurrentRow(0);
  Dlg()->BitBtnOk->click();
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().caption, kRefusedCaption);
  EXPECT_TRUE(boxes.Last().text.contains(QString::fromStdString(thirty)));
  // The refusal leaves no trace in any of the three places a choice goes to: the run, the label
  // and the settings.
  EXPECT_FALSE(form->Run().CableKnown());
  EXPECT_TRUE(W<QLabel>("FTDILabel")->text().isEmpty());
  EXPECT_TRUE(Stored().isEmpty());
}

TEST_F(CableDialogTest, ButtonShowsTheDialogModally) {
  StartWindow();
  bool shown = false;
  // The click further down does not return while the dialog is open, so the check is queued
  // beforehand and runs inside the dialog's own event loop. It must also close the dialog, or the
  // test would hang there.
  QTimer::singleShot(0, [&] {
    shown = form->FTDIForm()->isVisible() && form->FTDIForm()->isModal();
    Dlg()->BitBtnCancel->click();
  });
  W<QPushButton>("FTDIButton")->click();
  EXPECT_TRUE(shown);
  EXPECT_EQ(Dlg()->Label1->text(), QStringLiteral("Обнаружено одно FTDI устройство:"));
}

}  // namespace
