#include "support/system_codec.h"

#include <cstring>

#if defined(_WIN32)

#include <windows.h>

namespace q7::test {

namespace {

UINT CodePage(const char* name) {
  return std::strcmp(name, "CP1251") == 0 ? 1251 : CP_UTF8;
}

std::wstring ToWide(const char* from, const std::string& in) {
  if (std::strcmp(from, "UTF-32LE") == 0) {
    std::wstring wide;
    for (std::size_t i = 0; i + 4 <= in.size(); i += 4) {
      char32_t cp = 0;
      for (int k = 3; k >= 0; --k) cp = (cp << 8) | static_cast<unsigned char>(in[i + k]);
      if (cp >= 0x10000) {
        cp -= 0x10000;
        wide.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
        wide.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
      } else {
        wide.push_back(static_cast<wchar_t>(cp));
      }
    }
    return wide;
  }
  const UINT page = CodePage(from);
  const int n = ::MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, in.data(),
                                      static_cast<int>(in.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()),
                        wide.data(), n);
  return wide;
}

}  // namespace

std::string SystemConvert(const char* to, const char* from, const std::string& in) {
  const std::wstring wide = ToWide(from, in);
  if (wide.empty()) return {};
  if (std::strcmp(to, "UTF-32LE") == 0) {
    std::string out;
    for (std::size_t i = 0; i < wide.size(); ++i) {
      char32_t cp = static_cast<char16_t>(wide[i]);
      if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < wide.size()) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char16_t>(wide[++i]) - 0xDC00);
      }
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>(cp >> (8 * k)));
    }
    return out;
  }
  const UINT page = CodePage(to);
  BOOL usedDefault = FALSE;
  BOOL* refused = page == CP_UTF8 ? nullptr : &usedDefault;
  const DWORD flags = page == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  const int n = ::WideCharToMultiByte(page, flags, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, refused);
  if (n <= 0 || usedDefault) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(page, flags, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

}  // namespace q7::test

#else

#include <iconv.h>

namespace q7::test {

std::string SystemConvert(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out(in.size() * 4 + 4, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return {};
  out.resize(out.size() - dstLeft);
  return out;
}

}  // namespace q7::test

#endif
