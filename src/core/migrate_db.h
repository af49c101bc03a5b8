#pragma once
// Case tables: the base schema script and the steps that bring a database
// made by an earlier version up to the current form. Every step is safe to
// repeat and runs at every start; nothing is ever dropped.
#include "core/config.h"
#include "core/db.h"

#include <filesystem>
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

// The schema script as UTF-8 text (a leading byte-order mark dropped).
std::string read_schema_script(const std::filesystem::path& path);
// Creates the return-notes table and its index when missing (without the
// revision expectation, which a later step adds).
void ensure_return_notes_table(Connection& conn);

}  // namespace talvern
