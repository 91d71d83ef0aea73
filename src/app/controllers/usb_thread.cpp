#include "controllers/usb_thread.h"

#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <cstring>

namespace q7::app {

using namespace q7::core;

TUSBThread::TUSBThread(LinkHandoffs handoffs, Clock& clock)
    : m_handoffs(std::move(handoffs)), m_clock(clock) {}

void TUSBThread::BuildFrame(const std::uint8_t* image, int imageLen, const char* cableSerial) {
  FrameCrc = core::BuildFrame(image, imageLen, TxFrame);
  // Execute derives the number of bytes to write from this length, so it is kept between 0 and
  // kMaxImageLen.
  ImageLen = std::clamp(imageLen, 0, kMaxImageLen);
  CableId.fill('\0');
  // Copying at most size - 1 bytes into the zeroed array leaves a terminator even after an
  // overlong serial; a null serial leaves the string empty.
  if (cableSerial != nullptr)
    std::memcpy(CableId.data(), cableSerial, strnlen(cableSerial, CableId.size() - 1));
}

void TUSBThread::Sleep(int ms) {
  m_clock.Sleep(ms);
}

void TUSBThread::Handoff(std::function<void()> work, bool blocking) {
  if (!work) return;
  std::uint64_t number = 0;
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.push_back(std::move(work));
    // Numbers follow queue order: with two items applied and two waiting, this one gets 5, and a
    // blocking caller waits until m_applied reaches 5.
    number = ++m_posted;
  }
  // This object lives on the main thread, so the queued call runs there.
  QMetaObject::invokeMethod(this, "DeliverHandoffs", Qt::QueuedConnection);
  if (!blocking) return;
  std::unique_lock<std::mutex> lock(m_queueMutex);
  m_appliedCond.wait(lock, [&] { return m_applied >= number; });
}

void TUSBThread::DeliverHandoffs() {
  // An item may run a nested event loop that delivers another queued call. That call returns here
  // and the outer loop takes the new items, so order holds.
  if (m_delivering) return;
  m_delivering = true;
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard<std::mutex> lock(m_queueMutex);
      if (m_queue.empty()) break;
      work = std::move(m_queue.front());
      m_queue.pop_front();
    }
    // Runs without the lock, so the work itself can post hand-offs. Counting it only afterwards
    // means a blocked caller resumes once its work has finished.
    work();
    {
      std::lock_guard<std::mutex> lock(m_queueMutex);
      ++m_applied;
    }
    m_appliedCond.notify_all();
  }
  m_delivering = false;
}

void TUSBThread::Report(int value, std::uint16_t crc) {
  if (!m_handoffs.report) return;
  auto report = m_handoffs.report;
  // Only the final report blocks, so the worker goes on after the main thread has handled it.
  Handoff([report, value, crc] { report(value, crc); }, value == kProgressDone);
}

void TUSBThread::Execute() {
  ResendLoop loop(static_cast<DWORD>(ImageLen + kFrameOverhead), FrameCrc);
  // Told before every answer, so the loop sees a stop asked for while the step ran.
  const auto noteStop = [&] {
    if (isInterruptionRequested()) loop.Stop();
  };
  for (;;) {
    const LinkStep step = loop.Next();
    switch (step.kind) {
      case LinkStep::Kind::kOpen: {
        const FT_STATUS status = FT_OpenEx(CableId.data(), FT_OPEN_BY_SERIAL_NUMBER, &FTHandle);
        if (status != FT_OK) FTHandle = nullptr;
        noteStop();
        loop.Opened(status);
        break;
      }
      case LinkStep::Kind::kSetUp:
        // The set-up's results are not examined: a line the cable did not take gets no
        // acknowledgement, and the attempts go on until a stop as with a silent device.
        FT_Purge(FTHandle, FT_PURGE_RX | FT_PURGE_TX);
        FT_SetTimeouts(FTHandle, kTimeoutMs, kTimeoutMs);
        FT_SetBaudRate(FTHandle, kBaudRate);
        FT_SetDataCharacteristics(FTHandle, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE);
        noteStop();
        loop.Done();
        break;
      case LinkStep::Kind::kReport:
        Report(step.progress, step.crc);
        noteStop();
        loop.Done();
        break;
      case LinkStep::Kind::kWrite: {
        DWORD written = 0;
        const FT_STATUS status = FT_Write(FTHandle, TxFrame.data(), step.length, &written);
        noteStop();
        loop.Written(status);
        break;
      }
      case LinkStep::Kind::kWait:
        Sleep(step.waitMs);
        noteStop();
        loop.Done();
        break;
      case LinkStep::Kind::kPoll: {
        DWORD waiting = 0, txBytes = 0, events = 0;
        const FT_STATUS status = FT_GetStatus(FTHandle, &waiting, &txBytes, &events);
        noteStop();
        loop.Polled(status, waiting);
        break;
      }
      case LinkStep::Kind::kRead: {
        DWORD got = 0;
        const FT_STATUS status = FT_Read(FTHandle, RxBuffer.data(), step.length, &got);
        noteStop();
        loop.ReadBack(status, RxBuffer.data(), got);
        break;
      }
      case LinkStep::Kind::kClose:
        if (FTHandle != nullptr) FT_Close(FTHandle);
        FTHandle = nullptr;
        noteStop();
        loop.Done();
        break;
      case LinkStep::Kind::kEnd: {
        End(step.end);
        // Publishes the worker's last writes to the owner, which takes the same lock when it
        // applies the remaining hand-offs after wait() and when it deletes the worker.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        return;
      }
    }
  }
}

void TUSBThread::End(LinkEnd end) {
  switch (end) {
    case LinkEnd::kAcknowledged:
      requestInterruption();
      Handoff(m_handoffs.runEnded, false);
      return;
    case LinkEnd::kOpenFailed:
      requestInterruption();
      Handoff(m_handoffs.openFailed, false);
      return;
    case LinkEnd::kCableLost:
      requestInterruption();
      Handoff(m_handoffs.cableLost, false);
      return;
    case LinkEnd::kStopped:
      // Whoever asked for the stop tells the user.
      return;
  }
}

TUSBThread::~TUSBThread() {
  std::lock_guard<std::mutex> lock(m_queueMutex);
}

}  // namespace q7::app
