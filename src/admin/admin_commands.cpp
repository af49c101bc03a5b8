/*
 * Command-line maintenance tool for a deployed site. run takes the command name first, pulls
 * --config and --help out of the rest, checks how many arguments remain and hands them to one of
 * six commands; each command returns the exit code (0 or 1), writes results to out and problems to
 * err. Every command first loads the configuration through load, which turns loading errors into
 * messages and a null pointer. doctor and backup open the live database read-only through the
 * Sqlite handle, and doctor then hands that handle to a Connection. verify and check-config go
 * through the program's own repository and configuration functions, and doctor compares the live
 * tables with a schema built on a temporary database.
 */
#include "admin/admin_commands.h"

#include "core/access/auth_migration.h"
#include "core/foundation/config.h"
#include "core/foundation/db.h"
#include "core/services/eta_calculator.h"
#include "core/services/file_staging.h"
#include "core/services/folder_manager.h"
#include "core/services/integrity.h"
#include "core/services/jp_holidays.h"
#include "core/foundation/migrate_db.h"
#include "core/foundation/paths.h"
#include "core/cases/repository.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace talvern::admin {

namespace {

// Printed to err with exit code 1 when no command is given, and to out with 0 for -h or --help in
// place of a command.
const char* const kUsage =
    "使い方: talvern-admin <コマンド> [引数]\n"
    "\n"
    "コマンド:\n"
    "  check-config [PATH]               設定ファイルを読み込み、検証結果を表示します\n"
    "  calendar YEAR [--config PATH]     その年の休業日（土日以外）を一覧表示します\n"
    "  eta FROM [DAYS] [--config PATH]   FROM から DAYS 営業日後の回答期限を表示します\n"
    "  doctor [--config PATH]            データベースと案件フォルダを点検します（書き込みはしません）\n"
    "  backup DEST [--config PATH]       稼働中のデータベースを DEST に安全に複製します\n"
    "  verify REQUEST_ID [--config PATH] 案件の 00_Request をスナップショットとデータベースの記録に照合します\n"
    "\n"
    "各コマンドの詳細: talvern-admin <コマンド> --help\n";

// Looked up by name in run, both for a command's --help and for the message shown when its
// argument count is wrong; a command with no entry gets neither.
struct CommandHelp {
    const char* name;
    const char* text;
};

const CommandHelp kHelp[] = {
    {"check-config",
     "使い方: talvern-admin check-config [PATH]\n"
     "設定ファイルをプログラムと同じ手順で読み込み・検証し、保存先フォルダ、データベースのパス、\n"
     "使用するジャーナルモード、契約類型とチェック項目数を表示します。PATH 省略時は作業フォルダ、\n"
     "プログラムのフォルダ、リソースフォルダの順に talvern_config.yaml を探します。機密用フォルダが一般用フォルダと\n"
     "同じかその中にある場合は問題として報告します（終了コード 1）。\n"},
    {"calendar",
     "使い方: talvern-admin calendar YEAR [--config PATH]\n"
     "YEAR 年の休業日のうち、通常の土日以外を日付順に表示します。\n"
     "形式: YYYY-MM-DD<TAB>名称<TAB>national|extra（会社休日は「会社休日」）\n"},
    {"eta",
     "使い方: talvern-admin eta FROM [DAYS] [--config PATH]\n"
     "FROM（YYYY-MM-DD）から DAYS 営業日後の日付を表示します。DAYS 省略時は sla_business_days。\n"},
    {"doctor",
     "使い方: talvern-admin doctor [--config PATH]\n"
     "データベースを読み取り専用で開き、ジャーナルモード、整合性検査、テーブルと列、行数、\n"
     "年ごとの受付番号、案件フォルダとそのファイルスナップショットの有無を点検します。\n"
     "保存先フォルダでは、機密用フォルダが一般用フォルダの中にないか、どの案件からも参照されて\n"
     "いないフォルダ（中断された登録の残骸を含む）、1 日以上前のステージングフォルダを探します。\n"
     "問題があれば終了コード 1。\n"},
    {"backup",
     "使い方: talvern-admin backup DEST [--config PATH]\n"
     "他の利用者が作業中でも一貫したデータベースの複製を DEST に作成し、整合性を検査します。\n"
     "DEST が既に存在する場合やシンボリックリンクの場合は作成しません。\n"},
    {"verify",
     "使い方: talvern-admin verify REQUEST_ID [--config PATH]\n"
     "案件の 00_Request フォルダを 90_Log のスナップショット、およびファイル保存時にデータベースへ\n"
     "記録した SHA-256 と照合し、結果を表示します。\n"
     "変更があれば終了コード 1。\n"},
};

// Loads the configuration as the program does; on failure writes what the
// program's error box would say. Only check-config creates the storage roots
// as the program would; the other commands change nothing on the share.
ConfigPtr load(const std::string& path, std::ostream& err, bool create_roots = false) {
    // With create_roots the program's own loader runs and may create the storage folders;
    // otherwise the file is only read and wrapped in a shared pointer to a const configuration.
    try {
        if (create_roots) return load_config(path, true);
        return std::make_shared<const AppConfig>(read_config(path));
    } catch (const ConfigError& e) {
        err << e.what() << "\n";
    } catch (const std::exception& e) {
        err << "設定ファイルの読み込みに失敗しました。\n" << e.what() << "\n";
    }
    return nullptr;
}

// Owns a raw SQLite handle for the commands that use the C API directly; setting db to nullptr
// hands the handle over, so the destructor does not close it.
struct Sqlite {
    sqlite3* db = nullptr;
    ~Sqlite() {
        if (db) sqlite3_close_v2(db);
    }
};

// A read-only connection: doctor and backup never change the live file.
bool open_readonly(const std::string& path, Sqlite& conn, std::ostream& err) {
    std::error_code ec;
    // Checked first, so a missing file gets its own message rather than SQLite's.
    if (!fs::is_regular_file(paths::from_utf8(path), ec)) {
        err << "データベースが見つかりません: " << path << "\n";
        return false;
    }
    // On failure SQLite usually still returns a handle, which sqlite3_errmsg reads here and the
    // Sqlite destructor closes.
    if (sqlite3_open_v2(path.c_str(), &conn.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        err << "データベースを開けません: " << path << " (" << sqlite3_errmsg(conn.db) << ")\n";
        return false;
    }
    // Waits up to ten seconds for locks held by users who are writing, rather than failing at once
    // with SQLITE_BUSY.
    sqlite3_busy_timeout(conn.db, 10000);
    return true;
}

// Returns the first column of the first row, or an empty string for NULL. When the statement fails
// or yields no row it returns the error message in parentheses, so doctor prints the reason in
// place of the value.
std::string single_text(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(st, 0);
        out = t ? reinterpret_cast<const char*>(t) : "";
    } else {
        out = std::string("(") + sqlite3_errmsg(db) + ")";
    }
    sqlite3_finalize(st);
    return out;
}

// A healthy database gives one row reading ok; otherwise there is one line per problem found. A
// step that ends in an error adds SQLite's message as a last line, so callers test for exactly one
// ok line.
std::vector<std::string> integrity_lines(sqlite3* db) {
    std::vector<std::string> lines;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK) {
        lines.push_back(sqlite3_errmsg(db));
        return lines;
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(st, 0);
        lines.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
    }
    if (rc != SQLITE_DONE) lines.push_back(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    return lines;
}

using SchemaMap = std::map<std::string, std::vector<std::string>>;

// Reads the table names first, then the columns of each. SQLite's own sqlite_ tables are left out,
// and the map keeps tables sorted by name.
SchemaMap read_schema(Connection& c) {
    SchemaMap s;
    Statement st = c.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    while (st.step()) s[st.get_text(0)] = {};
    for (auto& [table, cols] : s) cols = c.column_names(table);
    return s;
}

// The schema the program expects, made by the program's own schema script
// and migrations on a scratch database.
SchemaMap expected_schema(const AppConfig& live) {
    // Only db_path is changed in the copy, so the scratch database gets the live configuration's
    // other settings.
    const fs::path dir = paths::make_unique_temp_dir("talvern_admin_ref_");
    AppConfig cfg = live;
    cfg.db_path = paths::to_utf8(dir / "reference.db");
    // The scratch database's idle connection is closed before its folder
    // goes: Windows deletes no file that is still open.
    auto take_away = [&] {
        release_wal_keeper(cfg.resolved_db_path());
        std::error_code ec;
        fs::remove_all(dir, ec);
    };
    SchemaMap s;
    try {
        init_db(cfg);
        run_migration(cfg);
        run_auth_migration(cfg);
        s = readonly(cfg, [](Connection& c) { return read_schema(c); });
    } catch (...) {
        take_away();
        throw;
    }
    take_away();
    return s;
}

// Creates an empty file that did not exist (no link followed); false with errno set otherwise.
bool create_exclusively(const fs::path& p) {
#ifdef _WIN32
    // The C11 x mode makes the open fail when anything already exists at the path; on Windows the
    // wide path goes through _wfopen.
    std::FILE* f = ::_wfopen(p.c_str(), L"wbx");
#else
    std::FILE* f = std::fopen(p.c_str(), "wbx");
#endif
    if (!f) return false;
    // An error on closing also counts as failure.
    return std::fclose(f) == 0;
}

// Accepts only text that stoi reads to its end: 12 gives true, 12a stops after two of its three
// characters and gives false, and a value out of int's range throws and gives false. out may
// already hold the leading number when false is returned.
bool parse_int(const std::string& s, int& out) {
    try {
        size_t used = 0;
        out = std::stoi(s, &used);
        return used == s.size();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

int check_config(const std::string& path, std::ostream& out, std::ostream& err) {
    // When no path is given the name shown is looked up separately; load receives the path as
    // given, empty or not.
    std::string file = path.empty() ? find_config_file() : path;
    // The only command that loads with create_roots, so it may create the storage folders as the
    // program would.
    ConfigPtr cfg = load(path, err, true);
    if (!cfg) return 1;
    out << "設定ファイル: " << (file.empty() ? "（見つかりません）" : file) << "\n";
    out << "storage_root_general: " << cfg->storage_root_general << "\n";
    out << "storage_root_legal_only: " << cfg->storage_root_legal_only << "\n";
    std::string db = cfg->resolved_db_path();
    out << "データベース: " << db << "\n";
    out << "ジャーナルモード: " << choose_journal_mode(db) << "\n";
    out << "契約類型: " << cfg->contract_types.size() << " 件\n";
    for (const auto& t : cfg->contract_types)
        out << "  " << t.code << "\t" << t.label << "\tチェック項目 " << t.items.size() << " 件\n";
    out << "DPA 追加チェック項目: " << cfg->dpa_items.size() << " 件\n";
    // Accepted by the program (it starts and only warns), but a problem all the same.
    auto warnings = storage_root_warnings(*cfg);
    for (const auto& entry : unreadable_extra_holidays(*cfg))
        warnings.push_back("extra_holidays の「" + entry + "」は日付 (YYYY-MM-DD) として読めないため、休日に数えられません。");
    // Every case folder's name starts with the request ID; a prefix that is no
    // folder name lets the program start and then fails each registration.
    const std::string sample_id = SequenceRepo::format_id(cfg->request_id_prefix, 2026, 1);
    if (sanitize_filename(sample_id, 1 << 20) != sample_id)
        warnings.push_back("request_id_prefix の「" + cfg->request_id_prefix +
                           "」は案件フォルダの名前に使えないため、依頼を登録できません。");
    // Warnings go to err, and any one of them makes the exit code 1 even though the configuration
    // loaded.
    for (const auto& w : warnings) err << "問題: " << w << "\n";
    if (!warnings.empty()) return 1;
    out << "OK: 設定に問題はありません。\n";
    return 0;
}

int calendar(int year, const std::string& config_path, std::ostream& out, std::ostream& err) {
    ConfigPtr cfg = load(config_path, err);
    if (!cfg) return 1;
    std::set<Date> extra = parse_extra_holidays(*cfg);
    // Walks the year one day at a time until add_days reaches the next year. It prints only days
    // that are not business days and have a name: a national holiday first, otherwise a day listed
    // in extra_holidays; plain weekends print nothing.
    for (Date d{year, 1, 1}; d.year == year; d = d.add_days(1)) {
        if (is_business_day(d, *cfg)) continue;
        // A day that is both a national holiday and an extra holiday is printed once, as national.
        if (auto name = jp_holidays::holiday_name(d)) {
            out << d.iso() << "\t" << *name << "\tnational\n";
        } else if (extra.count(d)) {
            out << d.iso() << "\t会社休日\textra\n";
        }
    }
    return 0;
}

int eta(const std::string& from, const std::string& days, const std::string& config_path, std::ostream& out,
        std::ostream& err) {
    auto start = Date::parse(from);
    // Whatever Date::parse accepts, only ten-character text passes, which keeps the form to
    // YYYY-MM-DD.
    if (!start || from.size() != 10) {
        err << "日付は YYYY-MM-DD で指定してください: " << from << "\n";
        return 1;
    }
    int n = 0;
    // Counting back is not what the deadline does: a negative count would
    // print the start date as if it were the answer.
    if (!days.empty() && (!parse_int(days, n) || n < 0)) {
        err << "営業日数は 0 以上の整数で指定してください: " << days << "\n";
        return 1;
    }
    ConfigPtr cfg = load(config_path, err);
    if (!cfg) return 1;
    // Without DAYS the configured sla_business_days applies; an explicit 0 is kept.
    if (days.empty()) n = cfg->sla_business_days;
    out << add_business_days(*start, n, *cfg).iso() << "\n";
    return 0;
}

int doctor(const std::string& config_path, std::ostream& out, std::ostream& err) {
    ConfigPtr cfg = load(config_path, err);
    if (!cfg) return 1;
    std::string path = cfg->resolved_db_path();
    out << "データベース: " << path << "\n";
    Sqlite db;
    if (!open_readonly(path, db, err)) return 1;
    int problems = 0;
    // Every printed problem is counted, and any count above zero becomes exit code 1 at the end,
    // whichever section found it.
    auto problem = [&](const std::string& text) {
        out << "  ✗ " << text << "\n";
        ++problems;
    };

    out << "ジャーナルモード: " << single_text(db.db, "PRAGMA journal_mode") << "（推奨: "
        << choose_journal_mode(path) << "）\n";

    out << "整合性検査:\n";
    auto lines = integrity_lines(db.db);
    if (lines.size() == 1 && lines[0] == "ok") out << "  ok\n";
    else for (const auto& l : lines) problem(l);

    out << "テーブルと列:\n";
    SchemaMap expected;
    // If the reference cannot be built, expected stays empty and the table check below reports
    // nothing further.
    try {
        expected = expected_schema(*cfg);
    } catch (const std::exception& e) {
        problem(std::string("期待するスキーマを作成できません: ") + e.what());
    }
    // The raw handle now belongs to the Connection, which is why db.db is cleared next and is not
    // closed twice.
    Connection live(db.db);
    db.db = nullptr;  // the Connection closes it now
    SchemaMap actual = read_schema(live);
    // Only the expected tables and columns are checked; tables or columns the live file has beyond
    // them are not reported.
    for (const auto& [table, cols] : expected) {
        auto it = actual.find(table);
        if (it == actual.end()) {
            problem("テーブルがありません: " + table);
            continue;
        }
        std::vector<std::string> missing;
        for (const auto& col : cols)
            if (std::find(it->second.begin(), it->second.end(), col) == it->second.end()) missing.push_back(col);
        if (missing.empty()) {
            out << "  ✓ " << table << "（" << cols.size() << " 列）\n";
        } else {
            for (const auto& col : missing) problem("列がありません: " + table + "." + col);
        }
    }

    out << "行数:\n";
    for (const auto& [table, cols] : actual) {
        // The table name comes from the database's own catalogue, quoted as an identifier.
        std::string quoted = "\"";
        // Embedded double quotes are doubled, so a table named a"b becomes "a""b".
        for (char ch : table) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        quoted += "\"";
        try {
            // A count query that returns no value is shown as 0; one that throws becomes a
            // problem, and the loop goes on with the next table.
            out << "  " << table << ": " << live.query_int("SELECT COUNT(*) FROM " + quoted).value_or(0) << "\n";
        } catch (const std::exception& e) {
            problem(table + " を数えられません: " + e.what());
        }
    }

    out << "受付番号（年ごとの最終番号）:\n";
    // Each section checks that its table exists first, so an older or partial database prints the
    // heading and moves on.
    if (live.table_exists("request_sequences")) {
        Statement st = live.prepare("SELECT year, last_seq FROM request_sequences ORDER BY year");
        bool any = false;
        while (st.step()) {
            any = true;
            out << "  " << st.get_int(0) << ": " << st.get_int(1) << "\n";
        }
        if (!any) out << "  （なし）\n";
    }

    out << "案件フォルダ:\n";
    std::set<fs::path> referenced;
    if (live.table_exists("requests")) {
        Statement st = live.prepare("SELECT request_id, folder_path FROM requests ORDER BY id");
        int cases = 0, missing = 0, unrecorded = 0;
        while (st.step()) {
            ++cases;
            const std::string id = st.get_text(0), folder = st.get_text(1);
            std::error_code ec;
            // A case with no folder recorded, or no folder on disk, counts as missing and is
            // skipped, so it adds nothing to referenced.
            if (folder.empty() || !fs::is_directory(paths::from_utf8(folder), ec)) {
                ++missing;
                problem("フォルダがありません: " + id + " (" + (folder.empty() ? "未設定" : folder) + ")");
                continue;
            }
            // Stored in normal form, as are the folder names listed from the storage roots below,
            // so the same folder matches however its path was written.
            referenced.insert(paths::from_utf8(folder).lexically_normal());
            // Written after the registration's commit; without it changes to
            // the submitted files go unnoticed.
            if (!fs::exists(paths::from_utf8(get_area_path(folder, AREA_LOG)) / FILES_SNAPSHOT_NAME, ec)) {
                ++unrecorded;
                problem("ファイルスナップショットがありません: " + id + " (" + folder + ")");
            }
        }
        if (missing == 0 && unrecorded == 0) out << "  ✓ " << cases << " 件すべて存在します\n";
    }

    out << "保存先フォルダ:\n";
    int share_problems = 0;
    auto share_problem = [&](const std::string& text) {
        ++share_problems;
        problem(text);
    };
    for (const auto& w : storage_root_warnings(*cfg)) share_problem(w);
    std::vector<std::string> roots = {cfg->storage_root_general};
    // The legal-only root is listed separately only when its text differs from the general root's,
    // so one folder is not checked twice.
    if (cfg->storage_root_legal_only != cfg->storage_root_general) roots.push_back(cfg->storage_root_legal_only);
    for (const auto& root : roots) {
        std::error_code ec;
        const fs::path dir = paths::from_utf8(root);
        if (!fs::is_directory(dir, ec)) {
            share_problem("保存先フォルダがありません: " + root);
            continue;
        }
        std::vector<std::string> names;
        // The error_code forms never throw: listing stops at the first error, ec is reported
        // below, and the names read up to then are still checked.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code type_ec;
            if (it->is_directory(type_ec)) names.push_back(paths::to_utf8(it->path().filename()));
        }
        if (ec) share_problem("保存先フォルダを一覧できません: " + root + " (" + ec.message() + ")");
        std::sort(names.begin(), names.end());
        for (const auto& name : names) {
            const fs::path folder = (dir / paths::from_utf8(name)).lexically_normal();
            // The staging folder and every folder a case points to are expected. Every other
            // folder is reported, with set-aside leftovers under their own message.
            if (name == STAGING_DIR_NAME || referenced.count(folder)) continue;
            const std::string shown = paths::to_utf8(folder);
            if (is_set_aside_name(name))
                share_problem("中断された登録の残骸（退避済み）: " + shown);
            else
                share_problem("どの案件からも参照されていないフォルダ: " + shown);
        }
        for (const auto& staging : stale_staging_folders(root))
            share_problem("1 日以上前のステージングフォルダ（中断された保存の残り）: " + staging);
    }
    // share_problems counts only this section, so the check mark reflects the storage roots alone.
    if (share_problems == 0) out << "  ✓ 案件以外のフォルダはありません\n";

    if (problems) {
        out << "問題: " << problems << " 件\n";
        return 1;
    }
    out << "OK: 問題は見つかりませんでした。\n";
    return 0;
}

int backup(const std::string& dest, const std::string& config_path, std::ostream& out, std::ostream& err) {
    ConfigPtr cfg = load(config_path, err);
    if (!cfg) return 1;
    std::error_code ec;
    fs::path dest_path = paths::from_utf8(dest);
    // A link at DEST would make the copy land wherever it points (even a
    // dangling one, which "exists" does not see).
    if (fs::is_symlink(fs::symlink_status(dest_path, ec))) {
        err << "バックアップ先がシンボリックリンクです。作成しません: " << dest << "\n";
        return 1;
    }
    if (fs::exists(dest_path, ec)) {
        err << "バックアップ先が既に存在します。上書きはしません: " << dest << "\n";
        return 1;
    }
    // An error here stays in ec; if the parent still does not exist, create_exclusively fails
    // below with its own message.
    if (dest_path.has_parent_path()) fs::create_directories(dest_path.parent_path(), ec);
    std::string src_path = cfg->resolved_db_path();
    Sqlite src, dst;
    // The source is opened before DEST is created, so a missing live database leaves no empty file
    // behind.
    if (!open_readonly(src_path, src, err)) return 1;
    // Taken exclusively before SQLite opens it: a file or link put there in
    // the meantime is refused, never followed or overwritten.
    if (!create_exclusively(dest_path)) {
        err << "バックアップ先を作成できません: " << dest << " (" << std::error_code(errno, std::generic_category()).message()
            << ")\n";
        return 1;
    }
    // Without SQLITE_OPEN_CREATE this opens only an existing file, the empty one just made.
    if (sqlite3_open_v2(dest.c_str(), &dst.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        err << "バックアップ先を作成できません: " << dest << "\n";
        // Each failure until the copy completes removes DEST, so no empty or partial copy is left
        // there.
        fs::remove(dest_path, ec);
        return 1;
    }
    // The online backup copies a consistent state while others keep working;
    // a step that meets a lock is retried after a pause.
    sqlite3_backup* b = sqlite3_backup_init(dst.db, "main", src.db, "main");
    if (!b) {
        err << "バックアップを開始できません: " << sqlite3_errmsg(dst.db) << "\n";
        fs::remove(dest_path, ec);
        return 1;
    }
    int rc;
    int waits = 0;
    // A step of -1 copies every page at once. A busy or locked source is retried every 100 ms, at
    // most 600 times (about a minute); after that rc stays BUSY or LOCKED and the failure path
    // below runs.
    while ((rc = sqlite3_backup_step(b, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        if (++waits > 600) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Called in every case to free the backup object; the result that counts is the last step's
    // rc.
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) {
        err << "バックアップに失敗しました: " << sqlite3_errstr(rc) << "\n";
        // The copy is closed before it is removed, because Windows deletes no file that is still
        // open.
        sqlite3_close_v2(dst.db);
        dst.db = nullptr;
        fs::remove(dest_path, ec);
        return 1;
    }
    auto check = integrity_lines(dst.db);
    // A copy that fails its integrity check stays at DEST; only exit code 1 and the listed lines
    // tell it apart.
    if (!(check.size() == 1 && check[0] == "ok")) {
        err << "バックアップの整合性検査に失敗しました:\n";
        for (const auto& l : check) err << "  " << l << "\n";
        return 1;
    }
    out << "バックアップを作成しました: " << dest << "\n";
    out << "整合性検査: ok\n";
    return 0;
}

int verify(const std::string& request_id, const std::string& config_path, std::ostream& out, std::ostream& err) {
    ConfigPtr cfg = load(config_path, err);
    if (!cfg) return 1;
    // The program's own reads would create a missing database (and its
    // folder) on the share: a wrong configuration must leave nothing behind.
    const std::string db_path = cfg->resolved_db_path();
    std::error_code ec;
    if (!fs::is_regular_file(paths::from_utf8(db_path), ec)) {
        err << "データベースが見つかりません: " << db_path << "\n";
        return 1;
    }
    std::optional<Request> req;
    try {
        req = RequestRepo::get_by_request_id(*cfg, request_id);
    } catch (const std::exception& e) {
        err << "案件を読み込めません: " << e.what() << "\n";
        return 1;
    }
    if (!req) {
        err << "案件が見つかりません: " << request_id << "\n";
        return 1;
    }
    // The database's fingerprints are the reference the share cannot rewrite.
    FileDigests recorded;
    try {
        for (const FileRecord& f : FileRepo::list_by_request(*cfg, request_id)) {
            // Only files of the request area are compared. The stored name is used when present,
            // else the last component of the stored path, and two records with the same name keep
            // the later one's digest.
            if (f.area != AREA_REQUEST) continue;
            const std::string name =
                f.stored_name.empty() ? paths::to_utf8(paths::from_utf8(f.stored_path).filename()) : f.stored_name;
            recorded[name] = f.sha256;
        }
    } catch (const std::exception& e) {
        err << "ファイルの記録を読み込めません: " << e.what() << "\n";
        return 1;
    }
    AreaVerification result;
    try {
        result = verify_request_area(req->folder_path, recorded);
    } catch (const std::exception& e) {
        err << "案件フォルダを読み取れません: " << e.what() << "\n";
        return 1;
    }
    out << request_id << " (" << req->folder_path << ")\n";
    // Exit 0 only when a snapshot exists and nothing changed; a missing snapshot gives 1 even
    // without changes, and any change prints the summary and gives 1.
    if (!result.has_snapshot)
        err << "この案件には保存済みのスナップショットがありません: " << request_id << "\n";
    if (!result.diff.has_changes()) {
        if (!result.has_snapshot) return 1;
        out << "変更はありません。\n";
        return 0;
    }
    out << result.diff.summary() << "\n";
    return 1;
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty() || args[0] == "-h" || args[0] == "--help") {
        (args.empty() ? err : out) << kUsage;
        return args.empty() ? 1 : 0;
    }
    const std::string& cmd = args[0];
    std::vector<std::string> positional;
    std::string config_path;
    for (size_t i = 1; i < args.size(); ++i) {
        // --help anywhere after the command prints that command's help and stops. For an unknown
        // command nothing matches, so parsing goes on and the unknown-command message follows.
        if (args[i] == "-h" || args[i] == "--help") {
            for (const auto& h : kHelp)
                if (cmd == h.name) {
                    out << h.text;
                    return 0;
                }
        } else if (args[i] == "--config") {
            // --config needs a value after it; given more than once, the last one wins.
            if (i + 1 >= args.size()) {
                err << "--config にはファイルのパスを指定してください。\n";
                return 1;
            }
            config_path = args[++i];
        } else {
            positional.push_back(args[i]);
        }
    }
    // Checks the positional count against a range; on a mismatch the command's help follows the
    // error line.
    auto want = [&](size_t min, size_t max) {
        if (positional.size() < min || positional.size() > max) {
            for (const auto& h : kHelp)
                if (cmd == h.name) err << "引数が正しくありません。\n" << h.text;
            return false;
        }
        return true;
    };
    try {
        if (cmd == "check-config") {
            if (!want(0, 1)) return 1;
            // A path given as the argument takes the place of any --config value.
            return check_config(positional.empty() ? config_path : positional[0], out, err);
        }
        if (cmd == "calendar") {
            int year = 0;
            if (!want(1, 1)) return 1;
            // The year must lie between 1 and 9999 before the calendar walk starts.
            if (!parse_int(positional[0], year) || year < 1 || year > 9999) {
                err << "年は 4 桁の数字で指定してください: " << positional[0] << "\n";
                return 1;
            }
            return calendar(year, config_path, out, err);
        }
        if (cmd == "eta") {
            if (!want(1, 2)) return 1;
            return eta(positional[0], positional.size() > 1 ? positional[1] : "", config_path, out, err);
        }
        if (cmd == "doctor") {
            if (!want(0, 0)) return 1;
            return doctor(config_path, out, err);
        }
        if (cmd == "backup") {
            if (!want(1, 1)) return 1;
            return backup(positional[0], config_path, out, err);
        }
        if (cmd == "verify") {
            if (!want(1, 1)) return 1;
            return verify(positional[0], config_path, out, err);
        }
    } catch (const std::exception& e) {
        err << "エラー: " << e.what() << "\n";
        return 1;
    }
    // Reached only when no command matched; the usage text follows the message.
    err << "不明なコマンドです: " << cmd << "\n\n" << kUsage;
    return 1;
}

}  // namespace talvern::admin
