// One case's whole life through the real main window, offscreen: each person
// signs in at the login screen of their own PC, finds the case on their home
// and opens it from the table. A requester registers a request with two files;
// legal staff start the review and return a revised file; the requester reads
// the return and re-submits; legal escalates, the legal manager sends the case
// for approval, the approver approves with a condition, the requester answers
// it and legal takes the case through the manager to completion. At every hand
// over the next person's home is checked (card numbers, the case's row, the
// new-file mark and the badge), at the end the stored trail: the case row, its
// history, both audit trails, the case folder and its log snapshots. The whole
// life runs with the review engine present and absent.
#include "ui/detail/cycle_ui_fixture.h"
#include "ui/lists/lists_fixture.h"

#include "core/access/auth_service.h"
#include "core/foundation/strings.h"
#include "core/services/integrity.h"
#include "ui/detail/detail_frame.h"
#include "ui/request/new_request_frame.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace talvern;
using talvern::testing::CycleUi;
using talvern::testing::Grant;
using talvern::testing::ListsFixture;
namespace dialogs = talvern::ui::dialogs;
using dialogs::Answer;
using ui::CaseColumn;
using Texts = std::vector<std::string>;

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

const Texts REQUESTER_CARDS = {"action", "legal_work", "decision", "completed"};
const Texts LEGAL_CARDS = {"received", "in_review", "rqst_wait", "lmr", "lq", "overdue", "unread"};
const Texts APPROVER_CARDS = {"rfa", "returned", "overdue", "completed"};

