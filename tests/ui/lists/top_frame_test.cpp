// The case list screen: its radio-button filter, the codes it understands,
// who sees sensitive cases, and opening a case.
#include "ui/lists/lists_fixture.h"
#include "ui/lists/top_frame.h"

#include <QPushButton>
#include <QRadioButton>

using namespace talvern;
using namespace talvern::ui;
using talvern::testing::ListsFixture;
using talvern::testing::LogCapture;
using Ids = std::vector<std::string>;

namespace {

// Five cases with distinct updated_at values give every filter a fixed expected order, so each
// test compares whole id vectors rather than counts.
struct TopFixture : ListsFixture {
    // Newest first: s (sensitive), o (overdue), mine, d (completed, past deadline), u (unread).
    void SetUp() override {
        ListsFixture::SetUp();
        // Only "s" is sensitive, so the role test can use its presence at the front of the list as
        // the sign that sensitive cases are visible.
        add_case({.request_id = "s", .status = Status::IN_REVIEW, .sensitive = true, .requester = "suzuki",
                  .updated_at = "2026-04-12 09:00:00"});
        // "o" and "d" share one eta_date; only "o" is still open, so the overdue filter and the
        // red warning apply to it while the completed "d" is shown grey.
        add_case({.request_id = "o", .status = Status::REQUESTER_WAITING, .requester = "suzuki",
                  .eta_date = Date{2026, 4, 1}, .updated_at = "2026-04-11 09:00:00"});
        add_case({.request_id = "mine", .status = Status::IN_REVIEW, .requester = "sato", .updated_at = "2026-04-10 09:00:00"});
        add_case({.request_id = "d", .status = Status::COMPLETED, .requester = "suzuki", .eta_date = Date{2026, 4, 1},
                  .updated_at = "2026-04-09 09:00:00"});
        // Requester "Sato" differs from the signed-in "sato" only in case, so the mine filter must
        // match exactly; "u" is also the only unread case and the only one marked NEW.
        add_case({.request_id = "u", .status = Status::RECEIVED, .requester = "Sato", .unread = true,
                  .updated_at = "2026-04-08 09:00:00"});
    }
    // Looks the screen up by its key "top" on every call, so calls made after app->show_top() see
    // the frame currently registered under that key.
    TopFrame* top() { return screen<TopFrame>("top"); }
    Ids shown() { return shown_ids(*top()->list()); }
    // Returns the first checked radio, or nullptr when none is checked; nullptr is how a filter
    // code with no button of its own shows.
    QRadioButton* checked_radio() {
        for (auto* r : top()->findChildren<QRadioButton*>())
            if (r->isChecked()) return r;
        return nullptr;
    }
};

TEST_F(TopFixture, RadioButtonsFilterAtOnceAndMineIsTheAccountName) {
    sign_in({RoleCode::LEGAL});
    app->show_top();
    ASSERT_EQ(current_key(), "top");
    // "__ALL__" is the filter on first show, and it lists all five cases.
    EXPECT_EQ(checked_radio(), top()->radio("__ALL__"));
    EXPECT_EQ(shown(), (Ids{"s", "o", "mine", "d", "u"}));

    // The radios in order: the three codes, then the statuses by their labels.
    std::vector<std::string> texts;
    // Collects the radio texts in the order findChildren yields them, which the expected vector
    // fixes as the three codes followed by one radio per status.
    for (auto* r : top()->findChildren<QRadioButton*>()) texts.push_back(r->text().toStdString());
    EXPECT_EQ(texts, (Ids{"すべて", "進行中", "自分の依頼", "受付", "レビュー中", "確認中（追加情報待ち）", "営業対応待ち",
                          "法務責任者承認待ち", "決裁依頼中", "完了"}));

    // Exactly the account name "sato": not "Sato".
    QTest::mouseClick(top()->radio("__MINE__"), Qt::LeftButton);
    // filter() already holds the clicked radio's code; there is no separate apply step.
    EXPECT_EQ(top()->filter(), "__MINE__");
    EXPECT_EQ(shown(), (Ids{"mine"}));
    QTest::mouseClick(top()->radio("__ACTIVE__"), Qt::LeftButton);
    // "__ACTIVE__" drops only "d", the one COMPLETED case.
    EXPECT_EQ(shown(), (Ids{"s", "o", "mine", "u"}));
    QTest::mouseClick(top()->radio(Status::IN_REVIEW), Qt::LeftButton);
    // Status radios are keyed by Status; IN_REVIEW matches "s" and "mine".
    EXPECT_EQ(shown(), (Ids{"s", "mine"}));
}

TEST_F(TopFixture, CodesWithoutAButtonFilterOrListEverythingAndAButtonReplacesThem) {
    sign_in({RoleCode::LEGAL});
    // "__OVERDUE__" has no radio, yet it filters down to "o" and leaves every radio unchecked.
    app->show_top_with_filter("__OVERDUE__");
    EXPECT_EQ(shown(), (Ids{"o"}));
    EXPECT_EQ(checked_radio(), nullptr);
    app->show_top_with_filter("__UNREAD__");
    EXPECT_EQ(shown(), (Ids{"u"}));
    // Codes of the homes only are no filter here.
    for (const char* code : {"__LEGAL_WORK__", "__REQUESTER_ACTION__", "__APPROVER_RETURNED__", "bogus"}) {
        app->show_top_with_filter(code);
        // Each of these codes falls back to listing every case; streaming the code into the
        // message names the one that failed.
        EXPECT_EQ(shown(), (Ids{"s", "o", "mine", "d", "u"})) << code;
    }
    QTest::mouseClick(top()->radio(Status::COMPLETED), Qt::LeftButton);
    EXPECT_EQ(top()->filter(), Status::COMPLETED);
    EXPECT_EQ(checked_radio(), top()->radio(Status::COMPLETED));
    EXPECT_EQ(shown(), (Ids{"d"}));
    // The list keeps the filter on every show.
    add_case({.request_id = "d2", .status = Status::COMPLETED, .updated_at = "2026-04-13 09:00:00"});
    app->show_top();
    // "d2" is newer, so it comes first, and the COMPLETED filter chosen earlier still applies
    // after show_top.
    EXPECT_EQ(shown(), (Ids{"d2", "d"}));
}

TEST_F(TopFixture, OnlyLegalRolesSeeSensitiveCases) {
    for (const auto& role : {RoleCode::LEGAL, RoleCode::LEGAL_MANAGER, RoleCode::APPROVER, RoleCode::AUDITOR,
                             RoleCode::REQUESTER}) {
        // The same fixture is signed in under each role in turn, and show_top rebuilds the list
        // for that role.
        sign_in({role});
        app->show_top();
        const bool legal = role == RoleCode::LEGAL || role == RoleCode::LEGAL_MANAGER;
        // "s" is the newest case, so front() tells whether it is visible.
        EXPECT_EQ(shown().front() == "s", legal) << role;
        // The count is 5 with "s" and 4 without it; no other case is hidden by role.
        EXPECT_EQ(top()->list()->get_count(), legal ? 5 : 4) << role;
    }
}

TEST_F(TopFixture, RowsCarryTheListTextsWithoutBadgesOrStripes) {
    sign_in({RoleCode::LEGAL});
    app->show_top();
    // The proxy model is in view order, so row 1 is "o", row 3 is "d" and row 4 is "u".
    const auto& m = *top()->list()->proxy();
    std::vector<std::string> headings;
    for (int c = 0; c < m.columnCount(); ++c) headings.push_back(m.headerData(c, Qt::Horizontal).toString().toStdString());
    EXPECT_EQ(headings, (Ids{"●", "", "受付番号", "件名", "契約類型", "相手方", "ステータス", "回答期限", "依頼者", "受付日"}));
    EXPECT_FALSE(top()->list()->view()->alternatingRowColors());
    // Overdue while waiting: red with the sign; completed: grey without it.
    EXPECT_EQ(m.index(1, 7).data().toString().toStdString(), "⚠ 2026-04-01");
    EXPECT_EQ(m.index(1, 0).data(Qt::ForegroundRole).value<QColor>(), QColor("#C62828"));
    EXPECT_EQ(m.index(3, 7).data().toString().toStdString(), "完了済み");
    EXPECT_EQ(m.index(3, 0).data(Qt::ForegroundRole).value<QColor>(), QColor("#757575"));
    // Column 1, the one with an empty heading, carries "NEW" for the unread case.
    EXPECT_EQ(m.index(4, 1).data().toString().toStdString(), "NEW");
}

TEST_F(TopFixture, ButtonsRefreshAndStartARequestAndDoubleClickOpensTheCase) {
    sign_in({RoleCode::REQUESTER, RoleCode::APPROVER});
    app->show_top();
    add_case({.request_id = "new", .updated_at = "2026-04-14 09:00:00"});
    // The front is "o" because these roles cannot see "s", and "new" stays hidden until the list
    // is reloaded.
    EXPECT_EQ(shown().front(), "o");
    top()->findChild<QPushButton*>("top_refresh_button")->click();
    // The refresh button reloads the list, and the newest case, "new", moves to the front.
    EXPECT_EQ(shown().front(), "new");

    // LogCapture records log lines from this point on, so only the open below is checked.
    LogCapture log;
    double_click_row(top()->list()->view(), "mine");
    EXPECT_EQ(current_key(), "detail_mine");
    // The log line names the opened case and the signed-in role, with is_legal False for these
    // roles.
    EXPECT_TRUE(log.contains("[OPEN_DETAIL] request_id=mine role=sales is_legal=False"));

    app->show_top();
    // The new button switches to the new_request screen.
    top()->findChild<QPushButton*>("top_new_button")->click();
    EXPECT_EQ(current_key(), "new_request");
}

}  // namespace
