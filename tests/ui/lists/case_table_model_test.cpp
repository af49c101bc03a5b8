/*
 * These tests cover the case list's table model and its sort proxy: the badge and lamp-colour
 * helpers, the text and colour of each cell, the item-model rules under QAbstractItemModelTester,
 * and a sort that keeps the read order for ties. In paged mode set_row_ids gets every id, a reader
 * callback and the rows of the first page, and further rows are fetched page by page through that
 * reader when asked for. PagedFixture's reader records each id list it is given, so the tests can
 * assert exactly which pages were read and how often. A fixed kToday makes overdue checks
 * independent of the clock.
 */
#include "ui/lists/case_table_model.h"

#include "core/foundation/strings.h"
#include "support/test_support.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

using namespace talvern;
using namespace talvern::ui;

namespace {

// Passed to every set_rows call as today's date, so "overdue" and "due today" are decided against
// this date.
const Date kToday{2026, 4, 15};

// Lists every CaseColumn once, in this order, with 100 as the second field of each spec.
std::vector<CaseColumnSpec> all_columns() {
    std::vector<CaseColumnSpec> out;
    for (CaseColumn c : {CaseColumn::Lamp, CaseColumn::New, CaseColumn::Flag, CaseColumn::RequestId, CaseColumn::Title,
                         CaseColumn::Type, CaseColumn::Counterparty, CaseColumn::Status, CaseColumn::Eta,
                         CaseColumn::Requester, CaseColumn::Created})
        out.push_back({c, 100});
    return out;
}

// Only request id, title, status and deadline are set; every other field keeps its default, such
// as no unread upload and no creation date.
CaseListRow make_row(std::string_view id, std::string_view status, std::optional<Date> eta = std::nullopt) {
    CaseListRow r;
    r.request_id = id;
    r.title = "件名";
    r.status = status;
    r.eta_date = eta;
    return r;
}

struct ModelFixture : ::testing::Test {
    talvern::testing::TempSite site;
    // The model reads labels such as contract-type names from the temporary site's config.
    CaseTableModel model{std::make_shared<const AppConfig>(site.cfg()), all_columns()};

    std::string cell(int row, CaseColumn c) const { return model.cell_text(row, c).toStdString(); }
};

// In the legal view the badge comes from the resubmission value, and only while the case sits with
// legal; in the requester view it comes from the expectation, and only while REQUESTER_WAITING. A
// value the helper does not know is shown as-is in the parentheses, and an empty value gives no
// badge.
TEST(CaseBadgeTest, LegalViewShowsResubmissionsOtherViewsShowSendBacks) {
    struct Case {
        bool legal;
        std::string status, resub, expectation, badge;
    };
    const Case table[] = {
        {true, Status::IN_REVIEW, "revised_file", "", "再送あり（修正あり）"},
        {true, Status::RECEIVED, "explanation_only", "must_revise", "再送あり（修正なし）"},
        {true, Status::REQUESTER_WAITING, "legacy_type", "", "再送あり（legacy_type）"},
        {true, Status::LEGAL_QUESTION, "revised_file", "", "再送あり（修正あり）"},
        // Past legal's desk the badge goes away.
        {true, Status::LEGAL_MANAGER_REVIEW, "revised_file", "", ""},
        {true, Status::READY_FOR_APPROVAL, "revised_file", "", ""},
        {true, Status::COMPLETED, "revised_file", "", ""},
        {true, Status::REQUESTER_WAITING, "", "either_ok", ""},
        {false, Status::REQUESTER_WAITING, "", "either_ok", "法務差戻し中（どちら可）"},
        {false, Status::REQUESTER_WAITING, "revised_file", "must_revise", "法務差戻し中（要修正）"},
        {false, Status::REQUESTER_WAITING, "", "explanation_ok", "法務差戻し中（説明可）"},
        {false, Status::REQUESTER_WAITING, "", "other", "法務差戻し中（other）"},
        {false, Status::REQUESTER_WAITING, "", "", ""},
        {false, Status::IN_REVIEW, "revised_file", "must_revise", ""},
        {false, Status::LEGAL_QUESTION, "", "must_revise", ""},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.status + " " + c.resub + " " + c.expectation);
        EXPECT_EQ(case_badge_text(c.legal, c.status, c.resub, c.expectation).toStdString(), c.badge);
    }
}

