// The cable backend over the vendor's D2XX library, loaded with LoadLibraryExW. The functions it
// looks up are declared here from the library's published interface: every one returns a status
// (0 for success) and uses the Windows calling convention.
#include "d2xx_dll.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "handle_table.h"

namespace q7::ftdi {

using namespace q7::core;

namespace {

// The library's own types: FT_STATUS is an unsigned long there.
using LibStatus = ULONG;

using CreateDeviceInfoListFn = LibStatus(WINAPI*)(DWORD* count);
using GetDeviceInfoDetailFn = LibStatus(WINAPI*)(DWORD index, DWORD* flags, DWORD* type, DWORD* id,
                                                 DWORD* location, void* serial, void* description,
                                                 FT_HANDLE* handle);
using OpenExFn = LibStatus(WINAPI*)(void* arg, DWORD flags, FT_HANDLE* handle);
using PurgeFn = LibStatus(WINAPI*)(FT_HANDLE handle, ULONG mask);
using SetTimeoutsFn = LibStatus(WINAPI*)(FT_HANDLE handle, ULONG readMs, ULONG writeMs);
using SetBaudRateFn = LibStatus(WINAPI*)(FT_HANDLE handle, ULONG baud);
using SetDataCharacteristicsFn = LibStatus(WINAPI*)(FT_HANDLE handle, UCHAR bits, UCHAR stop,
                                                    UCHAR parity);
using WriteFn = LibStatus(WINAPI*)(FT_HANDLE handle, void* data, DWORD size, DWORD* written);
using GetQueueStatusFn = LibStatus(WINAPI*)(FT_HANDLE handle, DWORD* rxBytes);
using ReadFn = LibStatus(WINAPI*)(FT_HANDLE handle, void* buffer, DWORD size, DWORD* read);
using CloseFn = LibStatus(WINAPI*)(FT_HANDLE handle);
using SetLatencyTimerFn = LibStatus(WINAPI*)(FT_HANDLE handle, UCHAR ms);

// Bit 0 of a listed device's flags: the device is open, by this program (its details are all
// there) or by another one (the library then leaves them out).
constexpr DWORD kFlagOpened = 1;
// Room for each listed text; the library writes at most 16 (serial) and 64 (description) bytes.
constexpr std::size_t kListedTextSize = 256;

struct Functions {
  CreateDeviceInfoListFn createDeviceInfoList = nullptr;
  GetDeviceInfoDetailFn getDeviceInfoDetail = nullptr;
  OpenExFn openEx = nullptr;
  PurgeFn purge = nullptr;
  SetTimeoutsFn setTimeouts = nullptr;
  SetBaudRateFn setBaudRate = nullptr;
  SetDataCharacteristicsFn setDataCharacteristics = nullptr;
  WriteFn write = nullptr;
  GetQueueStatusFn getQueueStatus = nullptr;
  ReadFn read = nullptr;
  CloseFn close = nullptr;
  SetLatencyTimerFn setLatencyTimer = nullptr;  // optional
};

template <typename Fn>
bool Find(HMODULE module, const char* name, Fn* fn) {
  // GetProcAddress gives a generic function pointer; the type is the library's published one.
  *fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
  return *fn != nullptr;
}

bool FindAll(HMODULE module, Functions* f) {
  const bool all = Find(module, "FT_CreateDeviceInfoList", &f->createDeviceInfoList) &&
                   Find(module, "FT_GetDeviceInfoDetail", &f->getDeviceInfoDetail) &&
                   Find(module, "FT_OpenEx", &f->openEx) && Find(module, "FT_Purge", &f->purge) &&
                   Find(module, "FT_SetTimeouts", &f->setTimeouts) &&
                   Find(module, "FT_SetBaudRate", &f->setBaudRate) &&
                   Find(module, "FT_SetDataCharacteristics", &f->setDataCharacteristics) &&
                   Find(module, "FT_Write", &f->write) &&
                   Find(module, "FT_GetQueueStatus", &f->getQueueStatus) &&
                   Find(module, "FT_Read", &f->read) && Find(module, "FT_Close", &f->close);
  Find(module, "FT_SetLatencyTimer", &f->setLatencyTimer);
  return all;
}

class D2xxDll final : public ID2xxBackend {
 public:
  explicit D2xxDll(std::wstring library) : m_library(std::move(library)) {}

  // The library stays loaded for the life of the process: a worker may still be inside it.
  ~D2xxDll() override = default;

  FT_STATUS ListSerials(std::vector<std::string>* serials, SerialGaps* gaps) override {
    serials->clear();
    *gaps = {};
    const Functions* f = Load();
    if (f == nullptr) return FT_DRIVER_NOT_LOADED;
    DWORD count = 0;
    if (const LibStatus s = f->createDeviceInfoList(&count); s != FT_OK) return s;
    for (DWORD i = 0; i < count; ++i) {
      DWORD flags = 0, type = 0, id = 0, location = 0;
      char serial[kListedTextSize] = {};
      char description[kListedTextSize] = {};
      FT_HANDLE ignored = nullptr;
      const LibStatus s =
          f->getDeviceInfoDetail(i, &flags, &type, &id, &location, serial, description, &ignored);
      serial[kListedTextSize - 1] = '\0';
      // A cable another program holds open lists without its details; one this program holds
      // (a run's) keeps its serial.
      if (s != FT_OK || ((flags & kFlagOpened) != 0 && serial[0] == '\0')) {
        serials->emplace_back();
        ++gaps->unreadable;
      } else if (serial[0] == '\0') {
        serials->emplace_back();
        ++gaps->absent;
      } else {
        serials->emplace_back(serial);
      }
    }
    return FT_OK;
  }

