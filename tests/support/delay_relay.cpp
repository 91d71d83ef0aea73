#include "support/delay_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <utility>

namespace q7::test {

namespace {

using Clock = std::chrono::steady_clock;

// PostgreSQL's requests that come before the startup packet: TLS, and GSSAPI encryption.
constexpr std::uint32_t kSslRequest = 80877103;
constexpr std::uint32_t kGssRequest = 80877104;

struct Chunk {
  Clock::time_point due;
  std::string bytes;
};

// One direction of a connection: bytes read, waiting for their time.
struct Pipe {
  std::deque<Chunk> held;
  bool closed = false;  // the sender is done; close the receiver's side once all is out
};

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::uint32_t BigEndian32(const char* p) {
  return (std::uint32_t(static_cast<unsigned char>(p[0])) << 24) |
         (std::uint32_t(static_cast<unsigned char>(p[1])) << 16) |
         (std::uint32_t(static_cast<unsigned char>(p[2])) << 8) |
         std::uint32_t(static_cast<unsigned char>(p[3]));
}

}  // namespace

struct DelayRelay::Link {
  int client = -1;
  int server = -1;
  std::atomic<bool> cut{false};
};

DelayRelay::DelayRelay(int targetPort, int delayMs, Mode mode)
    : m_targetPort(targetPort), m_delayMs(delayMs), m_mode(mode) {
  m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(m_listen, 64);
  socklen_t length = sizeof a;
  ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &length);
  m_port = ntohs(a.sin_port);
  m_acceptor = std::thread([this] { Accept(); });
}

DelayRelay::~DelayRelay() {
  m_stop = true;
  CutAll();
  if (m_acceptor.joinable()) m_acceptor.join();
  std::vector<std::thread> pumps;
  {
    std::lock_guard lock(m_mutex);
    pumps.swap(m_pumps);
  }
  for (std::thread& t : pumps) t.join();
  ::close(m_listen);
}

void DelayRelay::CutAll() {
  std::lock_guard lock(m_mutex);
  for (const auto& link : m_links) link->cut = true;
  m_links.clear();
}

void DelayRelay::Accept() {
  while (!m_stop) {
    pollfd p{m_listen, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int client = ::accept(m_listen, nullptr, nullptr);
    if (client < 0) continue;
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto link = std::make_shared<Link>();
    link->client = client;
    if (m_mode != Mode::kSilent) link->server = Connect(m_targetPort);
    std::lock_guard lock(m_mutex);
    m_links.push_back(link);
    m_pumps.emplace_back([this, link] { Pump(link); });
  }
}

void DelayRelay::Pump(std::shared_ptr<Link> link) {
  const Mode mode = m_mode;
  Pipe up, down;        // client -> server, server -> client
  std::string opening;  // what the client sent before its startup packet, while it is looked at
  bool refused = mode != Mode::kRefuseTls;
  bool clientSpoke = false;  // since the server last answered
  char buffer[16384];
  while (!m_stop && !link->cut) {
    const auto now = Clock::now();
    // Out with whatever is due.
    for (auto [pipe, fd] : {std::pair{&up, link->server}, std::pair{&down, link->client}}) {
      while (!pipe->held.empty() && pipe->held.front().due <= now) {
        if (fd >= 0 && !WriteAll(fd, pipe->held.front().bytes)) link->cut = true;
        pipe->held.pop_front();
      }
      if (pipe->closed && pipe->held.empty() && fd >= 0) ::shutdown(fd, SHUT_WR);
    }
    if ((up.closed && up.held.empty()) && (down.closed && down.held.empty())) break;
    pollfd p[2] = {{link->client, static_cast<short>(up.closed ? 0 : POLLIN), 0},
                   {link->server, static_cast<short>(down.closed ? 0 : POLLIN), 0}};
    int wait = 20;
    for (const Pipe* pipe : {&up, &down}) {
      if (pipe->held.empty()) continue;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(pipe->held.front().due - now);
      wait = std::clamp(static_cast<int>(left.count()), 0, wait);
    }
    if (::poll(p, link->server >= 0 ? 2 : 1, wait) < 0) break;
    const auto due = Clock::now() + std::chrono::milliseconds(m_delayMs.load());
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::recv(link->client, buffer, sizeof buffer, 0);
      if (n > 0) {
        m_toServer += static_cast<std::uint64_t>(n);
        clientSpoke = true;
      }
      if (n <= 0) {
        up.closed = true;
      } else if (mode == Mode::kSilent || m_dropUp) {
        // A dead network: the bytes go nowhere.
      } else if (!refused) {
        // The requests before the startup packet are 8 bytes each; each is answered "N" here,
        // as a man in the middle that wants the clear text would.
        opening.append(buffer, static_cast<std::size_t>(n));
        while (!refused && opening.size() >= 8) {
          const std::uint32_t code = BigEndian32(opening.data() + 4);
          if (BigEndian32(opening.data()) != 8 || (code != kSslRequest && code != kGssRequest)) {
            refused = true;
            break;
          }
          down.held.push_back({Clock::now(), "N"});
          opening.erase(0, 8);
          if (code == kSslRequest) refused = true;
        }
        if (refused && !opening.empty()) {
          m_clearBytes += opening.size();
          up.held.push_back({due, opening});
          opening.clear();
        }
      } else {
        if (mode == Mode::kRefuseTls) m_clearBytes += static_cast<std::uint64_t>(n);
        up.held.push_back({due, std::string(buffer, static_cast<std::size_t>(n))});
      }
    }
    if (link->server >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = ::recv(link->server, buffer, sizeof buffer, 0);
      if (n > 0) {
        m_toClient += static_cast<std::uint64_t>(n);
        if (std::exchange(clientSpoke, false)) ++m_roundTrips;
      }
      if (n <= 0) {
        down.closed = true;
      } else if (!m_dropDown) {
        down.held.push_back({due, std::string(buffer, static_cast<std::size_t>(n))});
      }
    }
  }
  ::close(link->client);
  if (link->server >= 0) ::close(link->server);
}

}  // namespace q7::test
