#include "core/capture/capture_mode.h"

#include "core/foundation/clock.h"
#include "core/foundation/db.h"
#include "core/foundation/log.h"
#include "core/foundation/migrate_db.h"
#include "core/cases/models.h"
#include "core/foundation/paths.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace talvern::capture {

const DemoCases& default_demo_cases() {
    static const DemoCases cases = {
        {"received", "KQ-2026-900001"},          {"in_review", "KQ-2026-900002"},
        {"requester_waiting", "KQ-2026-900003"}, {"legal_question", "KQ-2026-900004"},
        {"manager_review", "KQ-2026-900005"},    {"ready_approval", "KQ-2026-900006"},
        {"completed", "KQ-2026-900007"},         {"overdue", "KQ-2026-900008"},
    };
    return cases;
}

std::string demo_request_id(const std::string& key, const DemoCases* demo_cases) {
    const DemoCases& cases = demo_cases ? *demo_cases : default_demo_cases();
    auto it = cases.find(key);
    return it == cases.end() ? "KQ-2026-900001" : it->second;
}

std::vector<Route> route_table(const DemoCases*) {
    auto home = [](const char* name, const char* role, const char* action, int tab = -1) {
        return Route{name, std::string(role), action, {}, {}, tab};
    };
    auto detail = [](const char* name, const char* role, const char* key, const char* detail_role) {
        return Route{name, std::string(role), "show_detail", key, detail_role, -1};
    };
    return {
        Route{"role_select", std::nullopt, "show_role_select", {}, {}, -1},
        Route{"legal_role_select", std::nullopt, "show_legal_role_select", {}, {}, -1},
        home("sales_home", "requester", "show_home_requester"),
        home("sales_home_filtered", "requester", "show_home_requester"),
        home("sales_home_ringi_tab", "requester", "show_home_requester", 1),
        home("legal_home", "legal_staff", "show_home_legal"),
        home("approver_home", "approver", "show_home_approver"),
        home("approver_home_filtered", "approver", "show_home_approver"),
        home("auditor_home", "auditor", "show_home_auditor"),
        home("auditor_home_crosstab", "auditor", "show_home_auditor", 1),
        detail("case_detail_sales_waiting", "requester", "requester_waiting", "sales"),
        detail("case_detail_sales_returned", "requester", "requester_waiting", "sales"),
        detail("case_detail_sales_completed", "requester", "completed", "sales"),
        detail("case_detail_sales_resubmit_nochange", "requester", "requester_waiting", "sales"),
        detail("case_detail_in_review", "legal_staff", "in_review", "legal"),
        detail("case_detail_legal_received", "legal_staff", "received", "legal"),
        detail("case_detail_legal_in_review", "legal_staff", "in_review", "legal"),
        detail("case_detail_legal_return_form", "legal_staff", "in_review", "legal"),
        detail("case_detail_legal_revision_type", "legal_staff", "in_review", "legal"),
        detail("case_detail_manager_review", "legal_manager", "manager_review", "legal"),
        detail("case_detail_approver_pending", "approver", "ready_approval", "approver"),
        detail("case_detail_approver_conditional", "approver", "ready_approval", "approver"),
        detail("case_detail_approver_reject", "approver", "ready_approval", "approver"),
        Route{"audit_detail", std::string("auditor"), "show_audit_detail", "completed", {}, -1},
        home("new_request", "requester", "show_new_request"),
        Route{"settings", std::nullopt, "show_settings", {}, {}, -1},
    };
}

std::optional<Route> find_route(const std::string& name, const DemoCases* demo_cases) {
    for (auto& r : route_table(demo_cases))
        if (r.name == name) return r;
    return std::nullopt;
}

std::vector<std::string> list_routes(const DemoCases* demo_cases) {
    std::vector<std::string> names;
    for (const auto& r : route_table(demo_cases)) names.push_back(r.name);
    std::sort(names.begin(), names.end());
    return names;
}

// ---- demo database ----

