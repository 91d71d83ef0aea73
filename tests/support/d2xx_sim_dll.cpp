// The test cable driver (see d2xx_sim_dll.h). Each D2XX function is declared here from the
// library's published interface (FT_STATUS is an unsigned long, FT_HANDLE a pointer, the Windows
// calling convention) and forwarded to one SimulatedD2xx; the listing adds what the vendor's
// library tells about each cable (its open flag, type, id, description), and the line set-up is
// recorded as it arrives.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/d2xx_sim.h"
#include "support/d2xx_sim_dll.h"

namespace {

using q7::test::SimulatedD2xx;
using FtStatus = ULONG;
using FtHandle = PVOID;

constexpr FtStatus kOk = 0;
constexpr FtStatus kInvalidHandle = 1;
constexpr FtStatus kDeviceNotFound = 2;
constexpr FtStatus kDeviceNotOpened = 3;
constexpr FtStatus kInvalidParameter = 6;
constexpr DWORD kOpenBySerialNumber = 1;
constexpr DWORD kFlagOpened = 1;
constexpr DWORD kDeviceType232R = 5;
constexpr DWORD kVendorProductId = 0x04036001;
constexpr const char* kDescription = "FT232R USB UART";

// One entry of the device information list, as FT_CreateDeviceInfoList captured it.
struct Listed {
  DWORD flags = 0;
  DWORD location = 0;
  std::string serial;
  FtHandle handle = nullptr;  // this process's handle when it has the cable open
};

std::mutex g_mutex;  // every export runs under it
Q7SimScenario g_scenario{};
std::unique_ptr<SimulatedD2xx> g_sim = std::make_unique<SimulatedD2xx>();
Q7SimObserved g_observed{};
std::vector<Listed> g_listed;

void CopySerial(char (&to)[kQ7SimSerialSize], const std::string& from) {
  std::memset(to, 0, sizeof to);
  std::memcpy(to, from.data(), std::min<std::size_t>(from.size(), sizeof to - 1));
}

std::string SerialOf(const Q7SimCable& cable) {
  return std::string(cable.serial, strnlen(cable.serial, sizeof cable.serial));
}

SimulatedD2xx::Scenario ToSim(const Q7SimScenario& s) {
  SimulatedD2xx::Scenario sim;
  sim.cables.clear();
  for (int i = 0; i < std::clamp(s.cableCount, 0, kQ7SimMaxCables); ++i) {
    SimulatedD2xx::Cable cable{SerialOf(s.cables[i])};
    cable.noSerial = s.cables[i].kind == kQ7SimCableNoSerial;
    cable.unreadable = s.cables[i].kind == kQ7SimCableOpenedElsewhere;
    cable.openFails = s.cables[i].kind == kQ7SimCableOpenFails;
    sim.cables.push_back(cable);
  }
  sim.reply = static_cast<SimulatedD2xx::Reply>(s.reply);
  sim.unplugAfterWrites = s.unplugAfterWrites;
  return sim;
}

bool OpenHere() {
  return g_sim->OpenCount() > g_sim->CloseCount();
}

}  // namespace

extern "C" {

void WINAPI Q7Sim_SetScenario(const Q7SimScenario* scenario) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_scenario = *scenario;
  g_sim = std::make_unique<SimulatedD2xx>(ToSim(g_scenario));
  g_observed = {};
  g_listed.clear();
}

void WINAPI Q7Sim_Observe(Q7SimObserved* observed) {
  std::lock_guard<std::mutex> lock(g_mutex);
  *observed = g_observed;
  observed->openCount = g_sim->OpenCount();
  observed->closeCount = g_sim->CloseCount();
  observed->framesWritten = static_cast<std::int32_t>(g_sim->Frames().size());
  CopySerial(observed->openedSerial, g_sim->OpenedSerial());
}

FtStatus WINAPI FT_CreateDeviceInfoList(LPDWORD count) {
  std::lock_guard<std::mutex> lock(g_mutex);
  *count = 0;
  g_listed.clear();
  std::vector<std::string> serials;
  q7::core::SerialGaps gaps;
  if (const FtStatus s = g_sim->ListSerials(&serials, &gaps); s != kOk) return s;
  // The simulation lists a cable without a known serial as an empty one; which kind it is
  // follows from the scenario, whose such cables it lists in the same order.
  std::vector<std::int32_t> gapKinds;
  for (int i = 0; i < std::clamp(g_scenario.cableCount, 0, kQ7SimMaxCables); ++i) {
    const std::int32_t kind = g_scenario.cables[i].kind;
    if (kind == kQ7SimCableNoSerial || kind == kQ7SimCableOpenedElsewhere) gapKinds.push_back(kind);
  }
  std::size_t nextGap = 0;
  for (const std::string& serial : serials) {
    Listed entry;
    entry.location = static_cast<DWORD>(0x11 + g_listed.size());
    if (serial.empty()) {
      const std::int32_t kind = nextGap < gapKinds.size() ? gapKinds[nextGap++] : 0;
      // A cable another process holds lists its open flag and nothing else.
      if (kind == kQ7SimCableOpenedElsewhere) entry.flags = kFlagOpened;
    } else {
      entry.serial = serial;
      // A cable this process holds keeps its details, with the flag and the handle.
      if (OpenHere() && g_sim->OpenedSerial() == serial) {
        entry.flags = kFlagOpened;
        entry.handle = g_sim.get();
      }
    }
    g_listed.push_back(entry);
  }
  *count = static_cast<DWORD>(g_listed.size());
  return kOk;
}

