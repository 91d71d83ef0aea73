// The programming worker against the simulated cable, on virtual time: the exact sequence of
// progress values and waits, what the device received, and when a reply is accepted.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>

#include "programming/crc16.h"
#include "programming/frame.h"
#include "support/link_test_support.h"
#include "support/tsan_suppressions.h"

using namespace q7;
using namespace q7::core;
using namespace q7::app;
using namespace q7::test;

namespace {

std::vector<std::uint8_t> Image(int length) {
  std::vector<std::uint8_t> image(static_cast<std::size_t>(length));
  for (int i = 0; i < length; ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 5);
  return image;
}

class UsbThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { SetD2xxBackend(&sim); }
  void TearDown() override { SetD2xxBackend(nullptr); }

  // Asks the worker to stop during the `attempts`-th attempt's last poll wait.
  void StopAfterAttempts(LinkRun& run, int attempts) {
    TUSBThread* t = run.thread.get();
    clock.onWait = [t, attempts](int wait) {
      if (wait == attempts * 10) t->requestInterruption();
    };
  }

  SimulatedD2xx sim;
  VirtualClock clock;
};

TEST_F(UsbThreadTest, AnsweringDeviceIsProgrammedAfterTheFirstPoll) {
  for (int length : {203, 250}) {
    sim.SetScenario({});
    LinkRun run(clock);
    run.Start(Image(length), "FT123456");
    run.Wait();
    EXPECT_EQ(run.progress, (std::vector<int>{15, 35, 45, 100})) << length;
    ASSERT_EQ(run.resultCrcs.size(), 1u);
    EXPECT_EQ(run.resultCrcs[0], run.thread->FrameCrc);
    EXPECT_EQ(run.runEnded, 1);
    EXPECT_EQ(run.openFailed, 0);
    EXPECT_EQ(sim.OpenedSerial(), "FT123456");
    EXPECT_TRUE(sim.Configured());
    EXPECT_EQ(sim.CloseCount(), sim.OpenCount());
    const auto frames = sim.Frames();
    ASSERT_FALSE(frames.empty());
    const auto& frame = frames.back();
    EXPECT_EQ(frame.size(), static_cast<std::size_t>(length + 3));
    EXPECT_EQ(frame[0], length == 203 ? 0x94 : 0x97);
    EXPECT_EQ(Crc16(frame.data(), frame.size() - 2), run.thread->FrameCrc);
  }
  EXPECT_EQ(clock.Waits(), (std::vector<int>{800, 300, 800, 300}));
}

TEST_F(UsbThreadTest, LateReplyIsReadAtThePollItArrives) {
  SimulatedD2xx::Scenario s;
  s.reply = SimulatedD2xx::Reply::kAckLate;
  s.lateStatusPolls = 3;
  sim.SetScenario(s);
  LinkRun run(clock);
  run.Start(Image(203), "FT123456");
  run.Wait();
  EXPECT_EQ(run.progress, (std::vector<int>{15, 35, 45, 50, 55, 60, 100}));
  EXPECT_EQ(clock.Waits(), (std::vector<int>{800, 300, 300, 300, 300}));
  EXPECT_EQ(run.runEnded, 1);
}

TEST_F(UsbThreadTest, SilentDeviceGetsTheSameFrameAgainUntilStopped) {
  SimulatedD2xx::Scenario s;
  s.reply = SimulatedD2xx::Reply::kSilent;
  sim.SetScenario(s);
  LinkRun run(clock);
  StopAfterAttempts(run, 3);
  run.Start(Image(250), "FT123456");
  run.Wait();
  EXPECT_EQ(run.progress, Repeat(SilentAttempt(), 3));
  EXPECT_EQ(clock.Waits(), Repeat(SilentAttemptWaits(), 3));
  EXPECT_EQ(run.runEnded, 0);
  const auto frames = sim.Frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0], frames[1]);
  EXPECT_EQ(frames[1], frames[2]);
  EXPECT_EQ(sim.CloseCount(), 1);
}

TEST_F(UsbThreadTest, DeviceAnsweringTheSecondFrameEndsTheRunThere) {
  SimulatedD2xx::Scenario s;
  s.answerFromAttempt = 2;
  sim.SetScenario(s);
  LinkRun run(clock);
  run.Start(Image(203), "FT123456");
  run.Wait();
  EXPECT_EQ(run.progress, Concat(SilentAttempt(), {15, 35, 45, 100}));
  EXPECT_EQ(sim.Frames().size(), 2u);
}

