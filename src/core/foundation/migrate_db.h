#pragma once
// Case tables: the base schema script and the steps that bring a database
// made by an earlier version up to the current form. Every step is safe to
// repeat and runs at every start; nothing is ever dropped.
#include "core/foundation/config.h"
#include "core/foundation/db.h"
#include "core/foundation/log.h"

#include <filesystem>
#include <initializer_list>
#include <string>

namespace talvern {

// schema_path empty: schema.sql in the resource folder.
void init_db(const AppConfig& cfg, const std::string& schema_path = {});
void run_migration(const AppConfig& cfg);

// Adds a column when the table lacks it: checks in a read scope, adds in a
// write scope. A "duplicate column" failure (another PC added it a moment
// earlier) counts as done. Returns true when this call added the column.
bool add_column_if_missing(const AppConfig& cfg, const std::string& table, const std::string& column,
                           const std::string& definition);

bool is_duplicate_column_error(const std::string& text);

struct NewColumn {
    const char* table;
    const char* name;
    const char* definition;
};

// A column step that never fails the start: adds the columns in order on one
// plain connection. A column another PC added first ("duplicate column")
// counts as done; any other failing statement is logged as
// "<prefix>: ALTER TABLE t ADD COLUMN c failed: …" and the next column
// follows; a failure around the statements (the connection itself) ends the
// step with one debug line `skip_message`.
void add_columns_on_one_connection(const AppConfig& cfg, const Logger& log, const char* prefix,
                                   std::initializer_list<NewColumn> columns, const char* skip_message);

// The schema script as UTF-8 text (a leading byte-order mark dropped).
std::string read_schema_script(const std::filesystem::path& path);
// Creates the return-notes table and its index when missing (without the
// revision expectation, which a later step adds).
void ensure_return_notes_table(Connection& conn);

// The full-text index of the case search: one index over request ID, title,
// counterparty, note, requester department and requester name of every case,
// in overlapping three-character pieces so that a fragment of a Japanese word
// is found, kept by triggers in the transaction of every case write.
inline constexpr const char* CASE_SEARCH_INDEX = "requests_fts";
// Creates the index and its triggers where they are missing and fills the
// index from the cases when it is new or no longer holds every case. Safe to
// repeat. False, with a warning, where this SQLite cannot build such an index
// (the search then matches without it).
bool ensure_case_search_index(const AppConfig& cfg);

}  // namespace talvern
