// The requester home: its cards, its case list and the decision-memo tab,
// with the review engine absent and present.
#include "core/foundation/paths.h"
#include "core/review/mirevo_client.h"
#include "ui/lists/home_requester.h"
#include "ui/lists/lists_fixture.h"

#include <QTabWidget>
#include <sqlite3.h>

using namespace talvern;
using namespace talvern::ui;
using talvern::testing::ListsFixture;
using talvern::testing::LogCapture;
using Ids = std::vector<std::string>;

namespace {

// Every memo field other than status, stale flag and reason keeps its default.
mirevo::DecisionMemo memo(const std::string& status, bool stale = false, const std::string& reason = {}) {
    mirevo::DecisionMemo m;
    m.status = status;
    m.is_stale = stale;
    m.stale_reason = reason;
    return m;
}

// No memo means "none". A stale memo is "stale" whatever its status, and a non-empty reason is
// added in parentheses. Draft gives its own level, and final is "ok" with no action and no tag.
// Any other status, including an empty one, is named in the state text at level "none".
TEST(RingiStateTest, EachMemoStateHasItsTextsAndColour) {
    const std::string reason30 = "法務修正版が返却されました。第三条と第五条の責任制限を見直してください";  // 35 characters
    struct Case {
        std::optional<mirevo::DecisionMemo> memo;
        std::string level, state, action, tag;
    };
    const Case table[] = {
        {std::nullopt, "none", "稟議未作成", "稟議書（決裁資料）を作成してください", "none"},
        {memo("final", true, reason30), "stale", "要再作成（stale）",
         "稟議書を再作成してください（法務修正版が返却されました。第三条と第五条の責任制限を見直し…）", "stale"},
        {memo("draft", true, "契約書ファイルが再提出されました"), "stale", "要再作成（stale）",
         "稟議書を再作成してください（契約書ファイルが再提出されました）", "stale"},
        {memo("final", true, ""), "stale", "要再作成（stale）", "稟議書を再作成してください", "stale"},
        {memo("draft"), "draft", "下書きのみ（未確定）", "稟議書を確定版にしてください", "draft"},
        {memo("final"), "ok", "確定済", "", ""},
        {memo("archived"), "none", "不明（archived）", "稟議書を確認してください", "none"},
        {memo(""), "none", "不明（）", "稟議書を確認してください", "none"},
    };
    for (const auto& c : table) {
        RingiState s = classify_ringi_state(c.memo);
        SCOPED_TRACE(c.state);
        EXPECT_EQ(s.level, c.level);
        EXPECT_EQ(s.state_text.toStdString(), c.state);
        EXPECT_EQ(s.action_text.toStdString(), c.action);
        EXPECT_EQ(s.tag, c.tag);
    }
    // Each tag that needs action has its own colour.
    EXPECT_EQ(ringi_tag_colour("none"), QColor("#DC2626"));
    EXPECT_EQ(ringi_tag_colour("draft"), QColor("#D97706"));
    EXPECT_EQ(ringi_tag_colour("stale"), QColor("#EA580C"));
}

// Each of these kanji takes 3 bytes in UTF-8. A reason of exactly 30 characters stays whole; a
// 31st character cuts it to 30 followed by an ellipsis.
TEST(RingiStateTest, TheReasonIsCutAfterThirtyCharactersNotBytes) {
    const std::string exactly30 = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十";
    EXPECT_EQ(classify_ringi_state(memo("final", true, exactly30)).action_text.toStdString(),
              "稟議書を再作成してください（" + exactly30 + "）");
    EXPECT_EQ(classify_ringi_state(memo("final", true, exactly30 + "X")).action_text.toStdString(),
              "稟議書を再作成してください（" + exactly30 + "…）");
    // A character outside the basic plane counts once.
    const std::string with_emoji = "😀" + exactly30.substr(0, 29 * 3);
    EXPECT_EQ(classify_ringi_state(memo("final", true, with_emoji)).action_text.toStdString(),
              "稟議書を再作成してください（" + with_emoji + "）");
}

// The engine is unloaded so each test starts without it. The updated_at times fall by a day per
// case, giving a newest-first order of w, q, i, m, a, a_secret, c, colleague.
struct RequesterFixture : ListsFixture {
    void SetUp() override {
        ListsFixture::SetUp();
        MirevoClient::instance().unload();
        // Newest first. Own cases of user 7 and one of a colleague (9) in another department.
        add_case({.request_id = "w", .status = Status::REQUESTER_WAITING, .user_id = 7, .updated_at = "2026-04-12 09:00:00"});
        add_case({.request_id = "q", .status = Status::LEGAL_QUESTION, .user_id = 7, .updated_at = "2026-04-11 09:00:00"});
        add_case({.request_id = "i", .status = Status::IN_REVIEW, .user_id = 7, .updated_at = "2026-04-10 09:00:00"});
        add_case({.request_id = "m", .status = Status::LEGAL_MANAGER_REVIEW, .user_id = 7, .updated_at = "2026-04-09 09:00:00"});
        add_case({.request_id = "a", .status = Status::READY_FOR_APPROVAL, .user_id = 7, .updated_at = "2026-04-08 09:00:00"});
        add_case({.request_id = "a_secret", .status = Status::READY_FOR_APPROVAL, .sensitive = true, .user_id = 7,
                  .updated_at = "2026-04-07 09:00:00"});
        add_case({.request_id = "c", .status = Status::COMPLETED, .user_id = 7, .updated_at = "2026-04-06 09:00:00"});
        add_case({.request_id = "colleague", .status = Status::READY_FOR_APPROVAL, .user_id = 9, .dept_id = 4,
                  .updated_at = "2026-04-05 09:00:00"});
    }
    void TearDown() override {
        MirevoClient::instance().unload();
        ListsFixture::TearDown();
    }
    HomeRequesterFrame* home() { return screen<HomeRequesterFrame>("home_requester"); }
    // Column 1 of the memo table holds the request id and column 5 carries the tag colour.
    Ids ringi_ids() { return column_texts(*home()->ringi_view()->model(), 1); }
    QColor ringi_colour(int row) {
        return home()->ringi_view()->model()->index(row, 5).data(Qt::ForegroundRole).value<QColor>();
    }
    std::string ringi_caption() { return home()->notebook()->tabText(HomeRequesterFrame::RINGI_TAB).toStdString(); }
};

TEST_F(RequesterFixture, CardsAndListCountWhatTheRequesterMaySee) {
    sign_in({RoleCode::REQUESTER}, {3});
    ASSERT_EQ(current_key(), "home_requester");
    // Counting: action is w and q, legal work is i and m, decision is a, and completed is c.
    // Neither a_secret nor the colleague's case is counted or listed.
    EXPECT_EQ(card_counts(*home(), {"action", "legal_work", "decision", "completed"}), (Ids{"2", "2", "1", "1"}));
    EXPECT_EQ(shown_ids(*home()->list()), (Ids{"w", "q", "i", "m", "a", "c"}));
    EXPECT_EQ(home()->count_badge(), "(6 件)");

    // A card click from the memo tab brings the list to the front.
    home()->notebook()->setCurrentIndex(HomeRequesterFrame::RINGI_TAB);
    home()->click_card("action");
    EXPECT_EQ(home()->notebook()->currentIndex(), HomeRequesterFrame::LIST_TAB);
    EXPECT_EQ(home()->list_title(), "案件一覧 · 要対応案件");
    EXPECT_EQ(shown_ids(*home()->list()), (Ids{"w", "q"}));
    home()->click_card("legal_work");
    EXPECT_EQ(shown_ids(*home()->list()), (Ids{"i", "m"}));
    // Clicking the active card again goes back to the full list of six.
    home()->click_card("legal_work");
    EXPECT_EQ(home()->list_title(), "全案件");
    EXPECT_EQ(home()->list()->get_count(), 6);
}

TEST_F(RequesterFixture, WithoutTheEngineEveryCaseNearTheDecisionShowsAsNotCreated) {
    LogCapture log;
    sign_in({RoleCode::REQUESTER}, {3});
    // Only m and a are in LEGAL_MANAGER_REVIEW or READY_FOR_APPROVAL and visible, so the memo
    // table lists them; without the engine each shows as not created, in red.
    EXPECT_EQ(ringi_ids(), (Ids{"m", "a"}));
    EXPECT_EQ(column_texts(*home()->ringi_view()->model(), 6), (Ids{"稟議未作成", "稟議未作成"}));
    EXPECT_EQ(ringi_caption(), "  稟議対応が必要 (2)  ");
    EXPECT_TRUE(log.contains("稟議タブ: decision_memo DB 読み取りスキップ", LogLevel::Warning));
    EXPECT_EQ(ringi_colour(0), QColor("#DC2626"));

    // The buttons and a double-click open the selected case for the requester.
    home()->findChild<ThemedButton*>("ringi_make_button")->click();
    home()->findChild<ThemedButton*>("ringi_open_button")->click();
    EXPECT_EQ(current_key(), "home_requester");
    home()->notebook()->setCurrentIndex(HomeRequesterFrame::RINGI_TAB);
    double_click_row(home()->ringi_view(), "a");
    EXPECT_EQ(current_key(), "detail_a");
    app->navigate_home();

    // The last cases leave the decision stage: the table empties, the caption loses its number.
    exec("UPDATE requests SET status = 'COMPLETED' WHERE request_id IN ('m', 'a')");
    app->navigate_home();
    EXPECT_TRUE(ringi_ids().empty());
    EXPECT_EQ(ringi_caption(), "  稟議対応が必要  ");
}

TEST_F(RequesterFixture, WithTheEngineMemosThatAreMissingDraftStaleOrUnknownAreListed) {
    talvern::testing::TempDir engine_dir;
    // The engine library is loaded from the build folder and given its own database in a temporary
    // folder.
    ASSERT_TRUE(MirevoClient::instance().load({std::filesystem::path(TALVERN_BIN_DIR)})) << "libmirevo not built";
    const std::string engine_db = paths::to_utf8(engine_dir / "mirevo.db");
    ASSERT_TRUE(mirevo::init_db(engine_db));
    // Cases near the decision: m (draft), a (final, then stale), f (final), u (unknown state), n (none).
    add_case({.request_id = "f", .status = Status::READY_FOR_APPROVAL, .user_id = 7, .updated_at = "2026-04-04 09:00:00"});
    add_case({.request_id = "u", .status = Status::LEGAL_MANAGER_REVIEW, .user_id = 7, .updated_at = "2026-04-03 09:00:00"});
    add_case({.request_id = "n", .status = Status::LEGAL_MANAGER_REVIEW, .user_id = 7, .updated_at = "2026-04-02 09:00:00"});
    for (const char* id : {"m", "a", "f", "u"}) {
        mirevo::CaseCopy copy;
        copy.case_id = id;
        copy.case_name = std::string("件名 ") + id;
        copy.requester_name = "sato";
        ASSERT_TRUE(mirevo::receive_talvern_case_auto(copy)) << id;
        auto g = mirevo::generate_decision_memo(id, "sato", "背景");
        ASSERT_TRUE(g && g->ok) << id;
        // Every case except m is finalized; m stays a draft.
        if (std::string(id) != "m") {
            ASSERT_TRUE(*mirevo::finalize_decision_memo(g->id, "sato"));
        }
    }
    ASSERT_TRUE(mirevo::mark_decision_memo_stale("a", "法務修正版が返却されました。第三条と第五条の責任制限を見直してください"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(engine_db.c_str(), &db), SQLITE_OK);
    // Changing the status directly in the engine's database gives u a status the app does not
    // know.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE decision_memos SET status = 'archived' WHERE case_id = 'u'", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    sign_in({RoleCode::REQUESTER}, {3});
    // f has a final memo that is not stale, so it needs no action and is left out. The rest keep
    // the newest-first order.
    EXPECT_EQ(ringi_ids(), (Ids{"m", "a", "u", "n"}));
    const auto* model = home()->ringi_view()->model();
    EXPECT_EQ(column_texts(*model, 6), (Ids{"下書きのみ（未確定）", "要再作成（stale）", "不明（archived）", "稟議未作成"}));
    EXPECT_EQ(column_texts(*model, 7)[1], "稟議書を再作成してください（法務修正版が返却されました。第三条と第五条の責任制限を見直し…）");
    EXPECT_EQ(ringi_colour(0), QColor("#D97706"));
    EXPECT_EQ(ringi_colour(1), QColor("#EA580C"));
    EXPECT_EQ(ringi_colour(3), QColor("#DC2626"));
    // The caption counts the four listed cases.
    EXPECT_EQ(ringi_caption(), "  稟議対応が必要 (4)  ");
}

}  // namespace
