// The cable backend over the cable vendor's D2XX library (ftd2xx.dll on Windows), loaded at run
// time: the program starts without it, and a missing driver is reported when a cable is needed.
#pragma once

#include <memory>
#include <string>

#include "programming/d2xx.h"

namespace q7::ftdi {

// The name the cable driver installs its library under.
inline constexpr const wchar_t* kD2xxLibraryName = L"ftd2xx.dll";

// A backend that loads `library` at its first use, looked up only in the program's own folder and
// the system folder (never the current folder, which holds the database and may be shared), or
// exactly there when the name has a folder. Until the library is loaded, listing and opening give
// FT_DRIVER_NOT_LOADED.
std::unique_ptr<core::ID2xxBackend> MakeD2xxDllBackend(std::wstring library);

// The process-wide backend over kD2xxLibraryName.
core::ID2xxBackend& D2xxDllBackend();

}  // namespace q7::ftdi
