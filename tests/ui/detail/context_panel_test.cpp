// The context panel, the risk summary and the memo section, each on its own
// over a real site, with the review engine loaded or absent.
#include "core/services/case_cycle_fixture.h"
#include "ui/detail/context_panel.h"
#include "ui/detail/cycle_widgets.h"
#include "ui/detail/memo_section.h"
#include "ui/detail/risk_summary_section.h"
#include "ui/shell/dialogs.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace talvern;
using namespace talvern::ui;
using talvern::testing::CaseCycleSite;
using talvern::testing::LogCapture;
using json = nlohmann::json;

namespace {
// The colour a label's text is drawn in.
QString text_colour(const QLabel* l) { return l->palette().color(QPalette::WindowText).name().toUpper(); }
}  // namespace

namespace {

// A review result with score 30, level yellow and two 15-point tags. Tests copy and alter it, and
// its tag keys are the ones later passed to simulate_score.
const json kResult = {{"score", 30},
                      {"level", "yellow"},
                      {"active_tags", {{{"key", "their_template"}, {"label", "相手方ひな形"}, {"points", 15}},
                                       {{"key", "large_deal"}, {"label", "取引金額が大きい"}, {"points", 15}}}}};

// Holds a case site, a host widget that parents every panel and section, and the panel built last.
// Panels are created with new under host, so host owns and deletes them.
struct PanelFixture : ::testing::Test {
    CaseCycleSite site;
    QWidget host;
    ContextPanel* panel = nullptr;

