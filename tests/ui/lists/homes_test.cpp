// The legal and approver homes and the inline case list inside them, on a
// real database, signed in as the role that owns each home.
#include "core/access/auth_repository.h"
#include "ui/lists/home_approver.h"
#include "ui/lists/home_legal.h"
#include "ui/lists/lists_fixture.h"

#include <QLabel>

using namespace talvern;
using namespace talvern::ui;
using talvern::testing::ListsFixture;
using talvern::testing::LogCapture;
using Ids = std::vector<std::string>;

namespace {

// Card keys in the order that card_counts reports them. With the fixture's cases, legal expects
// received 1 (r), in_review 1 (s), rqst_wait 2 (w, x), lmr 1 (m), lq 1 (q), overdue 2 (s, w) and
// unread 1 (r).
const std::vector<std::string> kLegalCards = {"received", "in_review", "rqst_wait", "lmr", "lq", "overdue", "unread"};
// For the approver, rfa counts only a1 because a2 is sensitive. returned counts x through its
// history step, overdue counts w because s is sensitive, and completed counts c.
const std::vector<std::string> kApproverCards = {"rfa", "returned", "overdue", "completed"};

// Nine cases, each changed one day before the one above it, so every list in these tests shows
// them in the order s, r, w, q, m, a1, a2, c, x. Their statuses, flags and deadlines are chosen so
// that each card on both homes has at least one case to count.
struct HomesFixture : ListsFixture {
    // Newest first: s (sensitive, overdue), r, w, q, m, a1, a2, c, x.
    void SetUp() override {
        ListsFixture::SetUp();
        // The day before the fixture's fixed today, so an ETA of this date is past. Case c shows
        // that a completed case with a past ETA still stays off the overdue card.
        const Date yesterday{2026, 4, 14};
        add_case({.request_id = "s", .status = Status::IN_REVIEW, .sensitive = true, .eta_date = yesterday,
                  .updated_at = "2026-04-12 09:00:00"});
        add_case({.request_id = "r", .status = Status::RECEIVED, .unread = true, .updated_at = "2026-04-11 09:00:00"});
        add_case({.request_id = "w", .status = Status::REQUESTER_WAITING, .eta_date = yesterday,
                  .updated_at = "2026-04-10 09:00:00"});
        add_case({.request_id = "q", .status = Status::LEGAL_QUESTION, .updated_at = "2026-04-09 09:00:00"});
        add_case({.request_id = "m", .status = Status::LEGAL_MANAGER_REVIEW, .updated_at = "2026-04-08 09:00:00"});
        add_case({.request_id = "a1", .status = Status::READY_FOR_APPROVAL, .updated_at = "2026-04-07 09:00:00"});
        add_case({.request_id = "a2", .status = Status::READY_FOR_APPROVAL, .sensitive = true,
                  .updated_at = "2026-04-06 09:00:00"});
        add_case({.request_id = "c", .status = Status::COMPLETED, .eta_date = yesterday, .updated_at = "2026-04-05 09:00:00"});
        add_case({.request_id = "x", .status = Status::REQUESTER_WAITING, .updated_at = "2026-04-04 09:00:00"});
        // This step out of READY_FOR_APPROVAL is what places x on the approver's returned card,
        // even though x's status is the same as w's.
        add_history("x", Status::READY_FOR_APPROVAL, Status::REQUESTER_WAITING);
    }
    HomeLegalFrame* legal() { return screen<HomeLegalFrame>("home_legal"); }
    HomeApproverFrame* approver() { return screen<HomeApproverFrame>("home_approver"); }
    // Looks the label up by its object name. Both homes are expected to carry a child called
    // home_title.
    QString title_text(Screen* s) { return s->findChild<QLabel*>("home_title")->text(); }
    // Stores one return note for the case, with the given revision expectation, inside a retried
    // write. The badge tests rely on the latest non-empty expectation being the one shown.
    void add_note(const std::string& rid, const std::string& expectation) {
        with_retry(cfg(), [&](Connection& c) {
            ReturnNote n;
            n.request_id = rid;
            n.body = "修正版を返却します";
            n.author = "houmu";
            n.revision_expectation_type = expectation;
            ReturnNoteRepo::insert(c, n);
        });
    }
};

TEST_F(HomesFixture, LegalCardsCountEveryCaseAndFilterTheListInPlace) {
    sign_in({RoleCode::LEGAL});
    ASSERT_EQ(current_key(), "home_legal");
    HomeLegalFrame* home = legal();
    EXPECT_EQ(title_text(home), "法務担当者ホーム");
    // Sensitive cases are counted and listed for legal staff.
    EXPECT_EQ(card_counts(*home, kLegalCards), (Ids{"1", "1", "2", "1", "1", "2", "1"}));
    EXPECT_EQ(shown_ids(*home->list()), (Ids{"s", "r", "w", "q", "m", "a1", "a2", "c", "x"}));
    EXPECT_EQ(home->list_title(), "全案件");
    EXPECT_EQ(home->count_badge(), "(9 件)");
    EXPECT_FALSE(home->selected_card());

    // The card filters the inline list on the home itself. The screen key stays home_legal, and
    // the list title gains the card's name.
    home->click_card("overdue");
    EXPECT_EQ(home->filter(), "__OVERDUE__");
    EXPECT_EQ(home->list_title(), "案件一覧 · 期限超過案件");
    EXPECT_TRUE(home->card("overdue")->active());
    EXPECT_EQ(shown_ids(*home->list()), (Ids{"s", "w"}));
    EXPECT_EQ(home->count_badge(), "(2 件)");
    EXPECT_EQ(current_key(), "home_legal");

    // Another card moves the selection; the same card twice goes back to all.
    home->click_card("unread");
    EXPECT_FALSE(home->card("overdue")->active());
    EXPECT_EQ(shown_ids(*home->list()), (Ids{"r"}));
    // The first click moves the selection from unread back to overdue. The second click on the
    // same card clears it, and the filter returns to __ALL__.
    home->click_card("overdue");
    home->click_card("overdue");
    EXPECT_FALSE(home->selected_card());
    EXPECT_FALSE(home->card("overdue")->active());
    EXPECT_EQ(home->filter(), "__ALL__");
    EXPECT_EQ(home->list_title(), "全案件");
    EXPECT_EQ(home->count_badge(), "(9 件)");

    home->click_card("lmr");
    // The clear button drops the card selection as well as the filter, so all nine rows come back.
    home->findChild<ThemedButton*>("clear_filter_button")->click();
    EXPECT_FALSE(home->selected_card());
    EXPECT_EQ(home->list_title(), "全案件");
    EXPECT_EQ(home->list()->get_count(), 9);
}

TEST_F(HomesFixture, TheLegalHomeKeepsItsFilterAcrossVisitsAndRereadsOnEveryShow) {
    // The legal manager gets the same home_legal screen under a different title.
    sign_in({RoleCode::LEGAL_MANAGER});
    EXPECT_EQ(title_text(legal()), "法務責任者ホーム");
    legal()->click_card("rqst_wait");
    // The card choice must outlive a visit to a detail screen. The case w2, added while away and
    // dated 04-13, must appear first after the home rereads the database on return.
    app->show_detail("w", "legal_manager");
    add_case({.request_id = "w2", .status = Status::REQUESTER_WAITING, .updated_at = "2026-04-13 09:00:00"});
    app->navigate_home();
    EXPECT_EQ(legal()->selected_card(), "rqst_wait");
    EXPECT_EQ(shown_ids(*legal()->list()), (Ids{"w2", "w", "x"}));
    EXPECT_EQ(legal()->card("rqst_wait")->count(), "3");
    EXPECT_EQ(legal()->count_badge(), "(3 件)");
}

TEST_F(HomesFixture, ApproverDefaultCardStaysAndOtherCardsComeBackToIt) {
    sign_in({RoleCode::APPROVER});
    ASSERT_EQ(current_key(), "home_approver");
    HomeApproverFrame* home = approver();
    EXPECT_EQ(title_text(home), "決裁者ホーム");
    // Without the legal flag: the sensitive a2 and s are neither counted nor
    // listed (the send-back count is over every case).
    EXPECT_EQ(card_counts(*home, kApproverCards), (Ids{"1", "1", "1", "1"}));
    EXPECT_EQ(home->selected_card(), "rfa");
    EXPECT_EQ(home->list_title(), "承認待ち案件");
    EXPECT_EQ(shown_ids(*home->list()), (Ids{"a1"}));
    EXPECT_EQ(home->count_badge(), "(1 件)");

    // Clicking the approver's default card while it is selected keeps it selected instead of
    // toggling it off.
    home->click_card("rfa");
    EXPECT_EQ(home->selected_card(), "rfa");
    EXPECT_TRUE(home->card("rfa")->active());
    EXPECT_EQ(home->list_title(), "承認待ち案件");

    home->click_card("completed");
    EXPECT_EQ(home->selected_card(), "completed");
    EXPECT_FALSE(home->card("rfa")->active());
    EXPECT_EQ(home->list_title(), "案件一覧 · 完了済み案件");
    EXPECT_EQ(shown_ids(*home->list()), (Ids{"c"}));
    // Clicking the selected non-default card a second time falls back to rfa, whose filter is
    // READY_FOR_APPROVAL, instead of falling back to all cases.
    home->click_card("completed");
    EXPECT_EQ(home->selected_card(), "rfa");
    EXPECT_TRUE(home->card("rfa")->active());
    EXPECT_FALSE(home->card("completed")->active());
    EXPECT_EQ(home->filter(), Status::READY_FOR_APPROVAL);
    EXPECT_EQ(home->list_title(), "承認待ち案件");

    home->click_card("returned");
    EXPECT_EQ(shown_ids(*home->list()), (Ids{"x"}));
    // On the approver home, clearing the filter also lands on rfa, so only a1 shows.
    home->findChild<ThemedButton*>("clear_filter_button")->click();
    EXPECT_EQ(home->selected_card(), "rfa");
    EXPECT_EQ(shown_ids(*home->list()), (Ids{"a1"}));
    home->click_card("overdue");
    EXPECT_EQ(shown_ids(*home->list()), (Ids{"w"}));  // not the sensitive s
}

TEST_F(HomesFixture, WithoutAnApproverStepTheWaitingCardsReadZeroButTheListStillShowsThem) {
    // Switches the flow to one without an approval step. updated_by gets the id of a user inserted
    // just for this purpose.
    ApprovalSettings s = ApprovalSettingsRepo::get(cfg());
    s.approval_flow_type = ApprovalFlowType::NO_APPROVAL;
    with_retry(cfg(), [&](Connection& c) {
        User admin;
        admin.login_id = "admin";
        admin.display_name = "管理者";
        admin.password_hash = admin.password_salt = "x";
        s.updated_by = UserRepo::insert(c, admin);
        ApprovalSettingsRepo::save(c, s);
    });
    sign_in({RoleCode::APPROVER});
    // With no approver step, rfa, returned and overdue read 0 and only completed keeps its count.
    // The rfa list still shows a1.
    EXPECT_EQ(card_counts(*approver(), kApproverCards), (Ids{"0", "0", "0", "1"}));
    EXPECT_EQ(shown_ids(*approver()->list()), (Ids{"a1"}));
}

TEST_F(HomesFixture, BadgesFollowTheView) {
    // Three notes go on w. The empty third one leaves either_ok in force, and that is the reason
    // the approver's badge reads どちら可.
    add_note("w", "must_revise");
    add_note("w", "either_ok");
    add_note("w", "");  // an ordinary return keeps the last expectation
    // A re-submission with a revised file into the legal question status. Legal sees this as the
    // 修正あり badge on q.
    add_history("q", Status::REQUESTER_WAITING, Status::LEGAL_QUESTION, ResubmissionType::REVISED_FILE);
    add_history("m", Status::REQUESTER_WAITING, Status::IN_REVIEW, ResubmissionType::EXPLANATION_ONLY);
    // Collects, by request ID, each non-empty text in the Flag column of the list's source model.
    // Rows without a badge are left out of the map.
    auto badges = [&](CardHomeFrame* home) {
        const auto& m = *home->list()->model();
        std::map<std::string, std::string> out;
        for (int r = 0; r < m.rowCount(); ++r) {
            std::string b = m.cell_text(r, CaseColumn::Flag).toStdString();
            if (!b.empty()) out[std::string(m.row(r).request_id)] = b;
        }
        return out;
    };
    sign_in({RoleCode::LEGAL});
    // m is past legal's desk: its re-submission no longer shows.
    EXPECT_EQ(badges(legal()), (std::map<std::string, std::string>{{"q", "再送あり（修正あり）"}}));
    sign_in({RoleCode::APPROVER});
    // Clears the default rfa filter before picking overdue. That leaves w as the only row, since
    // sensitive s is hidden from the approver.
    approver()->clear_filter();
    approver()->click_card("overdue");
    EXPECT_EQ(badges(approver()), (std::map<std::string, std::string>{{"w", "法務差戻し中（どちら可）"}}));
}

TEST_F(HomesFixture, ACountFailureShowsQuestionMarksAndAListFailureKeepsTheRowsUntilTheNextGoodRefresh) {
    sign_in({RoleCode::LEGAL});
    HomeLegalFrame* home = legal();
    LogCapture log;
    // Renaming the table makes every read fail while the home is open.
    exec("ALTER TABLE requests RENAME TO requests_away");
    home->refresh();
    // Each of the seven cards shows "?" when its count cannot be read. The list keeps the nine
    // rows it had.
    EXPECT_EQ(card_counts(*home, kLegalCards), Ids(7, "?"));
    EXPECT_EQ(home->list()->get_count(), 9);
    EXPECT_TRUE(log.contains("案件一覧の取得に失敗しました (filter=__ALL__)", LogLevel::Warning));
    // Clicking a card while the database is unreadable keeps the old rows too.
    home->click_card("received");
    EXPECT_EQ(home->list()->get_count(), 9);
    EXPECT_TRUE(log.contains("案件一覧の取得に失敗しました (filter=RECEIVED)", LogLevel::Warning));
    EXPECT_TRUE(ui::dialogs::shown().isEmpty());

    exec("ALTER TABLE requests_away RENAME TO requests");
    home->refresh();
    EXPECT_EQ(card_counts(*home, kLegalCards), (Ids{"1", "1", "2", "1", "1", "2", "1"}));
    // The received card chosen during the failure stays selected, so after the table is restored
    // the list shows only r.
    EXPECT_EQ(shown_ids(*home->list()), (Ids{"r"}));
}

TEST_F(HomesFixture, DoubleClickOpensTheCaseInTheRoleOfTheWindow) {
    struct Case {
        std::vector<std::string> roles;
        std::string role;
        std::string card;
    };
    // Each row pairs the roles used to sign in with the role text the detail log is expected to
    // name, and a card whose first row is opened.
    const Case table[] = {{{RoleCode::APPROVER}, "approver", "completed"},
                          {{RoleCode::LEGAL_MANAGER}, "legal_manager", "lq"},
                          {{RoleCode::LEGAL}, "legal", "lmr"},
                          {{RoleCode::REQUESTER}, "sales", "completed"}};
    for (const auto& c : table) {
        SCOPED_TRACE(c.role);
        sign_in(c.roles);
        auto* home = dynamic_cast<CardHomeFrame*>(app->current_screen());
        ASSERT_NE(home, nullptr);
        home->click_card(c.card);
        const std::string rid = shown_ids(*home->list()).at(0);
        LogCapture log;
        // Opens the first row of the chosen card. The detail screen is keyed "detail_" plus the
        // request ID.
        double_click_row(home->list()->view(), rid);
        EXPECT_EQ(current_key(), "detail_" + rid);
        EXPECT_TRUE(log.contains("[OPEN_DETAIL] request_id=" + rid + " role=" + c.role));
    }
}

TEST_F(HomesFixture, OpeningWithoutASelectedRowDoesNothing) {
    sign_in({RoleCode::LEGAL});
    // With the selection cleared, open_selected has nothing to open and leaves the home screen in
    // place.
    legal()->list()->view()->clearSelection();
    legal()->list()->open_selected();
    EXPECT_EQ(current_key(), "home_legal");
}

// The fixed texts of a row are never cut short: the new-file mark, the badges,
// the status labels and the deadline forms each fit their column, in the
// legal view and in the requester's.
TEST_F(HomesFixture, MarksBadgesStatusesAndDeadlinesFitTheirColumns) {
    // The case back gets a relative ETA of 4 days and an either_ok note, so the requester's return
    // badge has a row to appear on.
    add_case({.request_id = "back", .status = Status::REQUESTER_WAITING, .eta_mode = "relative",
              .updated_at = "2026-04-13 09:00:00"});
    exec("UPDATE requests SET eta_relative_days = 4 WHERE request_id = 'back'");
    add_note("back", "either_ok");
    // The case again is unread and re-submitted with a revised file, which gives legal its 修正あり
    // badge.
    add_case({.request_id = "again", .status = Status::IN_REVIEW, .unread = true, .updated_at = "2026-04-13 08:00:00"});
    add_history("again", Status::REQUESTER_WAITING, Status::IN_REVIEW, "revised_file");
    const std::vector<CaseColumn> fixed = {CaseColumn::New, CaseColumn::Flag, CaseColumn::Status, CaseColumn::Eta};
    for (const auto& roles : {std::vector<std::string>{RoleCode::LEGAL}, std::vector<std::string>{RoleCode::REQUESTER}}) {
        SCOPED_TRACE(roles.front());
        sign_in(roles);
        auto* home = dynamic_cast<CardHomeFrame*>(app->current_screen());
        ASSERT_NE(home, nullptr);
        const InlineRequestList& list = *home->list();
        const std::string badge =
            column_texts(*list.proxy(), list.model()->column_index(CaseColumn::Flag)).at(roles.front() == RoleCode::LEGAL ? 1 : 0);
        EXPECT_EQ(badge, roles.front() == RoleCode::LEGAL ? "再送あり（修正あり）" : "法務差戻し中（どちら可）");
        for (CaseColumn column : fixed) {
            const int c = list.model()->column_index(column);
            // What the cells of the column need to show whole, in the view's own style.
            const QAbstractItemView* view = list.view();
            // sizeHintForColumn is the width the widest cell needs in the view's style. A column
            // narrower than that would cut some text short.
            EXPECT_GE(list.view()->columnWidth(c), view->sizeHintForColumn(c)) << "column " << c;
        }
    }
}

}  // namespace