// Named and hex lamps both map to a row colour: #1565C0 is kept as it is, while #FFC107 becomes
// the darker #F57F17. Every status past legal's desk is grey.
TEST(LampColourTest, EachLampHasItsRowColour) {
    EXPECT_EQ(lamp_text_colour("green"), QColor("#2E7D32"));
    EXPECT_EQ(lamp_text_colour("red"), QColor("#C62828"));
    EXPECT_EQ(lamp_text_colour("#1565C0"), QColor("#1565C0"));
    EXPECT_EQ(lamp_text_colour("#FFC107"), QColor("#F57F17"));
    for (const auto& s : {Status::LEGAL_MANAGER_REVIEW, Status::READY_FOR_APPROVAL, Status::COMPLETED})
        EXPECT_EQ(lamp_text_colour(Status::color(s)), QColor("#757575")) << s;
}

TEST_F(ModelFixture, CellsShowTheCaseAsTheListsDo) {
    CaseList rows;
    // Overdue while waiting for the requester: red, with the warning sign.
    CaseListRow waiting = make_row("waiting", Status::REQUESTER_WAITING, Date{2026, 4, 14});
    waiting.contract_type = "nda";
    waiting.has_unread_upload = true;
    waiting.created_on = Date{2026, 3, 1};
    rows.push_back(waiting);
    // Completed long after its deadline: grey, no sign.
    CaseListRow done = make_row("done", Status::COMPLETED, Date{2026, 1, 5});
    done.contract_type = "barter";
    rows.push_back(done);
    // A wait with a relative deadline; due today is not overdue.
    CaseListRow question = make_row("question", Status::LEGAL_QUESTION);
    question.eta_mode = "relative";
    question.eta_relative_days = 4;
    rows.push_back(question);
    rows.push_back(make_row("today", Status::IN_REVIEW, kToday));
    // The first badge map gives "waiting" the expectation either_ok; the requester view (false)
    // shows it in the Flag column of row 0.
    model.set_rows(std::move(rows), {{{"waiting", "either_ok"}}, {}}, false, kToday);

    // A deadline of 04-14 is one day before kToday while the case waits, so it counts as overdue
    // and gets the warning sign and the red row.
    EXPECT_EQ(cell(0, CaseColumn::Eta), "⚠ 2026-04-14");
    EXPECT_EQ(model.row_colour(0), QColor("#C62828"));
    EXPECT_EQ(cell(0, CaseColumn::Lamp), "●");
    // NEW comes from has_unread_upload.
    EXPECT_EQ(cell(0, CaseColumn::New), "NEW");
    EXPECT_EQ(cell(0, CaseColumn::Flag), "法務差戻し中（どちら可）");
    // A configured contract type shows its label from the config, not the code.
    EXPECT_EQ(cell(0, CaseColumn::Type), site.cfg().contract_type_label("nda"));
    EXPECT_NE(cell(0, CaseColumn::Type), "nda");
    EXPECT_EQ(cell(0, CaseColumn::Status), "営業対応待ち");
    EXPECT_EQ(cell(0, CaseColumn::Created), "2026-03-01");

    // A completed case shows the completed text in place of its past deadline, and the row is grey
    // rather than red.
    EXPECT_EQ(cell(1, CaseColumn::Eta), "完了済み");
    EXPECT_EQ(model.row_colour(1), QColor("#757575"));
    EXPECT_EQ(cell(1, CaseColumn::Type), "barter");  // not configured: the code itself
    EXPECT_EQ(cell(1, CaseColumn::New), "");
    // No creation date gives an empty cell.
    EXPECT_EQ(cell(1, CaseColumn::Created), "");

    // A relative deadline shows its day count and the same amber as the #FFC107 lamp.
    EXPECT_EQ(cell(2, CaseColumn::Eta), "解消後 4 営業日以内");
    EXPECT_EQ(model.row_colour(2), QColor("#F57F17"));
    // Due on kToday itself is green, not overdue.
    EXPECT_EQ(cell(3, CaseColumn::Eta), "2026-04-15");
    EXPECT_EQ(model.row_colour(3), QColor("#2E7D32"));

    // The whole row carries the colour; the view reads it per cell.
    for (int c = 0; c < model.columnCount(); ++c)
        EXPECT_EQ(model.index(0, c).data(Qt::ForegroundRole).value<QColor>(), QColor("#C62828"));
    EXPECT_EQ(model.index(2, model.column_index(CaseColumn::RequestId)).data(CaseTableModel::RequestIdRole).toString(),
              "question");
    EXPECT_EQ(model.headerData(model.column_index(CaseColumn::Eta), Qt::Horizontal).toString(), "回答期限");
    // The Flag column has an empty heading.
    EXPECT_EQ(model.headerData(model.column_index(CaseColumn::Flag), Qt::Horizontal).toString(), "");
}

