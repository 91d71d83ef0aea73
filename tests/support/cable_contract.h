// What every cable backend promises the programming code, as one suite of tests run over each
// backend through the core's D2XX-style operations. A backend joins in with a cable type, which
// the test binary of that backend defines and names in INSTANTIATE_TYPED_TEST_SUITE_P:
//
//   static constexpr const char* kSerial;  the serial of the one cable set up
//   void SetUp();                 installs the backend with that one cable, whose device answers
//                                 every frame of ContractFrame() with its acknowledgement
//   void TearDown();              uninstalls it
//   void AddCableWithoutSerial(); a second cable, one that has no serial number
//   void MakeSerialUnreadable();  the one cable's serial cannot be read (no access to the USB
//                                 device, or another program holds the cable)
//   FT_HANDLE OpenPulledOut();    opens the one cable, which is then pulled out
//   std::vector<std::uint8_t> Received();
//                                 the bytes the device has received, once it received one frame
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "programming/crc16.h"
#include "programming/d2xx.h"
#include "programming/frame.h"

namespace q7::test {

// A well-formed basic frame: command byte, a 203-byte image, CRC low byte first.
inline std::vector<std::uint8_t> ContractFrame() {
  std::vector<std::uint8_t> frame(1 + core::kBasicImageLen);
  frame[0] = core::CMD_CONFIG_BASIC;
  for (std::size_t i = 1; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7);
  const std::uint16_t crc = core::Crc16(frame.data(), frame.size());
  frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  return frame;
}

inline std::vector<std::uint8_t> ContractAck() {
  const std::vector<std::uint8_t> frame = ContractFrame();
  const auto ack = core::MakeAck(
      static_cast<std::uint16_t>(frame[frame.size() - 2] | (frame[frame.size() - 1] << 8)));
  return std::vector<std::uint8_t>(ack.begin(), ack.end());
}

struct ContractListing {
  core::FT_STATUS status = core::FT_OTHER_ERROR;
  core::DWORD count = 0;
  std::vector<std::string> serials;  // the buffers filled, at most four
  core::SerialGaps gaps;
};

// Lists into four buffers, as the program does.
inline ContractListing ContractList() {
  char storage[4][core::kSerialBufferSize];
  std::memset(storage, 0, sizeof storage);
  char* array[5] = {storage[0], storage[1], storage[2], storage[3], nullptr};
  ContractListing l;
  l.status = core::FT_ListDevices(array, &l.count, core::FT_LIST_ALL);
  for (core::DWORD i = 0; i < l.count && i < 4; ++i) l.serials.emplace_back(storage[i]);
  l.gaps = core::D2xxSerialGaps();
  return l;
}

inline core::FT_STATUS ContractOpen(const std::string& serial, core::FT_HANDLE* handle) {
  std::string text = serial;
  return core::FT_OpenEx(text.data(), core::FT_OPEN_BY_SERIAL_NUMBER, handle);
}

inline core::DWORD ContractPoll(core::FT_HANDLE h, core::FT_STATUS* status = nullptr) {
  core::DWORD rx = 0, tx = 0, events = 0;
  const core::FT_STATUS s = core::FT_GetStatus(h, &rx, &tx, &events);
  if (status != nullptr) *status = s;
  return rx;
}

inline core::FT_STATUS ContractWrite(core::FT_HANDLE h, core::DWORD* written) {
  std::vector<std::uint8_t> frame = ContractFrame();
  return core::FT_Write(h, frame.data(), static_cast<core::DWORD>(frame.size()), written);
}

inline std::vector<std::uint8_t> ContractRead(core::FT_HANDLE h, core::DWORD ask) {
  std::vector<std::uint8_t> buffer(std::max<core::DWORD>(ask, 1));
  core::DWORD got = 0;
  EXPECT_EQ(core::FT_Read(h, buffer.data(), ask, &got), core::FT_OK);
  buffer.resize(std::min(got, ask));
  return buffer;
}

template <class Cable>
class CableContract : public ::testing::Test {
 protected:
  void SetUp() override { cable.SetUp(); }
  void TearDown() override { cable.TearDown(); }

  core::FT_HANDLE OpenTheCable() {
    core::FT_HANDLE h = nullptr;
    EXPECT_EQ(ContractOpen(Cable::kSerial, &h), core::FT_OK);
    return h;
  }

