#include <winsock2.h>
#include <ws2tcpip.h>

#include "wait_socket.h"

namespace q7::team {

bool WaitSocket(long long socket, bool writing, int timeoutMs) {
  WSAPOLLFD p{};
  p.fd = static_cast<SOCKET>(socket);
  p.events = writing ? POLLWRNORM : POLLRDNORM;
  // An error or hang-up counts as ready: the next libpq call finds out what happened.
  return ::WSAPoll(&p, 1, timeoutMs) > 0;
}

// A socket of its own on the loopback address that a Wake sends a byte to: WSAPoll waits on
// sockets alone.
SocketWaker::SocketWaker() {
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
  const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof a;
  u_long nonblocking = 1;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0 ||
      ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::ioctlsocket(s, FIONBIO, &nonblocking) != 0) {
    ::closesocket(s);
    return;
  }
  m_in = static_cast<long long>(s);
  m_out = m_in;
}

SocketWaker::~SocketWaker() {
  if (m_in >= 0) {
    ::closesocket(static_cast<SOCKET>(m_in));
    ::WSACleanup();
  }
}

void SocketWaker::Wake() {
  const char one = 1;
  if (m_out >= 0) ::send(static_cast<SOCKET>(m_out), &one, 1, 0);
}

bool SocketWaker::Wait(long long socket, int timeoutMs) {
  WSAPOLLFD p[2] = {};
  p[0].fd = static_cast<SOCKET>(m_in);
  p[0].events = POLLRDNORM;
  p[1].fd = static_cast<SOCKET>(socket);
  p[1].events = POLLRDNORM;
  const ULONG n = socket >= 0 ? 2 : 1;
  if (m_in < 0) {
    // No wake-up socket: the server's alone, or a plain pause.
    if (socket >= 0) return WaitSocket(socket, false, timeoutMs);
    ::Sleep(static_cast<DWORD>(timeoutMs));
    return false;
  }
  const int rc = ::WSAPoll(p, n, timeoutMs);
  if (rc > 0 && (p[0].revents & POLLRDNORM)) {
    char drained[64];
    while (::recv(static_cast<SOCKET>(m_in), drained, sizeof drained, 0) > 0) {
    }
  }
  return rc != 0;
}

}  // namespace q7::team