namespace {

const Logger log_capture("capture_mode");

struct DemoCaseRow {
    const char* request_id;
    const char* contract_type;
    const char* title;
    const char* counterparty;
    const char* dept;
    const std::string& status;
    int requester;  // index into DEMO_REQUESTERS
    const char* note;
};

const DemoCaseRow kDemoCases[DEMO_CASE_COUNT] = {
    {"KQ-2026-900001", "nda", "ABC商事 秘密保持契約", "ABC商事株式会社", "営業第一部", Status::RECEIVED, 0,
     "新規取引先とのNDA締結"},
    {"KQ-2026-900002", "outsource_contract", "DEFシステム 開発委託契約", "DEFシステム株式会社", "IT推進部",
     Status::IN_REVIEW, 1, "基幹システム更改に伴う開発委託"},
    {"KQ-2026-900003", "saas_review", "GHIクラウド SaaS利用契約", "GHI Cloud Inc.", "営業第一部",
     Status::REQUESTER_WAITING, 0, "CRMツール導入に伴う利用規約レビュー"},
    {"KQ-2026-900004", "license_agreement", "JKL出版 ライセンス契約", "JKL出版株式会社", "マーケティング部",
     Status::LEGAL_QUESTION, 2, "コンテンツライセンス契約の条件確認"},
    {"KQ-2026-900005", "sales_basic_agreement", "MNO物流 取引基本契約", "MNO物流株式会社", "IT推進部",
     Status::LEGAL_MANAGER_REVIEW, 1, "物流サービス取引基本契約の締結"},
    {"KQ-2026-900006", "outsource_quasi_delegation", "PQRテック 業務委託（準委任）", "PQRテクノロジー株式会社",
     "営業第一部", Status::READY_FOR_APPROVAL, 0, "コンサルティング業務委託"},
    {"KQ-2026-900007", "dev_maintenance", "STUソフト 開発保守契約", "STUソフトウェア株式会社", "マーケティング部",
     Status::COMPLETED, 2, "システム保守契約の更新"},
    {"KQ-2026-900008", "dpa", "VWXデータ DPA契約", "VWXデータサービス株式会社", "IT推進部", Status::IN_REVIEW, 1,
     "データ処理委託契約（期限超過テスト用）"},
};
const char* const kOverdueCase = "KQ-2026-900008";
const char* const kReturnNoteCase = "KQ-2026-900003";

// The status history of a demo case follows from its status alone: which
// demo requester registered it and the statuses it went through, in order.
// The registrant need not be the case's own requester (both in-review cases
// were registered by the first requester).
struct DemoHistory {
    int registered_by;                  // index into DEMO_REQUESTERS
    std::vector<std::string> statuses;  // new status of each row
};

const DemoHistory& demo_history(const std::string& status) {
    static const std::map<std::string, DemoHistory> histories = {
        {Status::RECEIVED, {0, {Status::RECEIVED}}},
        {Status::IN_REVIEW, {0, {Status::RECEIVED, Status::IN_REVIEW}}},
        {Status::REQUESTER_WAITING, {0, {Status::RECEIVED, Status::IN_REVIEW, Status::REQUESTER_WAITING}}},
        {Status::LEGAL_QUESTION, {2, {Status::RECEIVED, Status::IN_REVIEW, Status::LEGAL_QUESTION}}},
        {Status::LEGAL_MANAGER_REVIEW, {1, {Status::RECEIVED, Status::IN_REVIEW, Status::LEGAL_MANAGER_REVIEW}}},
        {Status::READY_FOR_APPROVAL,
         {0, {Status::RECEIVED, Status::IN_REVIEW, Status::LEGAL_MANAGER_REVIEW, Status::READY_FOR_APPROVAL}}},
        {Status::COMPLETED,
         {2,
          {Status::RECEIVED, Status::IN_REVIEW, Status::LEGAL_MANAGER_REVIEW, Status::READY_FOR_APPROVAL,
           Status::COMPLETED}}},
    };
    return histories.at(status);
}

struct DemoItem {
    const char* key;
    const char* label;
    bool required;
};

std::vector<DemoItem> demo_checklist(const std::string& contract_type) {
    if (contract_type == ContractType::NDA)
        return {{"draft_or_counterparty_draft", "契約書ドラフト（自社 or 相手方版）", true},
                {"purpose_description", "開示目的の説明メモ", true},
                {"counterparty_info", "相手方の会社概要・登記情報", false}};
    return {{"draft_contract", "契約書ドラフト", true}, {"scope_of_work", "業務内容・仕様書", true}};
}

fs::path find_schema_script() {
    for (const fs::path& p : {paths::resource_dir() / "schema.sql", paths::resource_dir() / "Talvern" / "schema.sql"})
        if (fs::is_regular_file(p)) return p;
    throw std::runtime_error("スキーマファイルが見つかりません: " + paths::to_utf8(paths::resource_dir() / "schema.sql"));
}

// Removes the database file and the journal files SQLite keeps beside it, so
// that nothing of an earlier run is left.
void remove_database_files(const fs::path& db) {
    // An idle connection of this process would keep the old files' log alive.
    release_wal_keeper(paths::to_utf8(db));
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        fs::path p = db;
        p += suffix;
        fs::remove(p);  // throws when the file exists but cannot be removed
    }
}

constexpr long long kDay = 24 * 3600;

// The answer deadline of a demo case. Open cases get one in the future, so
// that the overdue case stays the only overdue one; the completed case keeps
// a past deadline (a completed case is never overdue).
Date demo_deadline(const DemoCaseRow& row, const DateTime& created, const DateTime& now) {
    if (std::string(row.request_id) == kOverdueCase) return now.add_seconds(-3 * kDay).date;
    if (row.status == Status::COMPLETED) return created.add_seconds(7 * kDay).date;
    return created.add_seconds(21 * kDay).date;
}

