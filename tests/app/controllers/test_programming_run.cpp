// The programming run driven on its own, without a window, against the simulated cable on
// virtual time: the signals that tell the window what to show, the result in the record, the
// grid and the file, Stop, and the cable choice.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include "controllers/programming_run.h"
#include "database/device_database.h"
#include "services/date_text.h"
#include "support/d2xx_sim.h"
#include "support/memory_store_io.h"
#include "support/scripted_boxes.h"
#include "support/slot_builder.h"
#include "support/tsan_suppressions.h"
#include "support/virtual_clock.h"

using namespace q7;
using namespace q7::core;
using namespace q7::app;
using namespace q7::test;

namespace {

class ProgrammingRunTest : public ::testing::Test {
 protected:
  // Record 1 is complete enough to be programmed.
  void SetUp() override {
    database.LoadDatabase({});
    ASSERT_TRUE(database.FileOpen());
    const auto r1 = SlotBuilder()
                        .Used()
                        .Code(1201)
                        .U8(CordMaskA, 0x3F)
                        .Text(IPdns1, "10.0.0.1")
                        .U16(PortServ1, 6000)
                        .bytes;
    std::copy(r1.begin(), r1.end(), database.Record(1));
    grid.FillFromImage(database.Image());
  }
  void TearDown() override { run.EndWorker(); }

  // Applies the worker's hand-offs until the run is over.
  void WaitForTheEnd() {
    while (run.PrgActive()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    run.EndWorker();
  }

  std::string FileSlot(int index) { return store.File().substr(index * kSlotSize, kSlotSize); }

  MemoryStoreIo store;
  q7::core::TDeviceDatabase database{store};
  RecordGridModel grid;
  ScriptedBoxes boxes;
  VirtualClock clock;
  SimulatedD2xx sim;
  CableBackendInstall cable{&sim};
  ProgrammingRun run{database, grid, Services{&store, &boxes, &clock, nullptr, &sim}};
  QSignalSpy started{&run, &ProgrammingRun::started};
  QSignalSpy ended{&run, &ProgrammingRun::ended};
  QSignalSpy progress{&run, &ProgrammingRun::progressChanged};
  QSignalSpy ids{&run, &ProgrammingRun::idsChanged};
};

std::vector<int> Values(const QSignalSpy& spy) {
  std::vector<int> values;
  for (const QList<QVariant>& args : spy) values.push_back(args.at(0).toInt());
  return values;
}

}  // namespace

TEST_F(ProgrammingRunTest, AcknowledgedRunStoresTheIdsAndTellsTheWindow) {
  run.Start({/*requiredFieldsEmpty=*/false, /*editMode=*/false, /*currentRecord=*/1,
             /*selectedRow=*/1});
  ASSERT_EQ(started.count(), 1);
  EXPECT_EQ(started.at(0).at(0).toInt(), 1);
  EXPECT_TRUE(run.PrgActive());
  EXPECT_EQ(run.PrgRecord(), 1);
  WaitForTheEnd();

  EXPECT_EQ(Values(progress), (std::vector<int>{15, 35, 45, 100}));
  EXPECT_EQ(ended.count(), 1);
  ASSERT_EQ(ids.count(), 1);
  const std::uint16_t id = GetU16(database.Record(1), ProgId);
  EXPECT_NE(id, 0);
  EXPECT_EQ(ids.at(0).at(0).value<std::uint16_t>(), 0);
  EXPECT_EQ(ids.at(0).at(1).value<std::uint16_t>(), id);
  EXPECT_EQ(ReadText(database.Record(1), ProgDate), DateTimeText(clock.now));
  EXPECT_EQ(grid.Cell(1, RecordGridModel::kProgDateColumn),
            QString::fromStdString(DateTimeText(clock.now)));
  EXPECT_EQ(FileSlot(0), std::string(reinterpret_cast<const char*>(database.Record(1)), kSlotSize));
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().caption, QStringLiteral("Программирование завершено успешно"));
}

