#include "team_store.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>

#include "team_texts.h"

namespace q7::team {

using core::WriteOutcome;
using core::WriteResult;

namespace {

// How often the link looks for others' changes while it has nothing to do.
constexpr auto kIdlePoll = std::chrono::milliseconds(50);

// An answer that one thread waits for and another gives.
template <class T>
struct Answer {
  std::mutex mutex;
  std::condition_variable given;
  std::optional<T> value;
};

}  // namespace

TeamStore::TeamStore(std::string conninfo, PasswordPrompt prompt, ServerCheck check)
    : m_conninfo(std::move(conninfo)),
      m_prompt(std::move(prompt)),
      m_check(std::move(check)),
      m_link(m_conninfo, LinkPromptsThroughWindow()) {
  m_link.SetAbort(&m_abort);
}

LinkPrompts TeamStore::LinkPromptsThroughWindow() {
  LinkPrompts prompts;
  prompts.password = [this](const std::string& where, bool again) {
    using Password = std::optional<std::string>;
    return AskWindow<Password>(
        [this, where, again]() -> Password {
          return m_prompt ? m_prompt(where, again) : Password();
        },
        Password());
  };
  prompts.server = [this](const std::string& server, const std::string& fingerprint) {
    return AskWindow<std::string>(
        [this, server, fingerprint] {
          return m_check ? m_check(server, fingerprint) : std::string(kTextServerNotTrusted);
        },
        std::string(kTextCancelled));
  };
  return prompts;
}

TeamStore::~TeamStore() {
  Release();
}

void TeamStore::SetTimeouts(int writeMs, int connectMs) {
  LinkLimits limits;
  limits.writeMs = writeMs;
  limits.connectMs = connectMs;
  // Set before the link's thread starts, or from it.
  if (m_thread.joinable()) {
    Post([this, limits] { m_link.SetLimits(limits); });
  } else {
    m_link.SetLimits(limits);
  }
}

void TeamStore::SetWake(std::function<void()> wake) {
  std::lock_guard lock(m_mutex);
  m_wake = std::move(wake);
}

std::int64_t TeamStore::Version(int index) const {
  if (index < 0 || index >= static_cast<int>(core::kSlotCount)) return -1;
  return m_versions[static_cast<std::size_t>(index)];
}

// --- the two threads ---

void TeamStore::StartLink() {
  if (m_thread.joinable()) return;
  m_stop = false;
  m_abort = false;
  m_thread = std::thread([this] { RunLink(); });
}

void TeamStore::Post(std::function<void()> job) {
  {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
  }
  m_jobReady.notify_one();
}

void TeamStore::Reply(std::function<void()> reply) {
  std::function<void()> wake;
  {
    std::lock_guard lock(m_mutex);
    if (m_stop) return;
    m_replies.push_back(std::move(reply));
    wake = m_wake;
  }
  m_replyReady.notify_all();
  if (wake) wake();
}

void TeamStore::RunLink() {
  std::unique_lock lock(m_mutex);
  while (!m_stop) {
    if (m_jobs.empty()) m_jobReady.wait_for(lock, kIdlePoll);
    if (m_stop) break;
    if (!m_jobs.empty()) {
      std::function<void()> job = std::move(m_jobs.front());
      m_jobs.pop_front();
      lock.unlock();
      job();
      lock.lock();
      continue;
    }
    lock.unlock();
    std::vector<SlotState> rows = m_link.Poll();
    if (!rows.empty()) Reply([this, rows = std::move(rows)] { ApplyRows(rows); });
    lock.lock();
  }
}

void TeamStore::Deliver() {
  // A nested event loop inside a reply (a box it shows) would run the next ones out of turn.
  if (m_delivering) return;
  m_delivering = true;
  DeliverNow();
  m_delivering = false;
}

void TeamStore::DeliverNow() {
  for (;;) {
    std::function<void()> reply;
    {
      std::lock_guard lock(m_mutex);
      if (m_replies.empty()) break;
      reply = std::move(m_replies.front());
      m_replies.pop_front();
    }
    reply();
  }
}

void TeamStore::WaitUntil(const std::function<bool()>& done) {
  while (!done()) {
    {
      std::unique_lock lock(m_mutex);
      m_replyReady.wait_for(lock, std::chrono::milliseconds(100),
                            [this] { return !m_replies.empty() || m_stop; });
      if (m_stop) return;
    }
    // Waiting is itself in turn: a reply that waits for a write of its own takes that answer.
    DeliverNow();
  }
}

template <class T>
T TeamStore::AskWindow(std::function<T()> ask, T otherwise) {
  auto answer = std::make_shared<Answer<T>>();
  Reply([answer, ask = std::move(ask)] {
    T value = ask();
    std::lock_guard lock(answer->mutex);
    answer->value = std::move(value);
    answer->given.notify_all();
  });
  std::unique_lock lock(answer->mutex);
  while (!answer->value && !m_stop) answer->given.wait_for(lock, std::chrono::milliseconds(100));
  return answer->value ? *answer->value : otherwise;
}

// --- loading ---

void TeamStore::LoadDatabase(const Notify& notify) {
  Release();
  m_notify = notify;
  m_storage.assign(core::kImageSize, 0);
  DbImage = m_storage.data();
  m_location = PlaceText(WithoutSecrets(m_conninfo));
  m_loading = true;
  StartLink();
  Post([this] {
    ServerLink::Loaded loaded = m_link.Load([this](int done, int total) {
      Reply([this, done, total] {
        m_news.progress = true;
        m_news.done = done;
        m_news.total = total;
      });
    });
    if (!m_stop) m_abort = false;
    Reply([this, loaded = std::move(loaded)] { ApplyLoaded(loaded); });
  });
  bool hasWake;
  {
    std::lock_guard lock(m_mutex);
    hasWake = static_cast<bool>(m_wake);
  }
  if (!hasWake) WaitUntil([this] { return !m_loading; });
}

void TeamStore::CancelLoad() {
  if (m_loading) m_abort = true;
}

void TeamStore::ApplyLoaded(const ServerLink::Loaded& loaded) {
  m_loading = false;
  m_news.loaded = true;
  if (!loaded.ok) {
    if (m_notify) m_notify({core::RefusalKind::kDatabase, loaded.failure});
    return;
  }
  std::memcpy(m_storage.data(), loaded.image.data(), core::kImageSize);
  m_versions = loaded.versions;
  m_damaged = loaded.damaged;
  m_mayWrite = loaded.mayWrite;
  m_location = loaded.location;
  m_loaded = true;
  std::vector<int> damaged;
  for (std::size_t i = 0; i < core::kSlotCount; ++i) {
    if (m_damaged[i]) damaged.push_back(static_cast<int>(i) + 1);
  }
  if (!damaged.empty() && m_notify)
    m_notify({core::RefusalKind::kDatabase, DamagedRowsText(damaged, m_location)});
}

// --- news ---

void TeamStore::ApplyRows(const std::vector<SlotState>& rows) {
  if (!m_loaded) return;
  for (const SlotState& row : rows) {
    const auto i = static_cast<std::size_t>(row.slot);
    std::memcpy(m_storage.data() + i * core::kSlotSize, row.bytes.data(), core::kSlotSize);
    m_versions[i] = row.version;
    m_damaged[i] = row.damaged;
    m_unsaved[i] = false;
    auto known = std::find_if(m_news.changed.begin(), m_news.changed.end(),
                              [&row](const core::ChangedSlot& c) { return c.slot == row.slot; });
    if (known == m_news.changed.end()) {
      m_news.changed.push_back({row.slot, row.by, row.at});
    } else {
      *known = {row.slot, row.by, row.at};
    }
  }
}

core::StoreNews TeamStore::TakeNews() {
  Deliver();
  core::StoreNews news = std::exchange(m_news, {});
  std::sort(news.changed.begin(), news.changed.end(),
            [](const core::ChangedSlot& a, const core::ChangedSlot& b) { return a.slot < b.slot; });
  return news;
}

// --- writing ---

void TeamStore::Submit(const core::SlotChange& change, const core::WriteDone& done) {
  std::uint8_t* slot = Slot(change.index);
  if (slot == nullptr || !m_loaded) {
    // Nothing to write to: the change lives in memory only, as with no database file.
    if (slot) std::memcpy(slot, change.bytes.data(), core::kSlotSize);
    done(WriteResult::Of(WriteOutcome::kNotWritten));
    return;
  }
  auto answered = std::make_shared<bool>(false);
  Post([this, change, done, answered] {
    ServerLink::Written written = m_link.Write(change);
    Reply([this, change, done, answered, written = std::move(written)] {
      ApplyWritten(change, written);
      *answered = true;
      done(written.result);
    });
  });
  bool hasWake;
  {
    std::lock_guard lock(m_mutex);
    hasWake = static_cast<bool>(m_wake);
  }
  if (!hasWake) WaitUntil([answered] { return *answered; });
}

void TeamStore::ApplyWritten(const core::SlotChange& change, const ServerLink::Written& written) {
  ApplyRows(written.rows);
  if (!m_loaded) return;
  const auto i = static_cast<std::size_t>(change.index);
  const bool stored = written.result.Written();
  // A change kept on failure stays when the server could not be reached; one that the server
  // refused (another version, a code taken) leaves the image as the server holds it.
  const bool kept = change.keepOnFailure && written.result.outcome == WriteOutcome::kWriteFailed;
  if (!stored && !kept) return;
  std::memcpy(m_storage.data() + i * core::kSlotSize, change.bytes.data(), core::kSlotSize);
  m_unsaved[i] = !stored;
  if (stored) m_versions[i] = written.version;
}

std::vector<int> TeamStore::UnsavedSlots() const {
  std::vector<int> slots;
  for (std::size_t i = 0; i < m_unsaved.size(); ++i) {
    if (m_unsaved[i]) slots.push_back(static_cast<int>(i));
  }
  return slots;
}

WriteResult TeamStore::Write(int index, core::WriteKind kind) {
  const std::uint8_t* slot = Slot(index);
  if (slot == nullptr) return WriteResult::Of(WriteOutcome::kNotWritten);
  core::SlotChange change;
  change.index = index;
  change.kind = kind;
  std::memcpy(change.bytes.data(), slot, core::kSlotSize);
  // The defaults are the values entered last, by whoever it was; a record is written only over
  // the version it was read at.
  change.expected = kind == core::WriteKind::kDefaults ? core::kAnyVersion : Version(index);
  change.base = change.expected;
  WriteResult result;
  bool answered = false;
  Submit(change, [&](const WriteResult& r) {
    result = r;
    answered = true;
  });
  WaitUntil([&answered] { return answered; });
  return result;
}

void TeamStore::ReadHistory(int index, const core::HistoryDone& done) {
  if (!m_thread.joinable() || index < 0 || index >= static_cast<int>(core::kSlotCount)) {
    done({});
    return;
  }
  auto answered = std::make_shared<bool>(false);
  Post([this, index, done, answered] {
    core::HistoryReply reply = m_link.History(index);
    Reply([done, answered, reply = std::move(reply)] {
      *answered = true;
      done(reply);
    });
  });
  bool hasWake;
  {
    std::lock_guard lock(m_mutex);
    hasWake = static_cast<bool>(m_wake);
  }
  if (!hasWake) WaitUntil([answered] { return *answered; });
}

void TeamStore::RevertSlot(int index, const std::uint8_t* bytes) {
  if (std::uint8_t* slot = Slot(index)) std::memcpy(slot, bytes, core::kSlotSize);
}

void TeamStore::Release() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
    m_abort = true;
  }
  m_jobReady.notify_all();
  m_replyReady.notify_all();
  if (m_thread.joinable()) m_thread.join();
  {
    std::lock_guard lock(m_mutex);
    m_jobs.clear();
    m_replies.clear();
  }
  m_loaded = false;
  m_loading = false;
  m_mayWrite = false;
  DbImage = nullptr;
  m_storage.clear();
  m_storage.shrink_to_fit();
  std::fill(m_versions.begin(), m_versions.end(), -1);
  std::fill(m_damaged.begin(), m_damaged.end(), false);
  std::fill(m_unsaved.begin(), m_unsaved.end(), false);
  m_news = {};
}

}  // namespace q7::team
