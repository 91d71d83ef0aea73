// Connection strings as libpq reads them: their keywords and values, where they lead (this
// computer or another), whether a CA can check the server, and the string without its secrets.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace q7::team {

using ConnOptions = std::vector<std::pair<std::string, std::string>>;

// The keywords and values of `conninfo` that are set; false when libpq cannot read it. libpq's
// own error text is not kept: it may quote a piece of the string, a password among them.
bool ParseOptions(const std::string& conninfo, ConnOptions* options);
// The value of `key`, or null when it is not set.
const std::string* Option(const ConnOptions& options, const char* key);

// Every host the connection may go to is this computer: each host and each hostaddr is a socket
// folder, "localhost" or a loopback address. A name other than "localhost" counts as another
// computer even when it resolves to this one.
bool AllLocal(const ConnOptions& options);
// Whether libpq takes the hosts from elsewhere than the string's host and hostaddr: a service
// file (named in the string or in PGSERVICE) or the environment.
bool NamesHostsElsewhere(const ConnOptions& options);
// The host, hostaddr and port that libpq resolved (`resolved`, its options as a started
// connection has them) into `options` where the string set none.
void TakeHosts(const ConnOptions& resolved, ConnOptions* options);
// The options once for each host that `options` names (host, hostaddr and port lists), in the
// order libpq tries them, each with one host alone; prefer-standby becomes a pass for a standby
// over every host, then one for any. The options themselves when they name one host or none (a
// service file's or the environment's hosts are libpq's to resolve), or lists libpq would refuse.
std::vector<ConnOptions> EachHost(const ConnOptions& options);
// How long one host of several may take to answer: the string's connect_timeout (at least 2 s,
// as libpq reads it), else `otherwiseMs`.
int HostLimitMs(const ConnOptions& options, int otherwiseMs);
// libpq's root.crt: named in the string or the environment, or in the user's own folder.
bool HasRootCertificate(const ConnOptions& options);

// `conninfo` (a connection string or URI) as a connection string without any secret (password,
// sslpassword), to be remembered or shown; empty when it cannot be read, so that a string that
// libpq cannot parse is never shown as it was typed.
std::string WithoutSecrets(const std::string& conninfo);
// What names the database `conninfo` leads to and its user (service, hosts, ports, database,
// user), without how it is reached or any secret: the key of this computer's copy of it. Empty
// when the string cannot be read.
std::string DatabaseKey(const std::string& conninfo);
// Whether `conninfo` carries a password (key=value or the user information of a URI).
bool CarriesPassword(const std::string& conninfo);

}  // namespace q7::team
