// Fixed user-visible texts of the core are written in UTF-8 source; the record and the export
// file hold Windows-1251. This converts such texts without a codec library: ASCII, the Russian
// alphabet, Ё/ё and the typographic characters the texts use.
#pragma once

#include <string>
#include <string_view>

namespace q7::core {

// UTF-8 to Windows-1251. A character outside the table becomes '?'; a malformed sequence never
// reads past the input.
std::string Cp1251FromUtf8(std::string_view utf8);

}  // namespace q7::core
