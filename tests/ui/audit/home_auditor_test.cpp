// The auditor home offscreen: cards, the extra filter, the case table with
// its row colours, the cross-tabs, and the way into a case's audit.
#include "audit_ui_fixture.h"

#include "core/foundation/db.h"
#include "ui/audit/audit_case_table_model.h"
#include "ui/audit/home_auditor_frame.h"
#include "ui/shell/describe.h"
#include "ui/widgets/text_table.h"
#include "ui/widgets/themed_widgets.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTest>
#include <QTreeView>

#include <algorithm>

using namespace talvern;
using talvern::ui::AuditCaseTableModel;
using talvern::ui::HomeAuditorFrame;

namespace {

struct HomeFixture : talvern::testing::AuditUiFixture {
    // A completed straight from review (an exception), B waiting on the
    // requester for five days (long stay), C in review with nothing found.
    void seed() {
        cases.add_case("KQ-2026-000001", Status::COMPLETED, "営業一部", "sato", std::nullopt, "nda",
                       "2026-03-03 09:00:00");
        cases.path("KQ-2026-000001", {Status::RECEIVED, Status::IN_REVIEW, Status::COMPLETED});
        cases.add_case("KQ-2026-000002", Status::REQUESTER_WAITING, "営業二部", "suzuki", "2026-03-05 09:00:00", "nda",
                       "2026-03-02 09:00:00");
        cases.path("KQ-2026-000002", {Status::RECEIVED, Status::IN_REVIEW, Status::REQUESTER_WAITING});
        cases.add_case("KQ-2026-000003", Status::IN_REVIEW, "", "tanaka", std::nullopt, "nda", "2026-03-01 09:00:00");
        cases.path("KQ-2026-000003", {Status::RECEIVED, Status::IN_REVIEW});
    }
    HomeAuditorFrame* home() {
        if (!app) open_app();
        app->set_role_and_navigate("auditor");
        QApplication::processEvents();
        return qobject_cast<HomeAuditorFrame*>(app->screen("home_auditor"));
    }
    static std::vector<std::string> ids(HomeAuditorFrame* h) {
        std::vector<std::string> out;
        for (int r = 0; r < h->case_proxy()->rowCount(); ++r)
            out.push_back(h->case_proxy()->index(r, 0).data(AuditCaseTableModel::RequestIdRole).toString().toStdString());
        return out;
    }
    static QString cell(QAbstractItemModel* m, int row, int col, int role = Qt::DisplayRole) {
        return m->index(row, col).data(role).toString();
    }
};

TEST_F(HomeFixture, CardsCountAndTheTableListsEveryCaseInTheAnalysisOrder) {
    seed();
    HomeAuditorFrame* h = home();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(current_key(), "home_auditor");
    EXPECT_EQ(h->card("total")->count(), "3");
    EXPECT_EQ(h->card("long_stay")->count(), "1");
    EXPECT_EQ(h->card("conditional")->count(), "0");  // no engine: 0, not "?"
    EXPECT_EQ(ids(h), (std::vector<std::string>{"KQ-2026-000001", "KQ-2026-000002", "KQ-2026-000003"}));
    EXPECT_EQ(h->list_title(), "全案件");
    EXPECT_EQ(h->badge_text(), "(3 件)");
    QAbstractItemModelTester tester(h->case_model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto* m = h->case_proxy();
    EXPECT_EQ(cell(m, 0, AuditCaseTableModel::Flags), "例外遷移");
    EXPECT_EQ(cell(m, 0, AuditCaseTableModel::AuditStatus), "例外あり");
    EXPECT_EQ(cell(m, 0, AuditCaseTableModel::ActionStatus), "営業未対応");
    EXPECT_EQ(cell(m, 0, AuditCaseTableModel::Warnings), "1");
    EXPECT_EQ(cell(m, 2, AuditCaseTableModel::Warnings), "");  // empty when 0
    EXPECT_EQ(cell(m, 2, AuditCaseTableModel::AuditStatus), "正常");
    EXPECT_EQ(cell(m, 0, AuditCaseTableModel::Type), QString::fromStdString(site.cfg().contract_type_label("nda")));
}

TEST_F(HomeFixture, CardThenComboThenClearFilter) {
    seed();
    HomeAuditorFrame* h = home();
    ASSERT_NE(h, nullptr);
    QTest::mouseClick(h->card("long_stay")->findChild<QWidget*>("CardCount"), Qt::LeftButton);
    EXPECT_EQ(h->selected_card(), "long_stay");
    EXPECT_TRUE(h->card("long_stay")->active());
    EXPECT_EQ(h->list_title(), "案件一覧 · 長期滞留案件");
    EXPECT_EQ(ids(h), std::vector<std::string>{"KQ-2026-000002"});
    EXPECT_EQ(h->badge_text(), "(1 件)");

    // The combo box deselects the card and filters on its own.
    h->filter_combo()->setCurrentIndex(1);
    emit h->filter_combo()->activated(1);
    EXPECT_EQ(h->selected_card(), std::nullopt);
    EXPECT_FALSE(h->card("long_stay")->active());
    EXPECT_EQ(h->list_title(), "案件一覧 · 完了案件のみ");
    EXPECT_EQ(ids(h), std::vector<std::string>{"KQ-2026-000001"});

    // A card resets the combo box to "すべて".
    h->click_card("exception");
    EXPECT_EQ(h->filter_combo()->currentText(), "すべて");
    EXPECT_EQ(ids(h), std::vector<std::string>{"KQ-2026-000001"});

    QTest::mouseClick(find<QPushButton>("audit_clear_filter"), Qt::LeftButton);
    EXPECT_EQ(h->selected_card(), std::nullopt);
    EXPECT_EQ(h->filter_code(), "__ALL__");
    EXPECT_EQ(h->list_title(), "全案件");
    EXPECT_EQ(h->filter_combo()->currentText(), "すべて");
    EXPECT_EQ(ids(h).size(), 3u);

    // The selected card clicked again clears the filter as well.
    h->click_card("long_stay");
    h->click_card("long_stay");
    EXPECT_EQ(h->selected_card(), std::nullopt);
    EXPECT_EQ(h->list_title(), "全案件");

    // "すべて" chosen in the box is a filter of its own title.
    h->choose_combo(0);
    EXPECT_EQ(h->list_title(), "案件一覧 · すべて");
    EXPECT_EQ(ids(h).size(), 3u);
}

TEST_F(HomeFixture, ARefreshAppliesTheChosenFilterToTheNewCases) {
    seed();
    HomeAuditorFrame* h = home();
    ASSERT_NE(h, nullptr);
    h->click_card("exception");
    ASSERT_EQ(ids(h), std::vector<std::string>{"KQ-2026-000001"});
    cases.add_case("KQ-2026-000004", Status::COMPLETED, "営業一部", "sato", std::nullopt, "nda", "2026-03-04 09:00:00");
    cases.path("KQ-2026-000004", {Status::RECEIVED, Status::IN_REVIEW, Status::LEGAL_MANAGER_REVIEW, Status::COMPLETED});
    app->show_home_auditor();  // the window refreshes the home on every show
    EXPECT_EQ(h->selected_card(), "exception");
    EXPECT_EQ(ids(h), (std::vector<std::string>{"KQ-2026-000004", "KQ-2026-000001"}));
    EXPECT_EQ(h->card("total")->count(), "4");
}

// "CSV出力" hands the auditor what the table shows: the chosen filter's rows
// in the order shown, its columns and texts, and records the export.
TEST_F(HomeFixture, CsvExportWritesTheShownRowsAndRecordsThem) {
    seed();
    HomeAuditorFrame* h = home();
    ASSERT_NE(h, nullptr);
    h->click_card("long_stay");
    ASSERT_EQ(ids(h), std::vector<std::string>{"KQ-2026-000002"});
    talvern::testing::TempDir out;
    const auto path = out.path() / "audit.csv";
    ui::dialogs::set_next_file_names({QString::fromStdString(path.string())});
    ui::dialogs::set_next_answer(ui::dialogs::Answer::Ok);
    QTest::mouseClick(find<QPushButton>("csv_button"), Qt::LeftButton);
    ASSERT_FALSE(ui::dialogs::shown().isEmpty());
    EXPECT_EQ(ui::dialogs::shown().last().title.toStdString(), "完了");
    const std::string text = talvern::testing::read_file(path);
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u);
    const auto heading = h->case_proxy()->headerData(1, Qt::Horizontal).toString().toStdString();
    EXPECT_NE(text.find(heading), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);  // headings and the one row shown
    EXPECT_NE(text.find("KQ-2026-000002"), std::string::npos);
    EXPECT_EQ(text.find("KQ-2026-000001"), std::string::npos);
    EXPECT_EQ(*site.integer("SELECT COUNT(*) FROM audit_log WHERE action = 'CSV_EXPORT'"), 1);
    EXPECT_NE(site.text("SELECT detail FROM audit_log WHERE action = 'CSV_EXPORT'")->find("\"rows\":1"),
              std::string::npos);
}

TEST_F(HomeFixture, RowColoursFollowTheAuditState) {
    seed();
    HomeAuditorFrame* h = home();
    ASSERT_NE(h, nullptr);
    auto* m = h->case_proxy();
    auto fg = [&](int row) { return m->index(row, 1).data(Qt::ForegroundRole).value<QColor>(); };
    auto bg = [&](int row) { return m->index(row, 1).data(Qt::BackgroundRole).value<QColor>(); };
    EXPECT_EQ(fg(0), QColor("#DC2626"));  // exception (and a warning)
    EXPECT_EQ(bg(0), QColor("#FEE2E2"));  // warnings and no declared action
    EXPECT_EQ(fg(1), QColor("#B45309"));  // warning only
    EXPECT_EQ(fg(2), QColor("#2E7D32"));
    EXPECT_FALSE(m->index(2, 1).data(Qt::BackgroundRole).isValid());

    // The table paints the row's background (the shared style would not).
    QTreeView* table = h->case_table();
    table->clearSelection();
    QImage shot = table->viewport()->grab().toImage();
    QRect row0 = table->visualRect(m->index(0, AuditCaseTableModel::Warnings));
    EXPECT_EQ(shot.pixelColor(row0.left() + 3, row0.center().y()), QColor("#FEE2E2"));
}

// The rules of the rows, table-driven over cases the engine would give.
TEST(AuditCaseTableModelRules, ColoursActionTextAndFlags) {
    struct Case {
        bool exception;
        int warnings;
        std::string status, action;
        QColor fg, bg;
        QString action_text;
    };
    const std::vector<Case> cases = {
        {true, 2, Status::IN_REVIEW, "none", QColor("#DC2626"), QColor("#FEE2E2"), "営業未対応"},
        {false, 1, Status::COMPLETED, "sales_declared", QColor("#B45309"), QColor("#FEF9C3"), "営業対応済"},
        {false, 0, Status::COMPLETED, "legal_confirmed", QColor("#757575"), QColor(), "法務確認済"},
        {false, 0, Status::RECEIVED, "none", QColor("#2E7D32"), QColor(), "営業未対応"},
        {false, 3, Status::RECEIVED, "legal_confirmed", QColor("#B45309"), QColor(), "法務確認済"},
        {false, 0, Status::RECEIVED, "other", QColor("#2E7D32"), QColor(), ""},
    };
    for (const auto& c : cases) {
        AuditCaseInfo info;
        info.has_exception = c.exception;
        info.warning_count = c.warnings;
        info.request.status = c.status;
        info.action_status = c.action;
        SCOPED_TRACE(c.status + " " + c.action);
        EXPECT_EQ(AuditCaseTableModel::text_colour(info), c.fg);
        EXPECT_EQ(AuditCaseTableModel::background(info), c.bg);
        EXPECT_EQ(AuditCaseTableModel::action_status_text(c.action), c.action_text);
    }
    // Five flags: the column shows the first three, the tip all five.
    const std::vector<std::string> five = {FLAG_WARNING_PROCEED, FLAG_RETURNED, FLAG_CONDITIONAL, FLAG_MEMO_STALE,
                                           FLAG_LONG_STAY};
    EXPECT_EQ(AuditCaseTableModel::flags_text(five), "WARNING進行 / 差戻しあり / 条件付承認");
    auto all = std::make_shared<std::vector<AuditCaseInfo>>(1);
    (*all)[0].flags = five;
    AuditCaseTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.set_cases(all, {0});
    EXPECT_EQ(model.index(0, AuditCaseTableModel::Flags).data().toString(), "WARNING進行 / 差戻しあり / 条件付承認");
    EXPECT_EQ(model.index(0, AuditCaseTableModel::Flags).data(Qt::ToolTipRole).toString().count(" / "), 4);
}

TEST_F(HomeFixture, SortingByAHeadingAndBackToTheAnalysisOrder) {
    seed();
    HomeAuditorFrame* h = home();
    ASSERT_NE(h, nullptr);
    h->case_table()->sortByColumn(AuditCaseTableModel::Lamp, Qt::DescendingOrder);
    EXPECT_EQ(ids(h).front(), "KQ-2026-000003");  // green (nothing found) after the concerns
    h->case_table()->sortByColumn(AuditCaseTableModel::Warnings, Qt::DescendingOrder);
    EXPECT_EQ(ids(h).back(), "KQ-2026-000003");
    h->case_table()->header()->setSortIndicator(-1, Qt::AscendingOrder);
    h->case_proxy()->sort(-1);
    EXPECT_EQ(ids(h), (std::vector<std::string>{"KQ-2026-000001", "KQ-2026-000002", "KQ-2026-000003"}));
}

TEST_F(HomeFixture, CrossTabsByDepartmentTypeAndRequester) {
    seed();
    HomeAuditorFrame* h = home();
    ASSERT_NE(h, nullptr);
    auto* dept = h->cross_tab("dept");
    ASSERT_EQ(dept->rowCount(), 3);
    EXPECT_EQ(dept->index(0, 0).data().toString(), "営業一部");
    EXPECT_EQ(dept->index(0, 3).data().toString(), "1");  // exception
    EXPECT_EQ(dept->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor("#DC2626"));
    EXPECT_EQ(dept->index(1, 0).data(Qt::ForegroundRole).value<QColor>(), QColor("#B45309"));  // long stay warning
    EXPECT_EQ(dept->index(2, 0).data().toString(), "(未設定)");
    EXPECT_EQ(dept->index(2, 2).data().toString(), "");  // 0 shows empty
    EXPECT_EQ(h->cross_tab("contract_type")->rowCount(), 1);
    EXPECT_EQ(h->cross_tab("requester")->rowCount(), 3);
    auto* tabs = h->findChild<QTabWidget*>("audit_analysis_tabs");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->tabText(1), "  契約種別別  ");
    EXPECT_EQ(h->findChildren<QTabWidget*>().size(), 1);  // the capture mode picks "the" notebook
}

