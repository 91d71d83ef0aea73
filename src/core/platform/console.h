// Text for the terminal the utility was started from (its version, its options). A program
// without a console of its own on Windows borrows its parent's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace q7::core {

// Writes UTF-8 `text` to the standard output, or to the console of the parent process when the
// program has none; nothing happens where there is neither.
void WriteToConsole(std::string_view text);

// Asks for a secret on the terminal the program was started from, without showing what is
// typed: `prompt` is written first. Nothing when there is no terminal to ask on.
std::optional<std::string> ReadSecretFromConsole(std::string_view prompt);
// The same, showing what is typed (an answer such as "да").
std::optional<std::string> ReadLineFromConsole(std::string_view prompt);

}  // namespace q7::core
