/*
 * Waits with poll on the server's socket, alone or beside a pipe: Wake writes a byte into the
 * pipe, which ends Wait's poll.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "wait_socket.h"

namespace q7::team {

bool WaitSocket(long long socket, bool writing, int timeoutMs) {
  pollfd p{};
  p.fd = static_cast<int>(socket);
  p.events = writing ? POLLOUT : POLLIN;
  int rc;
  do {
    rc = ::poll(&p, 1, timeoutMs);
  } while (rc < 0 && errno == EINTR);
  // An error or hang-up counts as ready: the next libpq call finds out what happened.
  return rc > 0;
}

SocketWaker::SocketWaker() {
  int ends[2];
  if (::pipe(ends) != 0) return;
  // Non-blocking, so that Wake cannot stall on a full pipe and the draining loop in Wait ends once
  // the pipe is empty.
  for (const int fd : ends) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  m_in = ends[0];
  m_out = ends[1];
}

SocketWaker::~SocketWaker() {
  if (m_in >= 0) ::close(static_cast<int>(m_in));
  if (m_out >= 0) ::close(static_cast<int>(m_out));
}

void SocketWaker::Wake() {
  // A full pipe already wakes the waiter.
  const char one = 1;
  if (m_out >= 0) (void)!::write(static_cast<int>(m_out), &one, 1);
}

bool SocketWaker::Wait(long long socket, int timeoutMs) {
  // poll skips a negative descriptor, so without a pipe the socket and the time-out still work.
  pollfd p[2] = {{static_cast<int>(m_in), POLLIN, 0}, {static_cast<int>(socket), POLLIN, 0}};
  const nfds_t n = socket >= 0 ? 2 : 1;
  int rc;
  do {
    rc = ::poll(p, n, timeoutMs);
  } while (rc < 0 && errno == EINTR);
  if (rc > 0 && (p[0].revents & POLLIN)) {
    char drained[64];
    // Wakes merge: three pending bytes are drained here and end one wait, not three.
    while (::read(static_cast<int>(m_in), drained, sizeof drained) > 0) {
    }
  }
  return rc != 0;
}

}  // namespace q7::team
