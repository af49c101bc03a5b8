#pragma once
// The site configuration: one YAML file laid over built-in defaults,
// normalised, validated and cached for the life of the process.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace talvern {

struct ChecklistItemDef {
    std::string key;
    std::string label;
    bool required = true;
    std::string help;
};

struct ContractTypeDef {
    std::string code;
    std::string label;
    std::vector<ChecklistItemDef> items;
};

struct AppConfig {
    std::string request_id_prefix = "KQ";
    int sla_business_days = 5;
    int sla_days_after_unblock = 4;
    std::string storage_root_general;
    std::string storage_root_legal_only;
    std::string db_path;
    std::vector<std::string> legal_users;
    std::vector<std::string> legal_groups;
    std::vector<std::string> extra_holidays;
    std::vector<std::string> accepted_extensions = {".pdf", ".docx", ".doc", ".xlsx", ".xls",
                                                    ".pptx", ".ppt", ".txt", ".csv", ".zip",
                                                    ".msg", ".eml", ".png", ".jpg", ".jpeg"};
    int max_file_size_mb = 50;
    int retry_max_attempts = 6;
    double retry_base_wait_sec = 0.5;
    std::vector<std::string> sensitivity_keywords = {"M&A", "合併", "買収", "インサイダー", "内部通報",
                                                     "懲戒", "解雇", "訴訟", "紛争", "個人情報漏洩"};
    std::vector<std::string> sensitivity_types = {"nda"};
    int path_max_length = 240;
    // Contract types in the file's order (the order the request form offers them).
    std::vector<ContractTypeDef> contract_types;
    // Items of the "dpa" dynamic form; the only form the system reads.
    std::vector<ChecklistItemDef> dpa_items;
    bool single_legal_mode = false;
    std::string company_name;
    int idle_timeout_minutes = 15;
    // Address the disclaimer window's button opens.
    std::string website_url = "https://mirevo.example.jp/";

    // The database file, derived at every use so that TALVERN_CAPTURE_DB set
    // later still redirects every connection.
    std::string resolved_db_path() const;

    const ContractTypeDef* find_contract_type(const std::string& code) const;
    // Display label of a contract type; the code itself when unknown.
    std::string contract_type_label(const std::string& code) const;
};

class ConfigError : public std::runtime_error {
public:
    explicit ConfigError(std::vector<std::string> problems);
    const std::vector<std::string>& problems() const { return problems_; }

private:
    std::vector<std::string> problems_;
};

// A value in the file that cannot be converted to what its key needs.
class ConfigValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using ConfigPtr = std::shared_ptr<const AppConfig>;

// path empty: search the working directory, the program folder and the
// resource folder for talvern_config.yaml.
ConfigPtr load_config(const std::string& path = {}, bool force_reload = false);
// The file load_config reads when given no path: talvern_config.yaml in the
// working folder, the program folder or the resource folder; empty when none.
std::string find_config_file();
// Finds, reads and validates the configuration like load_config, but
// creates no folder and caches nothing: for tools that must not write.
AppConfig read_config(const std::string& path = {});
// Forget the cached record (tests).
void clear_config_cache();

std::string resolve_path(const std::string& raw);

// Builds a record from YAML text without touching the disk or the cache;
// load_config uses it. Throws ConfigError / ConfigValueError / YAML errors.
AppConfig parse_config_text(const std::string& yaml_text);
std::vector<std::string> validate_config(const AppConfig& cfg);

// Settings that are accepted (the program starts) but put data at risk, one
// line each: a legal-only root equal to the general root or inside it, where
// everyone with access to the general share can read the sensitive cases.
std::vector<std::string> storage_root_warnings(const AppConfig& cfg);
// Clears TALVERN_CAPTURE_DB and returns what it held, if anything. Only a
// capture run sets it, for itself; the program's normal start and the
// administrator's tool call this so that a value left in the environment
// never sends them to a demo database.
std::optional<std::string> drop_capture_db_setting();

// The bounds validate_config applies.
inline constexpr int MAX_SLA_DAYS = 365;              // sla_business_days, sla_days_after_unblock
inline constexpr int MAX_RETRY_ATTEMPTS = 20;
inline constexpr double MAX_RETRY_BASE_WAIT_SEC = 10; // and 0 or more
inline constexpr int MIN_PATH_MAX_LENGTH = 100;
inline constexpr int MAX_PATH_MAX_LENGTH = 32767;     // the longest path Windows takes
inline constexpr int MAX_IDLE_TIMEOUT_MINUTES = 1440; // one day; 0 or less switches the idle logout off

inline constexpr const char* CONFIG_FILE_NAME = "talvern_config.yaml";

}  // namespace talvern
