// The test cable driver: a library built under the name of the cable vendor's D2XX library
// (ftd2xx.dll) that exports the functions the Windows cable backend looks up, with the simulated
// cable and device (SimulatedD2xx) behind them. Besides the D2XX functions it exports the two
// below, for a test to set the cables up and to read back what the program did to them. Plain C
// types only: the test finds these with GetProcAddress, like the backend finds the rest.
#pragma once

#include <cstdint>

extern "C" {

// Q7SimCable::kind
enum Q7SimCableKind : std::int32_t {
  kQ7SimCableNormal = 0,
  kQ7SimCableNoSerial = 1,         // the cable has no serial number
  kQ7SimCableOpenedElsewhere = 2,  // another program holds the cable open
  kQ7SimCableOpenFails = 3,        // listed with its serial, but opening it fails
};

inline constexpr int kQ7SimMaxCables = 6;
inline constexpr int kQ7SimSerialSize = 16;  // the driver's serials fit 15 characters
inline constexpr int kQ7SimFrameSize = 512;

struct Q7SimCable {
  char serial[kQ7SimSerialSize];
  std::int32_t kind;
};

struct Q7SimScenario {
  std::int32_t cableCount;
  Q7SimCable cables[kQ7SimMaxCables];
  std::int32_t reply;              // a q7::test::SimulatedD2xx::Reply value
  std::int32_t unplugAfterWrites;  // >= 0: the open cable is pulled out after this many writes
};

// What the cable saw since the last Q7Sim_SetScenario.
struct Q7SimObserved {
  char openedSerial[kQ7SimSerialSize];  // the last cable opened
  std::int32_t openCount;
  std::int32_t closeCount;
  std::int32_t framesWritten;
  std::int32_t lastFrameSize;
  std::uint8_t lastFrame[kQ7SimFrameSize];
  std::uint32_t purgeMask;  // every purge's mask, or-ed together
  std::uint32_t readTimeoutMs;
  std::uint32_t writeTimeoutMs;
  std::uint32_t baudRate;
  std::uint8_t wordLength;
  std::uint8_t stopBits;
  std::uint8_t parity;
  std::uint8_t latencyMs;  // 0 until set
};

// Replaces the cables and the device behind them with fresh ones; handles opened before are
// no longer valid.
using Q7SimSetScenarioFn = void(__stdcall*)(const Q7SimScenario* scenario);
using Q7SimObserveFn = void(__stdcall*)(Q7SimObserved* observed);

}  // extern "C"
