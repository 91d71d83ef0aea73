#include <windows.h>

#include "platform/console.h"
#include "platform/windows_text.h"

namespace q7::core {

void WriteToConsole(std::string_view text) {
  // Output redirected to a file or a pipe takes the bytes as they are.
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out != nullptr && out != INVALID_HANDLE_VALUE && !::GetConsoleMode(out, &mode)) {
    DWORD written = 0;
    ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  // A window program has no console: it writes to the one of the command prompt that started it.
  if (out == nullptr || out == INVALID_HANDLE_VALUE) {
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
    out = ::CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                        nullptr);
    if (out == INVALID_HANDLE_VALUE) return;
  }
  const std::wstring wide = WideFromUtf8(text);
  DWORD written = 0;
  ::WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

namespace {

std::optional<std::string> ReadFromConsole(std::string_view prompt, bool hide) {
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (in == nullptr || in == INVALID_HANDLE_VALUE || !::GetConsoleMode(in, &mode)) {
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return std::nullopt;
    in = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE || !::GetConsoleMode(in, &mode)) return std::nullopt;
  }
  WriteToConsole(prompt);
  if (hide) ::SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  wchar_t buffer[512];
  DWORD got = 0;
  const bool read = ::ReadConsoleW(in, buffer, 511, &got, nullptr) != FALSE;
  if (hide) {
    ::SetConsoleMode(in, mode);
    WriteToConsole("\n");
  }
  if (!read) return std::nullopt;
  std::wstring line(buffer, got);
  while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
  return Utf8FromWide(line);
}

}  // namespace

std::optional<std::string> ReadSecretFromConsole(std::string_view prompt) {
  return ReadFromConsole(prompt, true);
}

std::optional<std::string> ReadLineFromConsole(std::string_view prompt) {
  return ReadFromConsole(prompt, false);
}

}  // namespace q7::core
