// The team store: the records of several installers in one PostgreSQL database. The image in
// memory is the same one the windows use with the local file. The connection lives on a thread
// of the store's own (ServerLink), so the window never waits on the network: a load, a write or
// a history goes to that thread, and its answer comes back as news that the window takes on its
// own thread, where alone the image changes. Each write carries the version its edit began at,
// so nobody silently overwrites another installer's change; the server keeps device codes
// unique, decides what each change was, notes who made it and when, and announces it, which
// reaches the other installers' windows within a second.
//
// This computer keeps a copy of the database (core::TeamCopy, in the user's data folder), so
// the installer goes on where there is no network: the records come from the copy at once, the
// server is tried in the background, a change is kept in the copy's outbox before it is sent,
// and a change made without the server waits there until the server is back, when it is sent
// with the version it was made from. One that meets another installer's change waits for the
// user to choose. No Qt and no window code here.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "copy/team_copy.h"
#include "database/device_store.h"
#include "database/store_io.h"
#include "server_link.h"
#include "wait_socket.h"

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
  // `copyPath` is this computer's copy of the database (TeamCopyPath); without one nothing is
  // kept here, and without the server nothing can be changed. Its time-outs, retries and
  // heartbeats go by `clock`.
  explicit TeamStore(std::string conninfo, PasswordPrompt prompt = {}, ServerCheck check = {},
                     std::string copyPath = {}, core::IStoreIo& io = core::PlatformStoreIo(),
                     const core::Clock& clock = core::RealClock());
  ~TeamStore() override;

  void LoadDatabase(const Notify& notify) override;
  // A load in progress with no records shown yet (the copy's are there at once).
  bool Loading() const override { return m_loading && !m_fromCopy; }
  void CancelLoad() override;
  core::WriteResult Write(int index, core::WriteKind kind) override;
  void Submit(const core::SlotChange& change, const core::WriteDone& done) override;
  // A bulk change: kept in the copy's outbox in one step and sent from there in batches, as
  // changes made without the server are; one that meets a colleague's change waits for the user.
  // Without a copy to keep them, each change is answered by the server (Submit).
  void SubmitBatch(const std::vector<core::SlotChange>& changes, const BatchDone& done) override;
  std::int64_t Version(int index) const override;
  core::StoreNews TakeNews() override;
  void SetWake(std::function<void()> wake) override;
  bool Shared() const override { return true; }
  bool KeepsHistory() const override { return true; }
  void ReadHistory(int index, const core::HistoryDone& done) override;
  bool Writable() const override { return m_loaded; }
  bool MayWrite() const override { return m_mayWrite; }
  std::string Location() const override { return m_location; }
  // This computer's copy of the database and the files built beside it.
  core::OwnFiles Files() const override;
  void RevertSlot(int index, const std::uint8_t* bytes) override;
  std::vector<int> UnsavedSlots() const override;
  void Release() override;

  core::OutboxCount Waiting() const override;
  core::SlotMark Mark(int index) const override;
  std::vector<core::SlotMark> Marks() const override;
  std::vector<core::ProgrammedAs> ProgrammedStates() const override;
  core::ProgrammedAs Programmed(int index) const override;
  core::HomeLink Link() const override;
  std::vector<core::WaitingConflict> WaitingConflicts() const override;
  void TakeHomeVersion(int index) override;

  // Whether this login may manage the people of the database (create roles), as the server said
  // at the last load; nothing until a load reached it.
  std::optional<bool> MayManageUsers() const { return m_mayManageUsers; }
  // A job for the server that is not about records (the people of the database): it runs on the
  // link's thread between the link's own work, over the store's connection (connected again
  // first when it went), so the window never waits on the network. `job` gets the connection,
  // or nothing and why the server is not there, for the user; what it returns is run on the
  // thread that takes news. A job leaves the connection as it found it, no transaction open.
  using ServerJob =
      std::function<std::function<void()>(Connection* connection, const std::string& why)>;
  void RunOnServer(ServerJob job);

  // Time limits, in milliseconds, of a write and of a reconnection (tests shorten them), and of
  // the tries of a server that is gone.
  void SetTimeouts(int writeMs, int connectMs);
  void SetLimits(const LinkLimits& limits);
  // The copy on this computer (tests look into it).
  const core::TeamCopy& Copy() const { return m_copy; }
  // A change id of this store's own, for a test that plays a computer's old outbox.
  std::string NewId() { return NewChangeId(m_random); }

 private:
  // The link's questions, asked on the thread that takes news.
  LinkPrompts LinkPromptsThroughWindow();
  void StartLink();
  // To the link's thread, in order.
  void Post(std::function<void()> job);
  // From the link's thread to the one that takes news, in order.
  void Reply(std::function<void()> reply);
  void RunLink();
  // What the link does when it has no job: send the outbox, take news, try a lost server again.
  void LinkIdle();
  void LoadFromServer();
  // Runs the replies that arrived; not again from inside one of them.
  void Deliver();
  void DeliverNow();
  // Without a wake: delivers replies until `done`.
  void WaitUntil(const std::function<bool()>& done);
  bool HasWake();
  // Tells the window that there is news (a change of the window's own went into the outbox).
  void Wake();
  // On the link's thread: `ask` run on the other one, and its answer; `otherwise` when the store
  // is released first.
  template <class T>
  T AskWindow(std::function<T()> ask, T otherwise);
  void ApplyLoaded(const ServerLink::Loaded& loaded);
  void ApplyRows(const std::vector<SlotState>& rows);
  void ApplySent(const ServerLink::Sent& sent);
  // A write this user may not make, or one over a damaged row.
  std::optional<core::WriteResult> Refused(const core::SlotChange& change);
  // The change into the copy's outbox; nothing (and `done` told) when it cannot be kept there.
  std::optional<core::OutboxEntry> Queue(const core::SlotChange& change, const std::string& id,
                                         const core::WriteDone& done);
  // `change` as the outbox keeps it, made now under `id`.
  static core::OutboxEntry EntryOf(const core::SlotChange& change, const std::string& id);
  // The copy's file failed just now: said once.
  void NoticeCopyLost();
  // `done` is answered by the server (or told the change waits in the copy when it is gone).
  void AwaitAnswer(const std::string& id, const core::SlotChange& change,
                   const core::WriteDone& done);
  // On the link's thread, while a user waits for a server that is gone: it is tried now, and
  // the writes that wait for its answer are answered when it is still not there.
  void TryServerOnLink();
  void ApplyLinkChange(bool reached, const std::string& lostWhy);
  // The server refused the login: said once, in a box and in the window's label.
  void ApplyRefusal(const std::string& why, const std::string& details);
  // The link's refusal, if it has a new one, for the window.
  void TellRefusal();
  // The server is still gone a while after it was lost: the window says so, once.
  void SayLost(const std::string& why, const std::string& details);
  // On the link's thread, when the server is lost or a write that waits for it cannot reach it:
  // every write that waits for the server's answer gets one now, decided here, before anything
  // else is sent: its change waits in the copy, or, with no copy to keep it, leaves the outbox
  // and did not happen. The window is told which (AnswerWaitingWrites).
  void AnswerWaitingOnLink(const std::string& why);
  void AnswerWaitingWrites(const std::vector<std::string>& ids, const std::string& why, bool kept);
  // A change that did not reach the server but must not be lost (a programming result): its
  // bytes stay in memory, counted among the unsaved.
  void KeepInMemory(const core::SlotChange& change);
  void ShowSlot(int index);
  void ShowCopy();
  // What is known of slot `index`'s programming, with its newest waiting change's kind, if any.
  core::ProgrammedAs ProgrammedOf(int index, const core::WriteKind* newestWaiting) const;

  struct WaitingWrite {
    core::SlotChange change;
    core::WriteDone done;
  };

  const core::Clock& m_clock;
  std::string m_conninfo;
  PasswordPrompt m_prompt;
  ServerCheck m_check;
  core::TeamCopy m_copy;
  ServerLink m_link;  // used on the link's thread only
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_jobReady;
  // The link's thread waits on the server's socket and on this, which a job or the end wakes.
  SocketWaker m_waker;
  std::condition_variable m_replyReady;
  std::deque<std::function<void()>> m_jobs;
  std::deque<std::function<void()>> m_replies;
  std::function<void()> m_wake;
  // The changes whose writes wait for the server's answer: one that is not done leaves the
  // outbox on the link's side before anything else is sent (the user hears of it and decides).
  std::set<std::string> m_answered;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_abort{false};  // the link's waits give up: a cancelled load, a shut-down
  bool m_delivering = false;

  // The link's side.
  bool m_retryLoad = false;     // a load failed while the copy's records are shown: try again
  std::int64_t m_nextLoad = 0;  // when
  std::int64_t m_nextSend = 0;  // after a busy server, when to send again
  bool m_linkReached = false;   // as last told to the window
  std::int64_t m_lostAt = 0;    // when the link was lost (0: it is not)
  bool m_lossSaid = false;
  std::string m_lossWhy;
  std::string m_lossDetails;

  // The window's side: the image, and the writes waiting for their answer.
  Notify m_notify;
  std::vector<std::uint8_t> m_storage;
  // The server's version of each slot as the image shows it: what an edit begins at. Others'
  // changes move it only when the window takes them, with the bytes.
  std::vector<std::int64_t> m_versions = std::vector<std::int64_t>(core::kSlotCount, -1);
  // The version of each slot whose record a device last got, as the server's history names it
  // (kNotProgrammed, kProgrammedUnknown): read with the slots, moved by others' changes as they
  // arrive and by the answers to this computer's programming results. A record whose version
  // now is that one is programmed as it is.
  std::vector<std::int64_t> m_programmed =
      std::vector<std::int64_t>(core::kSlotCount, kProgrammedUnknown);
  std::map<std::string, WaitingWrite> m_waiting;
  // Slots whose bytes in memory did not reach the server (a programming result kept without a
  // copy to keep it in).
  std::vector<bool> m_unsaved = std::vector<bool>(core::kSlotCount, false);
  core::StoreNews m_news;
  std::string m_location;
  std::string m_offlineWhy;
  std::mt19937_64 m_random;
  bool m_loaded = false;
  bool m_loading = false;
  bool m_fromCopy = false;  // the records came from the copy, before the server answered
  bool m_reached = false;   // the server is reached
  bool m_copyNoticed = false;
  bool m_refusedLogin = false;  // the server refuses this login, as last told
  bool m_mayWrite = false;
  std::optional<bool> m_mayManageUsers;
};

}  // namespace q7::team
