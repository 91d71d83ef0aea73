#include "wait_socket.h"

#include <winsock2.h>

namespace q7::team {

bool WaitSocket(long long socket, bool writing, int timeoutMs) {
  WSAPOLLFD p{};
  p.fd = static_cast<SOCKET>(socket);
  p.events = writing ? POLLWRNORM : POLLRDNORM;
  // An error or hang-up counts as ready: the next libpq call finds out what happened.
  return ::WSAPoll(&p, 1, timeoutMs) > 0;
}

}  // namespace q7::team
