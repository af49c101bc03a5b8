/*
 * A gtest fixture that runs a real ui::App over an AuthSite, with dialogs captured, the OS account
 * name and the clock fixed, and file and folder opening recorded instead of launched. Tests seed
 * cases, files and status history straight into the site's database with add_case, add_file and
 * add_history, sign a user in with login, then call open to show one case. find, click and
 * section_names look widgets up by object name, but only under the detail screen currently shown.
 * integer, text and shown_texts let a test check the database and the captured dialogs afterwards.
 */
#pragma once
// A main window over a temporary site with real case folders, users signed
// in by their grants, and helpers to open the case detail screen and find
// its widgets.
#include "core/access/auth.h"
#include "core/access/auth_repository.h"
#include "core/access/auth_service.h"
#include "core/access/auth_test_fixture.h"
#include "core/cases/repository.h"
#include "core/foundation/db.h"
#include "core/foundation/paths.h"
#include "core/services/folder_manager.h"
#include "core/services/integrity.h"
#include "core/services/snapshot.h"
#include "ui/detail/detail_frame.h"
#include "ui/detail/detail_section.h"
#include "ui/shell/app.h"
#include "ui/shell/dialogs.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace talvern::testing {

// Seed data for one case, filled in by tests with designated initializers, which is why
// missing-field-initializers is silenced above. The default ETA of 2026-05-20 falls after the
// fixed clock date of 2026-05-01, so a default case is not overdue.
struct DetailCase {
    std::string id;
    std::string status = Status::RECEIVED;
    bool with_folder = true;
    bool unread = false;
    std::string eta_mode = "fixed";
    std::optional<Date> eta_date = Date{2026, 5, 20};
    std::string note;
    std::string requester = "sato";
    std::string dept;
};

// users counts sign-ins, so each login gets a new user name: user1, user2 and so on.
struct DetailFixture : ::testing::Test {
    AuthSite site;
    std::unique_ptr<ui::App> app;
    int users = 0;

    // Every hook is set before the App is built, because the App may use them while it starts. The
    // folder opener goes through dialogs::open_path so folder openings land in dialogs::opened().
    // The OS account is "houmu", which later shows up as the uploader and as the audit actor. The
    // clock is fixed at 2026-05-01 10:00, which makes ETAs before that day overdue.
    void SetUp() override {
        ui::dialogs::reset();
        ui::dialogs::set_shell_capture(true);
        set_folder_opener([](const std::string& p) { return ui::dialogs::open_path(QString::fromStdString(p)); });
        auth_testing::set_os_account_lookup([] { return std::string("houmu"); });
        clock::set_fixed(DateTime{Date{2026, 5, 1}, 10, 0, 0});
        // The App gets its own shared copy of the site's configuration.
        app = std::make_unique<ui::App>(std::make_shared<const AppConfig>(site.cfg()), false);
        app->resize(1100, 700);
        app->show();
    }
    // The App is destroyed first, while the dialog and opener hooks are still in place. After
    // that, the database failure injections some tests switch on, the session, and each hook set
    // in SetUp are all undone.
    void TearDown() override {
        app.reset();
        db_testing::report_next_commit_failed(false);
        db_testing::fail_connections_after_reported_commit(0);
        clear_current_session();
        ui::dialogs::reset();
        set_folder_opener({});
        auth_testing::set_os_account_lookup({});
        clock::clear_fixed();
    }
    const AppConfig& cfg() const { return site.cfg(); }

    // Signs a new user in with these grants, the first one primary.
    UserSession login(const std::vector<std::string>& roles) {
        std::vector<Grant> grants;
        // Every grant has no second value, and only the first one is marked primary.
        for (size_t i = 0; i < roles.size(); ++i) grants.emplace_back(roles[i], std::nullopt, i == 0);
        auto id = site.add_user("user" + std::to_string(++users), "pw", grants);
        // The session is built from the stored user row and handed to after_login, the same path a
        // real sign-in takes.
        UserSession s = build_session(cfg(), *UserRepo::get_by_id(cfg(), id));
        app->after_login(s);
        return s;
    }
    // This reads the stored approval settings, changes only the flow type, and saves them again
    // with updated_by 1.
    void set_flow(const std::string& flow) {
        ApprovalSettings s = ApprovalSettingsRepo::get(cfg());
        s.approval_flow_type = flow;
        s.updated_by = 1;
        with_retry(cfg(), [&](Connection& c) { ApprovalSettingsRepo::save(c, s); });
    }