TEST_F(UsbThreadTest, LateReplyToOneAttemptIsAcceptedInTheNext) {
  SimulatedD2xx::Scenario s;
  s.reply = SimulatedD2xx::Reply::kAckLate;
  s.lateStatusPolls = 50;  // not within the nine polls of the first attempt
  sim.SetScenario(s);
  LinkRun run(clock);
  run.Start(Image(203), "FT123456");
  run.Wait();
  EXPECT_EQ(run.progress, Concat(SilentAttempt(), {15, 35, 45, 100}));
  EXPECT_EQ(run.resultCrcs, (std::vector<std::uint16_t>{run.thread->FrameCrc}));
}

TEST_F(UsbThreadTest, BadRepliesAreNeverAccepted) {
  using R = SimulatedD2xx::Reply;
  struct Case {
    const char* name;
    R reply;
    std::uint32_t seed;
  };
  for (const Case& c :
       {Case{"other frame's CRC", R::kOtherCrc, 1}, Case{"broken own CRC", R::kBrokenOwnCrc, 1},
        Case{"three bytes", R::kShort, 1}, Case{"random bytes", R::kRandomBytes, 1},
        Case{"random bytes", R::kRandomBytes, 2}, Case{"random bytes", R::kRandomBytes, 3}}) {
    SimulatedD2xx::Scenario s;
    s.reply = c.reply;
    s.seed = c.seed;
    s.randomLength = 5 + static_cast<int>(c.seed);
    sim.SetScenario(s);
    VirtualClock localClock;
    clock.onWait = nullptr;
    LinkRun run(localClock);
    TUSBThread* t = run.thread.get();
    localClock.onWait = [t](int wait) {
      if (wait == 3 * 2) t->requestInterruption();  // three attempts answered at the first poll
    };
    run.Start(Image(203), "FT123456");
    run.Wait();
    EXPECT_EQ(run.progress, Repeat(std::vector<int>{15, 35, 45}, 3)) << c.name;
    EXPECT_TRUE(run.resultCrcs.empty()) << c.name;
    EXPECT_EQ(run.runEnded, 0) << c.name;
  }
}

// Stops the worker the moment a poll finds a reply waiting.
class StopOnReply : public ID2xxBackend {
 public:
  explicit StopOnReply(ID2xxBackend& inner) : m_inner(inner) {}
  std::atomic<TUSBThread*> thread{nullptr};

  FT_STATUS ListSerials(std::vector<std::string>* s, SerialGaps* u) override {
    return m_inner.ListSerials(s, u);
  }
  FT_STATUS OpenBySerial(const std::string& s, FT_HANDLE* h) override {
    return m_inner.OpenBySerial(s, h);
  }
  FT_STATUS Purge(FT_HANDLE h, ULONG m) override { return m_inner.Purge(h, m); }
  FT_STATUS SetTimeouts(FT_HANDLE h, ULONG r, ULONG w) override {
    return m_inner.SetTimeouts(h, r, w);
  }
  FT_STATUS SetBaudRate(FT_HANDLE h, ULONG b) override { return m_inner.SetBaudRate(h, b); }
  FT_STATUS SetDataCharacteristics(FT_HANDLE h, UCHAR b, UCHAR s, UCHAR p) override {
    return m_inner.SetDataCharacteristics(h, b, s, p);
  }
  FT_STATUS Write(FT_HANDLE h, const void* d, DWORD n, DWORD* w) override {
    return m_inner.Write(h, d, n, w);
  }
  FT_STATUS GetStatus(FT_HANDLE h, DWORD* rx, DWORD* tx, DWORD* ev) override {
    const FT_STATUS st = m_inner.GetStatus(h, rx, tx, ev);
    if (st == FT_OK && *rx > 0 && thread.load() != nullptr) thread.load()->requestInterruption();
    return st;
  }
  FT_STATUS Read(FT_HANDLE h, void* b, DWORD n, DWORD* r) override {
    return m_inner.Read(h, b, n, r);
  }
  FT_STATUS Close(FT_HANDLE h) override { return m_inner.Close(h); }

 private:
  ID2xxBackend& m_inner;
};

TEST_F(UsbThreadTest, StopWithAReplyWaitingStillReadsAndReportsIt) {
  SimulatedD2xx::Scenario s;
  s.reply = SimulatedD2xx::Reply::kAckLate;
  s.lateStatusPolls = 2;
  sim.SetScenario(s);
  StopOnReply stopper(sim);
  SetD2xxBackend(&stopper);
  LinkRun run(clock);
  stopper.thread = run.thread.get();
  run.Start(Image(203), "FT123456");
  run.Wait();
  // The third poll finds the reply and sees the stop: no wait, no 55 after it.
  EXPECT_EQ(run.progress, (std::vector<int>{15, 35, 45, 50, 100}));
  EXPECT_EQ(clock.Waits(), (std::vector<int>{800, 300, 300}));
  EXPECT_EQ(run.resultCrcs, (std::vector<std::uint16_t>{run.thread->FrameCrc}));
  EXPECT_EQ(run.runEnded, 1);
  EXPECT_EQ(sim.CloseCount(), 1);
}

