// The D2XX-style operations over the simulated cable: listing into the caller's buffers, opening,
// handle checks, and the bytes the simulated device answers with for each kind of reply. The
// simulated cable also keeps the contract of every cable backend (support/cable_contract.h).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "programming/crc16.h"
#include "programming/d2xx.h"
#include "support/cable_contract.h"
#include "support/d2xx_sim.h"

using namespace q7;
using namespace q7::core;
using namespace q7::test;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Reply = SimulatedD2xx::Reply;

// A well-formed frame: command byte, an image of the given length (203 or 250), CRC low first.
Bytes MakeFrame(std::size_t imageLen, std::uint8_t fill = 0x11) {
  Bytes frame;
  frame.push_back(imageLen == 203 ? 0x94 : 0x97);
  for (std::size_t i = 0; i < imageLen; ++i) {
    frame.push_back(static_cast<std::uint8_t>(fill + i));
  }
  const std::uint16_t crc = Crc16(frame.data(), frame.size());
  frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  return frame;
}

std::uint16_t FrameCrc(const Bytes& frame) {
  return static_cast<std::uint16_t>(frame[frame.size() - 2] | (frame[frame.size() - 1] << 8));
}

Bytes Ack(std::uint16_t echo) {
  Bytes ack = {0x28, static_cast<std::uint8_t>(echo & 0xFF), static_cast<std::uint8_t>(echo >> 8)};
  const std::uint16_t own = Crc16(ack.data(), 3);
  ack.push_back(static_cast<std::uint8_t>(own & 0xFF));
  ack.push_back(static_cast<std::uint8_t>(own >> 8));
  return ack;
}

class D2xxTest : public ::testing::Test {
 protected:
  void Install(SimulatedD2xx::Scenario scenario) {
    m_sim.SetScenario(std::move(scenario));
    SetD2xxBackend(&m_sim);
  }
  void TearDown() override { SetD2xxBackend(nullptr); }

