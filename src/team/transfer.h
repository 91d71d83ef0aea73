// Moving records between a local database file and the team database, and making its tables:
// what the command line's --import, --export and --create-schema do. Each says what it did in a
// text for the user.
#pragma once

#include <functional>
#include <string>

#include "database/store_io.h"
#include "team_store.h"

namespace q7::team {

struct TransferOutcome {
  bool ok = false;
  std::string text;  // UTF-8, for the user
};

// Progress of a transfer: `done` of `total` records.
using TransferProgress = std::function<void(int done, int total)>;

// Creates or upgrades the tables of the team database `conninfo`.
TransferOutcome CreateSchemaIn(const std::string& conninfo, const TeamStore::PasswordPrompt& prompt);

// Uploads the local database file `path` (InfoProgram.Rxd, or an older ProgramInfo.Rxd) into the
// team database, which must be empty; all or nothing.
TransferOutcome ImportDatabaseFile(const std::string& conninfo, core::IStoreIo& io,
                                   const std::string& path, const TeamStore::PasswordPrompt& prompt,
                                   const TransferProgress& progress);

// Writes the team database to a new local database file `path`, byte for byte, created as the
// utility creates its own database (built beside it, synced, owner-only, put in place whole).
TransferOutcome ExportDatabaseFile(const std::string& conninfo, core::IStoreIo& io,
                                   const std::string& path, const TeamStore::PasswordPrompt& prompt,
                                   const TransferProgress& progress);

}  // namespace q7::team
