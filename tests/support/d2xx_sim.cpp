#include "support/d2xx_sim.h"

#include <algorithm>
#include <cstring>

namespace q7::test {

using namespace q7::core;

namespace {

// The device's own CRC-16/KERMIT (reflected 0x1021, initial 0, no final xor). Kept here rather
// than shared with the link code on purpose: the simulated device must not agree with the
// program merely because both use the same routine.
std::uint16_t DeviceCrc16(const std::uint8_t* data, std::size_t count) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t byte = data[i];
    for (int bit = 0; bit < 8; ++bit) {
      if ((crc ^ byte) & 1u) {
        crc = static_cast<std::uint16_t>((crc >> 1) ^ 0x8408u);
      } else {
        crc = static_cast<std::uint16_t>(crc >> 1);
      }
      byte = static_cast<std::uint8_t>(byte >> 1);
    }
  }
  return crc;
}

constexpr std::uint8_t kAckByte = 0x28;
constexpr std::uint8_t kCmdBasic = 0x94;
constexpr std::uint8_t kCmdExtended = 0x97;
constexpr std::size_t kBasicImage = 203;
constexpr std::size_t kExtendedImage = 250;

// Configuration steps the device must see after an open before it counts as configured.
constexpr unsigned kSeenPurge = 1u << 0;
constexpr unsigned kSeenTimeouts = 1u << 1;
constexpr unsigned kSeenBaud = 1u << 2;
constexpr unsigned kSeenLine = 1u << 3;
constexpr unsigned kSeenAll = kSeenPurge | kSeenTimeouts | kSeenBaud | kSeenLine;

// The frame CRC a well-formed frame carries; false for anything the device would ignore.
bool ParseFrame(const std::uint8_t* data, std::size_t size, std::uint16_t* crc) {
  if (size == 0) return false;
  std::size_t imageLen = 0;
  if (data[0] == kCmdBasic) {
    imageLen = kBasicImage;
  } else if (data[0] == kCmdExtended) {
    imageLen = kExtendedImage;
  } else {
    return false;
  }
  if (size != imageLen + 3) return false;
  const std::uint16_t computed = DeviceCrc16(data, imageLen + 1);
  const std::uint16_t carried =
      static_cast<std::uint16_t>(data[imageLen + 1] | (data[imageLen + 2] << 8));
  if (computed != carried) return false;
  *crc = computed;
  return true;
}

std::vector<std::uint8_t> Acknowledgement(std::uint16_t echo, bool breakOwnCrc) {
  std::vector<std::uint8_t> ack = {kAckByte, static_cast<std::uint8_t>(echo & 0xFF),
                                   static_cast<std::uint8_t>(echo >> 8)};
  std::uint16_t own = DeviceCrc16(ack.data(), 3);
  if (breakOwnCrc) own = static_cast<std::uint16_t>(~own);
  ack.push_back(static_cast<std::uint8_t>(own & 0xFF));
  ack.push_back(static_cast<std::uint8_t>(own >> 8));
  return ack;
}

}  // namespace

void SimulatedD2xx::SetScenario(Scenario scenario) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_scenario = std::move(scenario);
  m_random = m_scenario.seed;
}

std::vector<std::vector<std::uint8_t>> SimulatedD2xx::Frames() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_frames;
}

int SimulatedD2xx::OpenCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_openCount;
}

int SimulatedD2xx::OpenAttempts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_openAttempts;
}

int SimulatedD2xx::CloseCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_closeCount;
}

int SimulatedD2xx::StatusCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_statusCount;
}

bool SimulatedD2xx::Configured() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return (m_configSeen & kSeenAll) == kSeenAll;
}

std::string SimulatedD2xx::OpenedSerial() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_openedSerial;
}

// The helpers below are called with m_mutex held.
namespace {

bool Unplugged(const SimulatedD2xx::Scenario& scenario, int writes) {
  return scenario.unplugAfterWrites >= 0 && writes >= scenario.unplugAfterWrites;
}

}  // namespace

