// A team database for the team benchmarks, on the throwaway server that scripts/team/bench.sh
// starts (Q7_TEAM_SERVER): made anew with the utility's tables and filled with typical records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "full_database.h"
#include "pg_connection.h"
#include "records/record_layout.h"
#include "support/team_server.h"

namespace q7::bench {

inline constexpr int kTeamAdminTimeoutMs = 120'000;

// The server named by Q7_TEAM_SERVER, or nothing (with a line saying so) when it is not set.
inline test::TeamServer* TeamServerOrSay(const char* program) {
  test::TeamServer& server = test::TeamServer::Get();
  if (server.Available()) return &server;
  std::printf(
      "%s: Q7_TEAM_SERVER is not set (the folder of a server started by "
      "scripts/team/pg_test_server.sh); nothing to run. Use: bash scripts/team/bench.sh "
      "BUILD_DIR\n",
      program);
  return nullptr;
}

// "{1,2,3}", as an integer[] parameter reads it.
inline std::string IntArray(const std::vector<int>& values) {
  std::string text = "{";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) text += ',';
    text += std::to_string(values[i]);
  }
  return text + "}";
}

// Fills every record slot of the team database `conninfo` leads to but those in `skip` (which
// are emptied) with a typical record, as a user who may write every column (the administrator,
// or the owner of the tables); record n gets device code `firstCode` + n, since the server keeps
// codes unique. Two statements do it (one empties, one fills), and a vacuum afterwards leaves the
// table as a settled database holds it rather than with a dead row behind each record. Returns ""
// or the error.
inline std::string FillTeamDatabase(const std::string& conninfo, std::int32_t firstCode,
                                    const std::vector<int>& skip) {
  std::string image(static_cast<std::size_t>(core::kRecordCount) * core::kSlotSize, '\0');
  for (int n = 1; n <= core::kRecordCount; ++n) {
    auto* s = reinterpret_cast<std::uint8_t*>(image.data()) +
              static_cast<std::size_t>(n - 1) * core::kSlotSize;
    FillTypicalRecord(s, n);
    core::SetI32(s, core::CodeUO, firstCode + n);
  }
  team::Connection c;
  if (!c.Open(conninfo, {}, 10'000)) return c.Error();
  const team::Result emptied = c.Exec(
      "UPDATE q7.slots SET data = decode(repeat('00', 545), 'hex') WHERE slot = ANY($1::integer[])"
      " AND data <> decode(repeat('00', 545), 'hex')",
      {{IntArray(skip)}}, kTeamAdminTimeoutMs);
  if (!emptied.Ok()) return c.Error();
  const team::Result filled = c.Exec(
      "UPDATE q7.slots SET data = substring($1::bytea from slot * 545 + 1 for 545),"
      " action = 'import' WHERE slot < 8999 AND NOT (slot = ANY($2::integer[]))",
      {{image, true}, {IntArray(skip)}}, kTeamAdminTimeoutMs);
  if (!filled.Ok()) return c.Error();
  if (!c.Exec("VACUUM ANALYZE q7.slots", {}, kTeamAdminTimeoutMs).Ok()) return c.Error();
  return {};
}

// Makes database `db` anew and fills it as FillTeamDatabase does, as the administrator.
inline std::string NewFilledTeamDatabase(test::TeamServer& server, const std::string& db,
                                         std::int32_t firstCode,
                                         const std::vector<int>& skip = {}) {
  if (std::string e = server.NewDatabase(db); !e.empty()) return e;
  return FillTeamDatabase(server.Conninfo("q7admin", db), firstCode, skip);
}

}  // namespace q7::bench
