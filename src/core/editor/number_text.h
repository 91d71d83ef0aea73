// Text-to-integer conversion of the editor and the option dialogs: an optional sign followed by
// decimal digits and nothing else (no blanks, no hexadecimal). A value outside 32 bits is a
// failure, like any other text that is not a whole number.
#pragma once

#include <cstdint>
#include <string_view>

namespace q7::core {

bool ParseInt32(std::string_view text, std::int32_t* value);

}  // namespace q7::core
