#include "programming/resend_loop.h"

#include <algorithm>

#include "programming/frame.h"
#include "programming/link_schedule.h"

namespace q7::core {

ResendLoop::ResendLoop(DWORD frameLength, std::uint16_t frameCrc)
    : m_frameLength(frameLength), m_frameCrc(frameCrc) {
  Ask(Phase::kOpen, LinkStep::Kind::kOpen);
}

void ResendLoop::Ask(Phase phase, LinkStep::Kind kind) {
  m_phase = phase;
  m_step = LinkStep{};
  m_step.kind = kind;
}

void ResendLoop::Report(Phase phase, int progress, std::uint16_t crc) {
  Ask(phase, LinkStep::Kind::kReport);
  m_step.progress = progress;
  m_step.crc = crc;
}

void ResendLoop::Wait(Phase phase, int ms) {
  Ask(phase, LinkStep::Kind::kWait);
  m_step.waitMs = ms;
}

void ResendLoop::Close(LinkEnd end) {
  m_end = end;
  Ask(Phase::kClose, LinkStep::Kind::kClose);
}

void ResendLoop::End(LinkEnd end) {
  Ask(Phase::kEnd, LinkStep::Kind::kEnd);
  m_step.end = end;
}

void ResendLoop::BeginAttempt() {
  // No limit to the attempts: an unanswering device keeps the run going until a stop.
  if (m_stopAsked) {
    Close(LinkEnd::kStopped);
    return;
  }
  Report(Phase::kAttemptReported, kProgressAttempt);
}

void ResendLoop::Opened(FT_STATUS status) {
  if (m_phase != Phase::kOpen) return;
  if (status != FT_OK) {
    End(LinkEnd::kOpenFailed);
    return;
  }
  Ask(Phase::kSetUp, LinkStep::Kind::kSetUp);
}

void ResendLoop::Written(FT_STATUS status) {
  if (m_phase != Phase::kWrite) return;
  // A failed write is reported and the attempt goes on: the device may still answer an earlier
  // frame, and the next attempt writes again.
  if (status != FT_OK)
    Report(Phase::kWriteFailedReported, kProgressWriteFailed);
  else
    Wait(Phase::kWriteWait, kWriteWaitMs);
}

void ResendLoop::Polled(FT_STATUS status, DWORD waiting) {
  if (m_phase != Phase::kPoll) return;
  m_pollStatus = status;
  m_waiting = status == FT_OK ? waiting : 0;
  // A stop ends the polling, but a reply already waiting is still read.
  if (m_stopAsked) {
    AfterPolls();
    return;
  }
  Wait(Phase::kPollWait, kPollWaitMs);
}

void ResendLoop::AfterPolls() {
  // A failed poll counts as one without data, so only the last poll's answer decides.
  if (m_pollStatus != FT_OK || m_waiting == 0) {
    BeginAttempt();
    return;
  }
  // The queue is not purged between attempts: a late reply to one frame is read with the next.
  Ask(Phase::kRead, LinkStep::Kind::kRead);
  m_step.length = std::min<DWORD>(m_waiting, static_cast<DWORD>(kRxBufferSize));
}

void ResendLoop::ReadBack(FT_STATUS status, const std::uint8_t* bytes, DWORD count) {
  if (m_phase != Phase::kRead) return;
  // The poll said bytes were waiting; a read that fails then means the cable has gone (pulled
  // out, or its driver lost it), and no later attempt could reach the device.
  if (status != FT_OK) {
    Close(LinkEnd::kCableLost);
    return;
  }
  if (bytes != nullptr && AckAccepted(bytes, std::min(count, m_step.length), m_frameCrc)) {
    Report(Phase::kDoneReported, kProgressDone, m_frameCrc);
    return;
  }
  BeginAttempt();
}

void ResendLoop::Done() {
  switch (m_phase) {
    case Phase::kSetUp:
      BeginAttempt();
      return;
    case Phase::kAttemptReported:
      Ask(Phase::kWrite, LinkStep::Kind::kWrite);
      m_step.length = m_frameLength;
      return;
    case Phase::kWriteFailedReported:
      Wait(Phase::kWriteWait, kWriteWaitMs);
      return;
    case Phase::kWriteWait:
      Report(Phase::kWaitedReported, kProgressWaited);
      return;
    case Phase::kWaitedReported:
      m_poll = 1;
      Ask(Phase::kPoll, LinkStep::Kind::kPoll);
      return;
    case Phase::kPollWait:
      Report(Phase::kPollReported, kProgressPollBase + kProgressPollStep * m_poll);
      return;
    case Phase::kPollReported:
      if ((m_pollStatus == FT_OK && m_waiting > 0) || m_poll == kPolls) {
        AfterPolls();
        return;
      }
      ++m_poll;
      Ask(Phase::kPoll, LinkStep::Kind::kPoll);
      return;
    case Phase::kDoneReported:
      Close(LinkEnd::kAcknowledged);
      return;
    case Phase::kClose:
      End(m_end);
      return;
    case Phase::kOpen:
    case Phase::kWrite:
    case Phase::kPoll:
    case Phase::kRead:
    case Phase::kEnd:
      // These are answered with their own results.
      return;
  }
}

}  // namespace q7::core
