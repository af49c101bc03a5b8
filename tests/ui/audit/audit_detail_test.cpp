// The audit detail screen offscreen: not-found, the summary with state and
// badges, the checklist marks, the tables and their limits.
#include "audit_ui_fixture.h"

#include "core/foundation/db.h"
#include "ui/audit/audit_detail_frame.h"
#include "ui/audit/home_auditor_frame.h"
#include "ui/shell/describe.h"
#include "ui/shell/theme.h"
#include "ui/widgets/text_table.h"
#include "ui/widgets/themed_widgets.h"

#include <QGroupBox>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>

using namespace talvern;
using talvern::ui::AuditDetailFrame;

namespace {

struct DetailFixture : talvern::testing::AuditUiFixture {
    // Opens the app on first use, switches to the auditor role and navigates to the case.
    // Processing events lets layout and deferred work settle. The result is null if another screen
    // ends up current.
    AuditDetailFrame* open(const std::string& id) {
        if (!app) open_app();
        app->set_role_and_navigate("auditor");
        app->show_audit_detail(id);
        QApplication::processEvents();
        return qobject_cast<AuditDetailFrame*>(app->current_screen());
    }
    // The colours the screen set on a widget's palette, used to check the state and badge colours.
    static QColor fg(const QWidget* w) { return w->palette().color(QPalette::WindowText); }
    static QColor bg(const QWidget* w) { return w->palette().color(QPalette::Window); }
    template <class T = QWidget>
    static T* child(QWidget* in, const char* name) {
        // Records a failure naming the missing child but still returns null, so callers ASSERT
        // before dereferencing it.
        T* w = in->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    static QStringList column(QTreeView* view, int col) {
        QStringList out;
        // Display text of every row in one column, top to bottom.
        for (int r = 0; r < view->model()->rowCount(); ++r) out << view->model()->index(r, col).data().toString();
        return out;
    }
};

TEST_F(DetailFixture, ACaseThatDoesNotExistShowsOnlyTheNotFoundLine) {
    AuditDetailFrame* d = open("KQ-2026-999999");
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->found());
    auto* line = child<QLabel>(d, "audit_not_found");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), "案件が見つかりません");
    EXPECT_EQ(fg(line), AuditDetailFrame::BAD);
    // A missing case gets no back link and no sections, only the not-found line.
    EXPECT_EQ(d->findChild<QWidget*>("audit_back_link"), nullptr);
    EXPECT_TRUE(d->findChildren<QGroupBox*>().isEmpty());
    // The header subtitle is set even when the case is missing.
    EXPECT_EQ(child<ui::AppHeader>(d, "AppHeader")->subtitle(), "監査詳細");
}

TEST_F(DetailFixture, ACaseWithoutWarningsIsNormalWithoutFlags) {
    cases.add_case("KQ-2026-000001", Status::IN_REVIEW);
    cases.path("KQ-2026-000001", {Status::RECEIVED, Status::IN_REVIEW});
    cases.file("KQ-2026-000001", "original", 1, "契約書.docx");
    AuditDetailFrame* d = open("KQ-2026-000001");
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->found());
    std::vector<std::string> sections;
    for (auto* box : d->findChildren<QGroupBox*>()) sections.push_back(box->title().toStdString());
    // Section titles are padded with two spaces on each side, and their order here is the order
    // findChildren returns them.
    EXPECT_EQ(sections, (std::vector<std::string>{"  監査サマリー  ", "  監査チェックリスト  ", "  warning / 例外  ",
                                                  "  タイムライン  ", "  ステータス履歴  ", "  ファイル履歴  ",
                                                  "  承認履歴  "}));
    auto* state = child<QLabel>(d, "audit_state");
    EXPECT_EQ(state->text(), "正常");
    EXPECT_EQ(fg(state), AuditDetailFrame::GOOD);
    EXPECT_TRUE(d->findChildren<QLabel*>("audit_flag_badge").isEmpty());
    auto* none = child<QLabel>(d, "warnings_none");
    EXPECT_EQ(none->text(), "warning / 例外はありません");
    EXPECT_EQ(fg(none), AuditDetailFrame::GOOD);
    // The unread-parts line appears only when some record could not be read.
    EXPECT_EQ(d->findChild<QWidget*>("audit_unread_parts"), nullptr);
    EXPECT_EQ(child<QLabel>(d, "approvals_none")->text(), "承認履歴なし");
    // Checklist marks: a file exists; legal work without a formal record; no engine.
    EXPECT_EQ(child<QLabel>(d, "check_has_contract_file")->text(), "○");
    EXPECT_EQ(fg(child<QLabel>(d, "check_has_contract_file")), AuditDetailFrame::GOOD);
    EXPECT_EQ(child<QLabel>(d, "check_review_level")->text(), "△");
    EXPECT_EQ(child<QLabel>(d, "check_has_decision_memo")->text(), "—");
    EXPECT_EQ(fg(child<QLabel>(d, "check_has_decision_memo")), AuditDetailFrame::NOT_APPLICABLE);
}