FT_STATUS SimulatedD2xx::ListSerials(std::vector<std::string>* serials, SerialGaps* gaps) {
  std::lock_guard<std::mutex> lock(m_mutex);
  serials->clear();
  *gaps = {};
  if (m_scenario.driverMissing) return FT_DRIVER_NOT_LOADED;
  if (m_scenario.listFails) return FT_IO_ERROR;
  const bool unplugged = Unplugged(m_scenario, m_writes);
  for (const Cable& cable : m_scenario.cables) {
    if (unplugged && cable.serial == m_openedSerial) continue;
    if (cable.unreadable || cable.noSerial) {
      serials->emplace_back();
      ++(cable.unreadable ? gaps->unreadable : gaps->absent);
    } else {
      serials->push_back(cable.serial);
    }
  }
  return FT_OK;
}

FT_STATUS SimulatedD2xx::OpenBySerial(const std::string& serial, FT_HANDLE* handle) {
  std::lock_guard<std::mutex> lock(m_mutex);
  *handle = nullptr;
  ++m_openAttempts;
  if (m_scenario.driverMissing) return FT_DRIVER_NOT_LOADED;
  const auto cable =
      std::find_if(m_scenario.cables.begin(), m_scenario.cables.end(),
                   [&](const Cable& c) { return !c.unreadable && !c.noSerial && c.serial == serial; });
  if (cable == m_scenario.cables.end()) return FT_DEVICE_NOT_FOUND;
  if (Unplugged(m_scenario, m_writes) && serial == m_openedSerial) return FT_DEVICE_NOT_FOUND;
  // Like the real driver, a cable already open (a leaked handle) cannot be opened again.
  if (cable->openFails || m_open) return FT_DEVICE_NOT_OPENED;
  m_open = true;
  ++m_openCount;
  m_openedSerial = serial;
  m_configSeen = 0;
  *handle = static_cast<FT_HANDLE>(this);
  return FT_OK;
}

FT_STATUS SimulatedD2xx::Purge(FT_HANDLE handle, ULONG mask) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_open || handle != static_cast<FT_HANDLE>(this)) return FT_INVALID_HANDLE;
  if (Unplugged(m_scenario, m_writes)) return FT_IO_ERROR;
  if (mask & FT_PURGE_RX) m_rxQueue.clear();
  if ((mask & (FT_PURGE_RX | FT_PURGE_TX)) == (FT_PURGE_RX | FT_PURGE_TX)) {
    m_configSeen |= kSeenPurge;
  }
  return FT_OK;
}

FT_STATUS SimulatedD2xx::SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG writeMs) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_open || handle != static_cast<FT_HANDLE>(this)) return FT_INVALID_HANDLE;
  if (Unplugged(m_scenario, m_writes)) return FT_IO_ERROR;
  if (readMs == 200 && writeMs == 200) m_configSeen |= kSeenTimeouts;
  return FT_OK;
}

FT_STATUS SimulatedD2xx::SetBaudRate(FT_HANDLE handle, ULONG baud) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_open || handle != static_cast<FT_HANDLE>(this)) return FT_INVALID_HANDLE;
  if (Unplugged(m_scenario, m_writes)) return FT_IO_ERROR;
  if (baud == 115200) m_configSeen |= kSeenBaud;
  return FT_OK;
}

FT_STATUS SimulatedD2xx::SetDataCharacteristics(FT_HANDLE handle, UCHAR bits, UCHAR stop,
                                                UCHAR parity) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_open || handle != static_cast<FT_HANDLE>(this)) return FT_INVALID_HANDLE;
  if (Unplugged(m_scenario, m_writes)) return FT_IO_ERROR;
  if (bits == FT_BITS_8 && stop == FT_STOP_BITS_1 && parity == FT_PARITY_NONE) {
    m_configSeen |= kSeenLine;
  }
  return FT_OK;
}

