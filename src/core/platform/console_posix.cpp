#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "platform/console.h"

namespace q7::core {

void WriteToConsole(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

namespace {

std::optional<std::string> ReadFromConsole(std::string_view prompt, bool hide) {
  if (!::isatty(STDIN_FILENO)) return std::nullopt;
  std::fwrite(prompt.data(), 1, prompt.size(), stderr);
  std::fflush(stderr);
  termios saved{};
  const bool quiet = hide && ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (quiet) {
    termios hidden = saved;
    hidden.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
  }
  std::string line;
  const bool read = static_cast<bool>(std::getline(std::cin, line));
  if (quiet) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  if (hide) std::fputc('\n', stderr);
  if (!read) return std::nullopt;
  return line;
}

}  // namespace

std::optional<std::string> ReadSecretFromConsole(std::string_view prompt) {
  return ReadFromConsole(prompt, true);
}

std::optional<std::string> ReadLineFromConsole(std::string_view prompt) {
  return ReadFromConsole(prompt, false);
}

}  // namespace q7::core
