/*
 * Reads libpq connection strings through libpq's own parser and answers questions about them from
 * the resulting keyword and value list. ParseOptions builds that list and leaves out empty values,
 * and the other functions look keywords up in it through Option, so an unset keyword and one set
 * to nothing look the same to them. Functions that take the raw string parse it afresh on each
 * call, while those that take ConnOptions rely on the caller having parsed it. No state is kept
 * between calls, but some answers also depend on environment variables and on a certificate file.
 */
#include "conninfo.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace q7::team {

namespace {

// WithoutSecrets goes by this list alone: a keyword not named here is written out with its value.
bool IsSecret(const char* keyword) {
  return std::strcmp(keyword, "password") == 0 || std::strcmp(keyword, "sslpassword") == 0;
}

}  // namespace

// Appends to `options` without clearing it, and leaves it untouched on failure.
bool ParseOptions(const std::string& conninfo, ConnOptions* options) {
  char* error = nullptr;
  PQconninfoOption* parsed = PQconninfoParse(conninfo.c_str(), &error);
  // libpq allocates the error text, so it has to be freed even though nobody reads it.
  if (error) PQfreemem(error);
  if (!parsed) return false;
  for (PQconninfoOption* o = parsed; o->keyword; ++o) {
    if (o->val && *o->val) options->emplace_back(o->keyword, o->val);
  }
  PQconninfoFree(parsed);
  return true;
}

// The pointer leads into `options`, so it holds only until that vector is next changed.
const std::string* Option(const ConnOptions& options, const char* key) {
  for (const auto& [k, v] : options) {
    if (k == key) return &v;
  }
  return nullptr;
}

