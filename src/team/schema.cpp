#include "schema.h"

#include <vector>

namespace q7::team {

namespace {

constexpr int kDdlTimeoutMs = 60'000;

// Each statement alone: the extended protocol takes one at a time. The functions run as their
// owner (the administrator who made the tables) with a fixed search path, so an installer needs
// no right on the sequence or the history, and who and when cannot be set by a client.
const std::vector<std::string>& Statements() {
  static const std::vector<std::string> statements = {
      "SELECT pg_advisory_xact_lock(7077001)",
      "CREATE SCHEMA IF NOT EXISTS q7",
      "CREATE TABLE IF NOT EXISTS q7.schema_version (version integer NOT NULL)",
      "DO $$ BEGIN "
      "IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'q7_installer') THEN "
      "CREATE ROLE q7_installer NOLOGIN; END IF; "
      "IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'q7_viewer') THEN "
      "CREATE ROLE q7_viewer NOLOGIN; END IF; END $$",
      "CREATE SEQUENCE IF NOT EXISTS q7.change_seq",
      // code_uo: the device code of a filled record (Used = 1, bytes 1..4 little-endian), null
      // for empty records and the defaults slot, so they never conflict.
      "CREATE TABLE IF NOT EXISTS q7.slots ("
      " slot integer PRIMARY KEY CHECK (slot BETWEEN 0 AND 8999),"
      " data bytea NOT NULL CHECK (octet_length(data) = 545),"
      " code_uo integer GENERATED ALWAYS AS (CASE WHEN get_byte(data, 0) = 1 AND slot < 8999"
      "  THEN get_byte(data, 1) | (get_byte(data, 2) << 8) | (get_byte(data, 3) << 16)"
      "  | (get_byte(data, 4) << 24) END) STORED,"
      " version bigint NOT NULL DEFAULT 0,"
      " action text NOT NULL DEFAULT 'create' CHECK (action IN"
      "  ('create', 'import', 'save', 'defaults', 'deletion', 'programming')),"
      " changed_by text NOT NULL DEFAULT '',"
      " changed_at timestamptz NOT NULL DEFAULT now())",
      "CREATE UNIQUE INDEX IF NOT EXISTS slots_code_uo ON q7.slots (code_uo)",
      "CREATE INDEX IF NOT EXISTS slots_version ON q7.slots (version)",
      "CREATE TABLE IF NOT EXISTS q7.history ("
      " id bigserial PRIMARY KEY,"
      " slot integer NOT NULL,"
      " action text NOT NULL,"
      " version bigint NOT NULL,"
      " old_data bytea,"
      " new_data bytea NOT NULL,"
      " changed_by text NOT NULL,"
      " changed_at timestamptz NOT NULL)",
      "CREATE INDEX IF NOT EXISTS history_slot ON q7.history (slot, id)",
      "CREATE OR REPLACE FUNCTION q7.stamp() RETURNS trigger LANGUAGE plpgsql"
      " SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$ BEGIN"
      " NEW.version := nextval('q7.change_seq');"
      " NEW.changed_by := session_user;"
      " NEW.changed_at := now();"
      " RETURN NEW; END $$",
      "CREATE OR REPLACE FUNCTION q7.record() RETURNS trigger LANGUAGE plpgsql"
      " SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$ BEGIN"
      " IF NEW.action <> 'create' THEN"
      "  INSERT INTO q7.history (slot, action, version, old_data, new_data, changed_by,"
      "   changed_at) VALUES (NEW.slot, NEW.action, NEW.version,"
      "   CASE WHEN TG_OP = 'UPDATE' THEN OLD.data END, NEW.data, NEW.changed_by,"
      "   NEW.changed_at);"
      " END IF;"
      " PERFORM pg_notify('q7_slots', NEW.slot::text || ' ' || NEW.version::text);"
      " RETURN NULL; END $$",
      "DROP TRIGGER IF EXISTS stamp ON q7.slots",
      "CREATE TRIGGER stamp BEFORE INSERT OR UPDATE ON q7.slots FOR EACH ROW"
      " EXECUTE FUNCTION q7.stamp()",
      "DROP TRIGGER IF EXISTS record ON q7.slots",
      "CREATE TRIGGER record AFTER INSERT OR UPDATE ON q7.slots FOR EACH ROW"
      " EXECUTE FUNCTION q7.record()",
      "INSERT INTO q7.slots (slot, data) SELECT s, decode(repeat('00', 545), 'hex')"
      " FROM generate_series(0, 8999) AS s ON CONFLICT (slot) DO NOTHING",
      "REVOKE ALL ON SCHEMA q7 FROM PUBLIC",
      "REVOKE ALL ON ALL TABLES IN SCHEMA q7 FROM PUBLIC",
      "REVOKE ALL ON FUNCTION q7.stamp(), q7.record() FROM PUBLIC",
      "GRANT USAGE ON SCHEMA q7 TO q7_installer, q7_viewer",
      "GRANT SELECT ON q7.slots, q7.history, q7.schema_version TO q7_installer, q7_viewer",
      "GRANT UPDATE (data, action) ON q7.slots TO q7_installer",
      "DELETE FROM q7.schema_version",
      "INSERT INTO q7.schema_version (version) VALUES (1)",
  };
  return statements;
}

}  // namespace

std::string CreateSchema(Connection& connection) {
  if (!connection.Exec("BEGIN", {}, kDdlTimeoutMs).Ok()) return connection.Error();
  for (const std::string& sql : Statements()) {
    const Result r = connection.Exec(sql, {}, kDdlTimeoutMs);
    if (!r.Ok()) {
      const std::string why = connection.Error();
      connection.Exec("ROLLBACK", {}, kDdlTimeoutMs);
      return why;
    }
  }
  if (!connection.Exec("COMMIT", {}, kDdlTimeoutMs).Ok()) return connection.Error();
  return {};
}

int SchemaVersion(Connection& connection, int timeoutMs) {
  const Result r = connection.Exec("SELECT max(version) FROM q7.schema_version", {}, timeoutMs);
  if (r.Ok()) return r.Rows() == 1 && !r.IsNull(0, 0) ? static_cast<int>(r.Int(0, 0)) : 0;
  // No schema or no table: nothing was made yet (or this user may not see it).
  const std::string state = r.SqlState();
  if (state == "3F000" || state == "42P01") return 0;
  return -1;
}

}  // namespace q7::team
