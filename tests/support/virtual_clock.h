// The clock of tests: the date and time are whatever the test sets, and waits take no real time
// but are recorded. `onWait` (called on the worker, with the 1-based number of the wait) lets a
// test act at an exact point of the schedule, e.g. ask the worker to stop.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <functional>
#include <mutex>
#include <vector>

#include "services/services.h"

namespace q7::test {

class VirtualClock : public app::Clock {
 public:
  QDateTime Now() override { return now; }
  void Sleep(int ms) override {
    int number = 0;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_waits.push_back(ms);
      number = static_cast<int>(m_waits.size());
    }
    if (onWait) onWait(number);
  }
  std::vector<int> Waits() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waits;
  }

  QDateTime now{QDate(2024, 1, 15), QTime(9, 30, 0)};  // set and read on the main thread
  std::function<void(int)> onWait;                     // set before the worker starts

 private:
  mutable std::mutex m_mutex;
  std::vector<int> m_waits;
};

}  // namespace q7::test
