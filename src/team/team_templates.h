// The named templates of settings of one team database (q7.templates, see schema_parts.h):
// everyone of the team reads them (a viewer without the GPRS passwords), only installers save or
// delete one, and the server keeps the history of each change. Plain functions over a
// connection, each one statement; run on the team store's own thread (TeamStore::RunOnServer).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "editor/record_templates.h"
#include "pg_connection.h"
#include "text/refusal.h"

namespace q7::team {

// Every template, by name, with who saved it last and when.
core::Outcome<std::vector<core::RecordTemplate>> ReadTemplates(Connection& connection,
                                                               int timeoutMs);
// `added` saved under its name (Windows-1251), over the template of that very name.
std::optional<core::Refusal> SaveTemplate(Connection& connection, const core::RecordTemplate& added,
                                          int timeoutMs);
// The template of that very name deleted.
std::optional<core::Refusal> DeleteTemplate(Connection& connection, const std::string& name,
                                            int timeoutMs);

}  // namespace q7::team
