// The team database's tables, made and upgraded by the utility itself (--create-schema): one row
// per slot holding its 545 bytes exactly as the file holds them, the device code pulled out under
// a unique index so the server keeps codes unique, a version, who changed the row and when (set
// by the server), a history of every change, and a notification of each changed slot.
#pragma once

#include <string>

#include "pg_connection.h"
#include "text/refusal.h"

namespace q7::team {

// The version of the tables this utility reads and writes.
inline constexpr int kSchemaVersion = 6;
// The channel on which the server announces each change: the payload is "<slot> <version>
// <transaction>", the transaction that made the change (q7.slots.change_xid).
inline constexpr const char* kChangeChannel = "q7_slots";
// The roles of one database that its administrator grants to logins: installers read and write,
// viewers only read ("q7_installer_<database>", "q7_viewer_<database>").
struct SchemaRoles {
  std::string installer;
  std::string viewer;
};

// Creates the tables, or upgrades older ones, in one transaction; running it again changes
// nothing. Needs a user who may create schemas and roles. Returns the database's roles, or the
// server's error.
core::Outcome<SchemaRoles> CreateSchema(Connection& connection);

// The version of the tables in the database (0 when there are none), or why it could not be read.
core::Outcome<int> SchemaVersion(Connection& connection, int timeoutMs);

}  // namespace q7::team
