// The diagnosis card against the real engine: who may do what with a check,
// and that each save is stored and reported through the callback.
#include "core/access/auth.h"
#include "core/access/auth_models.h"
#include "core/review/mirevo_client.h"
#include "core/review/mirevo_engine.h"
#include "core/foundation/paths.h"
#include "support/test_support.h"
#include "ui/widgets/mirevo_card.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace fs = std::filesystem;
using namespace talvern;
using json = nlohmann::json;

namespace {

const char* kCase = "KQ-2026-000100";
const json kResult = {{"score", 30}, {"level", "yellow"}, {"active_tags", {{{"key", "their_template"}, {"label", "相手方ひな形"}, {"points", 15}},
                                                                           {{"key", "large_deal"}, {"label", "取引金額が大きい"}, {"points", 15}}}}};

struct CardFixture : ::testing::Test {
    talvern::testing::TempDir dir;
    QWidget parent;
    std::vector<std::string> saved;
    void SetUp() override {
        MirevoClient::instance().unload();
        ASSERT_TRUE(MirevoClient::instance().load({fs::path(TALVERN_BIN_DIR)}));
        ASSERT_TRUE(mirevo::init_db(paths::to_utf8(dir / "mirevo.db")));
    }
    void TearDown() override {
        MirevoClient::instance().unload();
        clear_current_session();
    }
    // The signed-in user and their grants.
    static void act_as(const std::string& login, std::vector<std::string> roles) {
        UserSession u;
        u.user_id = 1;
        u.login_id = login;
        u.primary_role = roles.front();
        u.role_codes = std::move(roles);
        set_current_session(u);
    }
    QWidget* card(const std::string& role) {
        return ui::build_rich_card(&parent, kResult, kCase, role, [this](const std::string& t) { saved.push_back(t); });
    }
    template <class W>
    W* find(QWidget* root, const std::string& name) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // content replaced by a save
        return root->findChild<W*>(QString::fromStdString(name));
    }
};

TEST_F(CardFixture, SalesDeclaresAndLegalDecides) {
    act_as("sato", {RoleCode::REQUESTER});
    QWidget* sales = card("sales");
    ASSERT_NE(sales, nullptr);
    EXPECT_TRUE(find<QLabel>(sales, "cardScore")->text().contains(QString::fromUtf8("YELLOW  30点")));
    EXPECT_EQ(find<QPushButton>(sales, "accepted_tt_redline_key_clauses"), nullptr);  // not legal's buttons
    find<QLineEdit>(sales, "note_tt_redline_key_clauses")->setText(QString::fromUtf8("第8条を修正"));
    find<QPushButton>(sales, "declare_tt_redline_key_clauses")->click();
    EXPECT_EQ(saved, std::vector<std::string>{"sales_saved"});
    EXPECT_TRUE(find<QLabel>(sales, "check_tt_redline_key_clauses")->text().contains(QString::fromUtf8("法務確認待ち")));
    EXPECT_TRUE(find<QLabel>(sales, "cardProjection")->text().contains(QString::fromUtf8("営業申告 24点")));

    act_as("houmu", {RoleCode::LEGAL});
    QWidget* legal = card("legal");
    ASSERT_NE(legal, nullptr);
    EXPECT_EQ(find<QPushButton>(legal, "accepted_ld_liability_cap"), nullptr);  // nothing declared there
    // Sending back needs a comment; nothing is stored without one.
    find<QPushButton>(legal, "rejected_tt_redline_key_clauses")->click();
    EXPECT_TRUE(find<QLabel>(legal, "cardMessage")->isVisibleTo(legal));
    EXPECT_EQ(saved.size(), 1u);
    find<QPushButton>(legal, "accepted_tt_redline_key_clauses")->click();
    EXPECT_EQ(saved.back(), "accepted");
    EXPECT_EQ(mirevo::get_adopted_check_ids(kCase), std::vector<std::string>{"tt_redline_key_clauses"});
    // An accepted check is no longer offered to sales.
    act_as("sato", {RoleCode::REQUESTER});
    QWidget* again = card("sales");
    EXPECT_EQ(find<QPushButton>(again, "declare_tt_redline_key_clauses"), nullptr);
    EXPECT_NE(find<QPushButton>(again, "declare_ld_liability_cap"), nullptr);
}

// Notes are written by requesters and legal staff: markup in them is shown
// as the characters typed, never rendered (an <img> would make every
// viewer's PC fetch the file it names).
// A saved check's card is built again: what was typed under another check,
// not saved yet, stays in its field.
TEST_F(CardFixture, ASaveKeepsWhatIsTypedUnderOtherChecks) {
    act_as("sato", {RoleCode::REQUESTER});
    QWidget* sales = card("sales");
    ASSERT_NE(sales, nullptr);
    ASSERT_NE(find<QLineEdit>(sales, "note_ld_liability_cap"), nullptr);
    find<QLineEdit>(sales, "note_ld_liability_cap")->setText(QString::fromUtf8("上限額を相談中"));
    find<QLineEdit>(sales, "note_tt_redline_key_clauses")->setText(QString::fromUtf8("第8条を修正"));
    find<QPushButton>(sales, "declare_tt_redline_key_clauses")->click();
    ASSERT_EQ(saved, std::vector<std::string>{"sales_saved"});
    EXPECT_EQ(find<QPushButton>(sales, "declare_tt_redline_key_clauses")->text(), QString::fromUtf8("再申告する"))
        << "declared, so built again";
    EXPECT_TRUE(find<QLineEdit>(sales, "note_tt_redline_key_clauses")->text().isEmpty()) << "saved, so shown as stored";
    EXPECT_EQ(find<QLineEdit>(sales, "note_ld_liability_cap")->text(), QString::fromUtf8("上限額を相談中"));
}