TEST_F(DetailFixture, OneReturnWarningIsAnExceptionWithItsBadgeAndRedRow) {
    cases.add_case("KQ-2026-000002", Status::REQUESTER_WAITING);
    cases.path("KQ-2026-000002", {Status::RECEIVED, Status::IN_REVIEW, Status::READY_FOR_APPROVAL,
                                  Status::REQUESTER_WAITING});
    AuditDetailFrame* d = open("KQ-2026-000002");
    ASSERT_NE(d, nullptr);
    auto* state = child<QLabel>(d, "audit_state");
    EXPECT_EQ(state->text(), "例外あり");
    EXPECT_EQ(fg(state), AuditDetailFrame::BAD);
    auto badges = d->findChildren<QLabel*>("audit_flag_badge");
    ASSERT_EQ(badges.size(), 1);
    EXPECT_EQ(badges[0]->text(), " 差戻しあり ");
    // Return badge: white text on a fixed orange.
    EXPECT_EQ(bg(badges[0]), QColor("#EA580C"));
    EXPECT_EQ(fg(badges[0]), QColor(Qt::white));
    auto* warnings = child<QTreeView>(d, "warnings_table");
    ASSERT_EQ(warnings->model()->rowCount(), 1);
    EXPECT_EQ(warnings->model()->index(0, 1).data().toString(), "差戻し: 決裁依頼中 → 営業対応待ち");
    // The warning's resolution column reads unresolved while the case still waits on the
    // requester.
    EXPECT_EQ(warnings->model()->index(0, 3).data().toString(), "未解消");
    // The row's first cell is drawn in red through ForegroundRole.
    EXPECT_EQ(warnings->model()->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor("#DC2626"));
    EXPECT_EQ(child<QLabel>(d, "check_has_contract_file")->text(), "×");  // no file
}

TEST_F(DetailFixture, CommentsAreCutAfterFortyCharacters) {
    const std::string forty = "条項の修正をお願いします。" + std::string("第三条の責任制限、第五条の損害賠償、第七条の解除要件。");
    // Exactly 40 UTF-16 units, none of them surrogates, so the length equals the limit.
    ASSERT_EQ(QString::fromStdString(forty).size(), 40);
    cases.add_case("KQ-2026-000003", Status::LEGAL_MANAGER_REVIEW);
    cases.hist("KQ-2026-000003", "", Status::RECEIVED, "2026-03-01 10:00:00", "sato", forty);
    // Forty characters plus one more makes 41. This one is cut back to 40 with an ellipsis added,
    // while the first comment, exactly 40 long, is kept whole.
    cases.hist("KQ-2026-000003", Status::RECEIVED, Status::IN_REVIEW, "2026-03-02 10:00:00", "legal1", forty + "😀");
    cases.hist("KQ-2026-000003", Status::IN_REVIEW, Status::LEGAL_MANAGER_REVIEW, "2026-03-03 10:00:00", "legal1",
               "<b>太字</b>");
    AuditDetailFrame* d = open("KQ-2026-000003");
    ASSERT_NE(d, nullptr);
    auto* history = child<QTreeView>(d, "status_history_table");
    QStringList comments = column(history, 5);
    ASSERT_EQ(comments.size(), 3);
    EXPECT_EQ(comments[0], QString::fromStdString(forty));
    EXPECT_EQ(comments[1], QString::fromStdString(forty) + "…");
    EXPECT_EQ(comments[2], "<b>太字</b>");  // as written, never markup
    // Times are shown to the minute.
    EXPECT_EQ(column(history, 0)[0], "2026-03-01 10:00");
    // The first entry has no from-status, so that cell shows a dash.
    EXPECT_EQ(column(history, 2)[0], "—");
    EXPECT_EQ(column(history, 4), (QStringList{"通常", "通常", "通常"}));
    auto* timeline = child<QTreeView>(d, "timeline_table");
    // The timeline cuts comments by the same rule.
    EXPECT_EQ(column(timeline, 4)[1], QString::fromStdString(forty) + "…");
    // A character outside the basic plane counts once and is never split.
    EXPECT_EQ(AuditDetailFrame::cut("😀😀😀", 2), "😀😀…");
}

