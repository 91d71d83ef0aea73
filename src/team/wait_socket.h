// Waiting for a socket of the server connection, with a time limit: the one call of the team
// store that each system spells its own way.
#pragma once

namespace q7::team {

// Waits at most `timeoutMs` for `socket` to become readable (or, with `writing`, writable).
// True when it is; false on a time-out or an error.
bool WaitSocket(long long socket, bool writing, int timeoutMs);

}  // namespace q7::team