  FT_STATUS OpenBySerial(const std::string& serial, FT_HANDLE* handle) override {
    *handle = nullptr;
    const Functions* f = Load();
    if (f == nullptr) return FT_DRIVER_NOT_LOADED;
    if (serial.empty()) return FT_DEVICE_NOT_FOUND;
    std::string text = serial;  // the library takes a writable pointer
    FT_HANDLE device = nullptr;
    if (const LibStatus s = f->openEx(text.data(), FT_OPEN_BY_SERIAL_NUMBER, &device); s != FT_OK) {
      return s;
    }
    if (device == nullptr) return FT_OTHER_ERROR;
    // Not essential: a cable that refuses it still works, only slower to answer.
    if (f->setLatencyTimer != nullptr) f->setLatencyTimer(device, kLatencyMs);

    *handle = m_cables.Add(device);
    return FT_OK;
  }

  FT_STATUS Purge(FT_HANDLE handle, ULONG mask) override {
    return WithHandle(handle, [&](const Functions& f, FT_HANDLE d) { return f.purge(d, mask); });
  }

  FT_STATUS SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG writeMs) override {
    return WithHandle(
        handle, [&](const Functions& f, FT_HANDLE d) { return f.setTimeouts(d, readMs, writeMs); });
  }

  FT_STATUS SetBaudRate(FT_HANDLE handle, ULONG baud) override {
    return WithHandle(handle,
                      [&](const Functions& f, FT_HANDLE d) { return f.setBaudRate(d, baud); });
  }

  FT_STATUS SetDataCharacteristics(FT_HANDLE handle, UCHAR bits, UCHAR stop,
                                   UCHAR parity) override {
    return WithHandle(handle, [&](const Functions& f, FT_HANDLE d) {
      return f.setDataCharacteristics(d, bits, stop, parity);
    });
  }

  FT_STATUS Write(FT_HANDLE handle, const void* data, DWORD size, DWORD* written) override {
    *written = 0;
    return WithHandle(handle, [&](const Functions& f, FT_HANDLE d) {
      // The library's parameter is not const, but it only reads the bytes.
      return f.write(d, const_cast<void*>(data), size, written);
    });
  }

  FT_STATUS GetStatus(FT_HANDLE handle, DWORD* rxBytes, DWORD* txBytes,
                      DWORD* eventStatus) override {
    *rxBytes = 0;
    *txBytes = 0;
    *eventStatus = 0;
    return WithHandle(
        handle, [&](const Functions& f, FT_HANDLE d) { return f.getQueueStatus(d, rxBytes); });
  }

  FT_STATUS Read(FT_HANDLE handle, void* buffer, DWORD size, DWORD* read) override {
    *read = 0;
    return WithHandle(
        handle, [&](const Functions& f, FT_HANDLE d) { return f.read(d, buffer, size, read); });
  }

  FT_STATUS Close(FT_HANDLE handle) override {
    // A cable that has gone is released all the same.
    return m_cables.Close(handle, [&](FT_HANDLE device) { return m_functions.close(device); });
  }

 private:
  // The library's functions once loaded, or null. A library that is missing, or lacks one of the
  // functions, is looked for again at the next listing or opening.
  const Functions* Load() {
    std::lock_guard<std::mutex> lock(m_loadMutex);
    if (m_loaded) return &m_functions;
    // Only the program's folder and the system folder; a bare name is never searched for in the
    // current folder or along PATH.
    const bool hasFolder = m_library.find_first_of(L"\\/") != std::wstring::npos;
    const DWORD search =
        hasFolder ? 0 : (LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    HMODULE module = ::LoadLibraryExW(m_library.c_str(), nullptr, search);
    if (module == nullptr) return nullptr;
    Functions found;
    if (!FindAll(module, &found)) {
      ::FreeLibrary(module);
      return nullptr;
    }
    m_functions = found;
    m_loaded = true;
    return &m_functions;
  }

  // Runs `op(functions, the library's handle)` on an open cable.
  template <typename Op>
  FT_STATUS WithHandle(FT_HANDLE handle, Op op) {
    return m_cables.With(handle, [&](FT_HANDLE device) { return op(m_functions, device); });
  }

  const std::wstring m_library;
  std::mutex m_loadMutex;
  bool m_loaded = false;  // m_functions is set, and never changes again
  Functions m_functions;
  HandleTable<FT_HANDLE> m_cables;  // the library's handles
};

}  // namespace

std::unique_ptr<ID2xxBackend> MakeD2xxDllBackend(std::wstring library) {
  return std::make_unique<D2xxDll>(std::move(library));
}

ID2xxBackend& D2xxDllBackend() {
  static const std::unique_ptr<ID2xxBackend> backend = MakeD2xxDllBackend(kD2xxLibraryName);
  return *backend;
}

}  // namespace q7::ftdi
