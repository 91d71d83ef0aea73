// The time the team store and its link decide by: a steady count of milliseconds for time-outs,
// retries and heartbeats, and the wall clock's seconds for what is stamped. The program runs on
// the real clock; a test gives its own and moves it on, so a rule that waits a minute is seen
// without waiting one.
#pragma once

#include <cstdint>

namespace q7::core {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds from a fixed moment; never goes back.
  virtual std::int64_t SteadyMs() const = 0;
  // Seconds since 1970-01-01 UTC.
  virtual std::int64_t WallSeconds() const = 0;
};

// The computer's clocks; safe from any thread.
const Clock& RealClock();

}  // namespace q7::core
