// What the team tests do to a store's image and its messages: fill a slot, read one back, gather
// the messages, and take the news until something has happened.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "database/device_store.h"
#include "support/fault_store_io.h"

namespace q7::test {

// Puts the tagged slot of `tag`, with device code `code`, into `slot` of the store's image.
inline void Fill(core::DeviceStore& store, int slot, std::uint32_t tag, std::int32_t code) {
  const auto bytes = dbtest::TaggedSlot(tag, code);
  std::memcpy(store.Slot(slot), bytes.data(), core::kSlotSize);
}

// The bytes of `slot` in the store's image.
inline std::string Bytes(const core::DeviceStore& store, int slot) {
  return std::string(reinterpret_cast<const char*>(store.Slot(slot)), core::kSlotSize);
}

// Messages of a load that go to `said` (nowhere when it is null).
inline core::DeviceStore::Notify SaidTo(std::vector<std::string>* said) {
  return [said](const core::Refusal& refusal) {
    if (said) said->push_back(refusal.text);
  };
}

// Takes the store's news until `done`, for at most `ms`; the last switch of server it told goes
// to `seen`.
inline bool Until(core::DeviceStore& store, const std::function<bool()>& done, int ms,
                  core::StoreNews* seen = nullptr) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    const core::StoreNews news = store.TakeNews();
    if (seen && !news.switched.empty()) seen->switched = news.switched;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace q7::test