  FT_HANDLE OpenConfigured(const std::string& serial = "FT123456") {
    FT_HANDLE h = nullptr;
    EXPECT_EQ(FT_OpenEx(const_cast<char*>(serial.c_str()), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    FT_Purge(h, FT_PURGE_RX | FT_PURGE_TX);
    FT_SetTimeouts(h, 200, 200);
    FT_SetBaudRate(h, 115200);
    FT_SetDataCharacteristics(h, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE);
    return h;
  }

  static FT_STATUS Send(FT_HANDLE h, Bytes frame) {
    DWORD written = 0;
    return FT_Write(h, frame.data(), static_cast<DWORD>(frame.size()), &written);
  }

  static DWORD Poll(FT_HANDLE h, FT_STATUS* status = nullptr) {
    DWORD rx = 0, tx = 0, ev = 0;
    const FT_STATUS s = FT_GetStatus(h, &rx, &tx, &ev);
    if (status != nullptr) *status = s;
    return rx;
  }

  static Bytes ReadAll(FT_HANDLE h, DWORD ask = 1024) {
    Bytes buffer(ask);
    DWORD got = 0;
    FT_Read(h, buffer.data(), ask, &got);
    buffer.resize(got);
    return buffer;
  }

  SimulatedD2xx m_sim;
};

SimulatedD2xx::Scenario WithCables(std::vector<std::string> serials) {
  SimulatedD2xx::Scenario s;
  s.cables.clear();
  for (auto& serial : serials) s.cables.push_back({serial});
  return s;
}

// The simulated cable as a backend of the contract.
class SimCable {
 public:
  static constexpr const char* kSerial = "FT123456";

  void SetUp() {
    m_sim.SetScenario(m_scenario);
    SetD2xxBackend(&m_sim);
  }
  void TearDown() { SetD2xxBackend(nullptr); }
  void AddCableWithoutSerial() {
    m_scenario.cables.push_back({"NONE", false, false, true});
    m_sim.SetScenario(m_scenario);
  }
  void MakeSerialUnreadable() {
    m_scenario.cables[0].unreadable = true;
    m_sim.SetScenario(m_scenario);
  }
  FT_HANDLE OpenPulledOut() {
    FT_HANDLE h = nullptr;
    EXPECT_EQ(FT_OpenEx(const_cast<char*>(kSerial), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    m_scenario.unplugAfterWrites = 0;
    m_sim.SetScenario(m_scenario);
    return h;
  }
  Bytes Received() const {
    const auto frames = m_sim.Frames();
    return frames.size() == 1 ? frames[0] : Bytes{};
  }

 private:
  SimulatedD2xx::Scenario m_scenario;
  SimulatedD2xx m_sim;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Simulated, CableContract, SimCable);

TEST_F(D2xxTest, ListingFillsOnlyTheBuffersTheArrayHolds) {
  Install(WithCables({"A1", "B22", "C333", "D4444", "E55555"}));
  // Five real buffers, but the array hands over only four before its null pointer.
  char storage[5][kSerialBufferSize] = {};
  std::memset(storage[4], 'x', sizeof storage[4]);
  char* array[6] = {storage[0], storage[1], storage[2], storage[3], nullptr, storage[4]};
  DWORD count = 0;
  ASSERT_EQ(FT_ListDevices(array, &count, FT_LIST_ALL), FT_OK);
  EXPECT_EQ(count, 5u);
  EXPECT_STREQ(storage[0], "A1");
  EXPECT_STREQ(storage[1], "B22");
  EXPECT_STREQ(storage[2], "C333");
  EXPECT_STREQ(storage[3], "D4444");
  for (char c : storage[4]) ASSERT_EQ(c, 'x');
}

TEST_F(D2xxTest, ListingWithFewerCablesLeavesTheOtherBuffersAlone) {
  Install(WithCables({"ONLY"}));
  char storage[2][kSerialBufferSize];
  std::memset(storage, 'y', sizeof storage);
  char* array[3] = {storage[0], storage[1], nullptr};
  DWORD count = 99;
  ASSERT_EQ(FT_ListDevices(array, &count, FT_LIST_ALL), FT_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_STREQ(storage[0], "ONLY");
  for (char c : storage[1]) ASSERT_EQ(c, 'y');
}

TEST_F(D2xxTest, LongSerialIsCutTo63BytesAndTerminated) {
  const std::string longSerial(70, 'S');
  Install(WithCables({longSerial}));
  // Guard bytes behind the 64-byte buffer show nothing is written past it.
  char storage[kSerialBufferSize + 16];
  std::memset(storage, 'g', sizeof storage);
  char* array[2] = {storage, nullptr};
  DWORD count = 0;
  ASSERT_EQ(FT_ListDevices(array, &count, FT_LIST_ALL), FT_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(std::string(storage), std::string(63, 'S'));
  for (int i = kSerialBufferSize; i < kSerialBufferSize + 16; ++i) ASSERT_EQ(storage[i], 'g');
}

TEST_F(D2xxTest, ListingFailuresReturnTheirStatus) {
  char buffer[kSerialBufferSize] = {};
  char* array[2] = {buffer, nullptr};
  DWORD count = 7;
  EXPECT_EQ(FT_ListDevices(array, &count, FT_LIST_ALL), FT_DEVICE_NOT_FOUND);  // no backend

  SimulatedD2xx::Scenario failing;
  failing.listFails = true;
  Install(failing);
  EXPECT_EQ(FT_ListDevices(array, &count, FT_LIST_ALL), FT_IO_ERROR);
  EXPECT_EQ(FT_ListDevices(nullptr, &count, FT_LIST_ALL), FT_INVALID_PARAMETER);
  EXPECT_EQ(FT_ListDevices(array, nullptr, FT_LIST_ALL), FT_INVALID_PARAMETER);
}

TEST_F(D2xxTest, CableWhoseOpeningFailsLeavesNoHandle) {
  SimulatedD2xx::Scenario s = WithCables({"GOOD"});
  s.cables.push_back({"BROKEN", true});
  Install(s);
  FT_HANDLE h = reinterpret_cast<FT_HANDLE>(0x1);
  EXPECT_EQ(FT_OpenEx(const_cast<char*>("BROKEN"), FT_OPEN_BY_SERIAL_NUMBER, &h),
            FT_DEVICE_NOT_OPENED);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(m_sim.OpenCount(), 0);
  EXPECT_EQ(m_sim.OpenAttempts(), 1);
}

TEST_F(D2xxTest, NoBackendMeansNoDevice) {
  FT_HANDLE h = nullptr;
  EXPECT_EQ(FT_OpenEx(const_cast<char*>("FT123456"), FT_OPEN_BY_SERIAL_NUMBER, &h),
            FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(FT_Close(h), FT_DEVICE_NOT_FOUND);
}

TEST_F(D2xxTest, StaleOrNullHandlesAreRefused) {
  Install({});
  FT_HANDLE h = OpenConfigured();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(FT_Close(h), FT_OK);
  DWORD n = 0;
  Bytes frame = MakeFrame(203);
  for (FT_HANDLE bad : {h, static_cast<FT_HANDLE>(nullptr), reinterpret_cast<FT_HANDLE>(0x1234)}) {
    EXPECT_EQ(FT_Purge(bad, 3), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_SetTimeouts(bad, 200, 200), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_SetBaudRate(bad, 115200), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_SetDataCharacteristics(bad, 8, 0, 0), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_Write(bad, frame.data(), 206, &n), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_GetStatus(bad, &n, &n, &n), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_Read(bad, frame.data(), 5, &n), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_Close(bad), FT_INVALID_HANDLE);
  }
  EXPECT_EQ(m_sim.CloseCount(), 1);
  EXPECT_TRUE(m_sim.Frames().empty());
}

TEST_F(D2xxTest, ConfiguredOnlyAfterTheWholeLineSetup) {
  Install({});
  FT_HANDLE h = nullptr;
  ASSERT_EQ(FT_OpenEx(const_cast<char*>("FT123456"), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
  EXPECT_EQ(m_sim.OpenedSerial(), "FT123456");
  FT_Purge(h, FT_PURGE_RX | FT_PURGE_TX);
  FT_SetTimeouts(h, 200, 200);
  FT_SetBaudRate(h, 9600);  // wrong speed
  FT_SetDataCharacteristics(h, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE);
  EXPECT_FALSE(m_sim.Configured());
  FT_SetBaudRate(h, 115200);
  EXPECT_TRUE(m_sim.Configured());
  FT_Close(h);
}

TEST_F(D2xxTest, EachReplyKindProducesItsBytes) {
  for (std::size_t imageLen : {std::size_t{203}, std::size_t{250}}) {
    const Bytes frame = MakeFrame(imageLen);
    const std::uint16_t crc = FrameCrc(frame);
    const Bytes ack = Ack(crc);
    struct Case {
      Reply reply;
      const char* name;
    };
    for (const Case& c : {Case{Reply::kAckAtOnce, "at once"}, Case{Reply::kOtherCrc, "other crc"},
                          Case{Reply::kBrokenOwnCrc, "broken own crc"},
                          Case{Reply::kShort, "short"}, Case{Reply::kSilent, "silent"}}) {
      SCOPED_TRACE(std::string(c.name) + " / image " + std::to_string(imageLen));
      SimulatedD2xx fresh;
      SimulatedD2xx::Scenario s;
      s.reply = c.reply;
      fresh.SetScenario(s);
      SetD2xxBackend(&fresh);
      FT_HANDLE h = OpenConfigured();
      // Nothing waits before the frame goes out.
      EXPECT_EQ(Poll(h), 0u);
      ASSERT_EQ(Send(h, frame), FT_OK);
      const Bytes got = ReadAll(h, Poll(h));
      switch (c.reply) {
        case Reply::kAckAtOnce:
          EXPECT_EQ(got, ack);
          break;
        case Reply::kOtherCrc: {
          ASSERT_EQ(got.size(), 5u);
          EXPECT_EQ(got[0], 0x28);
          EXPECT_NE(got[1] | (got[2] << 8), crc);
          EXPECT_EQ(got, Ack(static_cast<std::uint16_t>(got[1] | (got[2] << 8))));
          break;
        }
        case Reply::kBrokenOwnCrc:
          ASSERT_EQ(got.size(), 5u);
          EXPECT_EQ(Bytes(got.begin(), got.begin() + 3), Bytes(ack.begin(), ack.begin() + 3));
          EXPECT_NE(Bytes(got.begin() + 3, got.end()), Bytes(ack.begin() + 3, ack.end()));
          break;
        case Reply::kShort:
          EXPECT_EQ(got, Bytes(ack.begin(), ack.begin() + 3));
          break;
        default:
          EXPECT_TRUE(got.empty());
          for (int i = 0; i < 9; ++i) EXPECT_EQ(Poll(h), 0u);
          break;
      }
      ASSERT_EQ(fresh.Frames().size(), 1u);
      EXPECT_EQ(fresh.Frames()[0], frame);
      FT_Close(h);
      SetD2xxBackend(nullptr);
    }
  }
}

TEST_F(D2xxTest, LateAcknowledgementWaitsForItsPolls) {
  SimulatedD2xx::Scenario s;
  s.reply = Reply::kAckLate;
  s.lateStatusPolls = 3;
  Install(s);
  FT_HANDLE h = OpenConfigured();
  const Bytes frame = MakeFrame(203);
  ASSERT_EQ(Send(h, frame), FT_OK);
  EXPECT_EQ(Poll(h), 0u);
  EXPECT_EQ(Poll(h), 0u);
  EXPECT_EQ(Poll(h), 0u);
  EXPECT_EQ(Poll(h), 5u);
  EXPECT_EQ(ReadAll(h), Ack(FrameCrc(frame)));
  EXPECT_EQ(m_sim.StatusCount(), 4);
}

TEST_F(D2xxTest, ReplyTooLateForOneAttemptWaitsAtTheNext) {
  SimulatedD2xx::Scenario s;
  s.reply = Reply::kAckLate;
  s.lateStatusPolls = 20;
  Install(s);
  FT_HANDLE h = OpenConfigured();
  const Bytes frame = MakeFrame(250);
  ASSERT_EQ(Send(h, frame), FT_OK);
  for (int i = 0; i < 9; ++i) ASSERT_EQ(Poll(h), 0u);
  ASSERT_EQ(Send(h, frame), FT_OK);
  EXPECT_EQ(Poll(h), 5u);
  EXPECT_EQ(ReadAll(h), Ack(FrameCrc(frame)));
}

TEST_F(D2xxTest, FramesBeforeTheAnsweredAttemptStayUnanswered) {
  SimulatedD2xx::Scenario s;
  s.answerFromAttempt = 3;
  Install(s);
  FT_HANDLE h = OpenConfigured();
  const Bytes frame = MakeFrame(203);
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_EQ(Send(h, frame), FT_OK);
    EXPECT_EQ(Poll(h), attempt < 3 ? 0u : 5u);
  }
  EXPECT_EQ(m_sim.Frames().size(), 3u);
}

TEST_F(D2xxTest, FramesTheDeviceCannotParseGetNoAnswer) {
  Install({});
  FT_HANDLE h = OpenConfigured();
  Bytes wrongCommand = MakeFrame(203);
  wrongCommand[0] = 0x95;
  Bytes badCrc = MakeFrame(203);
  badCrc[100] ^= 0xFF;
  Bytes basicCommandExtendedLength = MakeFrame(250);
  basicCommandExtendedLength[0] = 0x94;
  Bytes truncated = MakeFrame(203);
  truncated.pop_back();
  for (const Bytes& frame :
       {wrongCommand, badCrc, basicCommandExtendedLength, truncated, Bytes{}}) {
    ASSERT_EQ(Send(h, frame), FT_OK);
    EXPECT_EQ(Poll(h), 0u);
  }
  EXPECT_EQ(m_sim.Frames().size(), 5u);
}

TEST_F(D2xxTest, RandomRepliesFollowTheirSeed) {
  auto replyFor = [](std::uint32_t seed, int length, int frames) {
    SimulatedD2xx sim;
    SimulatedD2xx::Scenario s;
    s.reply = Reply::kRandomBytes;
    s.seed = seed;
    s.randomLength = length;
    sim.SetScenario(s);
    SetD2xxBackend(&sim);
    FT_HANDLE h = nullptr;
    FT_OpenEx(const_cast<char*>("FT123456"), FT_OPEN_BY_SERIAL_NUMBER, &h);
    Bytes all;
    for (int i = 0; i < frames; ++i) {
      Send(h, MakeFrame(203));
      const Bytes got = ReadAll(h, Poll(h));
      EXPECT_EQ(got.size(), static_cast<std::size_t>(length));
      all.insert(all.end(), got.begin(), got.end());
    }
    FT_Close(h);
    SetD2xxBackend(nullptr);
    return all;
  };
  EXPECT_EQ(replyFor(7, 5, 3), replyFor(7, 5, 3));
  EXPECT_NE(replyFor(7, 5, 3), replyFor(8, 5, 3));
  const Bytes a = replyFor(7, 5, 2);
  EXPECT_NE(Bytes(a.begin(), a.begin() + 5), Bytes(a.begin() + 5, a.end()));
  EXPECT_EQ(replyFor(3, 0, 2).size(), 0u);
  EXPECT_EQ(replyFor(3, 700, 1).size(), 700u);
}

// The scenario pulls the cable out after so many frames; the other cable stays.
TEST_F(D2xxTest, CableIsPulledOutAfterTheScenariosFrames) {
  SimulatedD2xx::Scenario s = WithCables({"OTHER", "FT123456"});
  s.reply = Reply::kSilent;
  s.unplugAfterWrites = 2;
  Install(s);
  FT_HANDLE h = OpenConfigured();
  const Bytes frame = MakeFrame(203);
  EXPECT_EQ(Send(h, frame), FT_OK);
  EXPECT_EQ(Send(h, frame), FT_OK);
  EXPECT_EQ(Send(h, frame), FT_IO_ERROR);
  FT_STATUS status = FT_OK;
  EXPECT_EQ(Poll(h, &status), 0u);
  EXPECT_EQ(status, FT_IO_ERROR);
  EXPECT_EQ(m_sim.Frames().size(), 2u);

  char storage[4][kSerialBufferSize] = {};
  char* array[5] = {storage[0], storage[1], storage[2], storage[3], nullptr};
  DWORD count = 0;
  ASSERT_EQ(FT_ListDevices(array, &count, FT_LIST_ALL), FT_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_STREQ(storage[0], "OTHER");
  EXPECT_EQ(FT_Close(h), FT_OK);
}

TEST_F(D2xxTest, AnOpenCableCannotBeOpenedTwice) {
  Install({});
  FT_HANDLE first = OpenConfigured();
  FT_HANDLE second = nullptr;
  EXPECT_EQ(FT_OpenEx(const_cast<char*>("FT123456"), FT_OPEN_BY_SERIAL_NUMBER, &second),
            FT_DEVICE_NOT_OPENED);
  EXPECT_EQ(FT_Close(first), FT_OK);
  EXPECT_EQ(FT_OpenEx(const_cast<char*>("FT123456"), FT_OPEN_BY_SERIAL_NUMBER, &second), FT_OK);
  EXPECT_EQ(FT_Close(second), FT_OK);
  EXPECT_EQ(m_sim.OpenCount(), 2);
  EXPECT_EQ(m_sim.CloseCount(), 2);
}

}  // namespace
