#include "programming/d2xx.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>

namespace q7::core {

namespace {

std::atomic<ID2xxBackend*> g_backend{nullptr};
std::mutex g_gapsMutex;
SerialGaps g_gaps;

void SetGaps(const SerialGaps& gaps) {
  std::lock_guard<std::mutex> lock(g_gapsMutex);
  g_gaps = gaps;
}

// Handles handed out by FT_OpenEx and not yet closed. Checking them here keeps a stale or
// doubly closed handle from ever reaching a backend, which would otherwise dereference it.
std::mutex g_handlesMutex;
std::set<FT_HANDLE> g_handles;

bool KnownHandle(FT_HANDLE handle) {
  if (handle == nullptr) return false;
  std::lock_guard<std::mutex> lock(g_handlesMutex);
  return g_handles.count(handle) != 0;
}

// Resolves the backend and the handle for one handle operation; returns FT_OK when both are
// usable.
FT_STATUS Resolve(FT_HANDLE handle, ID2xxBackend** backend) {
  *backend = g_backend.load();
  if (*backend == nullptr) return FT_DEVICE_NOT_FOUND;
  if (!KnownHandle(handle)) return FT_INVALID_HANDLE;
  return FT_OK;
}

}  // namespace

void SetD2xxBackend(ID2xxBackend* backend) {
  g_backend.store(backend);
  // Handles belong to the backend that opened them.
  std::lock_guard<std::mutex> lock(g_handlesMutex);
  g_handles.clear();
}

ID2xxBackend* D2xxBackend() {
  return g_backend.load();
}

SerialGaps D2xxSerialGaps() {
  std::lock_guard<std::mutex> lock(g_gapsMutex);
  return g_gaps;
}

FT_STATUS FT_ListDevices(void* pArg1, void* pArg2, DWORD flags) {
  if ((flags & FT_LIST_ALL) == 0 || pArg1 == nullptr || pArg2 == nullptr) {
    return FT_INVALID_PARAMETER;
  }
  ID2xxBackend* backend = g_backend.load();
  if (backend == nullptr) {
    SetGaps({});
    return FT_DEVICE_NOT_FOUND;
  }
  std::vector<std::string> serials;
  SerialGaps gaps;
  const FT_STATUS status = backend->ListSerials(&serials, &gaps);
  if (status != FT_OK) {
    SetGaps({});
    return status;
  }
  SetGaps(gaps);

  // The caller's array ends with a null pointer; cables beyond it are counted but not written.
  char** buffers = static_cast<char**>(pArg1);
  for (std::size_t i = 0; i < serials.size() && buffers[i] != nullptr; ++i) {
    const std::size_t n =
        std::min<std::size_t>(serials[i].size(), static_cast<std::size_t>(kSerialBufferSize - 1));
    std::memcpy(buffers[i], serials[i].data(), n);
    buffers[i][n] = '\0';
  }
  *static_cast<DWORD*>(pArg2) = static_cast<DWORD>(serials.size());
  return FT_OK;
}

FT_STATUS FT_OpenEx(void* pArg1, DWORD flags, FT_HANDLE* handle) {
  if (handle == nullptr) return FT_INVALID_PARAMETER;
  *handle = nullptr;
  if (pArg1 == nullptr || flags != FT_OPEN_BY_SERIAL_NUMBER) return FT_INVALID_PARAMETER;
  ID2xxBackend* backend = g_backend.load();
  if (backend == nullptr) return FT_DEVICE_NOT_FOUND;
  FT_HANDLE opened = nullptr;
  const FT_STATUS status = backend->OpenBySerial(static_cast<const char*>(pArg1), &opened);
  if (status != FT_OK) return status;
  if (opened == nullptr) return FT_OTHER_ERROR;
  {
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    g_handles.insert(opened);
  }
  *handle = opened;
  return FT_OK;
}

FT_STATUS FT_Purge(FT_HANDLE handle, ULONG mask) {
  ID2xxBackend* backend = nullptr;
  if (FT_STATUS s = Resolve(handle, &backend); s != FT_OK) return s;
  return backend->Purge(handle, mask);
}

FT_STATUS FT_SetTimeouts(FT_HANDLE handle, ULONG readTimeout, ULONG writeTimeout) {
  ID2xxBackend* backend = nullptr;
  if (FT_STATUS s = Resolve(handle, &backend); s != FT_OK) return s;
  return backend->SetTimeouts(handle, readTimeout, writeTimeout);
}

FT_STATUS FT_SetBaudRate(FT_HANDLE handle, ULONG baudRate) {
  ID2xxBackend* backend = nullptr;
  if (FT_STATUS s = Resolve(handle, &backend); s != FT_OK) return s;
  return backend->SetBaudRate(handle, baudRate);
}

FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, UCHAR wordLength, UCHAR stopBits,
                                    UCHAR parity) {
  ID2xxBackend* backend = nullptr;
  if (FT_STATUS s = Resolve(handle, &backend); s != FT_OK) return s;
  return backend->SetDataCharacteristics(handle, wordLength, stopBits, parity);
}

FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, DWORD bytesToWrite, DWORD* bytesWritten) {
  ID2xxBackend* backend = nullptr;
  if (FT_STATUS s = Resolve(handle, &backend); s != FT_OK) return s;
  DWORD ignored = 0;
  DWORD* written = bytesWritten != nullptr ? bytesWritten : &ignored;
  *written = 0;
  if (buffer == nullptr && bytesToWrite != 0) return FT_INVALID_PARAMETER;
  return backend->Write(handle, buffer, bytesToWrite, written);
}

FT_STATUS FT_GetStatus(FT_HANDLE handle, DWORD* rxBytes, DWORD* txBytes, DWORD* eventStatus) {
  ID2xxBackend* backend = nullptr;
  DWORD rx = 0, tx = 0, ev = 0;
  if (rxBytes != nullptr) *rxBytes = 0;
  if (FT_STATUS s = Resolve(handle, &backend); s != FT_OK) return s;
  const FT_STATUS status = backend->GetStatus(handle, &rx, &tx, &ev);
  if (rxBytes != nullptr) *rxBytes = status == FT_OK ? rx : 0;
  if (txBytes != nullptr) *txBytes = tx;
  if (eventStatus != nullptr) *eventStatus = ev;
  return status;
}

FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD bytesToRead, DWORD* bytesReturned) {
  ID2xxBackend* backend = nullptr;
  DWORD ignored = 0;
  DWORD* returned = bytesReturned != nullptr ? bytesReturned : &ignored;
  *returned = 0;
  if (FT_STATUS s = Resolve(handle, &backend); s != FT_OK) return s;
  if (buffer == nullptr && bytesToRead != 0) return FT_INVALID_PARAMETER;
  return backend->Read(handle, buffer, bytesToRead, returned);
}

FT_STATUS FT_Close(FT_HANDLE handle) {
  ID2xxBackend* backend = nullptr;
  if (FT_STATUS s = Resolve(handle, &backend); s != FT_OK) return s;
  {
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    g_handles.erase(handle);
  }
  return backend->Close(handle);
}

}  // namespace q7::core
