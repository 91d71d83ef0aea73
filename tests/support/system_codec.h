// The operating system's own character conversion, as an independent reference for the core's
// Windows-1251 table: the C library's iconv on POSIX, the code page calls on Windows. Encodings:
// "UTF-8", "CP1251", "UTF-32LE". Empty when the system refuses the input.
#pragma once

#include <string>

namespace q7::test {

std::string SystemConvert(const char* to, const char* from, const std::string& in);

}  // namespace q7::test