TEST_F(CardFixture, NotesWithMarkupShowTheMarkupAsText) {
    const std::string sales_note = "<img src=\"file:///srv/share/x.png\">対応済み";
    const std::string legal_note = "<b>確認</b>&amp;OK";
    ASSERT_TRUE(mirevo::declare_action(kCase, "their_template", "tt_redline_key_clauses", sales_note, "sato").value);
    ASSERT_TRUE(mirevo::review_action(kCase, "tt_redline_key_clauses", "accepted", legal_note, "houmu").value);
    QWidget* c = card("approver");
    ASSERT_NE(c, nullptr);
    auto* sales = find<QLabel>(c, "noteText_tt_redline_key_clauses_sales");
    auto* legal = find<QLabel>(c, "noteText_tt_redline_key_clauses_legal");
    ASSERT_TRUE(sales && legal);
    EXPECT_EQ(sales->text().trimmed(), QString::fromUtf8("営業: ") + QString::fromStdString(sales_note));
    EXPECT_EQ(legal->text().trimmed(), QString::fromUtf8("法務: ") + QString::fromStdString(legal_note));
    for (QLabel* label : c->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString() << ": "
                                                       << label->text().toStdString();
}

// A reader who reaches a case in the requester's view (an auditor refreshing
// the case list, an administrator) declares nothing; nor does a requester
// given the legal view, nor a user whose grants changed while the card was open.
TEST_F(CardFixture, OnlyTheRolesThemselvesDeclareOrReview) {
    ASSERT_TRUE(mirevo::declare_action(kCase, "their_template", "tt_redline_key_clauses", "対応済み", "sato").value);
    const std::pair<std::string, std::string> readers[] = {
        {RoleCode::AUDITOR, "sales"}, {RoleCode::SYSTEM_ADMIN, "sales"}, {RoleCode::REQUESTER, "legal"}};
    for (const auto& [grant, view] : readers) {
        SCOPED_TRACE(grant + " in " + view);
        act_as("someone", {grant});
        QWidget* c = card(view);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->findChildren<QPushButton*>().isEmpty());
    }
    act_as("sato", {RoleCode::REQUESTER});
    QWidget* sales = card("sales");
    act_as("kansa", {RoleCode::AUDITOR});
    find<QPushButton>(sales, "declare_ld_liability_cap")->click();
    EXPECT_TRUE(find<QLabel>(sales, "cardMessage")->isVisibleTo(sales));
    EXPECT_TRUE(saved.empty());
}

// Legal's card was built before the requester declared again: accepting from
// it is refused, and the card then shows the declaration as stored.
TEST_F(CardFixture, ACardBuiltBeforeAnotherUsersSaveIsRefusedAndShowsTheStoredCheck) {
    ASSERT_TRUE(mirevo::declare_action(kCase, "their_template", "tt_redline_key_clauses", "第8条を修正", "sato").value);
    act_as("houmu", {RoleCode::LEGAL});
    QWidget* legal = card("legal");
    ASSERT_TRUE(mirevo::declare_action(kCase, "their_template", "tt_redline_key_clauses", "先方了承済み", "sato").value);
    find<QLineEdit>(legal, "note_tt_redline_key_clauses")->setText(QString::fromUtf8("条項を確認しました"));
    find<QPushButton>(legal, "accepted_tt_redline_key_clauses")->click();
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(find<QLabel>(legal, "cardMessage")->text().contains(QString::fromUtf8("他の利用者がこの改善チェックを更新しました。")));
    EXPECT_EQ(find<QLabel>(legal, "noteText_tt_redline_key_clauses_sales")->text().trimmed(),
              QString::fromUtf8("営業: 先方了承済み"));
    // What the reviewer typed stays for the next try.
    EXPECT_EQ(find<QLineEdit>(legal, "note_tt_redline_key_clauses")->text(), QString::fromUtf8("条項を確認しました"));
    EXPECT_EQ(mirevo::get_adopted_check_ids(kCase), std::vector<std::string>{});
    // From the card as it is now, the acceptance goes through.
    find<QPushButton>(legal, "accepted_tt_redline_key_clauses")->click();
    EXPECT_EQ(saved, std::vector<std::string>{"accepted"});
}

TEST_F(CardFixture, ApproverOnlyReads) {
    QWidget* c = card("approver");
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->findChildren<QPushButton*>().isEmpty());
}

TEST_F(CardFixture, NoCardWithoutAResultOrWithoutTheEngine) {
    EXPECT_EQ(ui::build_rich_card(&parent, json::object(), kCase, "sales", nullptr), nullptr);
    MirevoClient::instance().unload();
    ASSERT_FALSE(MirevoClient::instance().load({dir.path() / "none"}));
    EXPECT_EQ(card("sales"), nullptr);
}

}  // namespace
