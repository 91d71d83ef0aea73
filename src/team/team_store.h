// The team store: the records of several installers in one PostgreSQL database. The image in
// memory is the same one the windows use with the local file. The connection lives on a thread
// of the store's own (ServerLink), so the window never waits on the network: a load, a write or
// a history goes to that thread, and its answer comes back as news that the window takes on its
// own thread, where alone the image changes. Each write carries the version its edit began at,
// so nobody silently overwrites another installer's change; the server keeps device codes
// unique, decides what each change was, notes who made it and when, and announces it, which
// reaches the other installers' windows within a second. No Qt and no window code here.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "database/device_store.h"
#include "server_link.h"

namespace q7::team {

class TeamStore final : public core::DeviceStore {
 public:
  // Asked for the password of `where` when the server wants one and no password file or service
  // file gave it; nothing when the user declined. `again` is set after a wrong one. The password
  // is kept in memory for reconnecting and never stored. Called on the thread that takes news.
  using PasswordPrompt =
      std::function<std::optional<std::string>(const std::string& where, bool again)>;

  // `check` decides on a server certificate that no CA vouches for (a pin, see server_trust.h);
  // without one such a server is refused. Both prompts run on the thread that takes news.
  explicit TeamStore(std::string conninfo, PasswordPrompt prompt = {}, ServerCheck check = {});
  ~TeamStore() override;

  void LoadDatabase(const Notify& notify) override;
  bool Loading() const override { return m_loading; }
  void CancelLoad() override;
  core::WriteResult Write(int index, core::WriteKind kind) override;
  void Submit(const core::SlotChange& change, const core::WriteDone& done) override;
  std::int64_t Version(int index) const override;
  core::StoreNews TakeNews() override;
  void SetWake(std::function<void()> wake) override;
  bool Shared() const override { return true; }
  bool KeepsHistory() const override { return true; }
  void ReadHistory(int index, const core::HistoryDone& done) override;
  bool Writable() const override { return m_loaded; }
  bool MayWrite() const override { return m_mayWrite; }
  std::string Location() const override { return m_location; }
  void RevertSlot(int index, const std::uint8_t* bytes) override;
  std::vector<int> UnsavedSlots() const override;
  void Release() override;

  // Time limits, in milliseconds, of a write and of a reconnection (tests shorten them).
  void SetTimeouts(int writeMs, int connectMs);

 private:
  // The link's questions, asked on the thread that takes news.
  LinkPrompts LinkPromptsThroughWindow();
  void StartLink();
  // To the link's thread, in order.
  void Post(std::function<void()> job);
  // From the link's thread to the one that takes news, in order.
  void Reply(std::function<void()> reply);
  void RunLink();
  // Runs the replies that arrived; not again from inside one of them.
  void Deliver();
  void DeliverNow();
  // Without a wake: delivers replies until `done`.
  void WaitUntil(const std::function<bool()>& done);
  // On the link's thread: `ask` run on the other one, and its answer; `otherwise` when the store
  // is released first.
  template <class T>
  T AskWindow(std::function<T()> ask, T otherwise);
  void ApplyLoaded(const ServerLink::Loaded& loaded);
  void ApplyRows(const std::vector<SlotState>& rows);
  void ApplyWritten(const core::SlotChange& change, const ServerLink::Written& written);

  std::string m_conninfo;
  PasswordPrompt m_prompt;
  ServerCheck m_check;
  ServerLink m_link;  // used on the link's thread only
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_jobReady;
  std::condition_variable m_replyReady;
  std::deque<std::function<void()>> m_jobs;
  std::deque<std::function<void()>> m_replies;
  std::function<void()> m_wake;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_abort{false};  // the link's waits give up: a cancelled load, a shut-down
  bool m_delivering = false;

  // The window's side: the image and what it knows of each slot.
  Notify m_notify;
  std::vector<std::uint8_t> m_storage;
  std::vector<std::int64_t> m_versions = std::vector<std::int64_t>(core::kSlotCount, -1);
  std::vector<bool> m_damaged = std::vector<bool>(core::kSlotCount, false);
  // Slots whose bytes in memory did not reach the server (a programming result kept).
  std::vector<bool> m_unsaved = std::vector<bool>(core::kSlotCount, false);
  core::StoreNews m_news;
  std::string m_location;
  bool m_loaded = false;
  bool m_loading = false;
  bool m_mayWrite = false;
};

}  // namespace q7::team
