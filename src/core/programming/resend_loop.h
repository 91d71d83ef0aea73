// The device's resend loop: one run that sends the same frame again and again until the device
// acknowledges it, a stop is asked for, or the cable is lost. It does no input or output and
// keeps no time of its own: it says what it needs next (open the cable, report a progress value,
// write the frame, wait so many milliseconds, poll, read, close) and is told how that went. The
// programming worker drives it over the real cable; tests drive it over a script.
#pragma once

#include <cstdint>

#include "programming/d2xx.h"

namespace q7::core {

enum class LinkEnd {
  kAcknowledged,  // the device accepted the frame; its CRC is the programming ID
  kOpenFailed,    // the cable could not be opened: nothing was sent
  kStopped,       // a stop was asked for before the device acknowledged
  kCableLost,     // a reply waiting on the cable could not be read: the cable is gone
};

// What the loop needs next. Each step is answered before the next one is asked for.
struct LinkStep {
  enum class Kind {
    kOpen,    // open the cable by its serial; answer Opened
    kSetUp,   // purge both queues, time-outs 200/200, 115200 baud, 8N1; answer Done
    kReport,  // report `progress` (with `crc` when it is 100); answer Done once it is applied
    kWrite,   // write the first `length` bytes of the frame; answer Written
    kWait,    // wait `waitMs`; answer Done
    kPoll,    // ask the cable how many bytes wait to be read; answer Polled
    kRead,    // read up to `length` bytes; answer ReadBack
    kClose,   // close the cable; answer Done
    kEnd,     // the run is over, as `end` says; nothing more is asked
  };
  Kind kind = Kind::kOpen;
  int progress = 0;
  std::uint16_t crc = 0;
  int waitMs = 0;
  DWORD length = 0;
  LinkEnd end = LinkEnd::kStopped;
};

class ResendLoop {
 public:
  // A run for a frame of `frameLength` bytes whose CRC is `frameCrc`.
  ResendLoop(DWORD frameLength, std::uint16_t frameCrc);

  const LinkStep& Next() const { return m_step; }

  // A stop was asked for. It is honoured at the top of every attempt and after every poll; a
  // reply that a poll found waiting is still read. The driver tells it before the answer that
  // follows the request.
  void Stop() { m_stopAsked = true; }

  void Opened(FT_STATUS status);
  void Written(FT_STATUS status);
  void Polled(FT_STATUS status, DWORD waiting);
  // `count` bytes came back at `bytes` (more than were asked for are not looked at).
  void ReadBack(FT_STATUS status, const std::uint8_t* bytes, DWORD count);
  // The answer to a step that has no result: set-up, report, wait, close.
  void Done();

 private:
  enum class Phase {
    kOpen,
    kSetUp,
    kAttemptReported,
    kWrite,
    kWriteFailedReported,
    kWriteWait,
    kWaitedReported,
    kPoll,
    kPollWait,
    kPollReported,
    kRead,
    kDoneReported,
    kClose,
    kEnd,
  };

  void BeginAttempt();
  void AfterPolls();
  void Report(Phase phase, int progress, std::uint16_t crc = 0);
  void Wait(Phase phase, int ms);
  void Close(LinkEnd end);
  void End(LinkEnd end);
  void Ask(Phase phase, LinkStep::Kind kind);

  const DWORD m_frameLength;
  const std::uint16_t m_frameCrc;
  Phase m_phase = Phase::kOpen;
  LinkStep m_step;
  bool m_stopAsked = false;
  int m_poll = 0;  // 1-based within the attempt
  FT_STATUS m_pollStatus = FT_OTHER_ERROR;
  DWORD m_waiting = 0;
  LinkEnd m_end = LinkEnd::kStopped;
};

}  // namespace q7::core
