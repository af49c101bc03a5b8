#pragma once
// A site with the access tables, a registered case with its folder on disk,
// users for each role, and the review engine loaded from the build tree or
// left absent: the ground for the return, re-submission and decision tests.
#include "core/access/auth.h"
#include "core/access/auth_repository.h"
#include "core/access/auth_test_fixture.h"
#include "core/cases/repository.h"
#include "core/foundation/clock.h"
#include "core/foundation/paths.h"
#include "core/review/mirevo_client.h"
#include "core/review/mirevo_engine.h"
#include "core/services/request_intake_service.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talvern::testing {

class CaseCycleSite {
public:
    // Without `register_case` the site holds the users only, for a test that
    // registers its case itself.
    explicit CaseCycleSite(bool register_case = true) {
        clear_current_session();
        clock::set_fixed(*DateTime::parse("2026-04-15 10:00:00"));  // a Wednesday
        MirevoClient::instance().unload();
        for (const char* role : {"requester", "legal", "legal_manager", "approver"})
            users_[role] = site.add_user(std::string("u_") + role, "password1", {Grant(role, std::nullopt, true)});
        if (!register_case) return;
        IntakeRequest req;
        req.type_key = "nda";
        req.type_label = "秘密保持契約";
        req.title = "ABC商事 秘密保持契約";
        req.counterparty = "ABC商事株式会社";
        req.dept = "営業部";
        req.attached_files = {source_file("draft.docx", "first draft")};
        sign_in("requester");  // the case is the requester's own, as a registration makes it
        auto result = register_request(req, cfg(), "sato");
        clear_current_session();
        request_id = result.request_id;
        folder = result.folder_path;
    }
    ~CaseCycleSite() {
        db_testing::report_next_commit_failed(false);
        clear_current_session();
        clock::clear_fixed();
        MirevoClient::instance().unload();
    }

    const AppConfig& cfg() const { return site.cfg(); }
    AppConfig& mutable_cfg() { return site.mutable_cfg(); }

    // Signs in a user holding exactly this role; none signs out.
    void sign_in(const std::optional<std::string>& role) {
        if (!role) return clear_current_session();
        auto user = UserRepo::get_by_id(cfg(), users_.at(*role));
        set_current_session(build_session(cfg(), *user));
    }
    std::int64_t user_id(const std::string& role) const { return users_.at(role); }

    // A file outside the case folder, as a user picks it.
    std::string source_file(const std::string& name, const std::string& text) {
        auto p = uploads.path() / paths::from_utf8(name);
        write_file(p, text);
        return paths::to_utf8(p);
    }

    void set_status(const std::string& status) {
        site.exec("UPDATE requests SET status = ? WHERE request_id = ?", status, request_id);
    }
    Request request() const { return *RequestRepo::get_by_request_id(cfg(), request_id); }
    std::vector<FileRecord> files() const { return FileRepo::list_by_request(cfg(), request_id); }
    std::vector<StatusEntry> history() const { return StatusRepo::list_by_request(cfg(), request_id); }
    std::vector<ReturnNote> notes() const { return ReturnNoteRepo::list_by_request(cfg(), request_id); }
    // The audit details of an action, oldest first.
    std::vector<std::string> audit(const std::string& action) {
        return readonly(cfg(), [&](Connection& c) {
            std::vector<std::string> out;
            Statement st = c.prepare("SELECT detail FROM audit_log WHERE request_id = ? AND action = ? ORDER BY id");
            st.bind_all(request_id, action);
            while (st.step()) out.push_back(st.get_text(0));
            return out;
        });
    }
    std::int64_t auth_events(const std::string& event) {
        return *site.integer("SELECT COUNT(*) FROM auth_audit_logs WHERE event_type = ?", event);
    }
    std::string last_auth_detail(const std::string& event) {
        return site.text("SELECT event_detail_json FROM auth_audit_logs WHERE event_type = ? ORDER BY id DESC LIMIT 1",
                         event)
            .value_or("");
    }
    std::vector<std::string> area_files(const std::string& area) const {
        std::vector<std::string> out;
        auto dir = paths::from_utf8(folder) / area;
        if (std::filesystem::is_directory(dir))
            for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(paths::to_utf8(e.path().filename()));
        std::sort(out.begin(), out.end());
        return out;
    }

    // The engine from the build tree with a database of its own and this case
    // received, as a new request hands it over.
    void load_engine(const nlohmann::json& risk_result = nlohmann::json::object()) {
        start_engine();
        if (::testing::Test::HasFatalFailure()) return;
        mirevo::CaseCopy c;
        c.case_id = request_id;
        c.case_name = "ABC商事 秘密保持契約";
        c.contract_type = "nda";
        c.counterparty = "ABC商事株式会社";
        c.department = "営業部";
        c.requester_name = "sato";
        c.folder_path = folder;
        c.zelvix_result_json = risk_result.dump();
        ASSERT_TRUE(mirevo::receive_talvern_case_auto(c));
    }
    // The engine from the build tree with an empty database of its own.
    void start_engine() {
        MirevoClient::instance().unload();
        ASSERT_TRUE(MirevoClient::instance().load({std::filesystem::path(TALVERN_BIN_DIR)})) << "libmirevo not built";
        engine_db = paths::to_utf8(engine_dir.path() / "mirevo.db");
        ASSERT_TRUE(mirevo::init_db(engine_db));
    }
    // A column of the engine's own database, read directly.
    std::vector<std::string> engine_rows(const std::string& sql) {
        std::vector<std::string> out;
        Connection c = Connection::open_plain(engine_db);
        Statement st = c.prepare(sql);
        st.bind_all(request_id);
        while (st.step()) out.push_back(st.is_null(0) ? "<null>" : st.get_text(0));
        return out;
    }

    AuthSite site;
    TempDir uploads;
    TempDir engine_dir;
    std::string engine_db;
    std::string request_id;
    std::string folder;

private:
    std::map<std::string, std::int64_t> users_;
};

}  // namespace talvern::testing
