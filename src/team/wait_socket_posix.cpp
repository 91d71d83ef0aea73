#include "wait_socket.h"

#include <poll.h>

#include <cerrno>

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

}  // namespace q7::team