    void SetUp() override {
        dialogs::reset();
        dialogs::set_shell_capture(true);
        host.resize(1000, 800);
    }
    void TearDown() override { dialogs::reset(); }
    // Builds a panel for the site's case under the given role and keeps it in panel for the
    // helpers below. A second call replaces the pointer, but the earlier panel stays alive under
    // host.
    ContextPanel* make_panel(const std::string& role = "sales") {
        panel = new ContextPanel(&host, site.cfg(), site.request_id, role);
        return panel;
    }
    // Runs only the pending deleteLater calls, so widgets replaced by a rebuild are gone before
    // findChild looks. Without it, labels from the old content would still be found.
    static void flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    template <class W = QLabel>
    W* in(QWidget* root, const char* name) {
        flush();
        return root->findChild<W*>(name);
    }
    // Non-empty label texts under root, in findChildren order, read after the flush.
    QStringList labels(QWidget* root) {
        flush();
        QStringList out;
        for (auto* l : root->findChildren<QLabel*>())
            if (!l->text().isEmpty()) out << l->text();
        return out;
    }
    // Headings and lines of the laid-out memo, in order, with their section.
    QStringList memo_rows() {
        flush();
        QStringList out;
        for (auto* l : panel->content()->findChildren<QLabel*>()) {
            if (l->objectName() != "memoHeading" && l->objectName() != "memoLine") continue;
            QString section = l->parentWidget()->property("memoSection").toString();
            out << (section.isEmpty() ? "(plain) " : section + " ") + l->text();
        }
        return out;
    }
    // Inserts a draft memo straight into the engine database, numbered one above the case's
    // highest version (1 for the first memo). An empty memo_json and preview stand for a memo
    // without preview data.
    void store_memo(const std::string& preview, const std::string& memo_json = "") {
        Connection c = Connection::open_plain(site.engine_db);
        c.execute("INSERT INTO decision_memos (case_id, version_no, status, memo_json, preview_text, created_by, created_at) "
                  "VALUES (?1, (SELECT COALESCE(MAX(version_no), 0) + 1 FROM decision_memos WHERE case_id = ?1), 'draft', "
                  "?2, ?3, 'sato', '2026-04-15 10:00:00')",
                  site.request_id, memo_json, preview);
    }
};

// Without the engine the panel starts as the placeholder. Asking for the memo preview switches its
// title and kind even though no memo exists; reload keeps the Ringi kind, close returns to None,
// and a reload after that does nothing.
TEST_F(PanelFixture, PlaceholderCloseAndReload) {
    make_panel();
    EXPECT_EQ(panel->title(), QString::fromUtf8("コンテキスト"));
    EXPECT_EQ(panel->kind(), ContextPanel::Kind::None);
    QStringList shown = labels(panel);
    for (const char* text : {"案件判断に必要な情報を表示", "詳細診断を見る →", "稟議書本文・判断・リスク対応", "今後追加予定",
                             "  差分比較", "  ステータス履歴"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text;

    // Without the engine the preview says there is no memo; reload builds it again, close goes back.
    panel->show_memo_preview();
    EXPECT_EQ(panel->title(), QString::fromUtf8("稟議書プレビュー"));
    ASSERT_NE(in(panel->content(), "ContextPanelNoMemo"), nullptr);
    EXPECT_TRUE(in(panel->content(), "ContextPanelNoMemo")->text().startsWith(QString::fromUtf8("稟議書が未作成です。")));
    // Reload rebuilds the same kind. The no-memo label found afterwards is the new one, because
    // in() flushes the deleted old content first.
    in<ClickableLabel>(panel, "ContextPanelReload")->click();
    EXPECT_EQ(panel->kind(), ContextPanel::Kind::Ringi);
    EXPECT_NE(in(panel->content(), "ContextPanelNoMemo"), nullptr);
    in<ClickableLabel>(panel, "ContextPanelClose")->click();
    EXPECT_EQ(panel->kind(), ContextPanel::Kind::None);
    EXPECT_EQ(panel->title(), QString::fromUtf8("コンテキスト"));
    in<ClickableLabel>(panel, "ContextPanelReload")->click();  // nothing to reload
    EXPECT_EQ(panel->kind(), ContextPanel::Kind::None);
}

// The preview splits the stored text into rows. Lines before the first bracketed heading are
// plain, each heading opens a section that holds the lines after it, and the separator line and
// the blank line produce no rows.
TEST_F(PanelFixture, MemoLinesGoIntoTheSectionsOfTheirHeadings) {
    site.load_engine();
    store_memo("前置きの行\n【件名】\nNDA\n────\n\n【主なリスクと対応】\nリスクスコア: 30点\n・相手方ひな形\n【参考：システム分析】\n改善後\n");
    make_panel("legal");
    panel->show_memo_preview();
    EXPECT_EQ(memo_rows(), (QStringList{"(plain) 前置きの行", "【件名】 【件名】", "【件名】 NDA",
                                        "【主なリスクと対応】 【主なリスクと対応】", "【主なリスクと対応】 リスクスコア: 30点",
                                        "【主なリスクと対応】 ・相手方ひな形", "【参考：システム分析】 【参考：システム分析】",
                                        "【参考：システム分析】 改善後"}));
    // The risk score line stands out; the system notes are grey.
    for (auto* l : panel->content()->findChildren<QLabel*>("memoLine")) {
        if (l->text().startsWith(QString::fromUtf8("リスクスコア"))) {
            EXPECT_TRUE(l->font().bold());
            EXPECT_EQ(text_colour(l), "#92400E");
        }
        if (l->text() == QString::fromUtf8("改善後")) {
            EXPECT_EQ(text_colour(l), "#757575");
        }
        if (l->text() == QString::fromUtf8("・相手方ひな形")) {
            EXPECT_FALSE(l->font().bold());
        }
    }
    // The status bar shows the draft state, version 1 from store_memo's numbering, and the
    // creation time without seconds.
    auto* status = in<QFrame>(panel->content(), "ContextPanelMemoStatus");
    ASSERT_NE(status, nullptr);
    QStringList bar;
    for (auto* l : status->findChildren<QLabel*>()) bar << l->text();
    EXPECT_EQ(bar, (QStringList{"下書き", "版: 1", "作成: 2026-04-15 10:00"}));

    // A second memo with empty texts becomes the latest version; reload shows it with the
    // no-preview message instead of rows.
    store_memo("", "");
    panel->reload();
    EXPECT_TRUE(labels(panel->content()).contains(QString::fromUtf8("プレビューデータがありません。")));
}

// The preview takes the background from the memo section's box as typed, without saving it. Once
// the box is empty, it falls back to the background stored with the generated memo.
TEST_F(PanelFixture, TheMemoSectionsUnsavedBackgroundIsUsedForThePreview) {
    site.load_engine();
    site.sign_in("requester");
    // The generated memo must report ok, so a stored background exists before the panel and
    // section are built.
    ASSERT_TRUE(mirevo::generate_decision_memo(site.request_id, "sato", "保存済みの背景").value->ok);
    make_panel("sales");
    MemoSection memo(&host, site.cfg(), site.request(), "sales", panel);
    memo.findChild<QPlainTextEdit*>("MemoBackground")->setPlainText(QString::fromUtf8("まだ保存していない背景"));
    // The preview button opens the memo in the panel that was passed to the section.
    memo.findChild<QPushButton*>("MemoOpenPreview")->click();
    QStringList rows = memo_rows();
    EXPECT_TRUE(rows.contains(QString::fromUtf8("【背景・目的】 まだ保存していない背景"))) << rows.join("\n").toStdString();
    EXPECT_EQ(site.request().ringi_background, "");  // shown, not stored

    // An empty box falls back to the memo's own background.
    memo.findChild<QPlainTextEdit*>("MemoBackground")->clear();
    // Reload reads the box again, so clearing it changes which background the preview uses.
    panel->reload();
    EXPECT_TRUE(memo_rows().contains(QString::fromUtf8("【背景・目的】 保存済みの背景")));
}

// ---- risk summary ----

TEST_F(PanelFixture, WithoutAResultTheSummarySaysSoAndOffersNoCard) {
    site.load_engine(json::object());  // stored as "{}"
    make_panel();
    RiskSummarySection summary(&host, site.request_id, panel);
    // An empty result still counts as content: the section shows a no-result label but offers no
    // card button.
    ASSERT_TRUE(summary.has_content());
    ASSERT_NE(in(&summary, "RiskSummaryNone"), nullptr);
    EXPECT_EQ(in<QPushButton>(&summary, "RiskSummaryOpenCard"), nullptr);
}

// Five tags, three given as objects and two as bare strings. The summary lists the first three
// labels and counts the rest (5 − 3 = 2). Opening the card and declaring a sales action then
// updates the summary's improvement line and status in place.
TEST_F(PanelFixture, SummaryShowsLevelScoreTagsAndOpensTheCardThatUpdatesIt) {
    json result = kResult;
    result["active_tags"] = json::array({{{"key", "their_template"}, {"label", "相手方ひな形"}, {"points", 15}},
                                         {{"key", "large_deal"}, {"label", "取引金額が大きい"}, {"points", 15}},
                                         "独自条項", "再委託あり", "海外法"});
    site.load_engine(result);
    site.sign_in("requester");
    make_panel("sales");
    RiskSummarySection summary(&host, site.request_id, panel);
    EXPECT_EQ(in(&summary, "RiskSummaryScore")->text(), QString::fromUtf8(" YELLOW  30点 "));
    // Three labels joined by " / ", followed by a suffix that counts the two tags not shown.
    EXPECT_EQ(in(&summary, "RiskSummaryTags")->text(), QString::fromUtf8("相手方ひな形 / 取引金額が大きい / 独自条項 他2件"));
    EXPECT_EQ(in(&summary, "RiskSummaryStatus")->text(), QString::fromUtf8("  対応状況: — 営業未対応  "));
    // The improvement line stays hidden until an action is saved.
    EXPECT_TRUE(in(&summary, "RiskSummaryImprovement")->isHidden());

    in<QPushButton>(&summary, "RiskSummaryOpenCard")->click();
    EXPECT_EQ(panel->kind(), ContextPanel::Kind::Diagnostic);
    EXPECT_EQ(panel->title(), QString::fromUtf8("診断カード"));
    // The card is fitted to the panel.
    for (auto* l : panel->content()->findChildren<QLabel*>())
        if (l->wordWrap()) {
            EXPECT_LE(l->maximumWidth(), ContextPanel::WRAP) << l->text().toStdString();
        }

    LogCapture log;
    // Typing a note and declaring the action saves it. The log line proves that the section was
    // told through on_action_saved.
    in<QLineEdit>(panel->content(), "note_tt_redline_key_clauses")->setText(QString::fromUtf8("第8条を修正"));
    in<QPushButton>(panel->content(), "declare_tt_redline_key_clauses")->click();
    EXPECT_TRUE(log.contains("[DETAIL] on_action_saved action_type=sales_saved request_id=" + site.request_id));
    // The expected projection comes from the engine's own simulation: base 30 with both active
    // tags, and the declared action as the one taken.
    auto projected = mirevo::simulate_score(30, {"their_template", "large_deal"}, {"tt_redline_key_clauses"});
    ASSERT_TRUE(projected);
    EXPECT_FALSE(in(&summary, "RiskSummaryImprovement")->isHidden());
    EXPECT_EQ(in(&summary, "RiskSummaryImprovement")->text(), QString::fromUtf8("→ 営業%1点").arg(*projected));
    EXPECT_EQ(in(&summary, "RiskSummaryStatus")->text(), QString::fromUtf8("  対応状況: ● 営業対応済（法務未確認）  "));
    // Reload shows the stored result again, with what was saved.
    panel->reload();
    EXPECT_TRUE(in(panel->content(), "check_tt_redline_key_clauses")->text().contains(QString::fromUtf8("法務確認待ち")));
}

// Exactly three tags get no count suffix. A level outside the known ones gets the green text
// colour and green band colours.
TEST_F(PanelFixture, ExactlyThreeTagsHaveNoSuffixAndAnUnknownLevelIsDrawnGreen) {
    json result = kResult;
    result["level"] = "purple";
    // Brings the tag list to three: two objects and one plain string.
    result["active_tags"].push_back("独自条項");
    site.load_engine(result);
    make_panel();
    RiskSummarySection summary(&host, site.request_id, panel);
    EXPECT_EQ(in(&summary, "RiskSummaryScore")->text(), QString::fromUtf8(" PURPLE  30点 "));
    EXPECT_EQ(text_colour(in(&summary, "RiskSummaryScore")), "#1B5E20");
    EXPECT_TRUE(in<QFrame>(&summary, "RiskSummaryBand")->styleSheet().contains("#E8F5E9"));
    EXPECT_TRUE(in<QFrame>(&summary, "RiskSummaryBand")->styleSheet().contains("#4CAF50"));
    EXPECT_EQ(in(&summary, "RiskSummaryTags")->text(), QString::fromUtf8("相手方ひな形 / 取引金額が大きい / 独自条項"));
}

// A score that is not a number makes parsing fail. The section then reports no content, hides
// itself and logs a warning with the case id.
TEST_F(PanelFixture, AResultTheEngineCannotParseLeavesTheSectionOut) {
    site.load_engine({{"score", "many"}});
    make_panel();
    LogCapture log;
    RiskSummarySection summary(&host, site.request_id, panel);
    EXPECT_FALSE(summary.has_content());
    EXPECT_TRUE(summary.isHidden());
    EXPECT_TRUE(log.contains("[DETAIL] parse_zelvix_result failed request_id=" + site.request_id, LogLevel::Warning));
}

// ---- memo section ----

TEST_F(PanelFixture, ModesTitlesAndButtonStatesFollowTheMemo) {
    make_panel();
    site.sign_in("requester");
    {  // Without the engine: nothing to finalise or export, creation reports the failure.
        MemoSection memo(&host, site.cfg(), site.request(), "sales", panel);
        EXPECT_EQ(in(&memo, "MemoSectionTitle")->text(), QString::fromUtf8("稟議書"));
        EXPECT_EQ(in(&memo, "MemoStatusBadge")->text(), QString::fromUtf8("未作成"));
        EXPECT_FALSE(memo.findChild<QPushButton*>("MemoFinalize")->isEnabled());
        EXPECT_FALSE(memo.findChild<QPushButton*>("MemoExport")->isEnabled());
        EXPECT_TRUE(memo.findChild<QPushButton*>("MemoCreate")->isEnabled());
        EXPECT_EQ(memo.findChild<QPushButton*>("MemoOpenPreview"), nullptr);
        // Each action on a section without a memo only reports through message().
        memo.create_memo();
        EXPECT_TRUE(memo.message().startsWith(QString::fromUtf8("生成失敗: "))) << memo.message().toStdString();
        memo.recreate_memo();
        EXPECT_EQ(memo.message(), QString::fromUtf8("稟議書がまだありません。「稟議書作成」から作成してください。"));
        memo.finalize_memo();
        EXPECT_EQ(memo.message(), QString::fromUtf8("確定可能な下書きがありません"));
        memo.export_memo();
        EXPECT_EQ(memo.message(), QString::fromUtf8("稟議書がまだありません"));
    }
    // Non-requester roles get a section with a role-specific title, no create button and no
    // background box.
    const std::pair<const char*, const char*> titles[] = {
        {"legal", "稟議書（参照用）"}, {"legal_manager", "稟議書（参照用）"}, {"approver", "稟議書（承認判断資料）"}};
    for (const auto& [role, title] : titles) {
        MemoSection memo(&host, site.cfg(), site.request(), role, panel);
        EXPECT_EQ(in(&memo, "MemoSectionTitle")->text(), QString::fromUtf8(title));
        EXPECT_EQ(memo.findChild<QPushButton*>("MemoCreate"), nullptr);
        EXPECT_EQ(memo.findChild<QPlainTextEdit*>("MemoBackground"), nullptr);
    }
    // A reader who reaches the case in the requester's view (a legal user
    // here, an auditor or administrator alike) only reads the memo.
    site.sign_in("legal");
    MemoSection reader(&host, site.cfg(), site.request(), "sales", panel);
    EXPECT_EQ(reader.mode(), MemoSection::Mode::ReadOnly);
    EXPECT_EQ(in(&reader, "MemoSectionTitle")->text(), QString::fromUtf8("稟議書（参照用）"));
    EXPECT_EQ(reader.findChild<QPushButton*>("MemoCreate"), nullptr);
    reader.finalize_memo();
    // Finalising from a read-only section is refused with a permission message.
    EXPECT_EQ(reader.message(), QString::fromUtf8("権限がありません。"));
}

// A full cycle with the engine: creating the memo saves the trimmed background first and opens the
// preview. The section then becomes a draft with finalise and export enabled.
TEST_F(PanelFixture, CreateFinaliseAndExportWithTheEngine) {
    site.load_engine(kResult);
    site.sign_in("requester");
    make_panel("sales");
    MemoSection memo(&host, site.cfg(), site.request(), "sales", panel);
    // The stored background shows that leading and trailing spaces are trimmed before saving.
    memo.findChild<QPlainTextEdit*>("MemoBackground")->setPlainText(QString::fromUtf8("  新規取引先との共同開発のため  "));
    memo.create_memo();
    EXPECT_EQ(memo.message(), QString::fromUtf8("稟議書を生成しました（下書き）"));
    EXPECT_EQ(site.request().ringi_background, "新規取引先との共同開発のため");  // saved first
    EXPECT_EQ(panel->kind(), ContextPanel::Kind::Ringi);
    EXPECT_EQ(in(&memo, "MemoStatusBadge")->text(), QString::fromUtf8(" 下書き "));
    EXPECT_TRUE(memo.findChild<QPushButton*>("MemoFinalize")->isEnabled());
    EXPECT_TRUE(memo.findChild<QPushButton*>("MemoExport")->isEnabled());
    ASSERT_NE(in(&memo, "MemoSummary"), nullptr);
    // The summary puts the case title with its request id on the first line and the background on
    // the second.
    EXPECT_EQ(in(&memo, "MemoSummary")->text(),
              QString::fromUtf8("ABC商事 秘密保持契約（%1）\n新規取引先との共同開発のため").arg(QString::fromStdString(site.request_id)));

    // A colleague makes a newer draft meanwhile: what is confirmed must be what was read.
    ASSERT_TRUE(mirevo::generate_decision_memo(site.request_id, "tanaka", "別の背景").value->ok);
    memo.finalize_memo();
    EXPECT_EQ(memo.message(), QString::fromUtf8("稟議書が他の利用者により作成し直されました。内容を確かめてから確定してください。"));
    EXPECT_EQ(mirevo::get_latest_decision_memo(site.request_id)->status, "draft");
    // After the refusal the section shows version 2, so the next finalise acts on what is
    // displayed.
    EXPECT_EQ(in(&memo, "MemoVersion")->text(), QString::fromUtf8("版: 2"));

    memo.finalize_memo();
    EXPECT_EQ(memo.message(), QString::fromUtf8("確定版にしました"));
    EXPECT_EQ(in(&memo, "MemoStatusBadge")->text(), QString::fromUtf8(" 確定済 "));
    EXPECT_FALSE(memo.findChild<QPushButton*>("MemoFinalize")->isEnabled());
    EXPECT_TRUE(memo.findChild<QPushButton*>("MemoExport")->isEnabled());
    // Once the memo is confirmed no draft is left, so finalising again is refused.
    memo.finalize_memo();
    EXPECT_EQ(memo.message(), QString::fromUtf8("確定可能な下書きがありません"));

    // Legal has taken the case up since the screen was built: the export
    // records the status the case has now.
    site.set_status(Status::IN_REVIEW);
    // The export reads the case status at export time, IN_REVIEW here, and records it with the
    // role and export type in the EXPORT_EXECUTED auth event. The folder holding the file is
    // opened through the dialog stub.
    memo.export_memo();
    EXPECT_TRUE(memo.message().startsWith(QString::fromUtf8("稟議書出力完了: 稟議書_"))) << memo.message().toStdString();
    EXPECT_TRUE(memo.message().endsWith(".docx"));
    EXPECT_EQ(dialogs::opened(), QStringList{QString::fromStdString(site.folder)});  // the folder that holds it
    EXPECT_EQ(site.last_auth_detail(AuthEvent::EXPORT_EXECUTED),
              R"({"export_type": "ringi_docx", "request_id": ")" + site.request_id +
                  R"(", "role": "sales", "status": "IN_REVIEW"})");
}

// Export compares the version on screen with the latest one. A newer draft stops the export with
// no file, no auth event and no opened folder; the section then shows version 2, and a second
// export goes through.
TEST_F(PanelFixture, TheExportWritesOnlyTheVersionOnScreen) {
    site.load_engine(kResult);
    site.sign_in("requester");
    make_panel("sales");
    MemoSection memo(&host, site.cfg(), site.request(), "sales", panel);
    memo.create_memo();
    memo.finalize_memo();
    ASSERT_EQ(memo.message(), QString::fromUtf8("確定版にしました"));
    // A colleague makes a new draft over the confirmed memo on screen.
    ASSERT_TRUE(mirevo::generate_decision_memo(site.request_id, "tanaka", "別の背景").value->ok);
    memo.export_memo();
    EXPECT_EQ(memo.message(), QString::fromUtf8("稟議書が他の利用者により作成し直されました。内容を確かめてから出力してください。"));
    EXPECT_EQ(site.auth_events(AuthEvent::EXPORT_EXECUTED), 0);
    EXPECT_TRUE(dialogs::opened().isEmpty());
    // No file whose name starts with the export prefix may exist anywhere under the case folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(site.folder))
        EXPECT_FALSE(paths::to_utf8(entry.path().filename()).starts_with("稟議書_")) << entry.path();
    // The section now shows the new draft, which the user may export knowingly.
    EXPECT_EQ(in(&memo, "MemoVersion")->text(), QString::fromUtf8("版: 2"));
    memo.export_memo();
    EXPECT_TRUE(memo.message().startsWith(QString::fromUtf8("稟議書出力完了: 稟議書_"))) << memo.message().toStdString();
    EXPECT_EQ(site.auth_events(AuthEvent::EXPORT_EXECUTED), 1);
}

// A stale memo shows its reason to every role, but only the approver's section adds the stale
// band.
TEST_F(PanelFixture, AStaleMemoShowsItsReasonAndTheApproversBand) {
    site.load_engine();
    ASSERT_TRUE(mirevo::generate_decision_memo(site.request_id, "sato", "").value->ok);
    ASSERT_TRUE(mirevo::mark_decision_memo_stale(site.request_id, "法務修正版が返却されました"));
    make_panel("approver");
    MemoSection approver(&host, site.cfg(), site.request(), "approver", panel);
    EXPECT_NE(in(&approver, "MemoStale"), nullptr);
    EXPECT_EQ(in(&approver, "MemoStaleReason")->text(), QString::fromUtf8("  理由: 法務修正版が返却されました"));
    EXPECT_NE(in<QFrame>(&approver, "MemoApproverStaleBand"), nullptr);
    MemoSection legal(&host, site.cfg(), site.request(), "legal", panel);
    EXPECT_NE(in(&legal, "MemoStale"), nullptr);
    EXPECT_EQ(in<QFrame>(&legal, "MemoApproverStaleBand"), nullptr);
}

// Losing focus saves the background only while a requester is signed in; under a legal sign-in the
// same box writes nothing.
TEST_F(PanelFixture, BackgroundIsSavedWhenTheBoxLosesFocusOnlyForRequesters) {
    make_panel("sales");
    host.show();
    auto* other = new QLineEdit(&host);
    site.sign_in("requester");  // the box is the requester's
    MemoSection memo(&host, site.cfg(), site.request(), "sales", panel);
    auto* box = memo.findChild<QPlainTextEdit*>("MemoBackground");
    ASSERT_NE(box, nullptr);
    box->setPlainText(QString::fromUtf8("背景A"));
    site.sign_in("legal");
    // The focus-out event is sent straight to the box, so no real focus change is needed.
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(box, &out);
    EXPECT_EQ(site.request().ringi_background, "");
    site.sign_in("requester");
    QCoreApplication::sendEvent(box, &out);
    EXPECT_EQ(site.request().ringi_background, "背景A");
    (void)other;
}

// The save compares the box with the text last known to be stored. Leaving the box unchanged keeps
// a colleague's newer text; typed text is trimmed and saved once; a later focus-out without typing
// does not overwrite a newer change.
TEST_F(PanelFixture, LeavingTheBackgroundUnchangedKeepsAColleaguesNewerText) {
    make_panel("sales");
    site.sign_in("requester");
    MemoSection memo(&host, site.cfg(), site.request(), "sales", panel);
    auto* box = memo.findChild<QPlainTextEdit*>("MemoBackground");
    ASSERT_NE(box, nullptr);
    // Another requester saves a background while this screen shows the old one.
    RequestRepo::update_ringi_background(site.cfg(), site.request_id, "共同開発のため");
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(box, &out);  // entered and left without typing
    EXPECT_EQ(site.request().ringi_background, "共同開発のため");
    // What the user does type is saved, once.
    box->setPlainText(QString::fromUtf8("  背景B "));
    QCoreApplication::sendEvent(box, &out);
    EXPECT_EQ(site.request().ringi_background, "背景B");
    RequestRepo::update_ringi_background(site.cfg(), site.request_id, "共同開発のため");
    QCoreApplication::sendEvent(box, &out);
    EXPECT_EQ(site.request().ringi_background, "共同開発のため");
}

}  // namespace
