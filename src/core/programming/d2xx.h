// Our own D2XX-style cable layer: the status codes, constants and the ten operations the
// programming code calls, dispatched to a backend (libftdi1 on Linux, the cable vendor's D2XX
// library on Windows, a simulated device in tests). Written from what the programming code needs; not a vendor header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace q7::core {

using FT_STATUS = std::uint32_t;
using FT_HANDLE = void*;
#if defined(_WIN32)
// The very types <windows.h> gives these names (32 bits on Windows), so a source that includes
// both and uses this namespace sees one type under each name, not two conflicting ones.
using DWORD = unsigned long;
using ULONG = unsigned long;
using UCHAR = unsigned char;
#else
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using UCHAR = std::uint8_t;
#endif

enum : FT_STATUS {
  FT_OK = 0,
  FT_INVALID_HANDLE = 1,
  FT_DEVICE_NOT_FOUND = 2,
  FT_DEVICE_NOT_OPENED = 3,
  FT_IO_ERROR = 4,
  FT_INSUFFICIENT_RESOURCES = 5,
  FT_INVALID_PARAMETER = 6,
  FT_OTHER_ERROR = 18,
  // Not a status of the vendor's library: the backend found no cable driver to talk through (on
  // Windows, the driver's library is not installed).
  FT_DRIVER_NOT_LOADED = 0x1000,
};

inline constexpr DWORD FT_LIST_ALL = 0x20000000;
inline constexpr DWORD FT_OPEN_BY_SERIAL_NUMBER = 1;
inline constexpr ULONG FT_PURGE_RX = 1;
inline constexpr ULONG FT_PURGE_TX = 2;
inline constexpr UCHAR FT_BITS_8 = 8;
inline constexpr UCHAR FT_STOP_BITS_1 = 0;
inline constexpr UCHAR FT_PARITY_NONE = 0;

// Size of each serial-number buffer the callers hand to FT_ListDevices.
inline constexpr int kSerialBufferSize = 64;

// Listed cables whose serial number is not known: `unreadable` ones could not be asked (no access
// to the USB device), `absent` ones have no serial number at all.
struct SerialGaps {
  int unreadable = 0;
  int absent = 0;
};

// What a backend provides. Handles are the backend's own opaque pointers. A backend is used from
// the main thread (listing) and from the programming worker (everything else) at the same time,
// so it must be safe for that.
class ID2xxBackend {
 public:
  virtual ~ID2xxBackend() = default;
  // Serial numbers of all connected cables, in the order the bus lists them. A cable whose
  // serial is not known is listed with an empty serial and counted in `gaps`.
  virtual FT_STATUS ListSerials(std::vector<std::string>* serials, SerialGaps* gaps) = 0;
  virtual FT_STATUS OpenBySerial(const std::string& serial, FT_HANDLE* handle) = 0;
  virtual FT_STATUS Purge(FT_HANDLE handle, ULONG mask) = 0;
  virtual FT_STATUS SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG writeMs) = 0;
  virtual FT_STATUS SetBaudRate(FT_HANDLE handle, ULONG baud) = 0;
  virtual FT_STATUS SetDataCharacteristics(FT_HANDLE handle, UCHAR bits, UCHAR stop,
                                           UCHAR parity) = 0;
  virtual FT_STATUS Write(FT_HANDLE handle, const void* data, DWORD size, DWORD* written) = 0;
  virtual FT_STATUS GetStatus(FT_HANDLE handle, DWORD* rxBytes, DWORD* txBytes,
                              DWORD* eventStatus) = 0;
  virtual FT_STATUS Read(FT_HANDLE handle, void* buffer, DWORD size, DWORD* read) = 0;
  virtual FT_STATUS Close(FT_HANDLE handle) = 0;
};

// The backend the operations dispatch to; the process entry installs the libftdi1 backend.
// Without a backend every operation fails with FT_DEVICE_NOT_FOUND.
void SetD2xxBackend(ID2xxBackend* backend);
ID2xxBackend* D2xxBackend();

// pArg1: an array of pointers to 64-byte buffers, ended by a null pointer; pArg2: the address of
// a DWORD count; flags: FT_LIST_ALL. Fills at most as many buffers as the array holds, each with a
// NUL-terminated serial (cut to 63 bytes), and sets the count of all connected cables.
FT_STATUS FT_ListDevices(void* pArg1, void* pArg2, DWORD flags);
FT_STATUS FT_OpenEx(void* pArg1, DWORD flags, FT_HANDLE* handle);
FT_STATUS FT_Purge(FT_HANDLE handle, ULONG mask);
FT_STATUS FT_SetTimeouts(FT_HANDLE handle, ULONG readTimeout, ULONG writeTimeout);
FT_STATUS FT_SetBaudRate(FT_HANDLE handle, ULONG baudRate);
FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, UCHAR wordLength, UCHAR stopBits,
                                    UCHAR parity);
FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, DWORD bytesToWrite, DWORD* bytesWritten);
FT_STATUS FT_GetStatus(FT_HANDLE handle, DWORD* rxBytes, DWORD* txBytes, DWORD* eventStatus);
FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD bytesToRead, DWORD* bytesReturned);
FT_STATUS FT_Close(FT_HANDLE handle);

// The cables of the last listing whose serial is not known; lets the window tell the user why a
// cable is not offered.
SerialGaps D2xxSerialGaps();

}  // namespace q7::core