FT_STATUS SimulatedD2xx::Write(FT_HANDLE handle, const void* data, DWORD size, DWORD* written) {
  std::lock_guard<std::mutex> lock(m_mutex);
  *written = 0;
  if (!m_open || handle != static_cast<FT_HANDLE>(this)) return FT_INVALID_HANDLE;
  if (Unplugged(m_scenario, m_writes)) return FT_IO_ERROR;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  m_frames.emplace_back(bytes, bytes + size);
  ++m_writes;
  *written = size;

  // A reply still held back from the previous frame has reached the line by now.
  m_rxQueue.insert(m_rxQueue.end(), m_pending.begin(), m_pending.end());
  m_pending.clear();
  m_pollsUntilRelease = 0;

  std::uint16_t crc = 0;
  if (!ParseFrame(bytes, size, &crc)) return FT_OK;  // the device ignores what it cannot parse
  if (m_writes < m_scenario.answerFromAttempt) return FT_OK;

  switch (m_scenario.reply) {
    case Reply::kAckAtOnce:
      m_pending = Acknowledgement(crc, false);
      break;
    case Reply::kAckLate:
      m_pending = Acknowledgement(crc, false);
      m_pollsUntilRelease = std::max(0, m_scenario.lateStatusPolls);
      break;
    case Reply::kSilent:
      break;
    case Reply::kOtherCrc: {
      // The CRC of a genuinely different frame: this one with its last image byte changed.
      std::vector<std::uint8_t> other(bytes, bytes + size - 2);
      other.back() ^= 0x01;
      m_pending = Acknowledgement(DeviceCrc16(other.data(), other.size()), false);
      break;
    }
    case Reply::kBrokenOwnCrc:
      m_pending = Acknowledgement(crc, true);
      break;
    case Reply::kShort:
      m_pending = Acknowledgement(crc, false);
      m_pending.resize(3);
      break;
    case Reply::kRandomBytes:
      for (int i = 0; i < m_scenario.randomLength; ++i) {
        m_random = m_random * 1664525u + 1013904223u;
        m_pending.push_back(static_cast<std::uint8_t>(m_random >> 24));
      }
      break;
  }
  return FT_OK;
}

FT_STATUS SimulatedD2xx::GetStatus(FT_HANDLE handle, DWORD* rxBytes, DWORD* txBytes,
                                   DWORD* eventStatus) {
  std::lock_guard<std::mutex> lock(m_mutex);
  *rxBytes = 0;
  *txBytes = 0;
  *eventStatus = 0;
  if (!m_open || handle != static_cast<FT_HANDLE>(this)) return FT_INVALID_HANDLE;
  ++m_statusCount;
  if (Unplugged(m_scenario, m_writes)) return FT_IO_ERROR;
  if (!m_pending.empty()) {
    if (m_pollsUntilRelease > 0) {
      --m_pollsUntilRelease;
    } else {
      m_rxQueue.insert(m_rxQueue.end(), m_pending.begin(), m_pending.end());
      m_pending.clear();
    }
  }
  *rxBytes = static_cast<DWORD>(m_rxQueue.size());
  return FT_OK;
}

FT_STATUS SimulatedD2xx::Read(FT_HANDLE handle, void* buffer, DWORD size, DWORD* read) {
  std::lock_guard<std::mutex> lock(m_mutex);
  *read = 0;
  if (!m_open || handle != static_cast<FT_HANDLE>(this)) return FT_INVALID_HANDLE;
  if (Unplugged(m_scenario, m_writes) || m_scenario.readFails) return FT_IO_ERROR;
  const std::size_t n = std::min<std::size_t>(size, m_rxQueue.size());
  if (n > 0) {
    std::memcpy(buffer, m_rxQueue.data(), n);
    m_rxQueue.erase(m_rxQueue.begin(), m_rxQueue.begin() + static_cast<std::ptrdiff_t>(n));
  }
  *read = static_cast<DWORD>(n);
  return FT_OK;
}

FT_STATUS SimulatedD2xx::Close(FT_HANDLE handle) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_open || handle != static_cast<FT_HANDLE>(this)) return FT_INVALID_HANDLE;
  // Closing releases the handle even when the cable has gone.
  m_open = false;
  ++m_closeCount;
  m_rxQueue.clear();
  m_pending.clear();
  m_pollsUntilRelease = 0;
  return FT_OK;
}

}  // namespace q7::test
