// Text for the terminal the utility was started from (its version, its options). A program
// without a console of its own on Windows borrows its parent's.
#pragma once

#include <string_view>

namespace q7::core {

// Writes UTF-8 `text` to the standard output, or to the console of the parent process when the
// program has none; nothing happens where there is neither.
void WriteToConsole(std::string_view text);

}  // namespace q7::core