  Cable cable;
};

TYPED_TEST_SUITE_P(CableContract);

TYPED_TEST_P(CableContract, ListsTheCableWithItsSerial) {
  const ContractListing l = ContractList();
  ASSERT_EQ(l.status, core::FT_OK);
  EXPECT_EQ(l.count, 1u);
  EXPECT_EQ(l.serials, std::vector<std::string>{TypeParam::kSerial});
  EXPECT_EQ(l.gaps.unreadable, 0);
  EXPECT_EQ(l.gaps.absent, 0);
}

TYPED_TEST_P(CableContract, CableWithoutASerialIsListedAsHavingNone) {
  this->cable.AddCableWithoutSerial();
  const ContractListing l = ContractList();
  ASSERT_EQ(l.status, core::FT_OK);
  ASSERT_EQ(l.count, 2u);
  EXPECT_EQ(std::count(l.serials.begin(), l.serials.end(), TypeParam::kSerial), 1);
  EXPECT_EQ(std::count(l.serials.begin(), l.serials.end(), ""), 1);
  EXPECT_EQ(l.gaps.absent, 1);
  EXPECT_EQ(l.gaps.unreadable, 0);
}

TYPED_TEST_P(CableContract, CableWhoseSerialCannotBeReadIsListedAsUnreadableAndNotOpened) {
  this->cable.MakeSerialUnreadable();
  const ContractListing l = ContractList();
  ASSERT_EQ(l.status, core::FT_OK);
  EXPECT_EQ(l.count, 1u);
  EXPECT_EQ(l.serials, std::vector<std::string>{""});
  EXPECT_EQ(l.gaps.unreadable, 1);
  EXPECT_EQ(l.gaps.absent, 0);
  core::FT_HANDLE h = reinterpret_cast<core::FT_HANDLE>(1);
  EXPECT_NE(ContractOpen(TypeParam::kSerial, &h), core::FT_OK);
  EXPECT_EQ(h, nullptr);
}

TYPED_TEST_P(CableContract, OpensOnlyByTheCablesSerial) {
  for (const char* serial : {"FTOTHER1", ""}) {
    SCOPED_TRACE(serial);
    core::FT_HANDLE h = reinterpret_cast<core::FT_HANDLE>(1);
    EXPECT_EQ(ContractOpen(serial, &h), core::FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(h, nullptr);
  }
  core::FT_HANDLE h = this->OpenTheCable();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(core::FT_Close(h), core::FT_OK);
}

TYPED_TEST_P(CableContract, LineIsSetUpAsARunSetsIt) {
  core::FT_HANDLE h = this->OpenTheCable();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(core::FT_Purge(h, core::FT_PURGE_RX | core::FT_PURGE_TX), core::FT_OK);
  EXPECT_EQ(core::FT_SetTimeouts(h, 200, 200), core::FT_OK);
  EXPECT_EQ(core::FT_SetBaudRate(h, 115200), core::FT_OK);
  EXPECT_EQ(core::FT_SetDataCharacteristics(h, core::FT_BITS_8, core::FT_STOP_BITS_1,
                                            core::FT_PARITY_NONE),
            core::FT_OK);
  EXPECT_EQ(core::FT_Close(h), core::FT_OK);
}

TYPED_TEST_P(CableContract, FrameGoesOutAndTheAcknowledgementComesBack) {
  core::FT_HANDLE h = this->OpenTheCable();
  ASSERT_NE(h, nullptr);
  core::FT_STATUS status = core::FT_OTHER_ERROR;
  EXPECT_EQ(ContractPoll(h, &status), 0u);  // nothing waits before the frame goes out
  EXPECT_EQ(status, core::FT_OK);
  core::DWORD written = 0;
  ASSERT_EQ(ContractWrite(h, &written), core::FT_OK);
  EXPECT_EQ(written, ContractFrame().size());
  const core::DWORD waiting = ContractPoll(h, &status);
  EXPECT_EQ(status, core::FT_OK);
  ASSERT_EQ(waiting, core::kAckLen);
  EXPECT_EQ(ContractRead(h, waiting), ContractAck());
  EXPECT_EQ(ContractPoll(h), 0u);
  EXPECT_EQ(this->cable.Received(), ContractFrame());
  EXPECT_EQ(core::FT_Close(h), core::FT_OK);
}

TYPED_TEST_P(CableContract, ReadTakesAtMostTheAskedBytesAndLeavesTheRestWaiting) {
  core::FT_HANDLE h = this->OpenTheCable();
  ASSERT_NE(h, nullptr);
  core::DWORD written = 0;
  ASSERT_EQ(ContractWrite(h, &written), core::FT_OK);
  const std::vector<std::uint8_t> ack = ContractAck();
  ASSERT_EQ(ContractPoll(h), ack.size());
  EXPECT_EQ(ContractRead(h, 2), std::vector<std::uint8_t>(ack.begin(), ack.begin() + 2));
  EXPECT_EQ(ContractPoll(h), 3u);
  EXPECT_EQ(ContractRead(h, 100), std::vector<std::uint8_t>(ack.begin() + 2, ack.end()));
  EXPECT_EQ(ContractPoll(h), 0u);
  EXPECT_EQ(core::FT_Close(h), core::FT_OK);
}

TYPED_TEST_P(CableContract, ListingWhileTheCableIsOpenNamesItAndLeavesTheHandleWorking) {
  core::FT_HANDLE h = this->OpenTheCable();
  ASSERT_NE(h, nullptr);
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    const ContractListing l = ContractList();
    EXPECT_EQ(l.status, core::FT_OK);
    EXPECT_EQ(l.serials, std::vector<std::string>{TypeParam::kSerial});
    core::DWORD written = 0;
    ASSERT_EQ(ContractWrite(h, &written), core::FT_OK);
    EXPECT_EQ(ContractRead(h, ContractPoll(h)), ContractAck());
  }
  EXPECT_EQ(core::FT_Close(h), core::FT_OK);
}

// Every call on the handle of a cable pulled out fails and returns, closing still releases the
// handle, and the cable leaves the listing.
TYPED_TEST_P(CableContract, PulledOutCableFailsEveryCallAndLeavesTheListing) {
  core::FT_HANDLE h = this->cable.OpenPulledOut();
  ASSERT_NE(h, nullptr);
  core::DWORD written = 7;
  EXPECT_NE(ContractWrite(h, &written), core::FT_OK);
  EXPECT_EQ(written, 0u);
  core::FT_STATUS status = core::FT_OK;
  EXPECT_EQ(ContractPoll(h, &status), 0u);
  EXPECT_NE(status, core::FT_OK);
  std::vector<std::uint8_t> buffer(core::kRxBufferSize);
  core::DWORD got = 7;
  EXPECT_NE(core::FT_Read(h, buffer.data(), static_cast<core::DWORD>(buffer.size()), &got),
            core::FT_OK);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(core::FT_Close(h), core::FT_OK);

  const ContractListing l = ContractList();
  EXPECT_EQ(l.status, core::FT_OK);
  EXPECT_EQ(l.count, 0u);
  core::FT_HANDLE again = nullptr;
  EXPECT_EQ(ContractOpen(TypeParam::kSerial, &again), core::FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(again, nullptr);
}

TYPED_TEST_P(CableContract, ClosedHandleIsRefused) {
  core::FT_HANDLE h = this->OpenTheCable();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(core::FT_Close(h), core::FT_OK);
  EXPECT_EQ(core::FT_SetBaudRate(h, 115200), core::FT_INVALID_HANDLE);
  core::DWORD written = 0;
  EXPECT_EQ(ContractWrite(h, &written), core::FT_INVALID_HANDLE);
  EXPECT_EQ(core::FT_Close(h), core::FT_INVALID_HANDLE);
  core::FT_HANDLE again = this->OpenTheCable();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(core::FT_SetBaudRate(again, 115200), core::FT_OK);
  EXPECT_EQ(core::FT_Close(again), core::FT_OK);
}

REGISTER_TYPED_TEST_SUITE_P(CableContract, ListsTheCableWithItsSerial,
                            CableWithoutASerialIsListedAsHavingNone,
                            CableWhoseSerialCannotBeReadIsListedAsUnreadableAndNotOpened,
                            OpensOnlyByTheCablesSerial, LineIsSetUpAsARunSetsIt,
                            FrameGoesOutAndTheAcknowledgementComesBack,
                            ReadTakesAtMostTheAskedBytesAndLeavesTheRestWaiting,
                            ListingWhileTheCableIsOpenNamesItAndLeavesTheHandleWorking,
                            PulledOutCableFailsEveryCallAndLeavesTheListing, ClosedHandleIsRefused);

}  // namespace q7::test
