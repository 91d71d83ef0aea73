#include "schema_parts.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "editor/bulk_change.h"
#include "editor/record_settings.h"
#include "records/record_layout.h"
#include "text/bulk_texts.h"

namespace q7::team {

namespace {

const std::string kSlotBytes = std::to_string(core::kSlotSize);

// Byte ranges [from, to) of a slot.
using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

// The parts of a slot outside `inside`, in order.
Ranges Outside(Ranges inside) {
  std::sort(inside.begin(), inside.end());
  Ranges outside;
  std::size_t at = 0;
  for (const auto& [from, to] : inside) {
    if (from > at) outside.push_back({at, from});
    at = std::max(at, to);
  }
  if (at < core::kSlotSize) outside.push_back({at, core::kSlotSize});
  return outside;
}

std::string Part(const char* side, std::size_t from, std::size_t to) {
  return "substring(" + std::string(side) + " FROM " + std::to_string(from + 1) + " FOR " +
         std::to_string(to - from) + ")";
}

// Whether `old` and `new` hold the same bytes outside what a bulk change may write: the bulk
// fields and the save date.
std::string SameButBulk() {
  Ranges changed;
  for (const core::BulkFieldRow& row : core::kBulkFields)
    changed.push_back({row.field.offset, row.field.end()});
  changed.push_back({core::EditDate.offset, core::EditDate.end()});
  std::string same;
  for (const auto& [from, to] : Outside(changed)) {
    if (!same.empty()) same += " AND ";
    same += Part("old", from, to) + " = " + Part("new", from, to);
  }
  return same;
}

// Whether `data` holds nothing but settings: zero bytes outside the settings' fields.
std::string OnlySettings() {
  Ranges settings;
  for (const core::Field& f : core::kSettingsTextFields) settings.push_back({f.offset, f.end()});
  for (const core::Field& f : core::kSettingsNumberFields) settings.push_back({f.offset, f.end()});
  std::string zero;
  for (const auto& [from, to] : Outside(settings)) {
    if (!zero.empty()) zero += " AND ";
    zero += Part("data", from, to) + " = decode(repeat('00', " + std::to_string(to - from) +
            "), 'hex')";
  }
  return zero;
}

}  // namespace

std::vector<std::string> BulkStatements() {
  return {
      // What a change says it is: read once by the trigger below, and never kept.
      "ALTER TABLE q7.slots ADD COLUMN IF NOT EXISTS kind_claim text",
      "ALTER TABLE q7.slots DROP CONSTRAINT IF EXISTS slots_action_check",
      "ALTER TABLE q7.slots ADD CONSTRAINT slots_action_check CHECK (action IN ('create',"
      " 'import', 'save', 'defaults', 'deletion', 'programming', 'bulk'))",
      "CREATE OR REPLACE FUNCTION q7.bulk_fits(old bytea, new bytea) RETURNS boolean"
      " LANGUAGE sql IMMUTABLE AS $$ SELECT old IS NOT NULL AND get_byte(old, 0) = 1 AND"
      " get_byte(new, 0) = 1 AND " +
          SameButBulk() + " $$",
      // After q7.stamp (triggers of one event run in the order of their names), which decided
      // the kind from the bytes: a save whose bytes are a bulk change's, said to be one, is one.
      "CREATE OR REPLACE FUNCTION q7.stamp_kind() RETURNS trigger LANGUAGE plpgsql"
      " SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$ BEGIN"
      " IF TG_OP = 'UPDATE' AND NEW.kind_claim = 'bulk' AND NEW.action = 'save'"
      "  AND q7.bulk_fits(OLD.data, NEW.data) THEN NEW.action := 'bulk'; END IF;"
      " NEW.kind_claim := NULL;"
      " RETURN NEW; END $$",
      "DROP TRIGGER IF EXISTS stamp_kind ON q7.slots",
      "CREATE TRIGGER stamp_kind BEFORE INSERT OR UPDATE ON q7.slots FOR EACH ROW"
      " EXECUTE FUNCTION q7.stamp_kind()",
  };
}

std::vector<std::string> TemplateStatements() {
  const std::string installer = InstallerTest();
  const std::string maxName = std::to_string(core::kTemplateNameMax);
  return {
      "CREATE OR REPLACE FUNCTION q7.only_settings(data bytea) RETURNS boolean LANGUAGE sql"
      " IMMUTABLE AS $$ SELECT " +
          OnlySettings() + " $$",
      // A template holds a record's settings and nothing of a device's own.
      "CREATE TABLE IF NOT EXISTS q7.templates ("
      " name text PRIMARY KEY CHECK (char_length(name) BETWEEN 1 AND " +
          maxName +
          "),"
          " data bytea NOT NULL CHECK (octet_length(data) = " +
          kSlotBytes +
          " AND q7.only_settings(data)),"
          " version bigint NOT NULL DEFAULT 0,"
          " changed_by text NOT NULL DEFAULT '',"
          " changed_at timestamptz NOT NULL DEFAULT now())",
      "CREATE TABLE IF NOT EXISTS q7.template_history ("
      " id bigserial PRIMARY KEY,"
      " name text NOT NULL,"
      " action text NOT NULL CHECK (action IN ('save', 'deletion')),"
      " version bigint NOT NULL,"
      " old_data bytea,"
      " new_data bytea,"
      " changed_by text NOT NULL,"
      " changed_at timestamptz NOT NULL)",
      "CREATE INDEX IF NOT EXISTS template_history_name ON q7.template_history (name, id)",
      // As for the records: the server says who changed a template and when, and every change
      // leaves its history, whatever a client sets.
      "CREATE OR REPLACE FUNCTION q7.stamp_template() RETURNS trigger LANGUAGE plpgsql"
      " SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$ BEGIN"
      " IF TG_OP = 'UPDATE' THEN NEW.name := OLD.name; END IF;"
      " NEW.version := nextval('q7.change_seq');"
      " NEW.changed_by := session_user;"
      " NEW.changed_at := now();"
      " RETURN NEW; END $$",
      "CREATE OR REPLACE FUNCTION q7.record_template() RETURNS trigger LANGUAGE plpgsql"
      " SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$ BEGIN"
      " IF TG_OP = 'DELETE' THEN"
      "  INSERT INTO q7.template_history (name, action, version, old_data, new_data, changed_by,"
      "   changed_at) VALUES (OLD.name, 'deletion', nextval('q7.change_seq'), OLD.data, NULL,"
      "   session_user, now());"
      "  RETURN NULL; END IF;"
      " INSERT INTO q7.template_history (name, action, version, old_data, new_data, changed_by,"
      "  changed_at) VALUES (NEW.name, 'save', NEW.version,"
      "  CASE WHEN TG_OP = 'UPDATE' THEN OLD.data END, NEW.data, NEW.changed_by,"
      "  NEW.changed_at);"
      " RETURN NULL; END $$",
      "DROP TRIGGER IF EXISTS stamp ON q7.templates",
      "CREATE TRIGGER stamp BEFORE INSERT OR UPDATE ON q7.templates FOR EACH ROW"
      " EXECUTE FUNCTION q7.stamp_template()",
      "DROP TRIGGER IF EXISTS record ON q7.templates",
      "CREATE TRIGGER record AFTER INSERT OR UPDATE OR DELETE ON q7.templates FOR EACH ROW"
      " EXECUTE FUNCTION q7.record_template()",
      // A template holds GPRS passwords: a viewer reads it without them, as a record.
      "CREATE OR REPLACE VIEW q7.template_list AS SELECT name, CASE WHEN " + installer +
          " THEN data ELSE " + RowWithoutSecrets("data") +
          " END AS data, version, changed_by, changed_at FROM q7.templates",
      "CREATE OR REPLACE VIEW q7.template_changes AS SELECT id, name, action, version,"
      " changed_by, changed_at, CASE WHEN " +
          installer + " THEN old_data ELSE " + RowWithoutSecrets("old_data") +
          " END AS old_data, CASE WHEN " + installer + " THEN new_data ELSE " +
          RowWithoutSecrets("new_data") + " END AS new_data FROM q7.template_history",
  };
}

std::vector<std::string> BulkAccessStatements() {
  return {
      "DO $$ DECLARE inst text := q7.role_name('installer'); vw text := q7.role_name('viewer');"
      " BEGIN"
      // q7.apply_changes runs with its caller's rights, and says what a change is.
      " EXECUTE format('GRANT UPDATE (kind_claim) ON q7.slots TO %I', inst);"
      " EXECUTE format('GRANT SELECT ON q7.template_list, q7.template_changes TO %I, %I', inst,"
      "  vw);"
      // Only installers change templates; the history is the server's to write.
      " EXECUTE format('GRANT SELECT, INSERT (name, data), UPDATE (data), DELETE ON q7.templates"
      "  TO %I', inst);"
      " EXECUTE format('REVOKE ALL ON q7.templates, q7.template_history FROM %I', vw);"
      " EXECUTE format('GRANT EXECUTE ON FUNCTION q7.only_settings(bytea) TO %I', inst);"
      " END $$",
  };
}

}  // namespace q7::team
