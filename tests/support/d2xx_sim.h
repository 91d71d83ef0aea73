// A simulated cable backend with a model of the device behind it. It parses each frame it is
// sent the way the device does (command byte, image, CRC) and answers per scenario, so the real
// link code runs in tests and benchmarks without hardware.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "programming/d2xx.h"

namespace q7::test {

class SimulatedD2xx : public core::ID2xxBackend {
 public:
  enum class Reply {
    kAckAtOnce,     // a valid acknowledgement, waiting at the first status poll after a write
    kAckLate,       // a valid acknowledgement, waiting only after `lateStatusPolls` polls
    kSilent,        // never answers
    kOtherCrc,      // "(" + the CRC of another frame, with a correct own CRC
    kBrokenOwnCrc,  // "(" + the right echo, but a wrong own CRC
    kShort,         // only the first three bytes of a valid acknowledgement
    kRandomBytes,   // `randomLength` pseudo-random bytes from `seed`
  };

  struct Cable {
    std::string serial;
    bool openFails = false;
    bool unreadable = false;  // listed with an empty serial (no access to the USB device)
    bool noSerial = false;    // listed with an empty serial (the cable has none)
  };

  struct Scenario {
    std::vector<Cable> cables{{"FT123456"}};
    bool listFails = false;
    bool driverMissing = false;  // listing and opening find no cable driver at all
    Reply reply = Reply::kAckAtOnce;
    int lateStatusPolls = 3;     // kAckLate: polls after the write before the reply waits
    int answerFromAttempt = 1;   // frames before this one (1-based) stay unanswered
    int unplugAfterWrites = -1;  // >= 0: after this many writes every call fails (unplugged)
    bool readFails = false;      // every read fails, though the polls find the reply waiting
    int randomLength = 5;
    std::uint32_t seed = 1;
  };

  SimulatedD2xx() = default;
  explicit SimulatedD2xx(Scenario scenario)
      : m_scenario(std::move(scenario)), m_random(m_scenario.seed) {}

  // Replaces the scenario (and restarts the random reply bytes); what the device saw and its
  // counters are kept, so a test may change the device's behaviour in the middle of a run.
  void SetScenario(Scenario scenario);

  // What the device saw: every frame written, in order (whole writes), and counters.
  std::vector<std::vector<std::uint8_t>> Frames() const;
  int OpenCount() const;     // successful opens
  int OpenAttempts() const;  // every open asked for, failed ones included
  int CloseCount() const;
  int StatusCount() const;  // status polls on an open handle, failed ones included
  bool Configured() const;  // purge, time-outs 200/200, 115200 baud, 8N1 all seen after open
  std::string OpenedSerial() const;

  core::FT_STATUS ListSerials(std::vector<std::string>* serials, core::SerialGaps* gaps) override;
  core::FT_STATUS OpenBySerial(const std::string& serial, core::FT_HANDLE* handle) override;
  core::FT_STATUS Purge(core::FT_HANDLE handle, core::ULONG mask) override;
  core::FT_STATUS SetTimeouts(core::FT_HANDLE handle, core::ULONG readMs,
                              core::ULONG writeMs) override;
  core::FT_STATUS SetBaudRate(core::FT_HANDLE handle, core::ULONG baud) override;
  core::FT_STATUS SetDataCharacteristics(core::FT_HANDLE handle, core::UCHAR bits, core::UCHAR stop,
                                         core::UCHAR parity) override;
  core::FT_STATUS Write(core::FT_HANDLE handle, const void* data, core::DWORD size,
                        core::DWORD* written) override;
  core::FT_STATUS GetStatus(core::FT_HANDLE handle, core::DWORD* rxBytes, core::DWORD* txBytes,
                            core::DWORD* eventStatus) override;
  core::FT_STATUS Read(core::FT_HANDLE handle, void* buffer, core::DWORD size,
                       core::DWORD* read) override;
  core::FT_STATUS Close(core::FT_HANDLE handle) override;

 private:
  mutable std::mutex m_mutex;
  Scenario m_scenario;
  // Device state; see the implementation.
  std::vector<std::vector<std::uint8_t>> m_frames;
  std::vector<std::uint8_t> m_rxQueue;  // bytes waiting for the program
  std::vector<std::uint8_t> m_pending;  // a late reply not yet released
  int m_pollsUntilRelease = 0;
  int m_openCount = 0;
  int m_closeCount = 0;
  int m_statusCount = 0;
  int m_writes = 0;
  unsigned m_configSeen = 0;
  bool m_open = false;
  std::string m_openedSerial;
  int m_openAttempts = 0;
  std::uint32_t m_random = 1;  // state of the random reply bytes
};

}  // namespace q7::test
