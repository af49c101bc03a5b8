/*
 * Reads the YAML settings file into an AppConfig, checks it, and keeps one shared copy for the
 * program. load_config holds the cache lock and only when there is no copy or a reload is forced
 * calls read_config, which picks the file, insists on UTF-8, runs parse_config_text and then
 * validate_config, and throws ConfigError with every problem found. parse_config_text overrides a
 * default only for keys that are present and converts each value with helpers that throw
 * ConfigValueError rather than guess a meaning. The two storage roots are created only after the
 * settings pass validation, and storage_root_warnings reports separately when the legal-only root
 * sits inside the general one.
 */
#include "core/foundation/config.h"

#include "core/foundation/path_text.h"

#include "core/foundation/text_case.h"

#include "core/foundation/clock.h"
#include "core/foundation/paths.h"
#include "core/foundation/utf8.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace talvern {

namespace {

// Guards g_cached for load_config and clear_config_cache; g_cached holds the last configuration
// that passed validation.
std::mutex g_cache_mutex;
ConfigPtr g_cached;

std::string join_problems(const std::vector<std::string>& problems) {
    // Each problem goes on its own indented line after the heading, so the exception message lists
    // them all.
    std::string text = "設定エラー:";
    for (const auto& p : problems) text += "\n  - " + p;
    return text;
}

std::string trim(const std::string& s) {
    const char* ws = " \t\r\n\f\v";
    auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// Every letter, full-width and accented ones included.
std::string lower(const std::string& s) { return to_lower(s); }

// A plain (unquoted) scalar that YAML's core schema reads as something other
// than text: a number, a truth value, null, or a date.
bool plain_scalar_is_not_text(const YAML::Node& n) {
    // Only an untagged plain scalar can be a number or truth value; any other tag means the author
    // quoted or tagged it as text.
    if (n.Tag() != "?") return false;  // quoted or explicitly tagged
    static const std::regex non_text(
        R"(^(~|null|Null|NULL|true|True|TRUE|false|False|FALSE|yes|Yes|YES|no|No|NO|on|On|ON|off|Off|OFF|)"
        R"([-+]?[0-9]+|0x[0-9a-fA-F]+|0o[0-7]+|[-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?|)"
        R"([-+]?\.(inf|Inf|INF)|\.(nan|NaN|NAN)|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}([Tt ].*)?)$)");
    return std::regex_match(n.Scalar(), non_text);
}

std::string scalar_text(const YAML::Node& n, const std::string& key) {
    // A key with nothing after it reads as empty text; a list or mapping is refused.
    if (n.IsNull()) return {};
    if (!n.IsScalar()) throw ConfigValueError(key + " は文字列で指定してください。");
    return n.Scalar();
}

long long to_integer(const YAML::Node& n, const std::string& key) {
    if (!n.IsScalar()) throw ConfigValueError(key + " を整数に変換できません。");
    std::string s = trim(n.Scalar());
    // Truth words count as 1 and 0 before any number parsing.
    if (s == "true" || s == "True" || s == "TRUE") return 1;
    if (s == "false" || s == "False" || s == "FALSE") return 0;
    try {
        size_t used = 0;
        // The whole trimmed text must be consumed: "12" gives 12, "12.9" falls to the decimal read
        // and is cut to 12, and "12abc" fails both reads and throws.
        long long v = std::stoll(s, &used, 10);
        if (used == s.size()) return v;
        double d = std::stod(s, &used);
        if (used == s.size()) return static_cast<long long>(d);
    } catch (const std::exception&) {
    }
    throw ConfigValueError(key + " を整数に変換できません: '" + n.Scalar() + "'");
}

int to_int(const YAML::Node& n, const std::string& key) {
    long long v = to_integer(n, key);
    // Keeps the value inside int range before the narrowing cast below.
    if (v > 1'000'000'000LL || v < -1'000'000'000LL) throw ConfigValueError(key + " の値が大きすぎます: '" + n.Scalar() + "'");
    return static_cast<int>(v);
}

double to_real(const YAML::Node& n, const std::string& key) {
    if (n.IsScalar()) {
        std::string s = trim(n.Scalar());
        try {
            size_t used = 0;
            double d = std::stod(s, &used);
            if (used == s.size()) return d;
        } catch (const std::exception&) {
        }
    }
    // A list or mapping has no scalar text to quote, so the message shows "?" instead.
    throw ConfigValueError(key + " を数値に変換できません: '" + (n.IsScalar() ? n.Scalar() : std::string("?")) + "'");
}

bool to_truth(const YAML::Node& n) {
    if (n.IsNull()) return false;
    // A list or mapping counts as true when it has any entries.
    if (!n.IsScalar()) return n.size() > 0;
    // Quoted or not, the words of a truth value mean the same ("false" is false).
    bool b = false;
    // Handles the YAML truth words in either form; what is left is read as a number, so "0" and
    // "0.0" are false, "2" is true, and any other non-empty text is true.
    if (YAML::convert<bool>::decode(n, b)) return b;
    std::string s = trim(n.Scalar());
    if (s.empty()) return false;
    try {
        size_t used = 0;
        double d = std::stod(s, &used);
        if (used == s.size()) return d != 0.0;
    } catch (const std::exception&) {
    }
    return true;
}

// A list setting. An absent value (key with nothing after it) is an empty
// list; anything but a list is refused rather than read letter by letter.
std::vector<YAML::Node> as_list(const YAML::Node& n, const std::string& key) {
    std::vector<YAML::Node> out;
    if (n.IsNull()) return out;
    if (!n.IsSequence()) throw ConfigValueError(key + " はリストで指定してください。");
    for (const auto& e : n) out.push_back(e);
    return out;
}

std::vector<std::string> text_list(const YAML::Node& n, const std::string& key) {
    std::vector<std::string> out;
    for (const auto& e : as_list(n, key)) {
        // An unquoted 123 or yes under a text list is refused so the author quotes it, instead of
        // the program keeping a value YAML meant as a number or truth value.
        if (!e.IsScalar() || plain_scalar_is_not_text(e))
            throw ConfigValueError(key + " の要素は文字列で指定してください: " +
                                   (e.IsScalar() ? "'" + e.Scalar() + "'"
                                    : e.IsNull() ? std::string("(空の要素)")
                                                 : std::string("(リスト/マッピング)")));
        out.push_back(e.Scalar());
    }
    return out;
}

std::vector<std::string> any_list_as_text(const YAML::Node& n, const std::string& key) {
    std::vector<std::string> out;
    for (const auto& e : as_list(n, key)) {
        // An empty entry (~, null, or nothing after the dash) is a mistake,
        // not a keyword or holiday that reads "None".
        if (e.IsScalar()) out.push_back(e.Scalar());
        else throw ConfigValueError(key + " の要素は文字列で指定してください。");
    }
    return out;
}

// A holiday as text. An unquoted YAML date may leave out leading zeros
// (2026-1-5); it is the same day as "2026-01-05", and the calendar compares
// the text, so it is written out in full. A quoted entry is kept as given.
std::vector<std::string> holiday_list(const YAML::Node& n, const std::string& key) {
    static const std::regex yaml_date(R"(^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})$)");
    // any_list_as_text throws on any non-scalar, so out and entries have the same length and order
    // and index i names the same entry in both.
    std::vector<std::string> out = any_list_as_text(n, key);
    const std::vector<YAML::Node> entries = as_list(n, key);
    for (size_t i = 0; i < out.size(); ++i) {
        std::smatch m;
        // Only unquoted, untagged entries of the date pattern are rewritten; quoted or other text
        // passes through unchanged.
        if (!entries[i].IsScalar() || entries[i].Tag() != "?" || !std::regex_match(out[i], m, yaml_date)) continue;
        Date d{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])};
        // 2026-1-5 becomes "2026-01-05", while an impossible day such as 2026-2-30 stops the load.
        if (!d.valid()) throw ConfigValueError(key + " の日付が正しくありません: '" + out[i] + "'");
        out[i] = d.iso();
    }
    return out;
}