void add_column_ignoring_duplicate(Connection& c, const char* table, const char* column, const char* definition) {
    try {
        c.exec(std::string("ALTER TABLE ") + table + " ADD COLUMN " + column + " " + definition);
    } catch (const DbError& e) {
        if (!is_duplicate_column_error(e.what())) throw;
    }
}

void insert_demo_case(Connection& c, const DemoCaseRow& row, const DateTime& created, const DateTime& now) {
    const std::string requester = DEMO_REQUESTERS[row.requester];
    const std::string folder = std::string("C:/Talvern_Manual_Demo/cases/") + row.request_id;
    const std::string created_at = created.format_seconds();

    c.execute(
        "INSERT INTO requests (request_id, title, contract_type, counterparty, requester_name, requester_dept,"
        " status, eta_mode, eta_date, is_sensitive, has_dpa, has_unread_upload, folder_path, note,"
        " created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 'fixed', ?, 0, 0, ?, ?, ?, ?, ?)",
        row.request_id, row.title, row.contract_type, row.counterparty, requester, row.dept, row.status,
        demo_deadline(row, created, now).iso(), row.status == Status::RECEIVED ? 1 : 0, folder, row.note,
        created_at, now.format_seconds());

    // A demo requester registers the case; legal staff make every later move.
    const DemoHistory& history = demo_history(row.status);
    const std::string registrant = DEMO_REQUESTERS[history.registered_by];
    std::optional<std::string> old_status;
    int j = 0;
    for (const auto& status : history.statuses) {
        c.execute(
            "INSERT INTO status_history (request_id, old_status, new_status, changed_by, comment, changed_at)"
            " VALUES (?, ?, ?, ?, '', ?)",
            row.request_id, old_status, status, j == 0 ? registrant : std::string(DEMO_LEGAL_USER),
            created.add_seconds(4LL * 3600 * j).format_seconds());
        old_status = status;
        ++j;
    }

    int order = 0;
    for (const auto& item : demo_checklist(row.contract_type)) {
        c.execute(
            "INSERT INTO request_items (request_id, item_key, item_label, is_required, is_submitted, sort_order)"
            " VALUES (?, ?, ?, ?, ?, ?)",
            row.request_id, item.key, item.label, item.required ? 1 : 0, row.status == Status::RECEIVED ? 0 : 1,
            order++);
    }

    const std::string stored_name = std::string(row.request_id) + "_draft.docx";
    c.execute(
        "INSERT INTO files (request_id, original_name, stored_name, stored_path, area, sha256, file_size,"
        " uploaded_by, uploaded_at) VALUES (?, ?, ?, ?, '00_Request', 'demo_hash_placeholder', 1024, ?, ?)",
        row.request_id, std::string(row.counterparty) + "_契約書.docx", stored_name,
        folder + "/00_Request/" + stored_name, requester, created_at);

    c.execute("INSERT INTO audit_log (request_id, action, actor, detail, created_at) VALUES (?, 'CREATE', ?, ?, ?)",
              row.request_id, requester, "案件作成（撮影用デモ）", created_at);
}

}  // namespace

void seed_manual_db(const std::string& db_path) {
    const fs::path db = paths::from_utf8(db_path);
    remove_database_files(db);
    if (db.has_parent_path()) fs::create_directories(db.parent_path());
    const std::string script = read_schema_script(find_schema_script());

    Connection c = Connection::open_plain(db_path);
    // Same rule as the shared database: the write-ahead log only on a local disk.
    c.exec("PRAGMA journal_mode = " + choose_journal_mode(db_path));
    c.exec("PRAGMA foreign_keys = ON");
    c.exec(script);

    // Columns and tables later versions added; the start-up migrations complete them.
    add_column_ignoring_duplicate(c, "files", "kind", "TEXT NOT NULL DEFAULT 'original'");
    add_column_ignoring_duplicate(c, "files", "version", "INTEGER NOT NULL DEFAULT 1");
    add_column_ignoring_duplicate(c, "requests", "ringi_background", "TEXT NOT NULL DEFAULT ''");
    ensure_return_notes_table(c);

    c.exec("BEGIN");
    try {
        c.execute("INSERT INTO request_sequences (year, last_seq) VALUES (2026, 900008)");
        const DateTime now = clock::now();
        const DateTime base = now.add_seconds(-14 * kDay);
        for (int i = 0; i < DEMO_CASE_COUNT; ++i)
            insert_demo_case(c, kDemoCases[i], base.add_seconds(i * kDay), now);
        c.execute("INSERT INTO return_notes (request_id, body, author, created_at) VALUES (?, ?, ?, ?)",
                  kReturnNoteCase, "第3条の責任制限条項について、上限額を明記してください。", DEMO_LEGAL_USER,
                  now.add_seconds(-2 * kDay).format_seconds());
        c.exec("COMMIT");
    } catch (...) {
        if (c.in_transaction()) c.exec("ROLLBACK");
        throw;
    }
    c.close();
    log_capture.info("撮影用 demo DB 生成完了: %s (%d cases)", db_path.c_str(), DEMO_CASE_COUNT);
}

}  // namespace talvern::capture
