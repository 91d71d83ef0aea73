// Moving records between a local database file and the team database, and making its tables:
// what the command line's --import, --export and --create-schema do. Each says what it did in a
// text for the user.
#pragma once

#include <functional>
#include <string>

#include "database/store_io.h"
#include "server_link.h"
#include "text/refusal.h"

namespace q7::team {

// What a transfer did, for the user (UTF-8), or why it did not.
using TransferOutcome = core::Outcome<std::string>;

// Progress of a transfer: `done` of `total` records.
using TransferProgress = std::function<void(int done, int total)>;

// Creates or upgrades the tables of the team database `conninfo`, and names its roles.
TransferOutcome CreateSchemaIn(const std::string& conninfo, const LinkPrompts& prompts);

// Uploads the local database file `path` (InfoProgram.Rxd, or an older ProgramInfo.Rxd) into the
// team database, which must be empty; all or nothing. The file is checked first as a copy is
// before a restore (every filled record readable, no device code twice), and the emptiness check
// and the upload are one transaction that holds the table against every other writer.
TransferOutcome ImportDatabaseFile(const std::string& conninfo, core::IStoreIo& io,
                                   const std::string& path, const LinkPrompts& prompts,
                                   const TransferProgress& progress);

// Writes the team database to a new local database file `path`, byte for byte, created as the
// utility creates its own database (built beside it, synced, owner-only, put in place whole).
// Damaged rows are written as empty records, named, and the outcome is then not ok.
TransferOutcome ExportDatabaseFile(const std::string& conninfo, core::IStoreIo& io,
                                   const std::string& path, const LinkPrompts& prompts,
                                   const TransferProgress& progress);

}  // namespace q7::team