TEST_F(ProgrammingRunTest, RefusedStartsLeaveNoWorker) {
  const ProgrammingRun::StartRequest requests[] = {
      {true, false, 1, 1},  // a required control empty
      {false, true, 1, 1},  // editing on
  };
  for (const auto& request : requests) run.Start(request);
  sim.SetScenario({{}});  // no cable
  run.Start({false, false, 1, 1});
  SimulatedD2xx::Scenario noDriver;
  noDriver.driverMissing = true;
  sim.SetScenario(noDriver);
  run.Start({false, false, 1, 1});
  ASSERT_EQ(boxes.Count(), 4);
  for (const BoxCall& call : boxes.Calls())
    EXPECT_EQ(call.caption, QStringLiteral("Отказ операции программирования"));
  EXPECT_EQ(boxes.Last().text,
            QStringLiteral("Не найден драйвер FTDI кабеля (ftd2xx.dll). Установите драйвер кабеля "
                           "и запустите программу снова."));
  EXPECT_EQ(started.count(), 0);
  EXPECT_FALSE(run.PrgActive());
  EXPECT_EQ(run.USBThread(), nullptr);
  EXPECT_EQ(sim.OpenAttempts(), 0);
}

TEST_F(ProgrammingRunTest, StopEndsASilentRunAndSaysTheDeviceStayedUnprogrammed) {
  SimulatedD2xx::Scenario silent;
  silent.reply = SimulatedD2xx::Reply::kSilent;
  sim.SetScenario(silent);
  clock.onWait = [](int) { QThread::msleep(1); };
  run.Start({false, false, 1, 1});
  while (sim.Frames().empty()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  run.Stop();
  EXPECT_FALSE(run.PrgActive());
  EXPECT_FALSE(run.InControl());
  EXPECT_EQ(run.USBThread(), nullptr);
  EXPECT_EQ(ended.count(), 1);
  EXPECT_EQ(Values(progress).back(), 100);
  EXPECT_EQ(ids.count(), 0);
  EXPECT_EQ(GetU16(database.Record(1), ProgId), 0);
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().caption, QStringLiteral("Программирование завершено неудачно"));
  EXPECT_EQ(sim.CloseCount(), 1);
}

TEST_F(ProgrammingRunTest, LostCableEndsTheRunAndAsksToReconnectIt) {
  SimulatedD2xx::Scenario lost;
  lost.readFails = true;
  sim.SetScenario(lost);
  run.Start({false, false, 1, 1});
  WaitForTheEnd();
  EXPECT_FALSE(run.PrgActive());
  EXPECT_EQ(ended.count(), 1);
  EXPECT_EQ(Values(progress), (std::vector<int>{15, 35, 45}));
  EXPECT_EQ(ids.count(), 0);
  EXPECT_EQ(GetU16(database.Record(1), ProgId), 0);
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().caption, QStringLiteral("Программирование прекращено"));
  EXPECT_EQ(boxes.Last().text,
            QStringLiteral("Не обнаружен FTDI кабель в USB разъеме компьютера. Переподключите "
                           "кабель в USB со стороны компьютера, затем подождите 15 секунд для "
                           "инициализации кабеля и заново начните программирование прибора."));
  EXPECT_EQ(sim.CloseCount(), 1);
}

TEST_F(ProgrammingRunTest, ChosenCableIsShownAndUsedAndATooLongOneIsNot) {
  QSignalSpy chosen(&run, &ProgrammingRun::cableChosen);
  run.SetChosenCable(QString(30, u'L'));
  EXPECT_FALSE(run.CableKnown());
  EXPECT_EQ(chosen.count(), 0);

  SimulatedD2xx::Scenario two;
  two.cables = {{"FTA"}, {"FTB"}};
  sim.SetScenario(two);
  run.SetChosenCable(QStringLiteral("FTB"));
  EXPECT_TRUE(run.CableKnown());
  EXPECT_EQ(std::string(run.CableSerial().data()), "FTB");
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen.at(0).at(0).toString(), QStringLiteral("FTB"));
  run.Start({false, false, 1, 1});
  WaitForTheEnd();
  EXPECT_EQ(sim.OpenedSerial(), "FTB");
}
