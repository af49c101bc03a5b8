/*
 * Checks the text dump that describe_widget_tree makes of a widget tree, both for the sign-in
 * screen the SignInFixture builds and for a hand-built tree of tabs, a combo, a check box, a
 * hidden label and a table. The assertions pin its line formats: "#name: [value]" for entries and
 * combos, "[x]" or "[ ]" for check boxes, stars for masked entries, indentation by depth, only the
 * current tab's page, and a table as one line of header and at most 50 rows, with the rest
 * counted.
 */
#include "ui/shell/describe.h"
#include "ui/signin/sign_in_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

using talvern::ui::describe_widget_tree;

// Adds nothing of its own; it gives these tests the inherited sign-in helpers add_admin, make_app
// and type under their own suite name.
struct DescribeScreens : talvern::testing::SignInFixture {};

TEST_F(DescribeScreens, LoginScreenShowsWhatAPersonReads) {
    add_admin();
    make_app();
    type("login_id", "tanaka");
    type("password", "secret");
    std::string text = describe_widget_tree(*app).toStdString();
    // Entries are expected as "#objectName: [text]", so these strings also require the screen's
    // widgets to carry the object names login_id, password and login_button.
    for (const char* expected : {"Mirevo", "法務依頼管理システム", "ログインID", "パスワード", "[ ] パスワードを表示",
                                 "#login_id: [tanaka]", "#password: [******]", "#login_button: ログイン"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // "secret" may appear only as six stars, one per typed character, so finding it anywhere in
    // the dump means the masked entry's content was printed.
    EXPECT_EQ(text.find("secret"), std::string::npos) << "a masked entry shows stars only";
}

TEST_F(DescribeScreens, LinesAreIndentedByDepth) {
    add_admin();
    make_app();
    QString text = describe_widget_tree(*app);
    QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    // The root comes first, named by its class with its namespace and with no indentation before
    // it.
    EXPECT_TRUE(lines[0].startsWith("talvern::ui::App")) << lines[0].toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression("QMenuBar: menus \\[[^]]+\\]"))) << text.toStdString();
    // The login button's line is taken to be present; the index of its first non-space character
    // is its indentation, which must exceed two.
    QString button = *std::find_if(lines.begin(), lines.end(), [](const QString& l) { return l.contains("#login_button"); });
    EXPECT_GT(button.indexOf(QRegularExpression("\\S")), 2) << "nested inside the window";
}

TEST(DescribeWidgets, TablesTabsCombosChecksAndHiddenWidgets) {
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    auto* tabs = new QTabWidget(&root);
    tabs->addTab(new QLabel("一覧ページ"), "一覧");
    // This tab never becomes current, so its label must not be described even though the widget
    // exists.
    tabs->addTab(new QLabel("見えないページ"), "稟議書 (3)");
    tabs->setCurrentIndex(0);
    layout->addWidget(tabs);
    auto* combo = new QComboBox(&root);
    combo->setObjectName("filter");
    combo->addItems({"全件", "要確認のみ"});
    combo->setCurrentIndex(1);
    layout->addWidget(combo);
    auto* check = new QCheckBox("機密", &root);
    check->setChecked(true);
    layout->addWidget(check);
    auto* hidden = new QLabel("隠れたラベル", &root);
    hidden->hide();
    layout->addWidget(hidden);
    // Sixty rows: fifty are printed and the other ten are summed up as "(10 more)", which the
    // later checks pin exactly.
    QStandardItemModel model(60, 2);
    model.setHorizontalHeaderLabels({"依頼ID", "件名"});
    for (int r = 0; r < 60; ++r) {
        // arg(r + 1, 6, 10, '0') pads to six digits, so row 0 gives KQ-2026-000001 and row 49
        // gives KQ-2026-000050, the last row printed.
        model.setItem(r, 0, new QStandardItem(QString("KQ-2026-%1").arg(r + 1, 6, 10, QChar('0'))));
        // The dump separates columns with tabs, so a tab inside a cell must come out as a blank:
        // "件名\t0" becomes "件名 0".
        model.setItem(r, 1, new QStandardItem(QString("件名\t%1").arg(r)));
    }
    auto* table = new QTableView(&root);
    table->setModel(&model);
    layout->addWidget(table);

    std::string text = describe_widget_tree(root).toStdString();
    EXPECT_NE(text.find("tabs [*一覧 | 稟議書 (3)]"), std::string::npos) << text;
    EXPECT_NE(text.find("一覧ページ"), std::string::npos);
    EXPECT_EQ(text.find("見えないページ"), std::string::npos) << "a tab not shown is not described";
    EXPECT_EQ(text.find("隠れたラベル"), std::string::npos);
    EXPECT_NE(text.find("#filter: [要確認のみ]"), std::string::npos);
    EXPECT_NE(text.find("[x] 機密"), std::string::npos);
    EXPECT_NE(text.find("60 rows"), std::string::npos);
    EXPECT_NE(text.find("| 依頼ID\t件名"), std::string::npos);
    EXPECT_NE(text.find("| KQ-2026-000001\t件名 0"), std::string::npos) << "tabs inside a cell become blanks";
    EXPECT_NE(text.find("| KQ-2026-000050\t"), std::string::npos);
    EXPECT_EQ(text.find("KQ-2026-000051"), std::string::npos) << "only the first 50 rows";
    EXPECT_NE(text.find("(10 more)"), std::string::npos);
    // The table's scroll bars and header views are its children, yet they must not get lines of
    // their own.
    EXPECT_EQ(text.find("QScrollBar"), std::string::npos);
    EXPECT_EQ(text.find("QHeaderView"), std::string::npos) << "the table's inner parts are on its own line";
}

}  // namespace
