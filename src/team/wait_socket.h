// Waiting for a socket of the server connection, with a time limit: the one call of the team
// store that each system spells its own way.
#pragma once

namespace q7::team {

// Waits at most `timeoutMs` for `socket` to become readable (or, with `writing`, writable).
// True when it is; false on a time-out or an error.
bool WaitSocket(long long socket, bool writing, int timeoutMs);

// What the link's thread waits on while it has nothing to do: the server's socket, for news it
// sends (a colleague's change announced, a connection that went), and a wake-up from the other
// threads, for a job of theirs. Wake may be called from any thread; Wait from one.
class SocketWaker {
 public:
  SocketWaker();
  ~SocketWaker();
  SocketWaker(const SocketWaker&) = delete;
  SocketWaker& operator=(const SocketWaker&) = delete;

  void Wake();
  // Waits at most `timeoutMs` for `socket` (none when negative) to become readable or for a
  // Wake; a Wake before the wait ends it at once. True unless the time ran out.
  bool Wait(long long socket, int timeoutMs);

 private:
  long long m_in = -1;   // what a Wake makes readable
  long long m_out = -1;  // where a Wake writes
};

}  // namespace q7::team