TEST_F(DetailFixture, TwelveTimelineEventsShowTenRowsAtATime) {
    cases.add_case("KQ-2026-000004", Status::IN_REVIEW);
    std::vector<std::string> statuses = {Status::RECEIVED};
    for (int i = 0; i < 11; ++i)
        statuses.push_back(i % 2 == 0 ? Status::IN_REVIEW : Status::LEGAL_QUESTION);
    cases.path("KQ-2026-000004", statuses);
    AuditDetailFrame* d = open("KQ-2026-000004");
    ASSERT_NE(d, nullptr);
    auto* timeline = child<QTreeView>(d, "timeline_table");
    ASSERT_EQ(timeline->model()->rowCount(), 12);
    // Processes events again so the view's layout has settled before indexAt is used.
    QApplication::processEvents();
    QModelIndex last_visible = timeline->indexAt(QPoint(5, timeline->viewport()->height() - 2));
    // The bottom visible row is index 9, so ten rows fit and the other two need the scroll bar.
    EXPECT_EQ(last_visible.row(), 9);
    EXPECT_GT(timeline->verticalScrollBar()->maximum(), 0);
    // Eight status changes or fewer need no scrolling.
    auto* history = child<QTreeView>(d, "status_history_table");
    EXPECT_EQ(history->model()->rowCount(), 12);
    // The history view fits eight rows: its bottom visible row is index 7.
    EXPECT_EQ(history->indexAt(QPoint(5, history->viewport()->height() - 2)).row(), 7);
}

TEST_F(DetailFixture, FilesAreListedByTheirKindNames) {
    cases.add_case("KQ-2026-000005", Status::IN_REVIEW);
    cases.path("KQ-2026-000005", {Status::RECEIVED, Status::IN_REVIEW});
    cases.file("KQ-2026-000005", "incoming_draft", 1, "初回ドラフト.docx", "2026-03-01 09:30:45");
    cases.file("KQ-2026-000005", "resubmit", 2, "再提出.docx");
    // A kind without a display name is shown as its raw code.
    cases.file("KQ-2026-000005", "mystery_kind", 1, "その他.pdf");
    AuditDetailFrame* d = open("KQ-2026-000005");
    ASSERT_NE(d, nullptr);
    auto* files = child<QTreeView>(d, "files_table");
    ASSERT_EQ(files->model()->rowCount(), 3);
    QStringList kinds = column(files, 1), names = column(files, 2);
    EXPECT_TRUE(kinds.contains("初回提出版"));
    EXPECT_TRUE(kinds.contains("再提出版"));
    EXPECT_TRUE(kinds.contains("mystery_kind"));
    int draft = names.indexOf("初回ドラフト.docx");
    ASSERT_GE(draft, 0);
    // The version is shown with a "v" prefix.
    EXPECT_EQ(column(files, 0)[draft], "v1");
    // The file time also drops its seconds.
    EXPECT_EQ(column(files, 4)[draft], "2026-03-01 09:30");
    EXPECT_EQ(AuditDetailFrame::file_kind_name("legal_redline"), "法務修正版");
}