// Each person works at a PC of their own: the login ID they type and the
// account name the case rows record them by.
struct Person {
    const char* role;
    const char* account;
};
const Person REQUESTER{"requester", "sato"};
const Person LEGAL{"legal", "houmu"};
const Person MANAGER{"legal_manager", "bucho"};
const Person APPROVER{"approver", "kessai"};

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct CaseLife : CycleUi, ::testing::WithParamInterface<bool> {
    CaseLife() : CycleUi(false) {}
    bool engine() const { return GetParam(); }

    void SetUp() override {
        // An administrator exists, so the window opens at the login screen;
        // nobody is asked to change a password first.
        site.site.add_user("admin", "adminpass1", {Grant("system_admin", std::nullopt, true)});
        site.site.exec("UPDATE users SET force_password_change = 0");
        if (engine()) site.start_engine();
        CycleUi::SetUp();
    }
    void TearDown() override {
        CycleUi::TearDown();
        auth_testing::set_os_account_lookup({});
    }

    void at(const char* when) { clock::set_fixed(*DateTime::parse(when)); }
    std::string screen_key() const { return app->current_screen() ? app->current_screen()->objectName().toStdString() : ""; }

    // Signs the one at the window out through the menu and the person in at
    // the login screen; the window shows that person's home.
    void log_in(const Person& who) {
        if (app->session()) {
            auto* out = app->findChild<QAction*>("action_logout");
            ASSERT_NE(out, nullptr);
            out->trigger();
            flush();
        }
        ASSERT_EQ(screen_key(), "login");
        const std::string account = who.account;
        auth_testing::set_os_account_lookup([account] { return account; });
        auto* id = find<QLineEdit>("login_id");
        auto* password = find<QLineEdit>("password");
        ASSERT_TRUE(id && password);
        QTest::keyClicks(id, QString::fromStdString(std::string("u_") + who.role));
        QTest::keyClicks(password, "password1");
        QTest::keyClick(password, Qt::Key_Return);
        flush();
        QApplication::processEvents();
        ASSERT_TRUE(app->session().has_value()) << "sign-in refused for " << who.role;
        ASSERT_TRUE(home() != nullptr) << "no home after sign-in, at " << screen_key();
    }

    // ---- the home ----
    ui::CardHomeFrame* home() {
        flush();
        return dynamic_cast<ui::CardHomeFrame*>(app->current_screen());
    }
    Texts counts(const Texts& keys) { return home() ? ListsFixture::card_counts(*home(), keys) : Texts{"<no home>"}; }
    // A cell of the case's row on the home's table; "<no row>" when the table does not list the case.
    std::string cell(CaseColumn column) {
        if (!home()) return "<no home>";
        const ui::InlineRequestList& list = *home()->list();
        const Texts ids = ListsFixture::shown_ids(list);
        for (size_t r = 0; r < ids.size(); ++r)
            if (ids[r] == site.request_id)
                return list.proxy()->index(static_cast<int>(r), list.model()->column_index(column)).data().toString().toStdString();
        return "<no row>";
    }
    // The row as its reader scans it: status, new-file mark, badge, deadline.
    Texts row() { return {cell(CaseColumn::Status), cell(CaseColumn::New), cell(CaseColumn::Flag), cell(CaseColumn::Eta)}; }
    // Double-clicks the case's row, as the person opens it.
    ui::DetailFrame* open_from_home(const std::string& expected_role) {
        QApplication::processEvents();
        if (!home()) {
            ADD_FAILURE() << "not on a home: " << screen_key();
            return nullptr;
        }
        ListsFixture::double_click_row(home()->list()->view(), site.request_id);
        flush();
        auto* frame = dynamic_cast<ui::DetailFrame*>(app->current_screen());
        EXPECT_NE(frame, nullptr) << "the double-click opened no case screen";
        if (frame) {
            EXPECT_EQ(frame->detail_role(), expected_role);
        }
        return frame;
    }
    void back_home() { click("detail_back"); }
    bool shows(const char* name) { return find<QWidget>(name) != nullptr; }

    // A status move from a button: the confirmation, then "完了".
    void move(const char* button) {
        dialogs::set_next_answer(Answer::Yes);
        dialogs::set_next_answer(Answer::Ok);
        click(button);
    }
    // The status combo's choice and "ステータスを変更".
    void change_status_to(const std::string& status) {
        auto* combo = find<QComboBox>("status_combo");
        ASSERT_NE(combo, nullptr);
        const int choice = combo->findData(QString::fromStdString(status));
        ASSERT_GE(choice, 0) << status << " is not offered";
        combo->setCurrentIndex(choice);
        move("btn_change_status");
    }
    // After a move that ends the legal side's piece of work: the case's new
    // status, and the legal home with its card numbers and the case's row.
    void back_on_legal_home(const std::string& status, const Texts& cards, const Texts& case_row) {
        ASSERT_EQ(site.request().status, status) << last_shown();
        EXPECT_EQ(screen_key(), "home_legal");
        EXPECT_EQ(counts(LEGAL_CARDS), cards);
        EXPECT_EQ(row(), case_row);
    }
    // Legal staff find the re-submitted case marked new on their home, read
    // the re-submission beside the return it answers, and escalate it.
    void legal_escalates_resubmission(const char* badge, const char* type_label, const char* comment,
                                      const char* answered_reason, const std::string& eta) {
        ASSERT_NO_FATAL_FAILURE(log_in(LEGAL));
        EXPECT_EQ(counts(LEGAL_CARDS), (Texts{"0", "1", "0", "0", "0", "0", "1"}));
        EXPECT_EQ(row(), (Texts{"レビュー中", "NEW", badge, eta}));
        ASSERT_NE(open_from_home("legal"), nullptr);
        EXPECT_FALSE(site.request().has_unread_upload);  // opening read what was sent
        EXPECT_EQ(text("ResubmissionType"), u(type_label));
        EXPECT_EQ(text("ResubmissionComment"), u(comment));
        EXPECT_EQ(text("ResubmissionPrevReason"), u(answered_reason));
        move("btn_escalate_to_manager");
        ASSERT_NO_FATAL_FAILURE(back_on_legal_home(Status::LEGAL_MANAGER_REVIEW, {"0", "0", "0", "1", "0", "0", "0"},
                                                   {"法務責任者承認待ち", "", "", eta}));
    }
    // The legal manager finds the case waiting and sends it for approval;
    // without the engine its check cannot answer and the manager goes on.
    void manager_sends_for_approval(const std::string& eta) {
        ASSERT_NO_FATAL_FAILURE(log_in(MANAGER));
        EXPECT_EQ(text("home_title"), u("法務責任者ホーム"));
        EXPECT_EQ(counts(LEGAL_CARDS), (Texts{"0", "0", "0", "1", "0", "0", "0"}));
        ASSERT_NE(open_from_home("legal_manager"), nullptr);
        if (!engine()) dialogs::set_next_answer(Answer::Yes);  // "検証エラー": go on
        move("btn_approve_for_decision");
        ASSERT_NO_FATAL_FAILURE(back_on_legal_home(Status::READY_FOR_APPROVAL, {"0", "0", "0", "0", "0", "0", "0"},
                                                   {"決裁依頼中", "", "", eta}));
    }

    // The stored trail.
    // The history as "old → new by actor [re-submission type]", oldest first.
    Texts history_rows() {
        Texts out;
        for (const StatusEntry& e : site.history())
            out.push_back(e.old_status.value_or("-") + " → " + e.new_status + " by " + e.changed_by +
                          (e.resubmission_type ? " [" + *e.resubmission_type + "]" : ""));
        return out;
    }
    // The case's audit entries as "action by actor".
    Texts audit_trail() {
        return readonly(site.cfg(), [&](Connection& c) {
            Texts out;
            Statement st = c.prepare("SELECT action, actor FROM audit_log WHERE request_id = ? ORDER BY id");
            st.bind_all(site.request_id);
            while (st.step()) out.push_back(st.get_text(0) + " by " + st.get_text(1));
            return out;
        });
    }
    // The authentication trail's events about the case, each with the signed-in login ID.
    std::vector<nlohmann::json> auth_trail() {
        return readonly(site.cfg(), [&](Connection& c) {
            std::vector<nlohmann::json> out;
            Statement st = c.prepare(
                "SELECT a.event_type, u.login_id, a.event_detail_json FROM auth_audit_logs a "
                "LEFT JOIN users u ON u.id = a.user_id ORDER BY a.id");
            while (st.step()) {
                auto detail = nlohmann::json::parse(st.get_text(2), nullptr, false);
                if (!detail.is_object() || detail.value("request_id", "") != site.request_id) continue;
                detail.erase("request_id");
                out.push_back({{"event", st.get_text(0)}, {"by", st.get_text(1)}, {"detail", detail}});
            }
            return out;
        });
    }
    std::int64_t auth_count(const std::string& event) { return site.auth_events(event); }
};