TEST_F(UsbThreadTest, UnpluggedCableKeepsTheRunGoingUntilStopped) {
  SimulatedD2xx::Scenario s;
  s.reply = SimulatedD2xx::Reply::kSilent;
  s.unplugAfterWrites = 1;
  sim.SetScenario(s);
  LinkRun run(clock);
  StopAfterAttempts(run, 3);
  run.Start(Image(203), "FT123456");
  run.Wait();
  EXPECT_EQ(run.progress, Concat(SilentAttempt(), Repeat(SilentAttempt(true), 2)));
  EXPECT_EQ(clock.Waits(), Repeat(SilentAttemptWaits(), 3));
  EXPECT_EQ(run.runEnded, 0);
  EXPECT_EQ(sim.Frames().size(), 1u);
  EXPECT_EQ(sim.CloseCount(), 1);  // the handle is released even though the cable has gone
}

TEST_F(UsbThreadTest, ReplyThatCannotBeReadEndsTheRunAsALostCable) {
  SimulatedD2xx::Scenario s;
  s.readFails = true;
  sim.SetScenario(s);
  LinkRun run(clock);
  run.Start(Image(203), "FT123456");
  run.Wait();
  EXPECT_EQ(run.progress, (std::vector<int>{15, 35, 45}));
  EXPECT_EQ(clock.Waits(), (std::vector<int>{800, 300}));
  EXPECT_EQ(run.cableLost, 1);
  EXPECT_EQ(run.runEnded, 0);
  EXPECT_EQ(run.openFailed, 0);
  EXPECT_TRUE(run.resultCrcs.empty());
  EXPECT_EQ(sim.Frames().size(), 1u);
  EXPECT_EQ(sim.CloseCount(), 1);
}

TEST_F(UsbThreadTest, CableThatCannotBeOpenedEndsTheRunAtOnce) {
  struct Case {
    const char* name;
    SimulatedD2xx::Scenario scenario;
    const char* serial;
  };
  SimulatedD2xx::Scenario fails;
  fails.cables = {{"FT123456", true}};
  for (const Case& c : {Case{"open fails", fails, "FT123456"},
                        Case{"no such cable", SimulatedD2xx::Scenario{}, "FTOTHER"}}) {
    sim.SetScenario(c.scenario);
    LinkRun run(clock);
    run.Start(Image(203), c.serial);
    run.Wait();
    EXPECT_TRUE(run.progress.empty()) << c.name;
    EXPECT_EQ(run.openFailed, 1) << c.name;
    EXPECT_EQ(run.runEnded, 0) << c.name;
  }
  EXPECT_TRUE(sim.Frames().empty());
  EXPECT_EQ(sim.CloseCount(), 0);
  EXPECT_TRUE(clock.Waits().empty());
}

TEST_F(UsbThreadTest, BuildFrameKeepsAtMostTwentyNineSerialCharacters) {
  LinkRun run(clock);
  const std::string longSerial(40, 'S');
  run.thread->BuildFrame(Image(203).data(), 203, longSerial.c_str());
  EXPECT_EQ(std::string(run.thread->CableId.data()), std::string(29, 'S'));
  EXPECT_EQ(run.thread->ImageLen, 203);
  EXPECT_EQ(run.thread->TxFrame[0], 0x94);
  run.thread->BuildFrame(Image(250).data(), 250, "A");
  EXPECT_EQ(std::string(run.thread->CableId.data()), "A");
  EXPECT_EQ(run.thread->ImageLen, 250);
  EXPECT_EQ(run.thread->TxFrame[0], 0x97);
  EXPECT_EQ(run.thread->FrameCrc, Crc16(run.thread->TxFrame.data(), 251));
}

TEST_F(UsbThreadTest, RealTimeRunAgainstTheSimulator) {
  sim.SetScenario({});
  LinkRun run(SystemClock());
  run.Start(Image(250), "FT123456");
  run.Wait();
  EXPECT_EQ(run.progress, (std::vector<int>{15, 35, 45, 100}));
  EXPECT_EQ(run.runEnded, 1);
  EXPECT_EQ(sim.CloseCount(), 1);
}

}  // namespace
