// The simulated cable used the way the program uses it: a worker runs the link while the main
// thread lists cables. Run under ThreadSanitizer by the test command.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "programming/crc16.h"
#include "programming/d2xx.h"
#include "support/d2xx_sim.h"

using namespace q7;
using namespace q7::core;
using namespace q7::test;

namespace {

std::vector<std::uint8_t> BasicFrame() {
  std::vector<std::uint8_t> frame(1 + 203, 0x5A);
  frame[0] = 0x94;
  const std::uint16_t crc = Crc16(frame.data(), frame.size());
  frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  return frame;
}

TEST(D2xxThreads, WorkerLinkAndMainThreadListingRunTogether) {
  SimulatedD2xx::Scenario scenario;
  scenario.cables = {{"FT123456"}, {"FT999999"}};
  scenario.reply = SimulatedD2xx::Reply::kAckLate;
  scenario.lateStatusPolls = 2;
  SimulatedD2xx sim(scenario);
  SetD2xxBackend(&sim);

  constexpr int kAttempts = 200;
  std::atomic<int> acknowledged{0};
  std::thread worker([&] {
    FT_HANDLE h = nullptr;
    ASSERT_EQ(FT_OpenEx(const_cast<char*>("FT123456"), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    FT_Purge(h, FT_PURGE_RX | FT_PURGE_TX);
    FT_SetTimeouts(h, 200, 200);
    FT_SetBaudRate(h, 115200);
    FT_SetDataCharacteristics(h, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE);
    std::vector<std::uint8_t> frame = BasicFrame();
    for (int i = 0; i < kAttempts; ++i) {
      DWORD n = 0;
      FT_Write(h, frame.data(), static_cast<DWORD>(frame.size()), &n);
      DWORD rx = 0, tx = 0, ev = 0;
      for (int poll = 0; poll < 9 && rx == 0; ++poll) FT_GetStatus(h, &rx, &tx, &ev);
      std::uint8_t reply[1024];
      FT_Read(h, reply, rx, &n);
      if (n == 5 && reply[0] == 0x28) acknowledged.fetch_add(1);
    }
    FT_Close(h);
  });

  for (int i = 0; i < 500; ++i) {
    char storage[4][kSerialBufferSize] = {};
    char* array[5] = {storage[0], storage[1], storage[2], storage[3], nullptr};
    DWORD count = 0;
    ASSERT_EQ(FT_ListDevices(array, &count, FT_LIST_ALL), FT_OK);
    ASSERT_EQ(count, 2u);
    ASSERT_STREQ(storage[1], "FT999999");
    (void)sim.StatusCount();
  }
  worker.join();
  EXPECT_EQ(acknowledged.load(), kAttempts);
  EXPECT_EQ(sim.Frames().size(), static_cast<std::size_t>(kAttempts));
  EXPECT_EQ(sim.CloseCount(), 1);
  SetD2xxBackend(nullptr);
}

}  // namespace
