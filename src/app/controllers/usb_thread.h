// TUSBThread: the programming worker. It owns the cable handle and its buffers while it runs,
// drives the resend loop over the cable (the loop decides what is sent, waited for and read; the
// worker does it), and hands every report and end-of-run effect to the main thread; it never
// touches widgets, records or the database file.
#pragma once

#include <QObject>
#include <QThread>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "programming/d2xx.h"
#include "programming/frame.h"
#include "programming/link_schedule.h"
#include "programming/resend_loop.h"
#include "services/services.h"

namespace q7::app {

// What the worker hands to the main thread. Each one runs there, in the order produced.
struct LinkHandoffs {
  std::function<void(int value, std::uint16_t crc)> report;  // ReportProgress
  std::function<void()> runEnded;    // after an accepted acknowledgement has been applied
  std::function<void()> openFailed;  // the cable could not be opened
  std::function<void()> cableLost;   // a reply could not be read: the cable has gone
};

class TUSBThread : public QThread {
  Q_OBJECT
 public:
  // A worker whose reports and end-of-run effects go to `handoffs`, applied on the thread that
  // created it. `clock` times its waits and must outlive it.
  TUSBThread(LinkHandoffs handoffs, Clock& clock);
  ~TUSBThread() override;

  // Frames `image` and keeps the cable serial (cut to 29 characters; the caller refuses longer
  // ones). Called once, before start().
  void BuildFrame(const std::uint8_t* image, int imageLen, const char* cableSerial);

  // Applies, on the thread that created the worker, the hand-offs posted so far, in order. The
  // event loop calls it for every hand-off; whoever waits for the worker to end must call it
  // while waiting, or the worker stays blocked on its final hand-off.
  Q_INVOKABLE void DeliverHandoffs();

  core::TxFrameBytes TxFrame{};
  std::int32_t ImageLen = 0;
  std::uint16_t FrameCrc = 0;
  std::array<char, core::kCableIdSize> CableId{};

 protected:
  void run() override { Execute(); }

 private:
  void Execute();
  void End(core::LinkEnd end);
  void Report(int value, std::uint16_t crc = 0);
  void Handoff(std::function<void()> work, bool blocking);
  void Sleep(int ms);

  // The worker's alone while it runs.
  core::FT_HANDLE FTHandle = nullptr;
  std::array<std::uint8_t, core::kRxBufferSize> RxBuffer{};

  LinkHandoffs m_handoffs;
  Clock& m_clock;

  // Hand-offs travel through this queue rather than inside Qt's events, so their order and the
  // wait for the final one are plain mutex and condition-variable logic.
  std::mutex m_queueMutex;
  std::condition_variable m_appliedCond;
  std::deque<std::function<void()>> m_queue;
  std::uint64_t m_posted = 0;
  std::uint64_t m_applied = 0;
  bool m_delivering = false;  // main thread only: a box inside a hand-off must not re-enter
};

}  // namespace q7::app
