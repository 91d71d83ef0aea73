#include <windows.h>

#include "platform/crash_dumps.h"

namespace q7::core {

namespace {

// WerSetFlags (kernel32, from Windows Vista on), taken at run time: the cross compiler's own
// declaration of the crash reports' API does not compile.
using SetFlags = HRESULT(WINAPI*)(DWORD);
constexpr DWORD kReportWithoutHeap = 1;  // WER_FAULT_REPORTING_FLAG_NOHEAP

}  // namespace

bool KeepSecretsOutOfCrashDumps() {
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  // GetProcAddress gives a generic function pointer; the type is the system's published one.
  const auto set = kernel ? reinterpret_cast<SetFlags>(
                                reinterpret_cast<void*>(GetProcAddress(kernel, "WerSetFlags")))
                          : nullptr;
  return set != nullptr && SUCCEEDED(set(kReportWithoutHeap));
}

}  // namespace q7::core