// A count whose records cannot be read shows "?" and leaves the others; the
// list keeps every case, none of them "正常".
TEST_F(HomeFixture, UnreadableRecordsShowAsUnknownNeverAsZeroOrNormal) {
    seed();
    with_retry(site.cfg(), [](Connection& c) { c.exec("DROP TABLE status_history"); });
    HomeAuditorFrame* h = home();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->card("exception")->count(), "?");
    EXPECT_EQ(h->card("total")->count(), "3");
    EXPECT_EQ(h->card("long_stay")->count(), "1");
    ASSERT_EQ(ids(h).size(), 3u);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(cell(h->case_proxy(), r, AuditCaseTableModel::AuditStatus), "算出不可");
        // Drawn as a concern, not in the colour of a case found clean.
        EXPECT_EQ(h->case_proxy()->index(r, AuditCaseTableModel::RequestId).data(Qt::ForegroundRole).value<QColor>(),
                  QColor("#B45309"));
    }
    // The cross tables cannot say none either.
    auto* dept = h->cross_tab("dept");
    ASSERT_GT(dept->rowCount(), 0);
    for (int r = 0; r < dept->rowCount(); ++r) {
        EXPECT_EQ(dept->index(r, 2).data().toString(), "?");  // warning
        EXPECT_EQ(dept->index(r, 3).data().toString(), "?");  // exception
        EXPECT_EQ(dept->index(r, 0).data(Qt::ForegroundRole).value<QColor>(), QColor("#B45309"));
    }

    // Without the case list nothing can be counted or listed.
    with_retry(site.cfg(), [](Connection& c) { c.exec("ALTER TABLE requests RENAME TO requests_gone"); });
    h->refresh();
    for (const char* key : {"total", "warning", "long_stay"}) EXPECT_EQ(h->card(key)->count(), "?") << key;
    EXPECT_EQ(h->badge_text(), "(0 件)");
    EXPECT_EQ(h->cross_tab("dept")->rowCount(), 0);
}