namespace {

// Empty items are kept so that positions in the host, hostaddr and port lists still match: "a,,b"
// gives "a", "", "b", and an empty string gives one empty item.
std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    items.push_back(
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

// A socket folder, "localhost" or a loopback address: the connection stays on this computer.
bool LocalHost(const std::string& host) {
  if (host.empty() || host.front() == '/' || host == "localhost" || host == "::1") return true;
  if (host.rfind("127.", 0) != 0) return false;
  int a = 0, b = 0, c = 0, d = 0;
  char tail = 0;
  return std::sscanf(host.c_str(), "%d.%d.%d.%d%c", &a, &b, &c, &d, &tail) == 4;
}

}  // namespace

bool AllLocal(const ConnOptions& options) {
  const std::string* host = Option(options, "host");
  const std::string* hostaddr = Option(options, "hostaddr");
  // Where libpq goes when the string names neither: the environment's, else this computer's
  // socket. A hostaddr is where the connection really goes, whatever the host's name says, so
  // both must stay here.
  const char* envHost = std::getenv("PGHOST");
  const char* envAddr = std::getenv("PGHOSTADDR");
  const std::string hosts = host ? *host : (!hostaddr && envHost) ? envHost : "";
  const std::string addrs = hostaddr ? *hostaddr : (!host && envAddr) ? envAddr : "";
  for (const std::string& list : {hosts, addrs}) {
    for (const std::string& h : SplitList(list)) {
      if (!LocalHost(h)) return false;
    }
  }
  return true;
}

bool NamesHostsElsewhere(const ConnOptions& options) {
  return Option(options, "service") || std::getenv("PGSERVICE") ||
         (!Option(options, "host") && !Option(options, "hostaddr"));
}

void TakeHosts(const ConnOptions& resolved, ConnOptions* options) {
  // Each keyword is filled on its own, so a string that sets only host can still gain a port.
  for (const char* key : {"host", "hostaddr", "port"}) {
    if (Option(*options, key)) continue;
    const std::string* value = Option(resolved, key);
    if (value && !value->empty()) options->emplace_back(key, *value);
  }
}

std::vector<ConnOptions> EachHost(const ConnOptions& options) {
  const std::string* host = Option(options, "host");
  const std::string* hostaddr = Option(options, "hostaddr");
  const std::string* port = Option(options, "port");
  const std::vector<std::string> hosts = host ? SplitList(*host) : std::vector<std::string>();
  const std::vector<std::string> addrs =
      hostaddr ? SplitList(*hostaddr) : std::vector<std::string>();
  const std::vector<std::string> ports = port ? SplitList(*port) : std::vector<std::string>();
  // One port serves every host; otherwise the counts must match. Two hosts with three ports go
  // back unsplit.
  const std::size_t n = std::max(hosts.size(), addrs.size());
  if (n <= 1 || (host && hostaddr && hosts.size() != addrs.size()) ||
      (ports.size() > 1 && ports.size() != n))
    return {options};
  ConnOptions rest;
  std::string attrs;
  for (const auto& [key, value] : options) {
    if (key == "target_session_attrs") {
      attrs = value;
    } else if (key != "host" && key != "hostaddr" && key != "port") {
      rest.emplace_back(key, value);
    }
  }
  // libpq's prefer-standby: any standby first, then any server at all.
  const std::vector<std::string> passes = attrs == "prefer-standby"
                                              ? std::vector<std::string>{"standby", "any"}
                                              : std::vector<std::string>{attrs};
  std::vector<ConnOptions> each;
  // With hosts a,b and prefer-standby the order is a standby, b standby, a any, b any.
  for (const std::string& pass : passes) {
    for (std::size_t i = 0; i < n; ++i) {
      ConnOptions one = rest;
      // The index is in range: when both lists are given their sizes are equal, and a single list
      // has `n` items.
      if (host && !hosts[i].empty()) one.emplace_back("host", hosts[i]);
      if (hostaddr && !addrs[i].empty()) one.emplace_back("hostaddr", addrs[i]);
      // The conditional makes a temporary string, which the const reference keeps alive for the
      // rest of the loop body.
      const std::string& p = ports.size() == 1 ? ports[0] : ports.empty() ? "" : ports[i];
      if (!p.empty()) one.emplace_back("port", p);
      if (!pass.empty()) one.emplace_back("target_session_attrs", pass);
      each.push_back(std::move(one));
    }
  }
  return each;
}

int HostLimitMs(const ConnOptions& options, int otherwiseMs) {
  const std::string* timeout = Option(options, "connect_timeout");
  if (!timeout) return otherwiseMs;
  char* end = nullptr;
  // Text that is not wholly a number, such as "10s", falls back to the caller's limit, as does
  // anything over 3600, which also keeps the milliseconds well within an int.
  const long seconds = std::strtol(timeout->c_str(), &end, 10);
  // Zero or less waits for ever in libpq; here the caller's own limit still holds.
  if (end == timeout->c_str() || *end != '\0' || seconds <= 0 || seconds > 3600) return otherwiseMs;
  // "1" gives 2000 and "10" gives 10000.
  return static_cast<int>(std::max(2L, seconds) * 1000);
}

bool HasRootCertificate(const ConnOptions& options) {
  if (Option(options, "sslrootcert")) return true;
  if (const char* env = std::getenv("PGSSLROOTCERT"); env && *env) return true;
#if defined(_WIN32)
  const char* home = std::getenv("APPDATA");
  const std::string file = home ? std::string(home) + "\\postgresql\\root.crt" : std::string();
#else
  const char* home = std::getenv("HOME");
  const std::string file = home ? std::string(home) + "/.postgresql/root.crt" : std::string();
#endif
  if (file.empty()) return false;
  // Opening the file shows that it exists and can be read; its content is not looked at.
  if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
    std::fclose(f);
    return true;
  }
  return false;
}

std::string WithoutSecrets(const std::string& conninfo) {
  ConnOptions options;
  if (!ParseOptions(conninfo, &options)) return {};
  std::string text;
  for (const auto& [keyword, val] : options) {
    if (IsSecret(keyword.c_str())) continue;
    // keyword='value', quotes and backslashes escaped as libpq reads them.
    std::string value;
    for (char c : val) {
      // The value o'b becomes 'o\'b', so parsing the result gives the same value back.
      if (c == '\\' || c == '\'') value += '\\';
      value += c;
    }
    if (!text.empty()) text += ' ';
    text += keyword + "='" + value + "'";
  }
  return text;
}

std::string DatabaseKey(const std::string& conninfo) {
  ConnOptions options;
  if (!ParseOptions(conninfo, &options)) return {};
  // What names the database and the user, not how they are reached.
  static const char* const kNaming[] = {"service", "host", "hostaddr", "port", "dbname", "user"};
  std::string key;
  // The fixed order, with a line even for an unset name, makes the key independent of how the
  // string was written. Defaults are not filled in: port=5432 and no port give different keys.
  // Changing the names or their order changes every key.
  for (const char* name : kNaming) {
    const std::string* value = Option(options, name);
    key += name;
    key += '=';
    if (value) key += *value;
    key += '\n';
  }
  return key;
}

bool CarriesPassword(const std::string& conninfo) {
  ConnOptions options;
  // An empty password does not count, since ParseOptions drops it.
  return ParseOptions(conninfo, &options) && Option(options, "password") != nullptr;
}

}  // namespace q7::team