FtStatus WINAPI FT_GetDeviceInfoDetail(DWORD index, LPDWORD flags, LPDWORD type, LPDWORD id,
                                       LPDWORD location, LPVOID serial, LPVOID description,
                                       FtHandle* handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (index >= g_listed.size()) return kDeviceNotFound;
  const Listed& entry = g_listed[index];
  const bool hidden = entry.flags == kFlagOpened && entry.handle == nullptr;
  *flags = entry.flags;
  *type = hidden ? 0 : kDeviceType232R;
  *id = hidden ? 0 : kVendorProductId;
  *location = hidden ? 0 : entry.location;
  // The library writes a serial of at most 16 bytes and a description of at most 64.
  std::memset(serial, 0, kQ7SimSerialSize);
  std::memcpy(serial, entry.serial.data(),
              std::min<std::size_t>(entry.serial.size(), kQ7SimSerialSize - 1));
  std::memset(description, 0, 64);
  if (!hidden) std::memcpy(description, kDescription, std::strlen(kDescription));
  *handle = entry.handle;
  return kOk;
}

FtStatus WINAPI FT_OpenEx(PVOID arg, DWORD flags, FtHandle* handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  *handle = nullptr;
  if (arg == nullptr || flags != kOpenBySerialNumber) return kInvalidParameter;
  const std::string serial(static_cast<const char*>(arg));
  for (int i = 0; i < std::clamp(g_scenario.cableCount, 0, kQ7SimMaxCables); ++i) {
    // Another process has it: the library finds it but cannot open it.
    if (g_scenario.cables[i].kind == kQ7SimCableOpenedElsewhere &&
        SerialOf(g_scenario.cables[i]) == serial) {
      return kDeviceNotOpened;
    }
  }
  return g_sim->OpenBySerial(serial, handle);
}

FtStatus WINAPI FT_SetLatencyTimer(FtHandle handle, UCHAR ms) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (handle != g_sim.get() || !OpenHere()) return kInvalidHandle;
  g_observed.latencyMs = ms;
  return kOk;
}

FtStatus WINAPI FT_Purge(FtHandle handle, ULONG mask) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const FtStatus s = g_sim->Purge(handle, mask);
  if (s == kOk) g_observed.purgeMask |= mask;
  return s;
}

FtStatus WINAPI FT_SetTimeouts(FtHandle handle, ULONG readMs, ULONG writeMs) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const FtStatus s = g_sim->SetTimeouts(handle, readMs, writeMs);
  if (s == kOk) {
    g_observed.readTimeoutMs = readMs;
    g_observed.writeTimeoutMs = writeMs;
  }
  return s;
}

FtStatus WINAPI FT_SetBaudRate(FtHandle handle, ULONG baud) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const FtStatus s = g_sim->SetBaudRate(handle, baud);
  if (s == kOk) g_observed.baudRate = baud;
  return s;
}

FtStatus WINAPI FT_SetDataCharacteristics(FtHandle handle, UCHAR wordLength, UCHAR stopBits,
                                          UCHAR parity) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const FtStatus s = g_sim->SetDataCharacteristics(handle, wordLength, stopBits, parity);
  if (s == kOk) {
    g_observed.wordLength = wordLength;
    g_observed.stopBits = stopBits;
    g_observed.parity = parity;
  }
  return s;
}

FtStatus WINAPI FT_Write(FtHandle handle, LPVOID buffer, DWORD size, LPDWORD written) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const FtStatus s = g_sim->Write(handle, buffer, size, written);
  if (s == kOk) {
    const DWORD kept = std::min<DWORD>(size, kQ7SimFrameSize);
    std::memcpy(g_observed.lastFrame, buffer, kept);
    g_observed.lastFrameSize = static_cast<std::int32_t>(kept);
  }
  return s;
}

FtStatus WINAPI FT_GetQueueStatus(FtHandle handle, LPDWORD rxBytes) {
  std::lock_guard<std::mutex> lock(g_mutex);
  DWORD tx = 0, events = 0;
  return g_sim->GetStatus(handle, rxBytes, &tx, &events);
}

FtStatus WINAPI FT_Read(FtHandle handle, LPVOID buffer, DWORD size, LPDWORD read) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_sim->Read(handle, buffer, size, read);
}

FtStatus WINAPI FT_Close(FtHandle handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_sim->Close(handle);
}

}  // extern "C"