// Both testers abort on the first broken rule while the rows change under a live proxy. The model
// goes to 50 rows whose statuses cycle through the first seven of Status::ALL(), is sorted
// descending by status, emptied, and refilled for the other view.
TEST_F(ModelFixture, ModelAndProxyKeepTheItemModelRules) {
    CaseSortProxy proxy(&model);
    QAbstractItemModelTester model_check(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester proxy_check(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    CaseList rows;
    std::vector<std::string> ids;
    for (int i = 0; i < 50; ++i) ids.push_back("KQ-" + std::to_string(100 + i));
    for (int i = 0; i < 50; ++i) rows.push_back(make_row(ids[i], Status::ALL()[i % 7]));
    model.set_rows(rows, {}, true, kToday);
    proxy.sort(model.column_index(CaseColumn::Status), Qt::DescendingOrder);
    model.set_rows({}, {}, true, kToday);
    model.set_rows(rows, {}, false, kToday);
    EXPECT_EQ(proxy.rowCount(), 50);
}

// The rows are given as c, a, b, d; with no sort the proxy shows exactly that order.
TEST_F(ModelFixture, ReadOrderStaysUntilAHeadingSortsAndTiesKeepIt) {
    CaseSortProxy proxy(&model);
    CaseListRow d = make_row("d", Status::REQUESTER_WAITING);
    d.eta_mode = "relative";
    d.eta_relative_days = 2;
    CaseList rows;
    for (const auto& r : {make_row("c", Status::COMPLETED), make_row("a", Status::IN_REVIEW, Date{2026, 5, 1}),
                          make_row("b", Status::IN_REVIEW, Date{2026, 4, 20}), d})
        rows.push_back(r);
    model.set_rows(rows, {}, true, kToday);
    auto order = [&] {
        std::string out;
        for (int r = 0; r < proxy.rowCount(); ++r)
            out += proxy.index(r, 0).data(CaseTableModel::RequestIdRole).toString().toStdString();
        return out;
    };
    EXPECT_EQ(order(), "cabd");
    // Equal statuses keep the read order.
    proxy.sort(model.column_index(CaseColumn::Status), Qt::AscendingOrder);
    // Sorting by status puts IN_REVIEW before REQUESTER_WAITING before COMPLETED, and a and b,
    // both IN_REVIEW, stay in read order.
    EXPECT_EQ(order(), "abdc");
    // A column of -1 drops the sort and brings back the read order.
    proxy.sort(-1);
    EXPECT_EQ(order(), "cabd");
    // Deadlines: dates in order, then waits, completed last.
    proxy.sort(model.column_index(CaseColumn::Eta), Qt::AscendingOrder);
    // b (04-20) comes before a (05-01), then the relative wait d, then the completed c.
    EXPECT_EQ(order(), "badc");
    // A refresh keeps the chosen order.
    model.set_rows(rows, {}, true, kToday);
    EXPECT_EQ(order(), "badc");
}

// A list of 300 cases read a page at a time from a stand-in for the
// database, which records every read and can fail or lose cases.
struct PagedFixture : ModelFixture {
    // The 300 rows fill three pages, the last one partly.
    static constexpr int kRows = 300;
    static constexpr std::int64_t kFirstId = 1000;
    CaseList stored;                 // by id: kFirstId + i
    std::vector<std::int64_t> ids;   // the list's order
    std::vector<std::vector<std::int64_t>> asked;
    std::set<std::int64_t> gone;
    bool failing = false;

    void SetUp() override {
        const char* types[] = {"nda", "barter", "license"};
        for (int i = 0; i < kRows; ++i) {
            // 7 and 300 share no factor, so i*7 mod 300 visits every value once and the request
            // ids R100 to R399 are unique; for example i = 1 gives R107.
            std::string rid = "R" + std::to_string(100 + (i * 7) % kRows);
            // Statuses cycle through the first seven of Status::ALL(). Rows where i is not a
            // multiple of 3 get an April date 1 + i % 28, so i = 1 is 04-02 and i = 0 has none.
            CaseListRow r = make_row(rid, Status::ALL()[static_cast<size_t>(i % 7)],
                                     i % 3 ? std::optional<Date>(Date{2026, 4, 1 + i % 28}) : std::nullopt);
            r.id = kFirstId + i;
            r.title = rid;
            r.contract_type = types[i % 3];
            r.has_unread_upload = i % 5 == 0;
            r.created_on = Date{2026, 3, 1 + i % 30};
            // Every eleventh row has a relative deadline of i % 4 days; for example i = 11 gives
            // 3.
            if (i % 11 == 0) {
                r.eta_mode = "relative";
                r.eta_relative_days = i % 4;
            }
            stored.push_back(r);
        }
        // Listed in another order than stored.
        for (int i = kRows - 1; i >= 0; --i) ids.push_back(kFirstId + (i * 13) % kRows);
    }
    // Indexes by offset from kFirstId, so only ids 1000 to 1299 are valid.
    CaseListRow by_id(std::int64_t id) const { return stored[static_cast<size_t>(id - kFirstId)]; }
    // The request is recorded before the failure check, so a failing read still counts in asked.
    // Ids in gone are left out, so the result can be shorter than the list asked for.
    CaseTableModel::RowReader reader() {
        return [this](const std::vector<std::int64_t>& wanted) {
            asked.push_back(wanted);
            if (failing) throw std::runtime_error("disk I/O error");
            CaseList out;
            for (std::int64_t id : wanted)
                if (!gone.count(id)) out.push_back(by_id(id));
            return out;
        };
    }
    // Builds what the database would return for list positions from to to, without the gone cases;
    // this is also used as the pre-read first page.
    CaseList rows_of(size_t from, size_t to) const {
        CaseList out;
        for (size_t i = from; i < to; ++i)
            if (!gone.count(ids[i])) out.push_back(by_id(ids[i]));
        return out;
    }
    // R101 gets an expectation, and R102 and R103 get resubmission values, so both views have
    // badges to show.
    BadgeMaps badges() const { return {{{"R101", "must_revise"}}, {{"R102", "revised_file"}, {"R103", "legacy"}}}; }
    void show_paged(CaseTableModel& m, bool legal) {
        // The first page is handed over with the ids, so showing the top rows needs no read.
        m.set_row_ids(ids, reader(), rows_of(0, CaseTableModel::PAGE_ROWS), badges(), legal, kToday);
    }
    std::vector<std::int64_t> ids_between(size_t from, size_t to) const {
        return {ids.begin() + static_cast<std::ptrdiff_t>(from), ids.begin() + static_cast<std::ptrdiff_t>(to)};
    }
    // Reads column 0 through RequestIdRole, so it works on the model and on a proxy alike.
    std::string request_id(const QAbstractItemModel& m, int r) const {
        return m.index(r, 0).data(CaseTableModel::RequestIdRole).toString().toStdString();
    }
};

TEST_F(PagedFixture, RowsAreReadAPageAtATimeAsTheyAreAskedFor) {
    show_paged(model, true);
    EXPECT_EQ(model.rowCount(), kRows);
    EXPECT_TRUE(asked.empty());  // counting the rows reads none of them
    EXPECT_EQ(request_id(model, 5), std::string(by_id(ids[5]).request_id));
    EXPECT_TRUE(asked.empty());  // the top came with the ids

    // The tests expect 128-row pages: row 200 lies in the page from 128 to 256, which is read
    // whole in one request.
    EXPECT_EQ(cell(200, CaseColumn::Title), std::string(by_id(ids[200]).title));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], ids_between(128, 256));
    // A row of a page read is not read again.
    EXPECT_EQ(request_id(model, 129), std::string(by_id(ids[129]).request_id));
    EXPECT_EQ(asked.size(), 1u);
    // The last page is as long as what is left.
    EXPECT_EQ(request_id(model, 299), std::string(by_id(ids[299]).request_id));
    ASSERT_EQ(asked.size(), 2u);
    // Row 299 is in the third page, which holds only the 44 rows from 256 to 300.
    EXPECT_EQ(asked[1], ids_between(256, 300));
    // A new set of rows forgets every row read before.
    show_paged(model, true);
    // The new set_row_ids dropped the read pages, so row 299 costs a third request.
    EXPECT_EQ(request_id(model, 299), std::string(by_id(ids[299]).request_id));
    EXPECT_EQ(asked.size(), 3u);
}