ChecklistItemDef parse_item(const YAML::Node& n, size_t index, const std::string& key_prefix, bool label_defaults_to_key) {
    ChecklistItemDef item;
    // The position in the list gives the fallback key: the third entry of a contract type's items
    // gets "item_2".
    std::string default_key = key_prefix + std::to_string(index);
    if (n.IsMap()) {
        item.key = n["key"] && !n["key"].IsNull() ? scalar_text(n["key"], "key") : default_key;
        if (n["label"] && !n["label"].IsNull()) item.label = scalar_text(n["label"], "label");
        else item.label = label_defaults_to_key ? item.key : std::string();
        // A missing "required" makes the item required.
        item.required = n["required"] ? to_truth(n["required"]) : true;
        item.help = n["help"] && !n["help"].IsNull() ? scalar_text(n["help"], "help") : std::string();
    } else {
        // A bare text entry is read as the item's label.
        item.key = default_key;
        // A bare list entry never becomes the key; for a contract type a non-text entry falls back
        // to the key as its label, for the data-processing form to an empty label.
        item.label = n.IsScalar() ? n.Scalar() : (label_defaults_to_key ? item.key : std::string());
    }
    return item;
}

std::vector<ChecklistItemDef> parse_items(const YAML::Node& items, const std::string& key_prefix, bool label_defaults_to_key) {
    std::vector<ChecklistItemDef> out;
    // A missing or non-list "items" yields no items rather than an error.
    if (!items || !items.IsSequence()) return out;
    size_t i = 0;
    for (const auto& n : items) out.push_back(parse_item(n, i++, key_prefix, label_defaults_to_key));
    return out;
}

