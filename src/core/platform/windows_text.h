// UTF-8 text as the wide (UTF-16) strings of the Windows calls, and back. Windows builds only.
#pragma once

#include <string>
#include <string_view>

namespace q7::core {

// Empty for empty text and for text that is not valid UTF-8 (no name is guessed at).
std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);

}  // namespace q7::core
