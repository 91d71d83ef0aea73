// Helpers for the programming worker's tests: a run of one worker against the simulated cable,
// on the virtual clock, with its hand-offs recorded, and the progress of unanswered attempts.
#pragma once

#include <QDeadlineTimer>
#include <functional>
#include <memory>
#include <vector>

#include "controllers/usb_thread.h"
#include "support/d2xx_sim.h"
#include "support/virtual_clock.h"

namespace q7::test {

// One worker run whose hand-offs are recorded on the main thread.
class LinkRun {
 public:
  explicit LinkRun(app::Clock& clock) {
    app::LinkHandoffs h;
    h.report = [this](int value, std::uint16_t crc) {
      progress.push_back(value);
      if (value == 100) resultCrcs.push_back(crc);
    };
    h.runEnded = [this] { ++runEnded; };
    h.openFailed = [this] { ++openFailed; };
    h.cableLost = [this] { ++cableLost; };
    thread = std::make_unique<app::TUSBThread>(h, clock);
  }
  ~LinkRun() {
    if (thread) {
      thread->requestInterruption();
      Wait();
    }
  }

  void Start(const std::vector<std::uint8_t>& image, const char* serial) {
    thread->BuildFrame(image.data(), static_cast<int>(image.size()), serial);
    thread->start();
  }

  // Waits for the end while applying the hand-offs, as the main window does.
  void Wait() {
    while (!thread->wait(QDeadlineTimer(5))) thread->DeliverHandoffs();
    thread->DeliverHandoffs();
  }

  std::unique_ptr<app::TUSBThread> thread;
  std::vector<int> progress;
  std::vector<std::uint16_t> resultCrcs;
  int runEnded = 0;
  int openFailed = 0;
  int cableLost = 0;
};

// Progress of one unanswered attempt: 15, 35, 45 .. 85.
inline std::vector<int> SilentAttempt(bool writeFails = false) {
  std::vector<int> p{15};
  if (writeFails) p.push_back(0);
  p.push_back(35);
  for (int v = 45; v <= 85; v += 5) p.push_back(v);
  return p;
}

inline std::vector<int> SilentAttemptWaits() {
  std::vector<int> w{800};
  for (int i = 0; i < 9; ++i) w.push_back(300);
  return w;
}

template <class T>
std::vector<T> Repeat(const std::vector<T>& part, int times) {
  std::vector<T> all;
  for (int i = 0; i < times; ++i) all.insert(all.end(), part.begin(), part.end());
  return all;
}

template <class T>
std::vector<T> Concat(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace q7::test