std::string normalise_extension(std::string ext) {
    ext = lower(trim(ext));
    // " PDF " becomes ".pdf" and ".Docx" becomes ".docx"; an empty entry becomes ".".
    if (ext.empty() || ext[0] != '.') ext = "." + ext;
    return ext;
}

}  // namespace

ConfigError::ConfigError(std::vector<std::string> problems)
    : std::runtime_error(join_problems(problems)), problems_(std::move(problems)) {}

// Empty stays empty so validate_config still sees the setting as unset.
std::string resolve_path(const std::string& raw) {
    if (raw.empty()) return {};
    fs::path p = paths::from_utf8(raw);
    fs::path resolved;
    if (p.is_absolute()) {
        // Kept as the administrator wrote it, only tidied: following links
        // here would turn a share's mapped path into wherever it points today.
        resolved = p.lexically_normal();
    } else {
        // Relative paths are taken from the program's directory, not the current directory, so the
        // result does not depend on where the program was started.
        p = paths::program_dir() / p;
        std::error_code ec;
        resolved = fs::weakly_canonical(p, ec);
        // If the path cannot be resolved, the tidied joined path is used instead of failing the
        // load.
        if (ec) resolved = p.lexically_normal();
    }
    return without_trailing_separators(paths::to_utf8(resolved));
}

std::optional<std::string> drop_capture_db_setting() {
    const char* value = std::getenv("TALVERN_CAPTURE_DB");
    // Returns the value and removes it from the environment, after which resolved_db_path no
    // longer uses it and falls back to db_path or the storage roots; an unset or empty variable
    // changes nothing.
    if (!value || !*value) return std::nullopt;
    std::string left = value;
#ifdef _WIN32
    _putenv_s("TALVERN_CAPTURE_DB", "");
#else
    unsetenv("TALVERN_CAPTURE_DB");
#endif
    return left;
}

std::string AppConfig::resolved_db_path() const {
    // Priority: the capture variable, then db_path, then talvern.db in the general storage root,
    // then talvern.db beside the program.
    if (const char* env = std::getenv("TALVERN_CAPTURE_DB"); env && *env) return env;
    if (!db_path.empty()) return db_path;
    if (!storage_root_general.empty()) return paths::to_utf8((paths::from_utf8(storage_root_general) / "talvern.db"));
    return paths::to_utf8((paths::program_dir() / "talvern.db"));
}

