#include "team_store.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include "platform/clock.h"
#include "server_rows.h"
#include "team_texts.h"
#include "text/texts.h"

namespace q7::team {

using core::WriteOutcome;
using core::WriteResult;

namespace {

// The link waits on the server's socket, so others' changes are read as soon as they are
// announced; this is how often it looks at its own timers (a retry, a heartbeat, a busy pause)
// meanwhile.
constexpr int kIdlePollMs = 50;
// After a busy server, how long the outbox waits before it is sent again.
constexpr std::int64_t kBusyPauseMs = 1'000;
// A lost server is said in a box only when it stays away this long: a standby that takes over
// (about 10 s) costs the user a note, not a box.
constexpr std::int64_t kLossSaidAfterMs = 12'000;

// An answer that one thread waits for and another gives.
template <class T>
struct Answer {
  std::mutex mutex;
  std::condition_variable given;
  std::optional<T> value;
};

}  // namespace

TeamStore::TeamStore(std::string conninfo, PasswordPrompt prompt, ServerCheck check,
                     std::string copyPath, core::IStoreIo& io, const core::Clock& clock)
    : m_clock(clock),
      m_conninfo(std::move(conninfo)),
      m_prompt(std::move(prompt)),
      m_check(std::move(check)),
      m_copy(io, std::move(copyPath)),
      m_link(m_conninfo, LinkPromptsThroughWindow(), m_copy, clock) {
  m_link.SetAbort(&m_abort);
  std::random_device device;
  m_random.seed((static_cast<std::uint64_t>(device()) << 32) ^ device() ^
                static_cast<std::uint64_t>(core::RealClock().SteadyMs()) ^
                reinterpret_cast<std::uintptr_t>(this));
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

core::OwnFiles TeamStore::Files() const {
  core::OwnFiles files;
  const std::string& path = m_copy.Path();
  if (path.empty()) return files;
  const std::size_t slash = path.find_last_of("/\\");
  files.places.push_back(slash == std::string::npos
                             ? core::OwnPlace{"", path}
                             : core::OwnPlace{path.substr(0, slash), path.substr(slash + 1)});
  files.files.push_back(path);
  return files;
}

void TeamStore::SetTimeouts(int writeMs, int connectMs) {
  LinkLimits limits = m_link.Limits();
  limits.writeMs = writeMs;
  limits.connectMs = connectMs;
  SetLimits(limits);
}

void TeamStore::SetLimits(const LinkLimits& limits) {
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

void TeamStore::Wake() {
  std::function<void()> wake;
  {
    std::lock_guard lock(m_mutex);
    wake = m_wake;
  }
  if (wake) wake();
}

bool TeamStore::HasWake() {
  std::lock_guard lock(m_mutex);
  return static_cast<bool>(m_wake);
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
  m_waker.Wake();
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
    if (m_jobs.empty()) {
      // A job posted after the look above has woken the waker already: the wait ends at once.
      lock.unlock();
      m_waker.Wait(m_link.NewsSocket(), m_link.DueInMs(kIdlePollMs));
      lock.lock();
    }
    if (m_stop) break;
    // The jobs first, then at once what they may have left to send.
    while (!m_jobs.empty() && !m_stop) {
      std::function<void()> job = std::move(m_jobs.front());
      m_jobs.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
    if (m_stop) break;
    lock.unlock();
    LinkIdle();
    lock.lock();
  }
}

void TeamStore::LinkIdle() {
  if (!m_link.HasLoaded()) {
    // The copy's records are shown and the server did not answer: it is tried again now and
    // then, without the window ever waiting for it.
    if (m_retryLoad && m_clock.SteadyMs() >= m_nextLoad) LoadFromServer();
    return;
  }
  if (m_link.Online() && m_clock.SteadyMs() >= m_nextSend) {
    ServerLink::Sent sent = m_link.SendWaiting();
    core::CopyChange unanswered;
    {
      std::lock_guard lock(m_mutex);
      for (const ServerLink::Outcome& o : sent.outcomes) {
        if (m_answered.erase(o.id) && !o.result.Kept()) unanswered.DropEntry(o.id);
      }
    }
    m_copy.Commit(unanswered);
    const bool busy = std::any_of(sent.outcomes.begin(), sent.outcomes.end(),
                                  [](const ServerLink::Outcome& o) { return !o.settled; });
    if (busy && !sent.lost) m_nextSend = m_clock.SteadyMs() + kBusyPauseMs;
    if (!sent.outcomes.empty() || sent.lost || !sent.rows.empty())
      Reply([this, sent = std::move(sent)] { ApplySent(sent); });
  }
  std::vector<SlotState> rows = m_link.Poll();
  if (!rows.empty()) Reply([this, rows = std::move(rows)] { ApplyRows(rows); });
  if (std::optional<std::string> why = m_link.TakeLoss()) {
    m_linkReached = false;
    m_lostAt = m_clock.SteadyMs();
    m_lossSaid = false;
    m_lossWhy = *why;
    m_lossDetails = m_link.FailureDetails();
    AnswerWaitingOnLink(NoLinkText(m_link.Location(), *why));
    Reply([this, why = *why] { ApplyLinkChange(false, why); });
  }
  TellRefusal();
  if (m_link.TakeReturn() || (!m_linkReached && m_link.Online())) {
    m_linkReached = true;
    m_lostAt = 0;
    Reply([this, switched = m_link.TakeSwitch()] {
      ApplyLinkChange(true, {});
      if (!switched.empty()) m_news.switched = switched;
    });
  }
  if (!m_linkReached && m_lostAt != 0 && !m_lossSaid &&
      m_clock.SteadyMs() - m_lostAt >= kLossSaidAfterMs) {
    m_lossSaid = true;
    Reply([this, why = m_lossWhy, details = m_lossDetails] { SayLost(why, details); });
  }
  if (!m_link.HasLoaded()) {
    // Another database answers under the name: it is loaded whole.
    m_retryLoad = true;
    m_nextLoad = m_clock.SteadyMs();
  }
}

void TeamStore::LoadFromServer() {
  const bool fromCopy = m_retryLoad || m_copy.Loaded();
  ServerLink::Loaded loaded = m_link.Load([this, fromCopy](int done, int total) {
    // With the copy's records shown, a load goes on unseen.
    if (fromCopy) return;
    Reply([this, done, total] {
      m_news.progress = true;
      m_news.done = done;
      m_news.total = total;
    });
  });
  if (!m_stop) m_abort = false;
  m_linkReached = loaded.ok;
  m_retryLoad = !loaded.ok && m_copy.Loaded();
  m_nextLoad = m_clock.SteadyMs() + m_link.Limits().retryMs * (m_link.Refused() ? 4 : 1);
  Reply([this, loaded = std::move(loaded)] { ApplyLoaded(loaded); });
  TellRefusal();
}

void TeamStore::TellRefusal() {
  if (std::optional<std::string> why = m_link.TakeRefusal())
    Reply([this, why = *why, details = m_link.FailureDetails()] { ApplyRefusal(why, details); });
}

void TeamStore::ApplyRefusal(const std::string& why, const std::string& details) {
  m_refusedLogin = true;
  m_offlineWhy = why;
  m_news.link = true;
  // Without records shown the load's own message says it; with the copy's the user works on,
  // and hears it once.
  if (m_copy.Durable() && (m_loaded || m_fromCopy)) {
    m_news.lost = why;
    m_news.lostDetails = details;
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
  // This computer's copy first: with one, the window has its records at once.
  std::string why;
  const core::TeamCopy::Opened opened = m_copy.Open(&why);
  if (!why.empty() && m_notify) m_notify({core::RefusalKind::kDatabase, why});
  m_fromCopy = opened == core::TeamCopy::Opened::kOpened;
  ImageChanged();
  if (m_fromCopy) {
    m_copy.ShownImage(m_storage.data(), &m_versions);
    m_loaded = true;
    m_mayWrite = m_copy.MayWrite();
    if (!m_copy.Location().empty()) m_location = m_copy.Location();
    m_news.loaded = true;
    m_news.link = true;
    m_news.outbox = true;
  }
  m_loading = true;
  StartLink();
  Post([this] { LoadFromServer(); });
  if (!HasWake()) WaitUntil([this] { return !m_loading; });
}

void TeamStore::CancelLoad() {
  if (m_loading && !m_fromCopy) m_abort = true;
}

void TeamStore::ApplyLoaded(const ServerLink::Loaded& loaded) {
  const bool first = m_loading;
  m_loading = false;
  if (!loaded.ok) {
    m_offlineWhy = loaded.failure;
    if (!m_fromCopy) {
      m_news.loaded = true;
      core::Refusal refusal{core::RefusalKind::kDatabase, loaded.failure};
      refusal.details = loaded.details;
      if (m_notify) m_notify(refusal);
    }
    m_news.link = true;
    return;
  }
  // The server's records, with this computer's waiting changes over them.
  ShowCopy();
  if (loaded.programmed.size() == core::kSlotCount) m_programmed = loaded.programmed;
  m_mayWrite = loaded.mayWrite;
  m_mayManageUsers = loaded.mayManageUsers;
  m_location = loaded.location;
  m_loaded = true;
  m_reached = true;
  m_offlineWhy.clear();
  m_news.loaded = true;
  m_news.link = true;
  m_news.outbox = true;
  if (!loaded.damaged.empty() && m_notify && first)
    m_notify({core::RefusalKind::kDatabase, DamagedRowsText(loaded.damaged, m_location)});
  if (loaded.otherDatabase && m_notify)
    m_notify({core::RefusalKind::kDatabase, OtherDatabaseText(m_location)});
  if (loaded.copyProblem && m_notify && !m_copyNoticed) {
    m_copyNoticed = true;
    m_notify(*loaded.copyProblem);
  }
}

void TeamStore::ShowCopy() {
  if (m_storage.size() != core::kImageSize) return;
  std::vector<std::uint8_t> shown(core::kImageSize);
  std::vector<std::int64_t> versions;
  m_copy.ShownImage(shown.data(), &versions);
  ImageChanged();
  // A programming result kept in memory alone stays shown.
  for (std::size_t i = 0; i < core::kSlotCount; ++i) {
    if (m_unsaved[i]) continue;
    std::memcpy(m_storage.data() + i * core::kSlotSize, shown.data() + i * core::kSlotSize,
                core::kSlotSize);
    m_versions[i] = versions[i];
  }
}

void TeamStore::ShowSlot(int index) {
  std::uint8_t* slot = Slot(index);
  if (slot == nullptr || m_unsaved[static_cast<std::size_t>(index)]) return;
  m_versions[static_cast<std::size_t>(index)] = m_copy.ShownSlot(index, slot);
}

// --- news ---

void TeamStore::ApplyRows(const std::vector<SlotState>& rows) {
  if (!m_loaded) return;
  for (const SlotState& row : rows) {
    m_unsaved[static_cast<std::size_t>(row.slot)] = false;
    if (row.programmed != kProgrammedUnknown)
      m_programmed[static_cast<std::size_t>(row.slot)] = row.programmed;
    ShowSlot(row.slot);
    auto known = std::find_if(m_news.changed.begin(), m_news.changed.end(),
                              [&row](const core::ChangedSlot& c) { return c.slot == row.slot; });
    if (known == m_news.changed.end()) {
      m_news.changed.push_back({row.slot, row.by, row.at});
    } else {
      *known = {row.slot, row.by, row.at};
    }
  }
}

void TeamStore::ApplyLinkChange(bool reached, const std::string& lostWhy) {
  if (reached) m_refusedLogin = false;
  if (reached == m_reached) return;
  m_reached = reached;
  m_news.link = true;
  if (reached) {
    m_offlineWhy.clear();
    return;
  }
  m_offlineWhy = NoLinkText(m_location, lostWhy);
}

void TeamStore::SayLost(const std::string& why, const std::string& details) {
  // With a copy to keep its changes the window works on without the server, and says so once
  // (a refused login was said already, as what it is).
  if (m_reached || !m_copy.Durable() || m_refusedLogin) return;
  m_news.lost = why.empty() ? std::string(kTextNotConnected) : why;
  m_news.lostDetails = details;
}

core::StoreNews TeamStore::TakeNews() {
  Deliver();
  core::StoreNews news = std::exchange(m_news, {});
  std::sort(news.changed.begin(), news.changed.end(),
            [](const core::ChangedSlot& a, const core::ChangedSlot& b) { return a.slot < b.slot; });
  return news;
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
  if (!HasWake()) WaitUntil([answered] { return *answered; });
}

void TeamStore::RunOnServer(ServerJob job) {
  if (!m_thread.joinable()) {
    if (std::function<void()> reply =
            job(nullptr, NoLinkText(m_location, std::string(kTextNotConnected))))
      reply();
    return;
  }
  auto answered = std::make_shared<bool>(false);
  Post([this, job = std::move(job), answered] {
    std::vector<SlotState> rows;
    std::string why;
    Connection* connection = m_link.ForJob(&rows, &why);
    std::function<void()> reply = job(connection, why);
    Reply([this, rows = std::move(rows), reply = std::move(reply), answered] {
      ApplyRows(rows);
      *answered = true;
      if (reply) reply();
    });
  });
  if (!HasWake()) WaitUntil([answered] { return *answered; });
}

void TeamStore::Release() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
    m_abort = true;
  }
  m_jobReady.notify_all();
  m_waker.Wake();
  m_replyReady.notify_all();
  if (m_thread.joinable()) m_thread.join();
  {
    std::lock_guard lock(m_mutex);
    m_jobs.clear();
    m_replies.clear();
    m_answered.clear();
  }
  m_link.Close();
  m_copy.Close();
  m_waiting.clear();
  m_loaded = false;
  m_loading = false;
  m_fromCopy = false;
  m_reached = false;
  m_mayWrite = false;
  m_mayManageUsers.reset();
  m_retryLoad = false;
  m_nextSend = 0;
  m_linkReached = false;
  m_lostAt = 0;
  m_lossSaid = false;
  m_copyNoticed = false;
  m_offlineWhy.clear();
  DbImage = nullptr;
  ImageChanged();
  m_storage.clear();
  m_storage.shrink_to_fit();
  std::fill(m_unsaved.begin(), m_unsaved.end(), false);
  std::fill(m_versions.begin(), m_versions.end(), -1);
  std::fill(m_programmed.begin(), m_programmed.end(), kProgrammedUnknown);
  m_news = {};
}

}  // namespace q7::team