namespace {

// The badge column is as wide as the badges its list can show need, and no
// wider than its usual 150 pixels when none can; a width the user dragged is
// kept by later refreshes.
TEST_F(HomesFixture, BadgeColumnFitsOnlyTheBadgesItsListCanShow) {
    // An either_ok note produces a badge that only the requester's view shows. The legal list
    // therefore keeps the column at 150.
    add_case({.request_id = "back", .status = Status::REQUESTER_WAITING, .updated_at = "2026-04-13 09:00:00"});
    add_note("back", "either_ok");
    sign_in({RoleCode::LEGAL});
    InlineRequestList* list = legal()->list();
    const int flag = list->model()->column_index(CaseColumn::Flag);
    // The requester's badge cannot appear in the legal view.
    EXPECT_EQ(list->view()->columnWidth(flag), 150);

    // An explanation-only re-submission gives the legal list a badge of its own. After a refresh
    // the column widens to fit that badge, beyond 150.
    add_case({.request_id = "again", .status = Status::IN_REVIEW, .updated_at = "2026-04-13 08:00:00"});
    add_history("again", Status::REQUESTER_WAITING, Status::IN_REVIEW, "explanation_only");
    list->refresh();
    const int fitted = list->view()->columnWidth(flag);
    const QAbstractItemView* view = list->view();
    EXPECT_GE(fitted, view->sizeHintForColumn(flag));
    EXPECT_GT(fitted, 150);

    // A width the user set is left alone by later refreshes, even though the fitted width differs.
    list->view()->setColumnWidth(flag, 300);
    list->refresh();
    EXPECT_EQ(list->view()->columnWidth(flag), 300);
}

}  // namespace