const ContractTypeDef* AppConfig::find_contract_type(const std::string& code) const {
    for (const auto& t : contract_types)
        if (t.code == code) return &t;
    return nullptr;
}

std::string AppConfig::contract_type_label(const std::string& code) const {
    const ContractTypeDef* t = find_contract_type(code);
    // An unknown code is shown as the code itself.
    return t ? t->label : code;
}

AppConfig parse_config_text(const std::string& yaml_text) {
    // yaml-cpp builds plain nodes only: no tags are resolved to objects.
    YAML::Node root = YAML::Load(yaml_text);
    AppConfig cfg;
    // Empty text or a scalar document yields the defaults, which still go through validation in
    // read_config.
    if (!root.IsMap()) return cfg;

    auto has = [&](const char* key) { return static_cast<bool>(root[key]); };
    auto node = [&](const char* key) { return root[key]; };

    if (has("request_id_prefix")) cfg.request_id_prefix = scalar_text(node("request_id_prefix"), "request_id_prefix");
    if (has("sla_business_days")) cfg.sla_business_days = to_int(node("sla_business_days"), "sla_business_days");
    if (has("sla_days_after_unblock"))
        cfg.sla_days_after_unblock = to_int(node("sla_days_after_unblock"), "sla_days_after_unblock");
    if (has("storage_root_general"))
        cfg.storage_root_general = resolve_path(scalar_text(node("storage_root_general"), "storage_root_general"));
    if (has("storage_root_legal_only"))
        cfg.storage_root_legal_only =
            resolve_path(scalar_text(node("storage_root_legal_only"), "storage_root_legal_only"));
    if (has("db_path")) cfg.db_path = resolve_path(scalar_text(node("db_path"), "db_path"));
    if (has("legal_users")) {
        cfg.legal_users.clear();
        // User names are trimmed and lowercased so they can be compared regardless of case; group
        // names below are trimmed but keep their case.
        for (auto& u : text_list(node("legal_users"), "legal_users")) cfg.legal_users.push_back(lower(trim(u)));
    }
    if (has("legal_groups")) {
        cfg.legal_groups.clear();
        for (auto& g : text_list(node("legal_groups"), "legal_groups")) cfg.legal_groups.push_back(trim(g));
    }
    if (has("extra_holidays")) cfg.extra_holidays = holiday_list(node("extra_holidays"), "extra_holidays");
    if (has("accepted_extensions")) {
        cfg.accepted_extensions.clear();
        for (auto& e : text_list(node("accepted_extensions"), "accepted_extensions"))
            cfg.accepted_extensions.push_back(normalise_extension(e));
    }
    if (has("max_file_size_mb")) cfg.max_file_size_mb = to_int(node("max_file_size_mb"), "max_file_size_mb");
    if (has("retry_max_attempts")) cfg.retry_max_attempts = to_int(node("retry_max_attempts"), "retry_max_attempts");
    if (has("retry_base_wait_sec")) cfg.retry_base_wait_sec = to_real(node("retry_base_wait_sec"), "retry_base_wait_sec");
    if (has("sensitivity_keywords"))
        cfg.sensitivity_keywords = any_list_as_text(node("sensitivity_keywords"), "sensitivity_keywords");
    if (has("sensitivity_types")) cfg.sensitivity_types = any_list_as_text(node("sensitivity_types"), "sensitivity_types");
    if (has("path_max_length")) cfg.path_max_length = to_int(node("path_max_length"), "path_max_length");
    if (has("contract_types")) {
        YAML::Node types = node("contract_types");
        if (!types.IsNull() && !types.IsMap())
            throw ConfigValueError("contract_types は類型コードをキーとするマッピングで指定してください。");
        if (types.IsMap()) {
            // Contract types are kept in the mapping's order, and the code doubles as the label
            // unless one is given.
            for (const auto& kv : types) {
                ContractTypeDef def;
                def.code = kv.first.Scalar();
                def.label = def.code;
                const YAML::Node& body = kv.second;
                if (body.IsMap()) {
                    if (body["label"] && !body["label"].IsNull()) def.label = scalar_text(body["label"], "label");
                    def.items = parse_items(body["items"], "item_", true);
                }
                cfg.contract_types.push_back(std::move(def));
            }
        }
    }
    if (has("dynamic_forms")) {
        YAML::Node forms = node("dynamic_forms");
        // Only dynamic_forms.dpa.items is read; any other form under dynamic_forms is ignored.
        if (forms.IsMap() && forms["dpa"] && forms["dpa"].IsMap())
            cfg.dpa_items = parse_items(forms["dpa"]["items"], "dpa_item_", false);
    }
    if (has("single_legal_mode")) cfg.single_legal_mode = to_truth(node("single_legal_mode"));
    if (has("company_name")) cfg.company_name = scalar_text(node("company_name"), "company_name");
    if (has("idle_timeout_minutes")) cfg.idle_timeout_minutes = to_int(node("idle_timeout_minutes"), "idle_timeout_minutes");
    if (has("website_url")) cfg.website_url = scalar_text(node("website_url"), "website_url");
    return cfg;
}

