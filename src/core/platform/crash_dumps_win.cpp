#include <werapi.h>
#include <windows.h>

#include "platform/crash_dumps.h"

#ifndef WER_FAULT_REPORTING_FLAG_NOHEAP
#define WER_FAULT_REPORTING_FLAG_NOHEAP 1
#endif

namespace q7::core {

bool KeepSecretsOutOfCrashDumps() {
  return SUCCEEDED(WerSetFlags(WER_FAULT_REPORTING_FLAG_NOHEAP));
}

}  // namespace q7::core
