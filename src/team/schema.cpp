#include "schema.h"

#include <vector>

#include "records/record_layout.h"
#include "schema_parts.h"
#include "sql_states.h"

namespace q7::team {

std::string RowWithoutSecrets(std::string row) {
  for (const core::Field& f : core::kSecretFields) {
    row = "overlay(" + row + " PLACING decode(repeat('00', " + std::to_string(f.size) +
          "), 'hex') FROM " + std::to_string(f.offset + 1) + ")";
  }
  return row;
}

std::string InstallerTest() {
  return "(SELECT pg_has_role(session_user, q7.role_name('installer'), 'MEMBER'))";
}

namespace {

constexpr int kDdlTimeoutMs = 60'000;

const std::string kSlotBytes = std::to_string(core::kSlotSize);
const std::string kDefaults = std::to_string(core::kDefaultsSlot);
const std::string kZeros = "decode(repeat('00', " + kSlotBytes + "), 'hex')";

// Whether `old` and `new` hold the same bytes outside what programming a device writes into
// its record: the programming date and the two IDs.
std::string SameButProgramming() {
  using core::PrevProgId, core::ProgDate, core::ProgId;
  static_assert(ProgDate.offset + ProgDate.size == ProgId.offset);
  const auto same = [](std::size_t from, std::size_t to) {  // bytes [from, to)
    const std::string part =
        "substring(%s FROM " + std::to_string(from + 1) + " FOR " + std::to_string(to - from) + ")";
    const auto of = [&part](const char* side) {
      std::string text = part;
      return text.replace(text.find("%s"), 2, side);
    };
    return of("old") + " = " + of("new");
  };
  return same(0, ProgDate.offset) + " AND " + same(ProgId.offset + ProgId.size, PrevProgId.offset) +
         " AND " + same(PrevProgId.offset + PrevProgId.size, core::kSlotSize);
}

// The row's bytes `row` with what programming a device writes into a record (the programming
// date and the two IDs) taken from `from`.
std::string WithProgramming(const std::string& row, const std::string& from) {
  using core::PrevProgId, core::ProgDate, core::ProgId;
  const auto overlay = [&from](const std::string& into, std::size_t offset, std::size_t size) {
    const std::string at = std::to_string(offset + 1), n = std::to_string(size);
    return "overlay(" + into + " PLACING substring(" + from + " FROM " + at + " FOR " + n +
           ") FROM " + at + ")";
  };
  return overlay(overlay(row, ProgDate.offset, ProgId.offset + ProgId.size - ProgDate.offset),
                 PrevProgId.offset, PrevProgId.size);
}

// Each statement alone: the extended protocol takes one at a time.

// The schema, its roles, and the tables of the records and of their history.
std::vector<std::string> TableStatements() {
  return {
      "SELECT pg_advisory_xact_lock(7077001)",
      "CREATE SCHEMA IF NOT EXISTS q7",
      "CREATE TABLE IF NOT EXISTS q7.schema_version (version integer NOT NULL)",
      // The group roles belong to this database alone: two databases on one server never share
      // them, so a member of one cannot write the other.
      "CREATE OR REPLACE FUNCTION q7.role_name(kind text) RETURNS text LANGUAGE sql STABLE"
      " SET search_path = pg_catalog, pg_temp AS $$"
      " SELECT CASE WHEN octet_length('q7_' || kind || '_' || current_database()) <= 63"
      " THEN 'q7_' || kind || '_' || current_database()"
      " ELSE 'q7_' || kind || '_' || left(md5(current_database()), 16) END $$",
      "DO $$ DECLARE r text; BEGIN"
      " FOREACH r IN ARRAY ARRAY[q7.role_name('installer'), q7.role_name('viewer')] LOOP"
      " IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = r) THEN"
      " EXECUTE format('CREATE ROLE %I NOLOGIN', r); END IF; END LOOP; END $$",
      "CREATE SEQUENCE IF NOT EXISTS q7.change_seq",
      // code_uo: the device code of a filled record (Used = 1, bytes 1..4 little-endian), null
      // for empty records and the defaults slot, so they never conflict.
      "CREATE TABLE IF NOT EXISTS q7.slots ("
      " slot integer PRIMARY KEY CHECK (slot BETWEEN 0 AND " +
          kDefaults +
          "),"
          " data bytea NOT NULL CHECK (octet_length(data) = " +
          kSlotBytes +
          "),"
          " code_uo integer GENERATED ALWAYS AS (CASE WHEN get_byte(data, 0) = 1 AND slot < " +
          kDefaults +
          "  THEN get_byte(data, 1) | (get_byte(data, 2) << 8) | (get_byte(data, 3) << 16)"
          "  | (get_byte(data, 4) << 24) END) STORED,"
          " version bigint NOT NULL DEFAULT 0,"
          " action text NOT NULL DEFAULT 'create' CHECK (action IN"
          "  ('create', 'import', 'save', 'defaults', 'deletion', 'programming')),"
          " changed_by text NOT NULL DEFAULT '',"
          " changed_at timestamptz NOT NULL DEFAULT now())",
      // What a client may say of a write: the version it was made from and an id of its own.
      "ALTER TABLE q7.slots ADD COLUMN IF NOT EXISTS base_version bigint",
      "ALTER TABLE q7.slots ADD COLUMN IF NOT EXISTS change_id uuid",
      // When a change sent later was made, on the computer that made it.
      "ALTER TABLE q7.slots ADD COLUMN IF NOT EXISTS made_at timestamptz",
      "CREATE UNIQUE INDEX IF NOT EXISTS slots_code_uo ON q7.slots (code_uo)",
      "CREATE INDEX IF NOT EXISTS slots_version ON q7.slots (version)",
      // The transaction that made a row's last change, set by the server: a copy that knows the
      // snapshot it was read at asks only for the rows changed by transactions that snapshot did
      // not see. A number taken from a sequence would not do: changes commit in another order
      // than they take their numbers, so a reader could see a later one before an earlier one.
      // Rows older than the column never change for a copy read after it came.
      "ALTER TABLE q7.slots ADD COLUMN IF NOT EXISTS change_xid xid8 NOT NULL DEFAULT '0'",
      "CREATE INDEX IF NOT EXISTS slots_change_xid ON q7.slots (change_xid)",
  };
}

// The history of every change, and the database's identity.
std::vector<std::string> HistoryStatements() {
  return {
      "CREATE TABLE IF NOT EXISTS q7.history ("
      " id bigserial PRIMARY KEY,"
      " slot integer NOT NULL,"
      " action text NOT NULL,"
      " version bigint NOT NULL,"
      " old_data bytea,"
      " new_data bytea NOT NULL,"
      " changed_by text NOT NULL,"
      " changed_at timestamptz NOT NULL)",
      "ALTER TABLE q7.history ADD COLUMN IF NOT EXISTS base_version bigint",
      "ALTER TABLE q7.history ADD COLUMN IF NOT EXISTS change_id uuid",
      "ALTER TABLE q7.history ADD COLUMN IF NOT EXISTS made_at timestamptz",
      // Which database this is, so that a copy of it on a computer is never taken for a copy of
      // another one made later under the same name.
      "CREATE TABLE IF NOT EXISTS q7.identity (database_id uuid NOT NULL)",
      "INSERT INTO q7.identity (database_id) SELECT gen_random_uuid()"
      " WHERE NOT EXISTS (SELECT FROM q7.identity)",
      "CREATE INDEX IF NOT EXISTS history_slot ON q7.history (slot, id)",
      // A load reads each slot's newest programming, deletion or import (which one a device last
      // got): one step into this index a slot. Tables without it are read all the same.
      "CREATE INDEX IF NOT EXISTS history_programming ON q7.history (slot, id)"
      " INCLUDE (version, action) WHERE action IN ('programming', 'deletion', 'import')",
      // A change id is applied once: the same id again fails its write.
      "CREATE UNIQUE INDEX IF NOT EXISTS history_change_id ON q7.history (change_id)",
  };
}

// The functions run as their owner (the administrator who made the tables) with a fixed search
// path, so an installer needs no right on the sequence or the history, and what a change is, who
// made it and when cannot be set by a client: the server works them out.
std::vector<std::string> FunctionStatements() {
  return {
      // What a change is, from the bytes alone: the defaults, a deletion (all zero), a
      // programming result (only the programming date and the two IDs differ) or a save.
      "CREATE OR REPLACE FUNCTION q7.kind_of(slot integer, old bytea, new bytea) RETURNS text"
      " LANGUAGE sql IMMUTABLE AS $$ SELECT CASE"
      " WHEN slot = " +
          kDefaults +
          " THEN 'defaults'"
          " WHEN new = " +
          kZeros +
          " THEN 'deletion'"
          " WHEN old IS NOT NULL AND old <> new AND " +
          SameButProgramming() +
          " THEN 'programming'"
          " ELSE 'save' END $$",
      "CREATE OR REPLACE FUNCTION q7.stamp() RETURNS trigger LANGUAGE plpgsql"
      " SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$ BEGIN"
      " NEW.version := nextval('q7.change_seq');"
      " NEW.change_xid := pg_current_xact_id();"
      " NEW.changed_by := session_user;"
      " NEW.changed_at := now();"
      // When a change was made is the client's word: never later than it arrives (a laptop's
      // clock a year fast), never before 1970, never an infinity a read cannot convert.
      " IF NEW.made_at IS NOT NULL THEN"
      "  NEW.made_at := least(greatest(NEW.made_at, 'epoch'::timestamptz), now()); END IF;"
      " IF TG_OP = 'UPDATE' THEN"
      "  NEW.slot := OLD.slot;"
      // Every change id is new: one that equals the last write's was not given, and a write
      // that gives none says nothing of its base either.
      "  IF NEW.change_id IS NOT DISTINCT FROM OLD.change_id THEN"
      "   NEW.change_id := NULL; NEW.base_version := NULL; NEW.made_at := NULL; END IF;"
      "  NEW.action := q7.kind_of(NEW.slot, OLD.data, NEW.data);"
      " ELSIF NEW.data = " +
          kZeros +
          " THEN NEW.action := 'create';"
          " ELSE NEW.action := q7.kind_of(NEW.slot, NULL, NEW.data); END IF;"
          " RETURN NEW; END $$",
      // Every change of a row leaves a history row, whatever a client set; only the making of
      // the empty rows does not.
      "CREATE OR REPLACE FUNCTION q7.record() RETURNS trigger LANGUAGE plpgsql"
      " SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$ BEGIN"
      " IF TG_OP = 'UPDATE' OR NEW.data <> " +
          kZeros +
          " THEN"
          "  INSERT INTO q7.history (slot, action, version, base_version, change_id, made_at,"
          "   old_data, new_data, changed_by, changed_at) VALUES (NEW.slot, NEW.action,"
          "   NEW.version, NEW.base_version, NEW.change_id, NEW.made_at,"
          "   CASE WHEN TG_OP = 'UPDATE' THEN OLD.data END, NEW.data, NEW.changed_by,"
          "   NEW.changed_at);"
          " END IF;"
          // The slot, its version and the transaction that changed it: enough for a listener to
          // tell a row it holds already from one to read, and nothing anyone may not see.
          " PERFORM pg_notify('q7_slots', NEW.slot::text || ' ' || NEW.version::text || ' ' ||"
          "  NEW.change_xid::text);"
          " RETURN NULL; END $$",
      // A record's device code as the generated column computes it.
      "CREATE OR REPLACE FUNCTION q7.code_of(slot integer, data bytea) RETURNS integer"
      " LANGUAGE sql IMMUTABLE AS $$ SELECT CASE WHEN get_byte(data, 0) = 1 AND slot < " +
          kDefaults +
          " THEN get_byte(data, 1) | (get_byte(data, 2) << 8) | (get_byte(data, 3) << 16)"
          " | (get_byte(data, 4) << 24) END $$",
  };
}

// The functions above on every change of a row.
std::vector<std::string> TriggerStatements() {
  return {
      "DROP TRIGGER IF EXISTS stamp ON q7.slots",
      "CREATE TRIGGER stamp BEFORE INSERT OR UPDATE ON q7.slots FOR EACH ROW"
      " EXECUTE FUNCTION q7.stamp()",
      "DROP TRIGGER IF EXISTS record ON q7.slots",
      "CREATE TRIGGER record AFTER INSERT OR UPDATE ON q7.slots FOR EACH ROW"
      " EXECUTE FUNCTION q7.record()",
  };
}

// Changes sent together, each with its id, slot, bytes, the version it was made from and when it
// was made, and whether it is a programming result with the version the device got. It runs with
// the rights of whoever calls it, so it can do nothing the caller's own statements could not;
// the triggers above still decide what each change is, who made it and when it arrived. A change
// whose id the history already holds is not applied again: it is answered as written, with its
// version. A programming result goes onto the row as it is now, whoever changed it since: only
// the programming date and the two IDs are written over it (the new bytes are answered), and
// only a record emptied or given another device code meanwhile refuses it. Each change is
// answered in order with what became of it: written (its version), conflict (the row as it is
// now), code_taken (the record holding the code) or busy; after a busy one nothing more is
// tried, so the changes after it keep their order for the next attempt.
//
// A change answered from the history may have been committed by a server that has not handed it
// to its synchronous standby (a primary whose agent froze): the answer then writes a message of
// its own into the log, so that its commit, like a change's own, waits until the standby has
// everything before it, or comes back with the warning that it did not.
std::vector<std::string> ApplyStatements() {
  return {
      // The tables of version 3 had the function without programming results, those of versions
      // 4 and 5 without bulk changes. Their callers still call it with eight arguments.
      "DROP FUNCTION IF EXISTS q7.apply_changes(uuid[], integer[], bytea, bigint[], bigint[],"
      " integer)",
      "DROP FUNCTION IF EXISTS q7.apply_changes(uuid[], integer[], bytea, bigint[], bigint[],"
      " integer, boolean[], bigint[])",
      "CREATE OR REPLACE FUNCTION q7.apply_changes(ids uuid[], slots integer[], datas bytea,"
      " bases bigint[], made bigint[], wait_ms integer, programming boolean[], runs bigint[],"
      " bulk boolean[] DEFAULT NULL)"
      " RETURNS TABLE (out_id uuid,"
      " outcome text, out_version bigint, out_holder integer, out_by text, out_at bigint,"
      " out_data bytea) LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$"
      " DECLARE i integer; attempt integer; d bytea; v bigint; broke text;"
      " known boolean := false; BEGIN"
      // The caller waits so long for the answer: a row held longer is answered as busy.
      " PERFORM set_config('lock_timeout', greatest(wait_ms, 1)::text, true);"
      " FOR i IN 1 .. coalesce(array_length(ids, 1), 0) LOOP"
      "  out_id := ids[i]; outcome := NULL; out_version := NULL; out_holder := NULL;"
      "  out_by := NULL; out_at := NULL; out_data := NULL;"
      "  d := substring(datas FROM (i - 1) * " +
          kSlotBytes + " + 1 FOR " + kSlotBytes +
          ");"
          "  SELECT h.version INTO v FROM q7.history h WHERE h.change_id = ids[i];"
          "  IF FOUND THEN outcome := 'written'; out_version := v; known := true;"
          "   RETURN NEXT; CONTINUE; END IF;"
          // Two installers swapping codes at one instant can deadlock on the code's index, and
          // the record that held a taken code may have let it go by the time it is looked up:
          // both are tried again, a few times.
          "  FOR attempt IN 1 .. 3 LOOP"
          "   BEGIN"
          "    IF coalesce(programming[i], false) THEN"
          "     UPDATE q7.slots s SET data = " +
          WithProgramming("s.data", "d") +
          ",      base_version = runs[i], change_id = ids[i], made_at = "
          "to_timestamp(least(greatest(made[i], 0), 32503680000))"
          "      WHERE s.slot = slots[i] AND q7.code_of(s.slot, s.data) = q7.code_of(slots[i], d)"
          "      RETURNING s.version, s.data INTO v, out_data;"
          "    ELSE"
          "     UPDATE q7.slots s SET data = d, base_version = bases[i], change_id = ids[i],"
          "      kind_claim = CASE WHEN coalesce(bulk[i], false) THEN 'bulk' END,"
          "      made_at = to_timestamp(least(greatest(made[i], 0), 32503680000)) WHERE s.slot = "
          "slots[i]"
          "      AND (bases[i] IS NULL OR s.version = bases[i]) RETURNING s.version INTO v;"
          "    END IF;"
          "    IF FOUND THEN outcome := 'written'; out_version := v;"
          "    ELSE"
          "     out_data := NULL;"
          // The same change sent again while the first one still waited for the row: that one
          // made the version this one does not find.
          "     SELECT h.version INTO v FROM q7.history h WHERE h.change_id = ids[i];"
          "     IF FOUND THEN outcome := 'written'; out_version := v; known := true;"
          "     ELSE"
          "      SELECT s.version, s.changed_by, extract(epoch from s.changed_at)::bigint, s.data"
          "       INTO out_version, out_by, out_at, out_data FROM q7.slots s WHERE s.slot = "
          "slots[i];"
          "      outcome := 'conflict';"
          "     END IF;"
          "    END IF;"
          "   EXCEPTION WHEN unique_violation THEN"
          "    GET STACKED DIAGNOSTICS broke = CONSTRAINT_NAME;"
          "    IF broke = 'history_change_id' THEN"
          "     SELECT h.version INTO out_version FROM q7.history h WHERE h.change_id = ids[i];"
          "     outcome := 'written'; out_data := NULL; known := true;"
          "    ELSE"
          "     SELECT s.slot INTO out_holder FROM q7.slots s"
          "      WHERE s.code_uo = q7.code_of(slots[i], d) AND s.slot <> slots[i];"
          "     IF FOUND THEN outcome := 'code_taken'; END IF;"
          "    END IF;"
          "   WHEN deadlock_detected THEN NULL;"
          "   WHEN lock_not_available THEN outcome := 'busy';"
          "   END;"
          "   EXIT WHEN outcome IS NOT NULL;"
          "  END LOOP;"
          "  outcome := coalesce(outcome, 'busy');"
          "  RETURN NEXT;"
          "  EXIT WHEN outcome = 'busy';"
          " END LOOP;"
          // Where the message may not be written (a server that took the right away), the
          // answer is as sure as the server's own commits.
          " IF known THEN BEGIN"
          "  PERFORM pg_logical_emit_message(true, 'q7', 'answered from history');"
          " EXCEPTION WHEN insufficient_privilege OR undefined_function THEN NULL; END; END IF;"
          " END $$",
  };
}

// What the program reads: the records and their history as the tables hold them for an
// installer, who programs devices, and without the secrets for anyone else (a viewer's window,
// copy and export never hold a PIN). The views read the tables with their owner's rights, so a
// viewer needs no right on the tables themselves.
std::vector<std::string> ViewStatements() {
  const std::string installer =
      "(SELECT pg_has_role(session_user, q7.role_name('installer'),"
      " 'MEMBER'))";
  return {
      // A view's columns change with the tables' version: each is made anew, and its grants
      // given again below.
      "DROP VIEW IF EXISTS q7.records",
      "DROP VIEW IF EXISTS q7.changes",
      // programmed_version: the version whose record the device holds, as the history says:
      // the version a programming result made when it went onto the very version the run sent,
      // else the one the run sent; nothing after a deletion or an import.
      "CREATE VIEW q7.records AS SELECT s.slot, CASE WHEN " + installer + " THEN s.data ELSE " +
          RowWithoutSecrets("s.data") +
          " END AS data, s.version, s.code_uo, s.action, s.changed_by, s.changed_at,"
          " s.change_xid,"
          " CASE WHEN s.action = 'programming' THEN"
          "  CASE WHEN s.base_version IS NULL OR s.base_version = (SELECT h.version FROM"
          "   q7.history h WHERE h.slot = s.slot AND h.version < s.version ORDER BY h.id DESC"
          "   LIMIT 1)"
          "  THEN s.version ELSE s.base_version END"
          " ELSE (SELECT CASE WHEN h.action = 'programming' THEN h.version END FROM q7.history h"
          "  WHERE h.slot = s.slot AND h.action IN ('programming', 'deletion', 'import')"
          "  ORDER BY h.id DESC LIMIT 1) END AS programmed_version FROM q7.slots s",
      "CREATE VIEW q7.changes AS SELECT id, slot, action, version, base_version,"
      " change_id, made_at, changed_by, changed_at, CASE WHEN " +
          installer + " THEN old_data ELSE " + RowWithoutSecrets("old_data") +
          " END AS old_data, CASE WHEN " + installer + " THEN new_data ELSE " +
          RowWithoutSecrets("new_data") + " END AS new_data FROM q7.history",
  };
}

// The empty rows, who may do what, and the version the tables now have.
std::vector<std::string> AccessStatements() {
  return {
      // An import fills an empty table in one statement, with the caller's rights. It takes no
      // lock on the table, so nobody can hold the table with one and then idle: each record it
      // writes must still be empty when its row is written, so a save or another import that
      // came first (or waits on the row meanwhile) makes this one fail whole, and nothing is
      // lost either way. It answers how many records it wrote, or minus how many the table held.
      "DROP FUNCTION IF EXISTS q7.lock_for_import()",
      "CREATE OR REPLACE FUNCTION q7.import_slots(slots integer[], datas bytea[]) RETURNS bigint"
      " LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$"
      " DECLARE filled bigint; written bigint; BEGIN"
      " SELECT count(*) INTO filled FROM q7.slots WHERE data <> " +
          kZeros +
          ";"
          " IF filled > 0 THEN RETURN -filled; END IF;"
          " UPDATE q7.slots AS s SET data = v.data FROM unnest(slots, datas) AS v(slot, data)"
          "  WHERE s.slot = v.slot AND s.data = " +
          kZeros +
          ";"
          " GET DIAGNOSTICS written = ROW_COUNT;"
          " IF written <> coalesce(cardinality(slots), 0) THEN"
          "  RAISE EXCEPTION 'records were filled while the import ran'"
          "   USING ERRCODE = 'serialization_failure'; END IF;"
          " RETURN written; END $$",
      "INSERT INTO q7.slots (slot, data) SELECT s, " + kZeros + " FROM generate_series(0, " +
          kDefaults + ") AS s ON CONFLICT (slot) DO NOTHING",
      "REVOKE ALL ON SCHEMA q7 FROM PUBLIC",
      "REVOKE ALL ON ALL TABLES IN SCHEMA q7 FROM PUBLIC",
      "REVOKE ALL ON ALL SEQUENCES IN SCHEMA q7 FROM PUBLIC",
      "REVOKE ALL ON ALL FUNCTIONS IN SCHEMA q7 FROM PUBLIC",
      "DO $$ DECLARE inst text := q7.role_name('installer'); vw text := q7.role_name('viewer');"
      " db text := current_database(); old text; members text; BEGIN"
      " EXECUTE format('GRANT USAGE ON SCHEMA q7 TO %I, %I', inst, vw);"
      " EXECUTE format('GRANT SELECT ON q7.records, q7.changes, q7.schema_version, q7.identity"
      "  TO %I, %I', inst, vw);"
      // The tables themselves are the installers' alone: the changes they send are checked
      // against them; a viewer reads the views.
      " EXECUTE format('GRANT SELECT ON q7.slots, q7.history TO %I', inst);"
      " EXECUTE format('REVOKE SELECT ON q7.slots, q7.history FROM %I', vw);"
      " EXECUTE format('REVOKE UPDATE ON q7.slots FROM %I', inst);"
      " EXECUTE format('GRANT UPDATE (data, base_version, change_id, made_at) ON q7.slots"
      "  TO %I', inst);"
      " EXECUTE format('GRANT EXECUTE ON FUNCTION q7.apply_changes(uuid[], integer[], bytea,"
      "  bigint[], bigint[], integer, boolean[], bigint[], boolean[]), q7.code_of(integer, bytea)"
      "  TO %I', inst);"
      " EXECUTE format('GRANT EXECUTE ON FUNCTION q7.import_slots(integer[], bytea[]) TO %I',"
      "  inst);"
      // Any session of this database, the program's or another's, gives up a lock it waits
      // for, or a transaction it leaves open, within seconds (set where the one who makes the
      // tables may: the database's owner).
      " IF pg_has_role(current_user, (SELECT datdba FROM pg_database WHERE datname = db),"
      "  'MEMBER') THEN"
      "  EXECUTE format('ALTER DATABASE %I SET lock_timeout = ''10s''', db);"
      "  EXECUTE format('ALTER DATABASE %I SET idle_in_transaction_session_timeout = ''30s''',"
      "   db);"
      " END IF;"
      " EXECUTE format('GRANT EXECUTE ON FUNCTION q7.role_name(text) TO %I, %I', inst, vw);"
      // Only members of the two roles reach this database at all.
      " EXECUTE format('REVOKE CONNECT, TEMPORARY ON DATABASE %I FROM PUBLIC', db);"
      " EXECUTE format('GRANT CONNECT ON DATABASE %I TO %I, %I', db, inst, vw);"
      // Tables of the first version were granted to roles of the whole server: their members
      // move to this database's roles, and those roles lose this database.
      " FOREACH old IN ARRAY ARRAY['q7_installer', 'q7_viewer'] LOOP"
      "  CONTINUE WHEN NOT EXISTS (SELECT FROM pg_roles WHERE rolname = old);"
      "  SELECT string_agg(quote_ident(m.rolname), ', ') INTO members FROM pg_auth_members a"
      "   JOIN pg_roles m ON m.oid = a.member JOIN pg_roles g ON g.oid = a.roleid"
      "   WHERE g.rolname = old;"
      "  IF members IS NOT NULL THEN EXECUTE format('GRANT %I TO %s',"
      "   CASE WHEN old = 'q7_installer' THEN inst ELSE vw END, members); END IF;"
      "  EXECUTE format('REVOKE ALL ON ALL TABLES IN SCHEMA q7 FROM %I', old);"
      "  EXECUTE format('REVOKE ALL ON SCHEMA q7 FROM %I', old);"
      " END LOOP; END $$",
      "DELETE FROM q7.schema_version",
      "INSERT INTO q7.schema_version (version) VALUES (" + std::to_string(kSchemaVersion) + ")",
  };
}

const std::vector<std::string>& Statements() {
  static const std::vector<std::string> statements = [] {
    std::vector<std::string> all = TableStatements();
    for (auto* part : {&HistoryStatements, &FunctionStatements, &TriggerStatements, &BulkStatements,
                       &ApplyStatements, &ViewStatements, &TemplateStatements, &AccessStatements,
                       &BulkAccessStatements}) {
      std::vector<std::string> more = part();
      all.insert(all.end(), more.begin(), more.end());
    }
    return all;
  }();
  return statements;
}

}  // namespace

core::Outcome<SchemaRoles> CreateSchema(Connection& connection) {
  const auto failed = [&connection] {
    return core::Refusal{core::RefusalKind::kDatabase, connection.Error()};
  };
  if (!connection.Exec("BEGIN", {}, kDdlTimeoutMs).Ok()) return failed();
  for (const std::string& sql : Statements()) {
    if (!connection.Exec(sql, {}, kDdlTimeoutMs).Ok()) {
      const core::Refusal why = failed();
      connection.Exec("ROLLBACK", {}, kDdlTimeoutMs);
      return why;
    }
  }
  if (!connection.Exec("COMMIT", {}, kDdlTimeoutMs).Ok()) return failed();
  SchemaRoles roles;
  const Result names = connection.Exec("SELECT q7.role_name('installer'), q7.role_name('viewer')",
                                       {}, kDdlTimeoutMs);
  if (names.Ok() && names.Rows() == 1) {
    roles.installer = names.Bytes(0, 0);
    roles.viewer = names.Bytes(0, 1);
  }
  return roles;
}

core::Outcome<int> SchemaVersion(Connection& connection, int timeoutMs) {
  const Result r = connection.Exec("SELECT max(version) FROM q7.schema_version", {}, timeoutMs);
  if (r.Ok()) return r.Rows() == 1 && !r.IsNull(0, 0) ? static_cast<int>(r.Int(0, 0)) : 0;
  // No schema or no table: nothing was made yet (or this user may not see it).
  const std::string state = r.SqlState();
  if (state == sqlstate::kInvalidSchemaName || state == sqlstate::kUndefinedTable) return 0;
  return core::Refusal{core::RefusalKind::kDatabase, connection.Error()};
}

}  // namespace q7::team