std::vector<std::string> validate_config(const AppConfig& cfg) {
    // Every check runs and adds its message, so one failed load reports all the mistakes together.
    std::vector<std::string> problems;
    if (cfg.storage_root_general.empty()) problems.emplace_back("storage_root_general が未設定です。");
    if (cfg.storage_root_legal_only.empty()) problems.emplace_back("storage_root_legal_only が未設定です。");
    if (cfg.legal_users.empty()) problems.emplace_back("legal_users が空です。法務ユーザーを 1 名以上設定してください。");
    // Bounds that keep a mistyped number from freezing the program: a
    // deadline counted over a million business days, a locked write retried
    // for hours, a path no file system takes, an idle timer that overflows.
    if (cfg.sla_business_days < 1) problems.emplace_back("sla_business_days は 1 以上にしてください。");
    if (cfg.sla_business_days > MAX_SLA_DAYS)
        problems.emplace_back("sla_business_days は " + std::to_string(MAX_SLA_DAYS) + " 以下にしてください。");
    if (cfg.sla_days_after_unblock > MAX_SLA_DAYS)
        problems.emplace_back("sla_days_after_unblock は " + std::to_string(MAX_SLA_DAYS) + " 以下にしてください。");
    if (cfg.max_file_size_mb < 1) problems.emplace_back("max_file_size_mb は 1 以上にしてください。");
    if (cfg.retry_max_attempts < 1) problems.emplace_back("retry_max_attempts は 1 以上にしてください。");
    if (cfg.retry_max_attempts > MAX_RETRY_ATTEMPTS)
        problems.emplace_back("retry_max_attempts は " + std::to_string(MAX_RETRY_ATTEMPTS) + " 以下にしてください。");
    // 0 is allowed: every pause is then zero.
    if (!(cfg.retry_base_wait_sec >= 0 && cfg.retry_base_wait_sec <= MAX_RETRY_BASE_WAIT_SEC))
        problems.emplace_back("retry_base_wait_sec は 0 以上 10 以下にしてください。");
    if (cfg.path_max_length < MIN_PATH_MAX_LENGTH || cfg.path_max_length > MAX_PATH_MAX_LENGTH)
        problems.emplace_back("path_max_length は " + std::to_string(MIN_PATH_MAX_LENGTH) + " 以上 " +
                              std::to_string(MAX_PATH_MAX_LENGTH) + " 以下にしてください。");
    if (cfg.contract_types.empty()) problems.emplace_back("contract_types が未設定です。8 類型を設定してください。");
    if (cfg.idle_timeout_minutes > MAX_IDLE_TIMEOUT_MINUTES)
        problems.emplace_back("idle_timeout_minutes は " + std::to_string(MAX_IDLE_TIMEOUT_MINUTES) + " 以下にしてください。");
    return problems;
}

