// The schedule of one programming attempt and the progress values the worker reports: the waits
// after a write and per poll, the polls per attempt, the line settings, and the value of each
// report.
#pragma once

#include "programming/d2xx.h"

namespace q7::core {

inline constexpr int kWriteWaitMs = 800;
inline constexpr int kPollWaitMs = 300;
inline constexpr int kPolls = 9;
inline constexpr ULONG kTimeoutMs = 200;
inline constexpr ULONG kBaudRate = 115200;
// The cable serial the worker opens, NUL included.
inline constexpr int kCableIdSize = 30;
// Progress values: attempt begun, write failed, write wait over, first poll (then +5 per poll),
// acknowledged.
inline constexpr int kProgressAttempt = 15;
inline constexpr int kProgressWriteFailed = 0;
inline constexpr int kProgressWaited = 35;
inline constexpr int kProgressPollBase = 40;
inline constexpr int kProgressPollStep = 5;
inline constexpr int kProgressDone = 100;

}  // namespace q7::core