TEST_F(HomeFixture, DoubleClickOpensTheCasesAuditDetail) {
    seed();
    HomeAuditorFrame* h = home();
    ASSERT_NE(h, nullptr);
    QTreeView* table = h->case_table();
    QModelIndex second = h->case_proxy()->index(1, 2);
    QRect rect = table->visualRect(second);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, rect.center());
    QApplication::processEvents();
    EXPECT_EQ(current_key(), "audit_detail_KQ-2026-000002");
}

TEST_F(HomeFixture, TheSashGivesTheCaseListMostOfTheRoom) {
    seed();
    HomeAuditorFrame* h = home();
    ASSERT_NE(h, nullptr);
    QTest::qWait(20);
    QSplitter* split = h->splitter();
    QList<int> sizes = split->sizes();
    ASSERT_EQ(sizes.size(), 2);
    EXPECT_EQ(sizes[0], split->height() * 55 / 100);
    // Dragging below the list's least height stops there.
    split->setSizes({50, sizes[0] + sizes[1] - 50});
    emit split->splitterMoved(50, 1);
    EXPECT_EQ(split->sizes()[0], HomeAuditorFrame::UPPER_MIN);
}

// What talvern-screens --describe prints: the cards with their counts, the
// table's rows and the cross-tab.
TEST_F(HomeFixture, TheDescriptionShowsCardsRowsAndCrossTabs) {
    seed();
    ASSERT_NE(home(), nullptr);
    std::string text = ui::describe_widget_tree(*app).toStdString();
    for (const char* part : {"#card_total", "#CardCount: 3", "#CardLabel: 監査対象", "#CardLabel: 長期滞留",
                             "#audit_filter_combo: [すべて]", "#audit_list_badge: (3 件)", "#audit_case_table: 3 rows",
                             "| ●\tKQ-2026-000001\t件名 KQ-2026-000001", "例外遷移\t例外あり",
                             "tabs [*部門別 | 契約種別別 | 担当者別]", "| 営業一部\t1\t1\t1"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

}  // namespace
