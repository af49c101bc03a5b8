#pragma once
// The files the system keeps in a case's "90_Log": metadata, the
// fingerprints of the submitted files, the final record written once at
// completion, and a checklist text for people browsing the share. The
// database stays authoritative; these are a second trace beside it.
//
// JSON is UTF-8 without BOM, indented by two blanks, keys in a fixed order,
// non-ASCII as is, no line end after the closing brace. Line ends are CR LF
// on Windows, LF elsewhere.
#include "core/services/integrity.h"
#include "core/cases/models.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace talvern {

inline constexpr const char* META_SNAPSHOT_NAME = "meta_snapshot.json";
inline constexpr const char* FINAL_SNAPSHOT_NAME = "final_snapshot.json";
inline constexpr const char* CHECKLIST_TXT_NAME = "提出物チェックリスト.txt";

// The final snapshot of a completed case is never overwritten.
class FinalSnapshotExistsError : public std::runtime_error {
public:
    explicit FinalSnapshotExistsError(const std::string& path)
        : std::runtime_error("final_snapshot.json は既に存在します: " + path) {}
};

// Each writer creates "90_Log" when missing and returns the written file's path.
std::string write_meta_snapshot(const std::string& case_folder, const Request& request);
// Digests in `known` are taken as they are for files of that name (a
// registration has just hashed what it copied); others are read.
std::string write_files_snapshot(const std::string& case_folder, const FileDigests& known = {});
// Throws FinalSnapshotExistsError, leaving the file untouched, when it exists
// (also when another PC writes it at the same moment).
std::string write_final_snapshot(const std::string& case_folder, const Request& request,
                                 const std::vector<RequestItem>& items);
std::string write_checklist_txt(const std::string& case_folder, const Request& request,
                                const std::vector<RequestItem>& items);

// Local time as written into these files: 2026-01-05T14:03:09.
std::string snapshot_timestamp();

}  // namespace talvern
