// CRC-16/KERMIT, frame building and the acknowledgement test, on bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "programming/crc16.h"
#include "programming/frame.h"

using namespace q7;
using namespace q7::core;

namespace {

std::uint16_t CrcOf(const std::string& s) {
  return Crc16(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// The bit-serial form the device firmware uses, as a reference for the table form.
std::uint16_t BitSerialCrc(const std::vector<std::uint8_t>& data) {
  std::uint16_t crc = 0;
  for (std::uint8_t byte : data) {
    for (int i = 0; i < 8; ++i) {
      if ((crc & 1) != (byte & 1))
        crc = static_cast<std::uint16_t>((crc >> 1) ^ 0x8408);
      else
        crc = static_cast<std::uint16_t>(crc >> 1);
      byte = static_cast<std::uint8_t>(byte >> 1);
    }
  }
  return crc;
}

TEST(Crc16, KnownValues) {
  EXPECT_EQ(CrcOf("123456789"), 0x2189);
  EXPECT_EQ(CrcOf(""), 0x0000);
  EXPECT_EQ(CrcOf(std::string(1, '\0')), 0x0000);
  EXPECT_EQ(CrcOf("A"), BitSerialCrc({'A'}));
}

TEST(Crc16, MatchesBitSerialFormOnRandomData) {
  std::mt19937 gen(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::uint8_t> data(gen() % 300);
    for (auto& b : data) b = static_cast<std::uint8_t>(gen());
    ASSERT_EQ(Crc16(data.data(), data.size()), BitSerialCrc(data)) << "round " << round;
  }
}

TEST(Frame, CommandByteLengthAndCrcPlacement) {
  struct Case {
    int imageLen;
    std::uint8_t command;
    int wireLen;
  };
  for (const Case& c : {Case{203, 0x94, 206}, Case{250, 0x97, 253}}) {
    std::vector<std::uint8_t> image(c.imageLen);
    for (int i = 0; i < c.imageLen; ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 1);
    core::TxFrameBytes frame;
    frame.fill(0xEE);
    const std::uint16_t crc = core::BuildFrame(image.data(), c.imageLen, frame);
    EXPECT_EQ(frame[0], c.command);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), frame.begin() + 1));
    EXPECT_EQ(crc, Crc16(frame.data(), static_cast<std::size_t>(c.imageLen) + 1));
    EXPECT_EQ(frame[c.wireLen - 2], crc & 0xFF);
    EXPECT_EQ(frame[c.wireLen - 1], crc >> 8);
    // The rest of the 512-byte buffer is zero; a whole frame has CRC 0 over itself.
    for (std::size_t i = c.wireLen; i < frame.size(); ++i) ASSERT_EQ(frame[i], 0) << i;
    EXPECT_EQ(Crc16(frame.data(), c.wireLen), 0);
  }
}

TEST(Frame, OutOfRangeLengthStaysInsideTheBuffer) {
  std::vector<std::uint8_t> image(600, 0x55);
  core::TxFrameBytes frame;
  core::BuildFrame(image.data(), 600, frame);
  EXPECT_EQ(frame[0], core::CMD_CONFIG_EXT);
  core::BuildFrame(image.data(), -4, frame);
  EXPECT_EQ(frame[0], core::CMD_CONFIG_EXT);
}

TEST(Ack, GoodAcknowledgementIsAccepted) {
  const std::uint16_t frameCrc = 0xA55A;
  auto ack = core::MakeAck(frameCrc);
  EXPECT_EQ(ack[0], 0x28);
  EXPECT_EQ(core::CheckAck(ack.data(), ack.size(), frameCrc), core::AckVerdict::kAccepted);
  // Trailing bytes after the first five do not matter.
  std::vector<std::uint8_t> longer(ack.begin(), ack.end());
  longer.insert(longer.end(), {1, 2, 3});
  EXPECT_TRUE(core::AckAccepted(longer.data(), longer.size(), frameCrc));
}

TEST(Ack, EachKindOfBadReplyIsRefusedInOrder) {
  const std::uint16_t frameCrc = 0x1234;
  const auto good = core::MakeAck(frameCrc);
  const auto other = core::MakeAck(0x4321);

  auto badStart = good;
  badStart[0] = ')';
  auto badOwn = good;
  badOwn[4] ^= 0x01;
  // A wrong start byte with a broken own CRC is reported as the start byte: it is tested first.
  auto badStartAndOwn = badOwn;
  badStartAndOwn[0] = 0;
  // A broken own CRC is found before the echo is compared.
  auto otherBrokenOwn = other;
  otherBrokenOwn[3] ^= 0x80;

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    core::AckVerdict verdict;
  };
  const std::vector<Case> cases{
      {"empty", {}, core::AckVerdict::kTooShort},
      {"three bytes", {good.begin(), good.begin() + 3}, core::AckVerdict::kTooShort},
      {"four bytes", {good.begin(), good.begin() + 4}, core::AckVerdict::kTooShort},
      {"bad start", {badStart.begin(), badStart.end()}, core::AckVerdict::kBadStart},
      {"bad start and own",
       {badStartAndOwn.begin(), badStartAndOwn.end()},
       core::AckVerdict::kBadStart},
      {"bad own crc", {badOwn.begin(), badOwn.end()}, core::AckVerdict::kBadOwnCrc},
      {"other frame", {other.begin(), other.end()}, core::AckVerdict::kOtherFrame},
      {"other frame, broken own",
       {otherBrokenOwn.begin(), otherBrokenOwn.end()},
       core::AckVerdict::kBadOwnCrc},
  };
  for (const Case& c : cases)
    EXPECT_EQ(core::CheckAck(c.bytes.data(), c.bytes.size(), frameCrc), c.verdict) << c.name;
}

TEST(Ack, RandomBytesAreNeverAcceptedUnlessValid) {
  std::mt19937 gen(12345);
  int accepted = 0;
  for (int round = 0; round < 200000; ++round) {
    std::vector<std::uint8_t> bytes(gen() % 9);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
    // Half the rounds start with "(" so the later tests get exercised too.
    if (!bytes.empty() && (round & 1)) bytes[0] = 0x28;
    const std::uint16_t frameCrc = static_cast<std::uint16_t>(gen());
    const bool valid = bytes.size() >= 5 && bytes[0] == 0x28 &&
                       Crc16(bytes.data(), 3) == (bytes[3] | (bytes[4] << 8)) &&
                       (bytes[1] | (bytes[2] << 8)) == frameCrc;
    const bool ok = core::AckAccepted(bytes.data(), bytes.size(), frameCrc);
    ASSERT_EQ(ok, valid) << "round " << round;
    accepted += ok;
  }
  EXPECT_EQ(accepted, 0);
}

}  // namespace
