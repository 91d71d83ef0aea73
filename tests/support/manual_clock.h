// A clock for the team store and its link that moves only when the test moves it.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/clock.h"

namespace q7::test {

class ManualClock final : public core::Clock {
 public:
  std::int64_t SteadyMs() const override { return m_ms.load(); }
  std::int64_t WallSeconds() const override { return 1'800'000'000 + m_ms.load() / 1'000; }
  void Advance(std::int64_t ms) { m_ms += ms; }

 private:
  std::atomic<std::int64_t> m_ms{1'000'000};
};

}  // namespace q7::test
