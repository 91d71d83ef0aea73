// The text export of one record: labelled lines in Windows-1251, as written to the chosen file.
#pragma once

#include <cstdint>
#include <string>

namespace q7::core {

// The whole file content for `slot`: the lines of a filled record followed by one zero byte, or
// the zero byte alone when the slot's Used byte is not 1. Reads only inside the fields' areas.
std::string ExportText(const std::uint8_t* slot);

}  // namespace q7::core
