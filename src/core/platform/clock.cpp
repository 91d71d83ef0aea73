#include "platform/clock.h"

#include <chrono>
#include <ctime>

namespace q7::core {

namespace {

class SystemClock final : public Clock {
 public:
  std::int64_t SteadyMs() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
  std::int64_t WallSeconds() const override {
    return static_cast<std::int64_t>(std::time(nullptr));
  }
};

}  // namespace

const Clock& RealClock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace q7::core
