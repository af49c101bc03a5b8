/*
 * Implements the shared test helpers: a self-removing temporary folder, a log sink that keeps each
 * line with its level, a temporary site with configuration, storage roots and an optionally
 * migrated database, and small file and database helpers. The journal mode is read from the
 * environment once, during static initialisation, and passed to the database layer before any test
 * opens a database. TempSite builds its folder first and its configuration from it. Its destructor
 * releases the database's kept connection before the folder is removed.
 */
#include "support/test_support.h"

#include "core/foundation/db.h"
#include "core/foundation/migrate_db.h"
#include "core/foundation/paths.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace talvern::testing {

namespace {
// TALVERN_TEST_JOURNAL_MODE=DELETE runs a suite's databases in the rollback
// journal mode the program uses on network shares (CI runs the database,
// intake and concurrency suites in both modes). Only the tests read it; the
// program chooses by where the file lies and the format it is kept in.
const std::string g_journal_mode = [] {
    const char* env = std::getenv("TALVERN_TEST_JOURNAL_MODE");
    // Upper-casing lets "delete" work as well; an unset variable passes an empty mode on and
    // reports WAL.
    std::string mode = env ? env : "";
    for (char& c : mode) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    db_testing::force_journal_mode(mode);
    return mode.empty() ? std::string("WAL") : mode;
}();
}  // namespace

const std::string& journal_mode_under_test() { return g_journal_mode; }

TempDir::TempDir() : path_(paths::make_unique_temp_dir("talvern_test_")) {}

TempDir::~TempDir() {
    // The error_code overload means a folder that cannot be removed never throws out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

LogCapture::LogCapture() {
    // Only the level and the full line are kept; the middle argument is ignored. The sink captures
    // this, so the destructor clears it again.
    logging::set_sink([this](LogLevel level, const std::string&, const std::string& line) {
        entries_.push_back({level, line});
    });
}
LogCapture::~LogCapture() { logging::set_sink(nullptr); }

std::vector<std::string> LogCapture::lines(LogLevel at_least) const {
    std::vector<std::string> out;
    for (const auto& e : entries_)
        if (e.level >= at_least) out.push_back(e.line);
    return out;
}
std::vector<std::string> LogCapture::messages(LogLevel at_least) const {
    std::vector<std::string> out;
    for (const auto& e : entries_) {
        if (e.level < at_least) continue;
        // Takes the text after the first ": " that follows the first "]": a line "t [W] m: hi"
        // gives "hi". If "]" is missing, both finds return npos and the whole line is kept.
        auto pos = e.line.find(": ", e.line.find(']'));
        out.push_back(pos == std::string::npos ? e.line : e.line.substr(pos + 2));
    }
    return out;
}
// Goes through count, so contains and count always agree on level and matching.
bool LogCapture::contains(const std::string& fragment, LogLevel at_least) const { return count(fragment, at_least) > 0; }
int LogCapture::count(const std::string& fragment, LogLevel at_least) const {
    int n = 0;
    for (const auto& e : entries_)
        if (e.level >= at_least && e.line.find(fragment) != std::string::npos) ++n;
    return n;
}
void LogCapture::clear() { entries_.clear(); }

std::string valid_config_yaml(const fs::path& root) {
    std::string r = paths::to_utf8(root);
    // The roots are quoted and built from the folder's UTF-8 path, and the short retry wait keeps
    // retry paths quick in tests.
    return "request_id_prefix: KQ\n"
           "storage_root_general: \"" + r + "/general\"\n"
           "storage_root_legal_only: \"" + r + "/legal_only\"\n"
           "legal_users: [houmu]\n"
           "retry_base_wait_sec: 0.01\n"
           "contract_types:\n"
           "  nda: {label: 秘密保持契約, items: [{key: draft, label: 契約書ドラフト}, {key: purpose, label: 開示目的, required: false}]}\n"
           "  outsource_contract: {label: 業務委託契約（請負）}\n"
           "  outsource_quasi_delegation: {label: 業務委託契約（準委任）}\n"
           "  sales_basic_agreement: {label: 取引基本契約}\n"
           "  license_agreement: {label: ライセンス契約}\n"
           "  saas_review: {label: SaaS 利用規約}\n"
           "  dev_maintenance: {label: 開発保守契約}\n"
           "  dpa: {label: データ処理契約}\n"
           "dynamic_forms:\n"
           "  dpa:\n"
           "    items:\n"
           "      - {key: dpa_scope, label: 委託する個人データの範囲}\n";
}

fs::path schema_path() { return fs::path(TALVERN_SOURCE_DIR) / "data" / "schema.sql"; }

void fail_commits_that_write_audit(const AppConfig& cfg) {
    with_retry(cfg, [](Connection& c) {
        // The trigger adds a guard row whose deferred reference points at an empty parent table.
        // Each audit insert goes through, and the check is deferred to COMMIT.
        c.exec(
            "CREATE TABLE commit_parent (id INTEGER PRIMARY KEY);"
            "CREATE TABLE commit_guard (parent INTEGER REFERENCES commit_parent(id) DEFERRABLE INITIALLY DEFERRED);"
            "CREATE TRIGGER refuse_commit AFTER INSERT ON audit_log BEGIN INSERT INTO commit_guard VALUES (1); END;");
    });
}

void write_file(const fs::path& p, const std::string& text) {
    // Creates missing parent folders first; binary mode writes the text byte for byte, with no
    // newline translation.
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << text;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TempSite::TempSite(bool migrate) {
    // Points resource lookup at the source tree's data folder before the configuration is parsed
    // or the database is created.
    paths::set_resource_dir(fs::path(TALVERN_SOURCE_DIR) / "data");
    cfg_ = parse_config_text(valid_config_yaml(dir_.path()));
    fs::create_directories(cfg_.storage_root_general);
    fs::create_directories(cfg_.storage_root_legal_only);
    // Without migrate, only the folders and configuration exist, and no database is created.
    if (migrate) {
        init_db(cfg_);
        run_migration(cfg_);
    }
}

// The database's idle connection goes before its folder does.
TempSite::~TempSite() { release_wal_keeper(cfg_.resolved_db_path()); }

std::vector<std::string> open_files_containing(const std::string& part) {
    std::vector<std::string> out;
    // Lists this process's open descriptors through Linux's /proc. Links that cannot be read are
    // skipped through the error code rather than thrown.
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (!ec && target.find(part) != std::string::npos) out.push_back(target);
    }
    return out;
}

}  // namespace talvern::testing