TEST_F(DetailFixture, AnUnreadRecordIsNamedAndTheStateIsNotNormal) {
    cases.add_case("KQ-2026-000006", Status::IN_REVIEW);
    cases.path("KQ-2026-000006", {Status::RECEIVED, Status::IN_REVIEW});
    // With the files table gone, the file history cannot be read.
    with_retry(site.cfg(), [](Connection& c) { c.exec("DROP TABLE files"); });
    AuditDetailFrame* d = open("KQ-2026-000006");
    ASSERT_NE(d, nullptr);
    // The state cannot be computed while part of the record is missing.
    EXPECT_EQ(child<QLabel>(d, "audit_state")->text(), "算出不可");
    auto* unread = child<QLabel>(d, "audit_unread_parts");
    ASSERT_NE(unread, nullptr);
    EXPECT_TRUE(unread->text().startsWith("ファイル履歴 を読み取れませんでした"));
    // The file checklist mark shows a dash instead of a mark when the files could not be read.
    EXPECT_EQ(child<QLabel>(d, "check_has_contract_file")->text(), "—");
}

TEST_F(DetailFixture, TheBackLinkReturnsToTheAuditorHome) {
    cases.add_case("KQ-2026-000007", Status::RECEIVED);
    AuditDetailFrame* d = open("KQ-2026-000007");
    ASSERT_NE(d, nullptr);
    auto* back = child<QLabel>(d, "audit_back_link");
    EXPECT_EQ(back->text(), "← 監査ホームに戻る");
    QEvent enter(QEvent::Enter);
    // A synthetic enter event triggers the link's hover colour.
    QApplication::sendEvent(back, &enter);
    EXPECT_EQ(fg(back), ui::theme::color(ui::theme::CLR_TEXT));
    QTest::mouseClick(back, Qt::LeftButton);
    QApplication::processEvents();
    // Clicking the label navigates back to the auditor home.
    EXPECT_EQ(current_key(), "home_auditor");
}

TEST_F(DetailFixture, UserTextsAreShownAsWritten) {
    with_retry(site.cfg(), [](Connection& c) {
        Request r;
        r.request_id = "KQ-2026-000008";
        // A title containing markup, used to check that labels do not interpret it.
        r.title = "<img src=\"//host/share/x.png\">契約";
        r.requester_name = "sato";
        r.contract_type = "nda";
        RequestRepo::insert(c, r);
    });
    AuditDetailFrame* d = open("KQ-2026-000008");
    ASSERT_NE(d, nullptr);
    bool found = false;
    for (auto* l : d->findChildren<QLabel*>())
        if (l->text() == "<img src=\"//host/share/x.png\">契約") {
            found = true;
            // Plain-text format keeps the markup from being parsed, so no image is loaded.
            EXPECT_EQ(l->textFormat(), Qt::PlainText);
        }
    EXPECT_TRUE(found);
}

// What talvern-screens --describe prints: every section with its rows.
TEST_F(DetailFixture, TheDescriptionShowsTheSectionsAndTheirRows) {
    cases.add_case("KQ-2026-000009", Status::REQUESTER_WAITING);
    cases.path("KQ-2026-000009", {Status::RECEIVED, Status::IN_REVIEW, Status::READY_FOR_APPROVAL,
                                  Status::REQUESTER_WAITING});
    cases.file("KQ-2026-000009", "original", 1, "契約書.docx");
    ASSERT_NE(open("KQ-2026-000009"), nullptr);
    // The described tree lists each named widget with its text or row count, so every section can
    // be checked by substring.
    std::string text = ui::describe_widget_tree(*app).toStdString();
    for (const char* part : {"#HeaderSubtitle: 監査詳細", "#audit_back_link: ← 監査ホームに戻る",
                             "#section_summary: 監査サマリー", "#audit_state: 例外あり", "#audit_flag_badge: 差戻しあり",
                             "#section_checklist: 監査チェックリスト", "#check_has_contract_file: ○",
                             "#warnings_table: 1 rows", "差戻し: 決裁依頼中 → 営業対応待ち", "#timeline_table: 5 rows",
                             "#status_history_table: 4 rows", "#files_table: 1 rows", "営業提出原本\t契約書.docx",
                             "#approvals_none: 承認履歴なし"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

}  // namespace