TEST_F(PagedFixture, ShowsAndSortsExactlyAsTheModelOfAllRows) {
    for (bool legal : {true, false}) {
        SCOPED_TRACE(legal);
        CaseTableModel whole(std::make_shared<const AppConfig>(site.cfg()), all_columns());
        // The reference model gets all 300 rows at once, and every cell and role of the paged
        // model must match it.
        whole.set_rows(rows_of(0, ids.size()), badges(), legal, kToday);
        show_paged(model, legal);
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < model.columnCount(); ++c)
                for (int role : {int(Qt::DisplayRole), int(Qt::ForegroundRole), CaseTableModel::RequestIdRole})
                    ASSERT_EQ(model.index(r, c).data(role), whole.index(r, c).data(role)) << r << " " << c << " " << role;

        // Every heading sorts the paged rows as it sorts all rows at hand.
        show_paged(model, legal);
        asked.clear();
        CaseSortProxy paged_sort(&model), whole_sort(&whole);
        for (int c = 0; c < model.columnCount(); ++c)
            for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                paged_sort.sort(c, order);
                whole_sort.sort(c, order);
                for (int r = 0; r < kRows; ++r)
                    ASSERT_EQ(request_id(paged_sort, r), request_id(whole_sort, r)) << c << " " << order << " " << r;
            }
        // The rows not read yet were read once, together, for the first sort.
        ASSERT_EQ(asked.size(), 1u);
        // Sorting needs every row, so the first sort reads everything still unread (128 to 300) in
        // one request, and the later sorts read nothing.
        EXPECT_EQ(asked[0], ids_between(128, 300));
        asked.clear();
    }
}