namespace {

// A path as compared for containment: made absolute and normal, links of the
// parts that exist resolved (a root may reach the other through a link).
fs::path comparable(const std::string& raw) {
    fs::path p = paths::from_utf8(raw);
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(fs::absolute(p, ec), ec);
    if (ec) resolved = p.lexically_normal();
    return resolved.lexically_normal();
}

std::string component_key(const fs::path& part) {
    std::string s = paths::to_utf8(part);
#ifdef _WIN32
    s = lower(s);  // Windows paths ignore case
#endif
    return s;
}

// `inner` is `outer` or lies below it.
bool same_or_inside(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    // Walks the parts of `outer` against those of `inner`: "/a/b/c" is inside "/a/b", while "/a"
    // ends before "b" is matched and is not.
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // the empty last part of "a/b/"
        if (i == inner.end() || component_key(*i) != component_key(*o)) return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> storage_root_warnings(const AppConfig& cfg) {
    std::vector<std::string> out;
    if (cfg.storage_root_general.empty() || cfg.storage_root_legal_only.empty()) return out;
    const fs::path general = comparable(cfg.storage_root_general), legal = comparable(cfg.storage_root_legal_only);
    // Checked both after resolving links and as written, so either form placing the legal-only
    // root in the general one raises the warning.
    if (same_or_inside(legal, general) ||
        same_or_inside(paths::from_utf8(cfg.storage_root_legal_only).lexically_normal(),
                       paths::from_utf8(cfg.storage_root_general).lexically_normal()))
        out.push_back("storage_root_legal_only (" + cfg.storage_root_legal_only + ") が storage_root_general (" +
                      cfg.storage_root_general + ") と同じか、その中にあります。機密案件が一般の共有フォルダから読めてしまいます。");
    return out;
}

void clear_config_cache() {
    std::lock_guard lock(g_cache_mutex);
    g_cached.reset();
}

std::string find_config_file() {
    // The first directory with a regular file of that name wins: the current directory, then the
    // program's, then the resources.
    for (const fs::path& dir : {fs::current_path(), paths::program_dir(), paths::resource_dir()}) {
        std::error_code ec;
        if (fs::is_regular_file(dir / CONFIG_FILE_NAME, ec)) return paths::to_utf8(dir / CONFIG_FILE_NAME);
    }
    return {};
}

AppConfig read_config(const std::string& path) {
    fs::path chosen = path.empty() ? paths::from_utf8(find_config_file()) : paths::from_utf8(path);

    std::string text;
    std::error_code ec;
    // A missing file leaves the text empty, so the load goes on with the defaults and fails only
    // if they do not pass validation.
    if (!chosen.empty() && fs::exists(chosen, ec)) {
        auto contents = paths::read_utf8_file(chosen);
        if (!contents) throw std::runtime_error("設定ファイルを開けません: " + paths::to_utf8(chosen));
        // Saved by an editor in Shift_JIS, its Japanese labels and keywords
        // would reach the screens, the folder names and the database garbled.
        if (!utf8::valid(*contents))
            throw std::runtime_error("設定ファイルが UTF-8 で保存されていません: " + paths::to_utf8(chosen));
        text = std::move(*contents);
    }

    AppConfig cfg = parse_config_text(text);
    auto problems = validate_config(cfg);
    if (!problems.empty()) throw ConfigError(std::move(problems));
    return cfg;
}

ConfigPtr load_config(const std::string& path, bool force_reload) {
    std::lock_guard lock(g_cache_mutex);
    // A cached copy is returned without reading the file again; the path argument then has no
    // effect.
    if (g_cached && !force_reload) return g_cached;

    AppConfig cfg = read_config(path);
    // Reached only after validation; create_directories throws on failure, and the cache then
    // keeps whatever it held before.
    fs::create_directories(paths::from_utf8(cfg.storage_root_general));
    fs::create_directories(paths::from_utf8(cfg.storage_root_legal_only));

    g_cached = std::make_shared<const AppConfig>(std::move(cfg));
    return g_cached;
}

}  // namespace talvern
