// A relay on 127.0.0.1 between the program and its PostgreSQL server, for tests of a slow or
// hostile network (the test machines have no netem): every byte is held back `delay` in each
// direction. It can also answer for the server as a man in the middle would (refusing TLS), go
// silent as a dead network does, or cut every connection at once. POSIX sockets only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace q7::test {

class DelayRelay {
 public:
  enum class Mode {
    kForward,    // pass everything on, late
    kRefuseTls,  // answer "no TLS" to the client's request itself, then pass on what follows
    kSilent,     // take connections and bytes, pass nothing on, answer nothing
  };

  DelayRelay(int targetPort, int delayMs, Mode mode = Mode::kForward);
  ~DelayRelay();
  DelayRelay(const DelayRelay&) = delete;
  DelayRelay& operator=(const DelayRelay&) = delete;

  int Port() const { return m_port; }
  // For the connections and bytes that come from now on.
  void SetDelay(int ms) { m_delayMs = ms; }
  void SetMode(Mode mode) { m_mode = mode; }
  // Closes every connection, as a cut cable would.
  void CutAll();
  // Drops what goes to the server, or what comes back from it, on every connection: a statement
  // that never arrives, or an answer that is lost after the server did the work.
  void Drop(bool toServer, bool toClient) {
    m_dropUp = toServer;
    m_dropDown = toClient;
  }
  // Bytes passed on to the server after the relay refused TLS: a client that goes on in the
  // clear sends its startup packet, password and queries here.
  std::uint64_t ClearBytesAfterRefusal() const { return m_clearBytes; }
  // What crossed the relay since it began or since the last ResetCounts, over every connection:
  // bytes each way, and round trips (each time the server answers after the client spoke, the
  // client's turn and the server's answer make one).
  struct Counts {
    std::uint64_t toServer = 0;
    std::uint64_t toClient = 0;
    std::uint64_t roundTrips = 0;
  };
  Counts Counted() const { return {m_toServer, m_toClient, m_roundTrips}; }
  void ResetCounts() {
    m_toServer = 0;
    m_toClient = 0;
    m_roundTrips = 0;
  }

 private:
  struct Link;
  void Accept();
  void Pump(std::shared_ptr<Link> link);

  int m_targetPort;
  int m_listen = -1;
  int m_port = 0;
  std::atomic<int> m_delayMs;
  std::atomic<Mode> m_mode;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_dropUp{false};
  std::atomic<bool> m_dropDown{false};
  std::atomic<std::uint64_t> m_clearBytes{0};
  std::atomic<std::uint64_t> m_toServer{0};
  std::atomic<std::uint64_t> m_toClient{0};
  std::atomic<std::uint64_t> m_roundTrips{0};
  std::thread m_acceptor;
  std::mutex m_mutex;
  std::vector<std::shared_ptr<Link>> m_links;
  std::vector<std::thread> m_pumps;
};

}  // namespace q7::test
