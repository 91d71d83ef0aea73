/*
 * Reads, saves and deletes a team's named settings templates, each with one SQL statement on the
 * caller's connection. Names are Windows-1251 in the program and UTF-8 in the database, so they
 * are converted at this boundary, while the settings travel as one block of exactly kSlotSize
 * bytes. A failed statement goes through Refused, which turns the server's answer into text for
 * the user. No state is kept between calls.
 */
#include "team_templates.h"

#include <algorithm>
#include <cstring>

#include "sql_states.h"
#include "team_texts.h"
#include "text/cp1251.h"

namespace q7::team {

namespace {

// The server's primary message comes first; the connection's own error stands in when the result
// carries none, as when the link broke before an answer.
core::Refusal Refused(const Connection& c, const Result& r) {
  std::string why = r.Primary();
  if (why.empty()) why = c.Error();
  // Only installers change the team's templates: the server says so in its own terms.
  if (r.SqlState() == sqlstate::kInsufficientPrivilege)
    return {core::RefusalKind::kDatabase, kTextTemplatesInstallersOnly};
  return {core::RefusalKind::kDatabase, TemplatesFailedText(why)};
}

}  // namespace

core::Outcome<std::vector<core::RecordTemplate>> ReadTemplates(Connection& connection,
                                                               int timeoutMs) {
  const Result r = connection.Exec(
      "SELECT name, data, changed_by, to_char(changed_at, 'DD.MM.YYYY HH24:MI:SS')"
      " FROM q7.template_list ORDER BY name",
      {}, timeoutMs);
  if (!r.Ok()) return Refused(connection, r);
  std::vector<core::RecordTemplate> list;
  for (int row = 0; row < r.Rows(); ++row) {
    const std::string data = r.Bytes(row, 1);
    // The memcpy below needs exactly kSlotSize bytes. A row of another length is left out and the
    // rest are still listed.
    if (data.size() != core::kSlotSize) continue;
    core::RecordTemplate t;
    t.name = core::Utf8ToCp1251(r.Bytes(row, 0));
    std::memcpy(t.settings.data(), data.data(), core::kSlotSize);
    t.by = r.Bytes(row, 2);
    t.at = r.Bytes(row, 3);
    list.push_back(std::move(t));
  }
  return list;
}

std::optional<core::Refusal> SaveTemplate(Connection& connection, const core::RecordTemplate& added,
                                          int timeoutMs) {
  const std::string data(reinterpret_cast<const char*>(added.settings.data()), core::kSlotSize);
  const Result r = connection.Exec(
      "INSERT INTO q7.templates (name, data) VALUES ($1, $2)"
      " ON CONFLICT (name) DO UPDATE SET data = EXCLUDED.data",
      {{core::Cp1251ToUtf8(added.name)}, {data, true}}, timeoutMs);
  if (!r.Ok()) return Refused(connection, r);
  return std::nullopt;
}

std::optional<core::Refusal> DeleteTemplate(Connection& connection, const std::string& name,
                                            int timeoutMs) {
  // The count of deleted rows is not looked at, so a name that has no row also ends as success.
  const Result r = connection.Exec("DELETE FROM q7.templates WHERE name = $1",
                                   {{core::Cp1251ToUtf8(name)}}, timeoutMs);
  if (!r.Ok()) return Refused(connection, r);
  return std::nullopt;
}

}  // namespace q7::team