TEST_P(CaseLife, FromRequestToCompletion) {
    talvern::testing::LogCapture logs;
    // ==== 1. The requester registers a request with two files. ====
    at("2026-04-15 10:00:00");
    ASSERT_NO_FATAL_FAILURE(log_in(REQUESTER));
    EXPECT_EQ(screen_key(), "home_requester");
    EXPECT_EQ(counts(REQUESTER_CARDS), (Texts{"0", "0", "0", "0"}));
    click("new_request_button");
    auto* form = dynamic_cast<ui::NewRequestFrame*>(app->current_screen());
    ASSERT_NE(form, nullptr) << screen_key();
    QApplication::processEvents();
    auto* type = find<QComboBox>("contract_type");
    type->setCurrentIndex(type->findData(QString("nda")));
    find<QLineEdit>("title")->setText(u("ABC商事 秘密保持契約"));
    find<QLineEdit>("counterparty")->setText(u("ABC商事株式会社"));
    find<QLineEdit>("dept")->setText(u("営業一部"));
    find<QLineEdit>("external_deadline")->setText("2026-05-29");
    find<QPlainTextEdit>("note")->setPlainText(u("新製品の共同開発に向けた情報交換"));
    find<QCheckBox>("check_draft")->setChecked(true);
    const std::string draft = site.source_file("契約書ドラフト.docx", "draft, first version");
    const std::string profile = site.source_file("会社概要.pdf", "company profile");
    dialogs::set_next_file_names({QString::fromStdString(draft), QString::fromStdString(profile)});
    click("add_file_button");
    ASSERT_EQ(form->attached_files().size(), 2);
    // The NDA suggests the legal-only folder: declined; the confirmation; "完了".
    for (Answer a : {Answer::No, Answer::Yes, Answer::Ok}) dialogs::set_next_answer(a);
    click("submit_button");
    ASSERT_EQ(last_shown(), "依頼を受け付けました。\n受付番号: KQ-2026-000001");
    site.request_id = "KQ-2026-000001";
    site.folder = site.request().folder_path;

    // Back on the home: the case is listed, waiting for legal to pick it up.
    EXPECT_EQ(screen_key(), "home_requester");
    EXPECT_EQ(counts(REQUESTER_CARDS), (Texts{"0", "0", "0", "0"}));
    EXPECT_EQ(row(), (Texts{"受付", "", "", "2026-04-22"}));
    EXPECT_EQ(cell(CaseColumn::Requester), "sato");
    ASSERT_TRUE(site.request().created_at.has_value());
    EXPECT_EQ(cell(CaseColumn::Created), site.request().created_at->date.iso());
    EXPECT_EQ(home()->count_badge().toStdString(), "(1 件)");

    // ==== 2. Legal staff take the case up and return a revised file. ====
    at("2026-04-16 09:00:00");
    ASSERT_NO_FATAL_FAILURE(log_in(LEGAL));
    EXPECT_EQ(screen_key(), "home_legal");
    // New, not yet started; a registration is not a new file for legal.
    EXPECT_EQ(counts(LEGAL_CARDS), (Texts{"1", "0", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(row(), (Texts{"受付", "", "", "2026-04-22"}));
    ASSERT_NE(open_from_home("legal"), nullptr);
    EXPECT_TRUE(shows("section_status_change"));
    EXPECT_TRUE(shows("section_return_form"));
    EXPECT_FALSE(shows("section_resubmission_band"));
    EXPECT_FALSE(shows("section_returned_content"));
    ASSERT_NO_FATAL_FAILURE(change_status_to(Status::IN_REVIEW));
    ASSERT_EQ(site.request().status, Status::IN_REVIEW) << last_shown();
    EXPECT_EQ(screen_key(), "detail_" + site.request_id);  // the case is shown again

    at("2026-04-16 09:30:00");
    dialogs::set_next_file_names({QString::fromStdString(site.source_file("NDA_法務修正版.docx", "legal revision 1"))});
    click("ReturnPick");
    find<QLineEdit>("ReturnMemo")->setText(u("第5条の損害賠償上限を明記してください"));
    find<QRadioButton>("ReturnExpectation_must_revise")->setChecked(true);
    dialogs::set_next_answer(Answer::Ok);
    click("ReturnSubmit");
    ASSERT_EQ(last_shown(), S::DETAIL_MSG_RETURN_OK);
    EXPECT_TRUE(shows("section_returned_content"));
    back_home();
    EXPECT_EQ(counts(LEGAL_CARDS), (Texts{"0", "0", "1", "0", "0", "0", "0"}));
    EXPECT_EQ(row(), (Texts{"営業対応待ち", "", "", "解消後 4 営業日以内"}));

    // ==== 3. The requester reads the return, opens the revision and re-submits. ====
    at("2026-04-17 14:00:00");
    ASSERT_NO_FATAL_FAILURE(log_in(REQUESTER));
    EXPECT_EQ(counts(REQUESTER_CARDS), (Texts{"1", "0", "0", "0"}));
    EXPECT_EQ(row(), (Texts{"営業対応待ち", "", "法務差戻し中（要修正）", "解消後 4 営業日以内"}));
    ASSERT_NE(open_from_home("sales"), nullptr);
    EXPECT_EQ(text("NextStepText"), u(S::SALES_MSG_NEXT_WAITING_YOU));
    EXPECT_EQ(text("FileToUseName"), u("NDA_法務修正版.docx v1"));
    EXPECT_TRUE(text("SendBackSource").startsWith(u("差戻し元: 法務担当（houmu）"))) << text("SendBackSource").toStdString();
    EXPECT_EQ(text("SendBackKind"), u("区分: 法務差戻し"));
    EXPECT_EQ(text("SendBackLegalComment"), u("第5条の損害賠償上限を明記してください"));
    EXPECT_EQ(text("SendBackFile"), u("NDA_法務修正版.docx v1"));
    auto* returns = find<QWidget>("section_returns_and_questions");
    ASSERT_NE(returns, nullptr);
    auto* open_revision = returns->findChild<QPushButton*>("openFileButton");
    ASSERT_NE(open_revision, nullptr);
    const QString revision_path = open_revision->property("storedPath").toString();
    open_revision->click();
    EXPECT_EQ(dialogs::opened(), QStringList{revision_path});

    // The revised draft keeps its file name; the stored original is not replaced.
    const std::string revised = paths::to_utf8(site.uploads.path() / "v2" / paths::from_utf8("契約書ドラフト.docx"));
    fs::create_directories(site.uploads.path() / "v2");
    talvern::testing::write_file(paths::from_utf8(revised), "draft, second version");
    dialogs::set_next_file_names({QString::fromStdString(revised)});
    click("ResubmitPick");
    find<QPlainTextEdit>("ResubmitComment")->setPlainText(u("上限を契約金額とする案で先方合意"));
    dialogs::set_next_answer(Answer::Ok);
    click("ResubmitSubmit");
    ASSERT_EQ(last_shown(), S::SALES_MSG_RESUBMIT_OK);
    ASSERT_EQ(site.request().status, Status::IN_REVIEW);
    // The decision memo for the approval, made on the case screen shown again.
    find<QPlainTextEdit>("MemoBackground")->setPlainText(u("新製品の共同開発に向けた技術情報の交換のため"));
    click("MemoCreate");
    if (engine()) {
        EXPECT_EQ(text("MemoMessage"), u("稟議書を生成しました（下書き）"));
        click("MemoFinalize");
        EXPECT_EQ(text("MemoMessage"), u("確定版にしました"));
    } else {
        EXPECT_TRUE(text("MemoMessage").startsWith(u("生成失敗: "))) << text("MemoMessage").toStdString();
        EXPECT_EQ(text("MemoStatusBadge"), u("未作成"));
    }
    back_home();
    EXPECT_EQ(counts(REQUESTER_CARDS), (Texts{"0", "1", "0", "0"}));
    // "NEW" until legal opens what was sent.
    EXPECT_EQ(row(), (Texts{"レビュー中", "NEW", "", "2026-04-23"}));

    // ==== 4. Legal sees the re-submission, escalates; the manager sends it for approval. ====
    at("2026-04-20 09:00:00");
    ASSERT_NO_FATAL_FAILURE(legal_escalates_resubmission("再送あり（修正あり）", S::SALES_RESUBMIT_TYPE_REVISED,
                                                         "上限を契約金額とする案で先方合意",
                                                         "第5条の損害賠償上限を明記してください", "2026-04-23"));
    at("2026-04-20 11:00:00");
    ASSERT_NO_FATAL_FAILURE(manager_sends_for_approval("2026-04-23"));

    // ==== 5. The approver approves with a condition. ====
    at("2026-04-21 10:00:00");
    ASSERT_NO_FATAL_FAILURE(log_in(APPROVER));
    EXPECT_EQ(screen_key(), "home_approver");
    EXPECT_EQ(counts(APPROVER_CARDS), (Texts{"1", "0", "0", "0"}));
    EXPECT_EQ(home()->list_title().toStdString(), "承認待ち案件");
    EXPECT_EQ(row(), (Texts{"決裁依頼中", "", "", "2026-04-23"}));
    ASSERT_NE(open_from_home("approver"), nullptr);
    EXPECT_TRUE(shows("section_decision"));
    EXPECT_FALSE(shows("section_return_form"));
    EXPECT_FALSE(shows("section_status_change"));
    EXPECT_FALSE(shows("section_stale_memo_warning"));  // the memo was made after the re-submission
    find<QRadioButton>("DecisionConditional")->setChecked(true);
    find<QLineEdit>("DecisionReason")->setText(u("責任上限は妥当"));
    find<QLineEdit>("DecisionCondition")->setText(u("締結前に相手方の押印版を共有すること"));
    move("DecisionSubmit");
    ASSERT_EQ(site.request().status, Status::REQUESTER_WAITING) << last_shown();
    EXPECT_FALSE(shows("section_decision"));  // shown again, nothing left to decide
    back_home();
    // The default card lists nothing now; the case moved under "差戻し後進行中".
    EXPECT_EQ(counts(APPROVER_CARDS), (Texts{"0", "1", "0", "0"}));
    EXPECT_EQ(cell(CaseColumn::Status), "<no row>");
    home()->click_card("returned");
    EXPECT_EQ(row(), (Texts{"営業対応待ち", "", "法務差戻し中（要修正）", "解消後 4 営業日以内"}));

    // ==== 6. The requester answers the condition with an explanation. ====
    at("2026-04-21 15:00:00");
    ASSERT_NO_FATAL_FAILURE(log_in(REQUESTER));
    EXPECT_EQ(counts(REQUESTER_CARDS), (Texts{"1", "0", "0", "0"}));
    ASSERT_NE(open_from_home("sales"), nullptr);
    EXPECT_EQ(text("NextStepText"), u(S::SALES_MSG_NEXT_WAITING_YOU));
    EXPECT_TRUE(text("SendBackSource").startsWith(u("差戻し元: 決裁者（kessai）"))) << text("SendBackSource").toStdString();
    EXPECT_EQ(text("SendBackKind"), u("区分: 条件付承認"));
    EXPECT_EQ(text("SendBackReason"), u("責任上限は妥当"));
    EXPECT_EQ(text("SendBackCondition"), u("締結前に相手方の押印版を共有すること"));
    find<QRadioButton>("ResubmitTypeExplanation")->setChecked(true);
    find<QPlainTextEdit>("ResubmitComment")->setPlainText(u("押印版は締結時に共有します"));
    dialogs::set_next_answer(Answer::Ok);
    click("ResubmitSubmit");
    ASSERT_EQ(last_shown(), S::SALES_MSG_RESUBMIT_OK);
    ASSERT_EQ(site.request().status, Status::IN_REVIEW);

    // ==== 7. Legal escalates again; the manager completes the case. ====
    // The approver's condition left no return note: the re-submission still
    // answers legal's last return.
    at("2026-04-22 09:00:00");
    ASSERT_NO_FATAL_FAILURE(legal_escalates_resubmission("再送あり（修正なし）", S::SALES_RESUBMIT_TYPE_EXPLANATION,
                                                         "押印版は締結時に共有します",
                                                         "第5条の損害賠償上限を明記してください", "2026-04-27"));
    at("2026-04-22 10:00:00");
    ASSERT_NO_FATAL_FAILURE(manager_sends_for_approval("2026-04-27"));
    // The approver has decided; the manager closes the case from the list.
    at("2026-04-22 10:05:00");
    ASSERT_NE(open_from_home("legal_manager"), nullptr);
    ASSERT_NO_FATAL_FAILURE(change_status_to(Status::COMPLETED));
    ASSERT_NO_FATAL_FAILURE(back_on_legal_home(Status::COMPLETED, {"0", "0", "0", "0", "0", "0", "0"},
                                               {"完了", "", "", "完了済み"}));

    // ==== 8. Everyone sees it done. ====
    at("2026-04-22 11:00:00");
    ASSERT_NO_FATAL_FAILURE(log_in(APPROVER));
    EXPECT_EQ(counts(APPROVER_CARDS), (Texts{"0", "0", "0", "1"}));
    ASSERT_NO_FATAL_FAILURE(log_in(REQUESTER));
    EXPECT_EQ(counts(REQUESTER_CARDS), (Texts{"0", "0", "0", "1"}));
    EXPECT_EQ(row(), (Texts{"完了", "", "", "完了済み"}));
    ASSERT_NE(open_from_home("sales"), nullptr);
    EXPECT_EQ(text("NextStepText"), u(S::SALES_MSG_NEXT_COMPLETED));
    EXPECT_FALSE(shows("ResubmitForm"));

    // ==== The stored trail. ====
    const Request r = site.request();
    EXPECT_EQ(r.requester_name, "sato");
    EXPECT_EQ(r.requester_dept, "営業一部");
    EXPECT_FALSE(r.is_sensitive);
    EXPECT_FALSE(r.has_unread_upload);
    EXPECT_EQ(r.eta_mode, "fixed");
    EXPECT_FALSE(r.eta_date.has_value());
    EXPECT_FALSE(r.bottleneck_start.has_value());
    EXPECT_EQ(r.external_deadline, (Date{2026, 5, 29}));
    ASSERT_TRUE(r.created_at && r.updated_at);
    // The last write was the completion; the looks after it wrote nothing.
    EXPECT_EQ(r.updated_at->format_seconds(), "2026-04-22 10:05:00");

    const std::string RW = Status::REQUESTER_WAITING, IR = Status::IN_REVIEW, LMR = Status::LEGAL_MANAGER_REVIEW,
                      RFA = Status::READY_FOR_APPROVAL;
    EXPECT_EQ(history_rows(), (Texts{
                                  "- → RECEIVED by sato",
                                  "RECEIVED → IN_REVIEW by houmu",
                                  "IN_REVIEW → REQUESTER_WAITING by houmu",
                                  "REQUESTER_WAITING → IN_REVIEW by sato [revised_file]",
                                  "IN_REVIEW → LEGAL_MANAGER_REVIEW by houmu",
                                  "LEGAL_MANAGER_REVIEW → READY_FOR_APPROVAL by bucho",
                                  "READY_FOR_APPROVAL → REQUESTER_WAITING by kessai",
                                  "REQUESTER_WAITING → IN_REVIEW by sato [explanation_only]",
                                  "IN_REVIEW → LEGAL_MANAGER_REVIEW by houmu",
                                  "LEGAL_MANAGER_REVIEW → READY_FOR_APPROVAL by bucho",
                                  "READY_FOR_APPROVAL → COMPLETED by bucho",
                              }));
    const auto history = site.history();
    ASSERT_EQ(history.size(), 11u);
    // Rows take their time stamps from the database, not from the program's
    // clock: only their order can be checked here.
    for (size_t i = 1; i < history.size(); ++i) {
        ASSERT_TRUE(history[i].changed_at.has_value()) << i;
        EXPECT_LE(*history[i - 1].changed_at, *history[i].changed_at) << i;
    }
    EXPECT_EQ(history[2].comment, "法務返却 [要修正] / 第5条の損害賠償上限を明記してください");
    EXPECT_EQ(history[3].comment, "[再送:修正あり] 上限を契約金額とする案で先方合意");
    EXPECT_EQ(history[6].comment, "条件付承認: 責任上限は妥当\n条件: 締結前に相手方の押印版を共有すること");
    EXPECT_EQ(history[7].comment, "[再送:修正なし] 押印版は締結時に共有します");

    EXPECT_EQ(audit_trail(), (Texts{
                                 "CREATE by sato",
                                 "STATUS_CHANGE by houmu",
                                 "FILE_UPLOAD by houmu",
                                 "STATUS_CHANGE by houmu",
                                 "SALES_RESUBMIT by sato",
                                 "STATUS_CHANGE by sato",
                                 "STATUS_CHANGE by houmu",
                                 "STATUS_CHANGE by bucho",
                                 "STATUS_CHANGE by kessai",
                                 "SALES_RESUBMIT by sato",
                                 "STATUS_CHANGE by sato",
                                 "STATUS_CHANGE by houmu",
                                 "STATUS_CHANGE by bucho",
                                 "STATUS_CHANGE by bucho",
                             }));

    auto changed = [](const char* by, const std::string& from, const std::string& to, const char* role) {
        return nlohmann::json{{"event", AuthEvent::STATUS_CHANGED},
                              {"by", by},
                              {"detail", {{"from", from}, {"to", to}, {"role", role}}}};
    };
    const std::vector<nlohmann::json> expected_auth = {
        changed("u_legal", Status::RECEIVED, IR, "legal"),
        {{"event", AuthEvent::RETURN_EXECUTED},
         {"by", "u_legal"},
         {"detail", {{"from", IR}, {"revision_expectation", "must_revise"}, {"role", "legal"}}}},
        {{"event", AuthEvent::FILE_OPENED},
         {"by", "u_requester"},
         {"detail", {{"filename", "NDA_法務修正版.docx"}, {"role", "sales"}}}},
        changed("u_legal", IR, LMR, "legal"),
        changed("u_legal_manager", LMR, RFA, "legal_manager"),
        changed("u_approver", RFA, RW, "approver"),
        {{"event", AuthEvent::APPROVAL_EXECUTED},
         {"by", "u_approver"},
         {"detail", {{"decision", "conditional"}, {"role", "approver"}}}},
        changed("u_legal", IR, LMR, "legal"),
        changed("u_legal_manager", LMR, RFA, "legal_manager"),
        changed("u_legal_manager", RFA, Status::COMPLETED, "legal_manager"),
    };
    const auto auth = auth_trail();
    EXPECT_EQ(auth, expected_auth) << nlohmann::json(auth).dump(1);
    // Every sign-in and every sign-out of the day is recorded.
    EXPECT_EQ(auth_count(AuthEvent::LOGIN_SUCCESS), 11);
    EXPECT_EQ(auth_count(AuthEvent::LOGOUT), 10);

    // The case folder: both submitted files and the revised draft beside the
    // original it replaces, the legal revision, each as stored in the rows.
    const fs::path folder = paths::from_utf8(site.folder);
    EXPECT_EQ(site.area_files("00_Request"), (Texts{"会社概要.pdf", "契約書ドラフト.docx", "契約書ドラフト_1.docx"}));
    EXPECT_EQ(read_text(folder / "00_Request" / paths::from_utf8("契約書ドラフト.docx")), "draft, first version");
    EXPECT_EQ(read_text(folder / "00_Request" / paths::from_utf8("契約書ドラフト_1.docx")), "draft, second version");
    EXPECT_EQ(site.area_files("20_Legal_Return"), (Texts{"NDA_法務修正版.docx"}));
    EXPECT_EQ(QString::fromStdString(paths::to_utf8(folder / "20_Legal_Return" / paths::from_utf8("NDA_法務修正版.docx"))),
              revision_path);
    std::map<std::string, std::string> stored_hashes;
    Texts kinds;
    for (const FileRecord& f : site.files()) {
        kinds.push_back(f.kind + " v" + std::to_string(f.version) + " " + f.stored_name);
        EXPECT_EQ(f.sha256, compute_sha256(f.stored_path)) << f.stored_name;
        if (f.area == "00_Request") stored_hashes[f.stored_name] = f.sha256;
    }
    EXPECT_EQ(kinds, (Texts{"legal_revision v1 NDA_法務修正版.docx", "original v1 契約書ドラフト.docx",
                            "original v2 会社概要.pdf", "original v3 契約書ドラフト_1.docx"}));

    // The log snapshots: the last status, the fingerprints of the final
    // re-submission, the final record, and the checklist text.
    const fs::path log = folder / "90_Log";
    auto meta = nlohmann::json::parse(read_text(log / "meta_snapshot.json"));
    EXPECT_EQ(meta["request_id"], site.request_id);
    EXPECT_EQ(meta["status"], Status::COMPLETED);
    EXPECT_EQ(meta["status_label"], "完了");
    EXPECT_EQ(meta["snapshot_at"], "2026-04-22T10:05:00");
    auto files_snapshot = nlohmann::json::parse(read_text(log / "request_files_snapshot.json"));
    EXPECT_EQ(files_snapshot["files"], nlohmann::json(stored_hashes));
    EXPECT_EQ(files_snapshot["snapshot_at"], "2026-04-21T15:00:00");
    auto final_snapshot = nlohmann::json::parse(read_text(log / "final_snapshot.json"));
    EXPECT_EQ(final_snapshot["status"], Status::COMPLETED);
    EXPECT_EQ(final_snapshot["completed_at"], "2026-04-22T10:05:00");
    EXPECT_EQ(final_snapshot["files_sha256"], nlohmann::json(stored_hashes));
    ASSERT_EQ(final_snapshot["checklist"].size(), 2u);
    EXPECT_EQ(final_snapshot["checklist"][0]["key"], "draft");
    EXPECT_EQ(final_snapshot["checklist"][0]["submitted"], true);
    EXPECT_EQ(final_snapshot["checklist"][1]["submitted"], false);
    const std::string checklist = read_text(log / paths::from_utf8("提出物チェックリスト.txt"));
    EXPECT_NE(checklist.find("契約書ドラフト"), std::string::npos) << checklist;
    EXPECT_NE(checklist.find(site.request_id), std::string::npos) << checklist;

    // The engine kept its own trail of the same life; without it nothing else differed.
    if (engine()) {
        auto decisions = mirevo::audit_reads::approval_decisions(site.request_id);
        ASSERT_EQ(decisions.size(), 1u);
        EXPECT_EQ(decisions[0].decision, "conditional");
        auto memo = mirevo::get_latest_decision_memo(site.request_id);
        ASSERT_TRUE(memo.has_value());
        EXPECT_EQ(memo->status, "final");
        EXPECT_FALSE(memo->is_stale);
        EXPECT_EQ(site.engine_rows("SELECT to_status FROM case_transition_logs WHERE case_id = ? ORDER BY id").size(), 10u);
    }

    // With the engine the whole life warns of nothing; without it only the
    // engine's parts are reported skipped, each where the work needed it.
    const Texts without_engine = {
        "Zelvix リスク判定に失敗しました",
        "Mirevo 連携に失敗しました（受付は完了済み）",
        "レビュー自動記録スキップ（監査証跡欠損リスク）",
        "validate_ready_for_approval 呼び出し失敗: Mirevo エンジンが見つかりません（libmirevo.so）",
        "レビュー自動記録スキップ（監査証跡欠損リスク）",
        "validate_ready_for_approval 呼び出し失敗: Mirevo エンジンが見つかりません（libmirevo.so）",
    };
    EXPECT_EQ(logs.messages(LogLevel::Warning), engine() ? Texts{} : without_engine);
}

INSTANTIATE_TEST_SUITE_P(Engine, CaseLife, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "present" : "absent"; });

}  // namespace
