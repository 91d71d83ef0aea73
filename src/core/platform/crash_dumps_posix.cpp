#include <sys/resource.h>

#include "platform/crash_dumps.h"
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace q7::core {

bool KeepSecretsOutOfCrashDumps() {
  const rlimit none{0, 0};
  bool ok = ::setrlimit(RLIMIT_CORE, &none) == 0;
#if defined(__linux__)
  // A core pattern that pipes to a handler ignores the limit; a process that is not dumpable
  // gets no core at all, and no other process of the user reads its memory either.
  ok = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && ok;
#endif
  return ok;
}

}  // namespace q7::core
