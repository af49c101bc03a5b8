#include "tools/audit_screens_demo.h"

#include "core/access/auth_migration.h"
#include "core/access/auth_models.h"
#include "core/access/auth_repository.h"
#include "core/access/password.h"
#include "core/capture/capture_mode.h"
#include "core/cases/models.h"
#include "core/foundation/clock.h"
#include "core/foundation/db.h"
#include "core/foundation/migrate_db.h"
#include "core/foundation/paths.h"
#include "core/review/mirevo_client.h"
#include "core/review/mirevo_engine.h"
#include "ui/audit/auth_audit_log_window.h"
#include "ui/audit/home_auditor_frame.h"
#include "ui/shell/app.h"

namespace talvern::tools {

namespace {

namespace fs = std::filesystem;

const char* const kCompleted = "KQ-2026-900007";

std::string days_ago(double days) { return clock::now().add_seconds(-static_cast<long long>(days * 86400)).format_seconds(); }

// The completed demo case went back to the requester once from approval and
// was approved with a condition the second time: a full timeline.
void seed_completed_case(Connection& c) {
    struct Change {
        std::optional<std::string> from;
        std::string to;
        const char* by;
        const char* comment;
        double ago;
    };
    const Change history[] = {
        {std::nullopt, Status::RECEIVED, "takahashi", "", 8.0},
        {Status::RECEIVED, Status::IN_REVIEW, "yamamoto", "レビューを開始します", 7.8},
        {Status::IN_REVIEW, Status::LEGAL_MANAGER_REVIEW, "yamamoto", "責任制限条項の確認を依頼", 7.0},
        {Status::LEGAL_MANAGER_REVIEW, Status::READY_FOR_APPROVAL, "tanaka", "決裁へ回付", 6.5},
        {Status::READY_FOR_APPROVAL, Status::REQUESTER_WAITING, "yamada",
         "保守範囲の記載が不十分なため差し戻します。別紙の仕様書を添付のうえ再提出してください。", 6.0},
        {Status::REQUESTER_WAITING, Status::IN_REVIEW, "takahashi", "別紙仕様書を添付して再提出しました", 4.0},
        {Status::IN_REVIEW, Status::LEGAL_MANAGER_REVIEW, "yamamoto", "", 3.5},
        {Status::LEGAL_MANAGER_REVIEW, Status::READY_FOR_APPROVAL, "tanaka", "", 3.0},
        {Status::READY_FOR_APPROVAL, Status::COMPLETED, "yamada", "条件付きで承認", 2.0},
    };
    c.execute("DELETE FROM status_history WHERE request_id = ?", kCompleted);
    for (const auto& h : history)
        c.execute("INSERT INTO status_history (request_id, old_status, new_status, changed_by, comment, changed_at)"
                  " VALUES (?, ?, ?, ?, ?, ?)",
                  kCompleted, h.from, h.to, h.by, h.comment, days_ago(h.ago));
    struct File {
        const char* kind;
        int version;
        const char* name;
        const char* area;
        const char* by;
        double ago;
    };
    const File files[] = {
        {"incoming_draft", 1, "STU_保守契約_初回ドラフト.docx", "00_Request", "takahashi", 7.9},
        {"legal_revision", 1, "STU_保守契約_法務修正.docx", "20_Legal_Return", "yamamoto", 6.9},
        {"resubmit", 2, "STU_保守契約_別紙仕様書付.docx", "00_Request", "takahashi", 4.0},
    };
    for (const auto& f : files)
        c.execute("INSERT INTO files (request_id, original_name, stored_name, stored_path, area, kind, version, sha256,"
                  " file_size, uploaded_by, uploaded_at) VALUES (?, ?, ?, ?, ?, ?, ?, 'demo', 1024, ?, ?)",
                  kCompleted, f.name, f.name, std::string("C:/Talvern_Manual_Demo/") + f.name, f.area, f.kind,
                  f.version, f.by, days_ago(f.ago));
}

void seed_case_tables(const AppConfig& cfg) {
    with_retry(cfg, [&](Connection& c) {
        seed_completed_case(c);
        // Waiting on the requester for over four days: long stay.
        c.execute("UPDATE requests SET bottleneck_start = ? WHERE request_id = 'KQ-2026-900003'", days_ago(4.2));
        c.execute("UPDATE requests SET bottleneck_start = ? WHERE request_id = 'KQ-2026-900004'", days_ago(1.0));
        // Completed straight from review and opened again: two changes outside the table.
        for (const auto& [from, to, ago] : {std::tuple{Status::IN_REVIEW, Status::COMPLETED, 3.0},
                                            std::tuple{Status::COMPLETED, Status::IN_REVIEW, 2.5}})
            c.execute("INSERT INTO status_history (request_id, old_status, new_status, changed_by, comment, changed_at)"
                      " VALUES ('KQ-2026-900008', ?, ?, 'yamamoto', '', ?)",
                      from, to, days_ago(ago));
    });
}

// Users and their sign-ins for the authentication log.
void seed_sign_ins(const AppConfig& cfg) {
    auto hashed = hash_password("sample-password");
    with_retry(cfg, [&](Connection& c) {
        std::vector<std::int64_t> ids;
        for (auto [login, name] : {std::pair{"admin", "管理者"}, {"yamamoto", "山本 健"}, {"sato", "佐藤 花子"},
                                   {"kansa", "監査 太郎"}}) {
            User u;
            u.login_id = login;
            u.display_name = name;
            u.password_hash = hashed.hash;
            u.password_salt = hashed.salt;
            u.force_password_change = false;
            ids.push_back(UserRepo::insert(c, u));
        }
        struct Event {
            int user;  // index, -1 for none
            const std::string& type;
            const char* detail;
            double ago;
        };
        const Event events[] = {
            {0, AuthEvent::SETUP_COMPLETED, R"({"company": "サンプル株式会社"})", 10.0},
            {0, AuthEvent::USER_CREATED, R"({"login_id": "yamamoto"})", 9.9},
            {0, AuthEvent::USER_CREATED, R"({"login_id": "sato"})", 9.9},
            {0, AuthEvent::ROLE_GRANTED, R"({"login_id": "kansa", "role": "auditor"})", 9.8},
            {2, AuthEvent::LOGIN_SUCCESS, R"({"login_id": "sato"})", 8.0},
            {-1, AuthEvent::LOGIN_FAILED, R"({"login_id": "satou", "reason": "unknown_user"})", 7.5},
            {1, AuthEvent::LOGIN_SUCCESS, R"({"login_id": "yamamoto"})", 7.0},
            {1, AuthEvent::STATUS_CHANGED, R"({"request_id": "KQ-2026-900007", "to": "LEGAL_MANAGER_REVIEW"})", 7.0},
            {1, AuthEvent::RETURN_EXECUTED, R"({"request_id": "KQ-2026-900003"})", 5.0},
            {2, AuthEvent::FILE_OPENED, R"({"request_id": "KQ-2026-900003"})", 4.5},
            {3, AuthEvent::LOGIN_SUCCESS, R"({"login_id": "kansa"})", 1.0},
            {3, AuthEvent::EXPORT_EXECUTED, R"({"request_id": "KQ-2026-900007"})", 0.9},
            {3, AuthEvent::LOGOUT, R"({"reason": "manual"})", 0.8},
        };
        for (const auto& e : events)
            c.execute("INSERT INTO auth_audit_logs (user_id, event_type, event_detail_json, created_at) VALUES (?, ?, ?, ?)",
                      e.user < 0 ? std::optional<std::int64_t>() : std::optional<std::int64_t>(ids[e.user]), e.type,
                      e.detail, days_ago(e.ago));
    });
}

// Review records, memos, decisions and an improvement action, when the
// engine is beside the program.
void seed_engine(const fs::path& site_dir) {
    if (!MirevoClient::instance().load() || !mirevo::init_db(paths::to_utf8(site_dir / "mirevo.db"))) return;
    for (const auto& [key, id] : capture::default_demo_cases()) {
        mirevo::CaseCopy copy;
        copy.case_id = id;
        mirevo::receive_talvern_case_auto(copy);
    }
    mirevo::add_contract_file(kCompleted, "STU_保守契約_初回ドラフト.docx", "", "sales", "incoming_draft", "takahashi");
    mirevo::record_review_for_latest_version(kCompleted, "yamamoto", "責任制限条項を確認");
    mirevo::generate_decision_memo(kCompleted, "takahashi", "システム保守契約の更新");
    mirevo::mark_decision_memo_stale(kCompleted, "再提出版が登録されました");
    mirevo::generate_decision_memo("KQ-2026-900005", "suzuki", "物流サービスの取引基本契約");
    mirevo::declare_action("KQ-2026-900003", "their_template", "tt_redline_key_clauses", "修正履歴を付けて送付", "sato");
    mirevo::MirevoSession s;
    s.add("ApprovalDecisionLog", {{"case_id", kCompleted},
                                  {"decision", "rejected"},
                                  {"reason_category", "記載不備"},
                                  {"reason", "保守範囲の記載が不十分"},
                                  {"user", "yamada"},
                                  {"target_file_name", "STU_保守契約_法務修正.docx"}});
    s.add("ApprovalDecisionLog", {{"case_id", kCompleted},
                                  {"decision", "conditional"},
                                  {"reason_category", "条件付"},
                                  {"reason", "別紙仕様書の最新版を契約締結前に相手方と合意すること"},
                                  {"user", "yamada"},
                                  {"target_file_name", "STU_保守契約_別紙仕様書付.docx"}});
    try {
        s.commit();
    } catch (const std::exception&) {
        // The pictures then show the case database's findings only.
    }
}

}  // namespace

bool is_audit_screen(const std::string& screen) {
    return screen == "auditor_home" || screen == "auditor_home_crosstab" || screen == "audit_detail" ||
           screen == AUTH_LOG_SCREEN;
}

void seed_audit_demo(const AppConfig& cfg, const fs::path& site_dir) {
    capture::seed_manual_db(cfg.resolved_db_path());
    run_migration(cfg);
    run_auth_migration(cfg);
    seed_case_tables(cfg);
    seed_sign_ins(cfg);
    seed_engine(site_dir);
}

bool open_auth_log_screen(ui::App& app) {
    app.set_role_and_navigate("auditor");
    auto* home = qobject_cast<ui::HomeAuditorFrame*>(app.screen("home_auditor"));
    if (!home) return false;
    home->open_audit_log();
    return home->findChild<ui::AuthAuditLogWindow*>() != nullptr;
}

QWidget& screen_target(ui::App& app, const std::string& screen) {
    if (screen == AUTH_LOG_SCREEN)
        if (auto* window = app.findChild<ui::AuthAuditLogWindow*>()) return *window;
    return app;
}

}  // namespace talvern::tools
