// The handles the cable backends give out for open cables, and what they share about a cable.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "programming/d2xx.h"

namespace q7::ftdi {

// How many milliseconds the chip holds a short reply before sending it on; its default of 16 ms
// would add to every acknowledgement.
inline constexpr unsigned char kLatencyMs = 2;

// Open cables by handle. A handle is a number that is never reused, so a stale handle cannot
// reach a newer cable even when the library underneath hands out the same pointer again. Each
// cable has its own lock, held while an operation runs on it; the table's lock is held only to
// look a handle up, so a listing or another cable never waits for a slow transfer.
template <typename Device>
class HandleTable {
 public:
  // A new handle for the open cable `device`.
  core::FT_HANDLE Add(Device device) {
    auto entry = std::make_shared<Entry>();
    entry->device.emplace(std::move(device));
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto id = reinterpret_cast<core::FT_HANDLE>(static_cast<std::uintptr_t>(++m_lastId));
    m_entries.emplace(id, std::move(entry));
    return id;
  }

  // Runs `op(Device&)` on the cable under its lock; FT_INVALID_HANDLE for an unknown or closed
  // handle.
  template <typename Op>
  core::FT_STATUS With(core::FT_HANDLE handle, Op op) {
    std::shared_ptr<Entry> entry = Find(handle, false);
    if (!entry) return core::FT_INVALID_HANDLE;
    std::lock_guard<std::mutex> lock(entry->mutex);
    if (!entry->device) return core::FT_INVALID_HANDLE;
    return op(*entry->device);
  }

  // Takes the handle out of the table and runs `close(Device&)` once, after any operation still
  // running on the cable; FT_INVALID_HANDLE for an unknown or closed handle.
  template <typename Op>
  core::FT_STATUS Close(core::FT_HANDLE handle, Op close) {
    std::shared_ptr<Entry> entry = Find(handle, true);
    if (!entry) return core::FT_INVALID_HANDLE;
    std::lock_guard<std::mutex> lock(entry->mutex);
    if (!entry->device) return core::FT_INVALID_HANDLE;
    const core::FT_STATUS status = close(*entry->device);
    entry->device.reset();
    return status;
  }

 private:
  struct Entry {
    std::mutex mutex;
    std::optional<Device> device;  // empty once closed
  };

  std::shared_ptr<Entry> Find(core::FT_HANDLE handle, bool remove) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_entries.find(handle);
    if (it == m_entries.end()) return nullptr;
    std::shared_ptr<Entry> entry = it->second;
    if (remove) m_entries.erase(it);
    return entry;
  }

  std::mutex m_mutex;  // guards the table only
  std::map<core::FT_HANDLE, std::shared_ptr<Entry>> m_entries;
  std::uint64_t m_lastId = 0;
};

}  // namespace q7::ftdi