TEST_F(PagedFixture, ACaseGoneOrAPageThatFailsShowsEmptyRowsWithoutAskingAgain) {
    // Row 3 is in the first page and row 150 is in the second.
    gone = {ids[3], ids[150]};
    show_paged(model, true);
    talvern::testing::LogCapture log;
    for (int r : {3, 150}) {
        SCOPED_TRACE(r);
        // A missing case leaves its row in place with every cell empty and no colour, rather than
        // shifting later rows up.
        EXPECT_EQ(cell(r, CaseColumn::RequestId), "");
        EXPECT_EQ(cell(r, CaseColumn::Lamp), "");
        EXPECT_EQ(request_id(model, r), "");
        EXPECT_FALSE(model.index(r, 0).data(Qt::ForegroundRole).isValid());
    }
    // Its neighbours keep their own cases.
    EXPECT_EQ(request_id(model, 4), std::string(by_id(ids[4]).request_id));
    EXPECT_EQ(request_id(model, 151), std::string(by_id(ids[151]).request_id));
    // Row 3 was already left out of the pre-read page and is not asked for; only row 150's page
    // was read.
    EXPECT_EQ(asked.size(), 1u);

    failing = true;
    // Rows 260 and 270 share the page from 256 to 300, which is tried once, logged once and then
    // left empty.
    EXPECT_EQ(cell(260, CaseColumn::Title), "");
    EXPECT_EQ(cell(270, CaseColumn::Title), "");
    EXPECT_EQ(asked.size(), 2u);  // the failed page is not read again at every paint
    EXPECT_EQ(log.count("案件一覧の行の取得に失敗しました", LogLevel::Warning), 1);
    // Row 140's page was read before the failure and keeps its rows.
    EXPECT_EQ(request_id(model, 140), std::string(by_id(ids[140]).request_id));  // read before: kept

    // Reading everything (as an export does) says that it failed.
    show_paged(model, true);
    // Shown again so the failing pages are unread; read_all_rows passes the reader's exception to
    // the caller instead of leaving rows empty.
    EXPECT_THROW(model.read_all_rows(), std::runtime_error);
    failing = false;
    // Once reading works, read_all_rows fills row 270 that had failed before.
    model.read_all_rows();
    EXPECT_EQ(request_id(model, 270), std::string(by_id(ids[270]).request_id));
}

TEST_F(PagedFixture, PagedModelAndProxyKeepTheItemModelRules) {
    CaseSortProxy proxy(&model);
    QAbstractItemModelTester model_check(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester proxy_check(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    show_paged(model, true);
    proxy.sort(model.column_index(CaseColumn::Eta), Qt::AscendingOrder);
    show_paged(model, false);
    proxy.sort(-1);
    // An empty id list with a reader must give the proxy zero rows, and the next show must bring
    // back all 300.
    model.set_row_ids({}, reader(), {}, {}, true, kToday);
    EXPECT_EQ(proxy.rowCount(), 0);
    show_paged(model, true);
    EXPECT_EQ(proxy.rowCount(), kRows);
}

}  // namespace
