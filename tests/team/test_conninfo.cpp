// Connection strings as the team store reads them, without a server: the hosts a string names are
// tried one by one, each alone and within a limit of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conninfo.h"
#include "pg_connection.h"
#include "team_texts.h"

using q7::team::ConnOptions;

namespace {

// Each host's options as "key=value ..." of the keys that say where it goes.
std::vector<std::string> Where(const std::string& conninfo) {
  ConnOptions options;
  EXPECT_TRUE(q7::team::ParseOptions(conninfo, &options)) << conninfo;
  std::vector<std::string> out;
  for (const ConnOptions& one : q7::team::EachHost(options)) {
    std::string text;
    for (const char* key : {"host", "hostaddr", "port", "target_session_attrs", "dbname"}) {
      if (const std::string* v = q7::team::Option(one, key)) {
        if (!text.empty()) text += ' ';
        text += std::string(key) + "=" + *v;
      }
    }
    out.push_back(text);
  }
  return out;
}

}  // namespace

TEST(Conninfo, EachHostOfAStringIsTriedAloneInLibpqsOrder) {
  struct Case {
    const char* conninfo;
    std::vector<std::string> hosts;
  };
  const Case cases[] = {
      {"host=a dbname=q", {"host=a dbname=q"}},
      {"dbname=q", {"dbname=q"}},
      {"host=a,b port=5432,5433 dbname=q target_session_attrs=read-write",
       {"host=a port=5432 target_session_attrs=read-write dbname=q",
        "host=b port=5433 target_session_attrs=read-write dbname=q"}},
      // One port for every host; hostaddr beside the names.
      {"host=a,b hostaddr=10.0.0.1,10.0.0.2 port=6000 dbname=q",
       {"host=a hostaddr=10.0.0.1 port=6000 dbname=q",
        "host=b hostaddr=10.0.0.2 port=6000 dbname=q"}},
      {"hostaddr=10.0.0.1,10.0.0.2 dbname=q",
       {"hostaddr=10.0.0.1 dbname=q", "hostaddr=10.0.0.2 dbname=q"}},
      // A standby first, over every host, then any.
      {"host=a,b dbname=q target_session_attrs=prefer-standby",
       {"host=a target_session_attrs=standby dbname=q",
        "host=b target_session_attrs=standby dbname=q", "host=a target_session_attrs=any dbname=q",
        "host=b target_session_attrs=any dbname=q"}},
      {"postgresql://a:5432,b:5433/q?target_session_attrs=read-write",
       {"host=a port=5432 target_session_attrs=read-write dbname=q",
        "host=b port=5433 target_session_attrs=read-write dbname=q"}},
      // Lists libpq refuses stay as they are, for libpq to say so.
      {"host=a,b port=1,2,3 dbname=q", {"host=a,b port=1,2,3 dbname=q"}},
      {"host=a,b,c hostaddr=10.0.0.1,10.0.0.2 dbname=q",
       {"host=a,b,c hostaddr=10.0.0.1,10.0.0.2 dbname=q"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Where(c.conninfo), c.hosts) << c.conninfo;
}

TEST(Conninfo, AHostsLimitIsTheStringsConnectTimeout) {
  struct Case {
    const char* conninfo;
    int ms;
  };
  const Case cases[] = {
      {"host=a,b", 5000},
      {"host=a,b connect_timeout=3", 3000},
      {"host=a,b connect_timeout=1", 2000},  // libpq's least
      {"host=a,b connect_timeout=0", 5000},  // none: the caller's
      {"host=a,b connect_timeout=x", 5000},
  };
  for (const Case& c : cases) {
    ConnOptions options;
    ASSERT_TRUE(q7::team::ParseOptions(c.conninfo, &options));
    EXPECT_EQ(q7::team::HostLimitMs(options, 5000), c.ms) << c.conninfo;
  }
}

// TLS may be left out only where every host and every hostaddr stays on this computer: where the
// connection really goes, not what the host's name says.
TEST(Conninfo, OnlyAConnectionThatStaysHereMayGoWithoutTls) {
  struct Case {
    const char* conninfo;
    bool local;
  };
  const Case cases[] = {
      {"host=localhost", true},
      {"host=/var/run/postgresql", true},
      {"host=127.0.0.1,::1", true},
      {"host=localhost hostaddr=127.0.0.1", true},
      {"host=localhost hostaddr=10.1.2.3", false},
      {"host=db.example hostaddr=127.0.0.1", false},
      {"hostaddr=10.1.2.3", false},
      {"host=localhost,db.example", false},
      {"host=localhost,localhost hostaddr=127.0.0.1,192.168.0.7", false},
  };
  for (const Case& c : cases) {
    ConnOptions options;
    ASSERT_TRUE(q7::team::ParseOptions(c.conninfo, &options));
    EXPECT_EQ(q7::team::AllLocal(options), c.local) << c.conninfo;
  }
}

// What libpq or the server says reaches the user in Russian words, by its kind; the original,
// without libpq's tab indents, stays for the box's details.
TEST(Conninfo, ServerMessagesAreSaidInTheUsersWords) {
  struct Case {
    const char* raw;
    const char* sqlstate;
    const char* said;
  };
  const Case cases[] = {
      {"connection to server at \"10.0.0.1\", port 5432 failed: Connection refused", "",
       "сервер не принимает подключения (не запущен, или порт закрыт)"},
      {"could not translate host name \"db.example\" to address: Name or service not known", "",
       "имя сервера не найдено"},
      {"server closed the connection unexpectedly This probably means the server terminated", "",
       "связь с сервером прервалась"},
      {"FATAL: password authentication failed for user \"bob\"", "28P01", "пароль не подходит"},
      {"FATAL: permission denied for database \"q7\"", "42501", "нет права на это действие"},
      {"FATAL: terminating connection due to administrator command", "57P01",
       "сервер остановил администратор"},
      {"ERROR: canceling statement due to statement timeout", "57014",
       "сервер не выполнил запрос за отведённое время"},
      {"ERROR: cannot execute UPDATE in a read-only transaction", "25006",
       "этот сервер сейчас резервный и только читает"},
      {"сервер не ответил вовремя", "", "сервер не ответил вовремя"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(q7::team::ServerErrorText(c.raw, c.sqlstate), c.said) << c.raw;

  // A port nothing listens on.
  q7::team::Connection connection;
  EXPECT_FALSE(connection.Open("host=127.0.0.1 port=1 dbname=q user=u", {}, 5'000));
  EXPECT_EQ(connection.Error(), "сервер не принимает подключения (не запущен, или порт закрыт)");
  EXPECT_NE(connection.ErrorDetails().find("Connection refused"), std::string::npos);
  EXPECT_EQ(connection.ErrorDetails().find('\t'), std::string::npos);
  EXPECT_EQ(connection.ErrorDetails().find('\n'), std::string::npos);
}
