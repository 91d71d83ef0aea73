// The statements of the tables' parts made beside the records' own (schema.cpp): what marks a
// bulk change in the history, and the team's named templates of settings. Each is run by
// CreateSchema in its place among the others, and again over tables made by an older version,
// which it upgrades in place.
#pragma once

#include <string>
#include <vector>

namespace q7::team {

// `row` (an SQL expression of a slot's bytes) with the secrets (PINs, PUK codes, GPRS
// passwords) made zero bytes: what a viewer reads.
std::string RowWithoutSecrets(std::string row);
// Whether the session's login is an installer of this database, as an SQL expression.
std::string InstallerTest();

// A bulk change says so (q7.slots.kind_claim, set by q7.apply_changes): the server takes it for
// one only when its bytes are one (a filled record whose bytes changed only in the settings a
// bulk change may set, and its save date), and the history keeps it as the kind 'bulk'. Run
// after the triggers of the records.
std::vector<std::string> BulkStatements();
// The templates: their table, their history and the views everyone reads them through (the
// secrets for installers alone). Run before the rights are given.
std::vector<std::string> TemplateStatements();
// Who may do what with both: run after the rights of the records' tables are given.
std::vector<std::string> BulkAccessStatements();

}  // namespace q7::team