    // Each case is an NDA titled "件名 " plus its id, which is the text the meta_title label later
    // shows. A folder is created only when with_folder is set; otherwise folder_path keeps its
    // default. The request and its single "draft" item are inserted in one with_retry call. The
    // return value is the folder path.
    std::string add_case(const DetailCase& c) {
        Request r;
        r.request_id = c.id;
        r.title = "件名 " + c.id;
        r.contract_type = "nda";
        r.counterparty = "相手方株式会社";
        r.requester_name = c.requester;
        r.requester_dept = c.dept;
        r.status = c.status;
        r.eta_mode = c.eta_mode;
        r.eta_date = c.eta_date;
        r.has_unread_upload = c.unread;
        r.note = c.note;
        if (c.with_folder) r.folder_path = create_request_folder(cfg(), c.id, "NDA", "相手方");
        with_retry(cfg(), [&](Connection& conn) {
            RequestRepo::insert(conn, r);
            RequestItem item;
            item.request_id = c.id;
            item.item_key = "draft";
            item.item_label = "契約書ドラフト";
            RequestItemRepo::bulk_insert(conn, {item});
        });
        return r.folder_path;
    }
    // The folder path is read back from the stored row, so the case must already exist.
    std::string folder(const std::string& id) { return RequestRepo::get_by_request_id(cfg(), id)->folder_path; }
    // This gives the subfolder of a case folder for an area, AREA_REQUEST by default, as a
    // filesystem path.
    std::filesystem::path area(const std::string& id, const std::string& area_name = AREA_REQUEST) {
        return paths::from_utf8(get_area_path(folder(id), area_name));
    }

    // A stored file: its bytes in the case folder and its row.
    FileRecord add_file(const std::string& id, const std::string& name, const std::string& kind, int version,
                        const std::string& uploaded_at = "2026-04-20 09:00:00", const std::string& area_name = AREA_REQUEST,
                        const std::string& content = "content") {
        // The stored name equals the original name. The bytes are written into the case's area
        // folder, and file_size is the content length, so 1536 x's give 1536.
        FileRecord f;
        f.request_id = id;
        f.original_name = name;
        f.stored_name = name;
        std::filesystem::path p = area(id, area_name) / name;
        write_file(p, content);
        f.stored_path = paths::to_utf8(p);
        f.area = area_name;
        f.kind = kind;
        f.version = version;
        f.file_size = static_cast<std::int64_t>(content.size());
        f.uploaded_by = "sato";
        with_retry(cfg(), [&](Connection& c) {
            // After the insert, uploaded_at is overwritten with the given time, so tests control
            // the order in which versions were uploaded.
            f.id = FileRepo::insert(c, f);
            c.execute("UPDATE files SET uploaded_at = ? WHERE id = ?", uploaded_at, f.id);
        });
        return f;
    }
    // Each entry is recorded as changed by "houmu". A nullopt old_status stands for the first
    // entry, which the history table shows as "—".
    void add_history(const std::string& id, std::optional<std::string> old_status, const std::string& new_status,
                     const std::string& comment = {}) {
        with_retry(cfg(), [&](Connection& c) {
            StatusEntry e;
            e.request_id = id;
            e.old_status = std::move(old_status);
            e.new_status = new_status;
            e.changed_by = "houmu";
            e.comment = comment;
            StatusRepo::insert(c, e);
        });
    }

    // Posted deferred deletes are flushed so the screen this one replaced is actually destroyed,
    // and QPointer and findChildren checks see only live frames. The result is null when the
    // current screen is not a DetailFrame, for example the login screen.
    ui::DetailFrame* open(const std::string& id, const std::optional<std::string>& role) {
        app->show_detail(id, role);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return qobject_cast<ui::DetailFrame*>(app->current_screen());
    }
    ui::DetailFrame* current() const { return qobject_cast<ui::DetailFrame*>(app->current_screen()); }

    // This returns nullptr when no detail screen is shown, as well as when no child has the name.
    template <class T = QWidget>
    T* find(const char* name) const {
        return current() ? current()->findChild<T*>(name) : nullptr;
    }
    // A failed ASSERT here returns only from click, not from the test, but the failure is still
    // recorded. Deferred deletes are flushed after the click because the click may replace the
    // screen.
    void click(const char* name) {
        auto* b = find<QPushButton>(name);
        ASSERT_NE(b, nullptr) << name;
        b->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // findChildren walks the widget tree in child order, so the list follows the order in which
    // sections were added. Tests compare this order exactly.
    std::vector<std::string> section_names() const {
        std::vector<std::string> out;
        if (!current()) return out;
        for (auto* s : current()->findChildren<ui::DetailSection*>()) out.push_back(s->objectName().toStdString());
        return out;
    }
    bool has_section(const char* name) const { return find(name) != nullptr; }

    template <class... A>
    std::optional<std::int64_t> integer(const std::string& sql, A&&... args) {
        return site.integer(sql, std::forward<A>(args)...);
    }
    template <class... A>
    std::optional<std::string> text(const std::string& sql, A&&... args) {
        return site.text(sql, std::forward<A>(args)...);
    }
    std::string status_of(const std::string& id) { return RequestRepo::get_by_request_id(cfg(), id)->status; }
    // These are the texts of all captured dialogs, oldest first, as kept since the last
    // dialogs::reset.
    std::vector<std::string> shown_texts() const {
        std::vector<std::string> out;
        for (const auto& s : ui::dialogs::shown()) out.push_back(s.text.toStdString());
        return out;
    }
    // The answers are queued in the given order and consumed by the next dialogs, one each.
    void answer(std::initializer_list<ui::dialogs::Answer> answers) {
        for (auto a : answers) ui::dialogs::set_next_answer(a);
    }
};

}  // namespace talvern::testing
