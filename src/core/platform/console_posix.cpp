#include "platform/console.h"

#include <cstdio>

namespace q7::core {

void WriteToConsole(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace q7::core
