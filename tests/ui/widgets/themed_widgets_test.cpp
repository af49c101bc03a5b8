// Theme tokens in use: the header, the count card, the buttons and the named styles.
#include "ui/widgets/themed_widgets.h"
#include "ui/shell/theme.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

using namespace talvern::ui;
namespace theme = talvern::ui::theme;

namespace {

// pixel renders the whole widget for each sample; bg reads the palette's Window colour, not what
// was painted.
QColor pixel(QWidget* w, QPoint at) { return w->grab().toImage().pixelColor(at); }
QColor bg(const QWidget* w) { return w->palette().color(QPalette::Window); }

// Collects Qt's complaints about style sheets that do not parse.
struct WarningCapture {
    // The sink is static because the capture-free lambda given to qInstallMessageHandler cannot
    // reach the instance.
    static inline QStringList* sink = nullptr;
    QStringList warnings;
    QtMessageHandler previous;
    WarningCapture() {
        sink = &warnings;
        // Only non-debug messages that mention a style sheet are kept; all other messages are
        // dropped while the capture lives, not passed to the previous handler.
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
            if (type != QtDebugMsg && sink && msg.contains("stylesheet", Qt::CaseInsensitive)) sink->append(msg);
        });
    }
    ~WarningCapture() {
        // The previous handler comes back before the sink is cleared.
        qInstallMessageHandler(previous);
        sink = nullptr;
    }
};

TEST(Header, PlacesItselfOnTopAndShowsNoUserWhileNobodyIsSignedIn) {
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    column->addWidget(new QLabel("body", &page));
    // The header puts itself first in the page's existing layout, ahead of the body label added
    // earlier.
    AppHeader* header = build_app_header(&page);
    EXPECT_EQ(column->indexOf(header), 0);
    EXPECT_EQ(header->height(), theme::HDR_HEIGHT);
    EXPECT_EQ(header->subtitle(), QString::fromUtf8("法務受付管理システム"));
    EXPECT_EQ(header->findChild<QLabel*>("HeaderBrand")->text(), "Mirevo");
    // With no session set, the header has no user label and reports an empty name.
    EXPECT_EQ(header->findChild<QLabel*>("HeaderUser"), nullptr);
    EXPECT_TRUE(header->user_name().isEmpty());
    EXPECT_EQ(bg(header), QColor(theme::CLR_HDR_BG));

    QWidget bare;  // no layout yet: the header brings one
    AppHeader* audit = build_app_header(&bare, QString::fromUtf8("監査詳細"));
    ASSERT_NE(bare.layout(), nullptr);
    EXPECT_EQ(bare.layout()->indexOf(audit), 0);
    EXPECT_EQ(audit->subtitle(), QString::fromUtf8("監査詳細"));

    // A footer built for a named user stays hidden and is not added to the page's column.
    QFrame* footer = build_app_footer(&page, "someone");
    EXPECT_TRUE(footer->isHidden());
    EXPECT_EQ(column->indexOf(footer), -1);
}

TEST(Header, ShowsTheNameItIsGiven) {
    QWidget page;
    // Given a name directly, the header builds its user label.
    AppHeader header(&page, "x", QString::fromUtf8("山田 太郎"));
    ASSERT_NE(header.findChild<QLabel*>("HeaderUser"), nullptr);
    EXPECT_EQ(header.user_name(), QString::fromUtf8("山田 太郎"));
}

// The card under a pointer that the test moves. The top-level window sits at a
// known place so that screen coordinates are predictable.
struct CardFixture : ::testing::Test {
    // The window owns the card as its child, so destroying the window also deletes the card.
    std::unique_ptr<QWidget> window;
    SummaryCard* card = nullptr;
    int clicks = 0;
    const QColor card_bg{"#FEE2E2"};
    const QColor accent{"#B91C1C"};

    void SetUp() override {
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        // The 40-pixel margins keep the card away from the window's edges, and the window at (100,
        // 100) leaves screen point (0, 0) outside the card.
        column->setContentsMargins(40, 40, 40, 40);
        card = make_summary_card(window.get(), QString::fromUtf8("受付"), "3", card_bg, accent, 200, 100,
                                 [this] { ++clicks; });
        column->addWidget(card);
        window->move(100, 100);
        window->show();
        QApplication::processEvents();
        // The pointer starts well away from the card so that no test begins in hover; TearDown
        // parks it there again for the next test.
        QCursor::setPos(0, 0);
    }
    void TearDown() override { QCursor::setPos(0, 0); }

    QWidget* part(const char* name) { return card->findChild<QWidget*>(name); }
    void pointer_over(const char* name) {
        QWidget* w = part(name);
        QCursor::setPos(w->mapToGlobal(w->rect().center()));
    }
    void pointer_away() { QCursor::setPos(0, 0); }
    void send(QWidget* w, QEvent::Type type) {
        QEvent e(type);
        QApplication::sendEvent(w, &e);
    }
    // What the card actually paints with, read from its widgets.
    SummaryCard::Colours painted() {
        // The order is inner fill, outer frame, stripe, matching the order of the three colours in
        // the expected values below.
        return {bg(part("CardInner")), bg(card), bg(part("CardStripe"))};
    }
    // At rest the fill and stripe both use the card's own background and the frame uses the plain
    // border colour.
    SummaryCard::Colours resting() { return {card_bg, QColor(theme::CLR_BORDER), card_bg}; }
    SummaryCard::Colours active() {
        return {QColor(theme::CLR_CARD_ACTIVE), QColor(theme::CLR_BORDER_ACTIVE), accent};
    }
    SummaryCard::Colours hover() { return {QColor(theme::CLR_CARD_HOV), QColor(theme::CLR_BORDER_HOV), accent}; }
};

TEST_F(CardFixture, PointerQueryUsesTheOuterFrameHalfOpen) {
    // If the platform cannot move the cursor, every pointer check below would be meaningless, so
    // the test stops here.
    ASSERT_TRUE(QCursor::pos() == QPoint(0, 0)) << "offscreen cursor must be movable";
    const QPoint tl = card->mapToGlobal(QPoint(0, 0));
    struct Case {
        QPoint at;
        bool inside;
    };
    // Half-open: the top-left corner and the pixel at width - 1, height - 1 are inside, while
    // offsets equal to the width or height, or one pixel left of the corner, are outside.
    const Case cases[] = {
        {tl, true},
        {tl + QPoint(card->width() - 1, card->height() - 1), true},
        {tl + QPoint(card->width(), 0), false},
        {tl + QPoint(0, card->height()), false},
        {tl - QPoint(1, 0), false},
    };
    for (const auto& c : cases) {
        QCursor::setPos(c.at);
        EXPECT_EQ(card->pointer_inside(), c.inside) << c.at.x() << "," << c.at.y();
    }
}

TEST_F(CardFixture, HoverLeaveAndSelectionFollowThePointer) {
    EXPECT_EQ(painted(), resting());
    // The card is 2 pixels wider and taller than the requested 200 by 100.
    EXPECT_EQ(card->size(), QSize(202, 102));

    pointer_over("CardCount");
    // The pointer is placed over the part and the Enter event is sent by hand; together they
    // switch the card to its hover look.
    send(part("CardCount"), QEvent::Enter);
    EXPECT_EQ(painted(), hover());
    EXPECT_EQ(bg(part("CardLabel")), QColor(theme::CLR_CARD_HOV)) << "children of the content take the background";

    // From the number to the label: the leave inside the card changes nothing.
    pointer_over("CardLabel");
    // The count's Leave arrives while the pointer is over the label, still inside the card, so
    // hover stays.
    send(part("CardCount"), QEvent::Leave);
    EXPECT_EQ(painted(), hover());
    send(part("CardLabel"), QEvent::Enter);

    // Selected under the pointer: hover stays until the pointer leaves.
    card->set_active(true);
    EXPECT_EQ(painted(), hover());
    pointer_away();
    send(part("CardLabel"), QEvent::Leave);
    EXPECT_EQ(painted(), active());

    // Deselected under the pointer: hover until it leaves, then the card's own look.
    pointer_over("CardStripe");
    send(part("CardStripe"), QEvent::Enter);
    card->set_active(false);
    EXPECT_EQ(painted(), hover());
    pointer_away();
    // With the card deselected and the pointer gone, the Leave returns it to rest rather than to
    // the active look.
    send(card, QEvent::Leave);
    EXPECT_EQ(painted(), resting());

    // Selection with the pointer elsewhere shows at once.
    card->set_active(true);
    EXPECT_EQ(painted(), active());
    EXPECT_TRUE(card->active());
}

TEST_F(CardFixture, LeftPressOnAnyPartRunsTheAction) {
    // A left press on each of the five named parts runs the action once, giving 5.
    for (const char* name : {"CardCount", "CardLabel", "CardStripe", "CardContent", "CardInner"}) {
        QWidget* w = part(name);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }
    EXPECT_EQ(clicks, 5);
    QWidget* label = part("CardLabel");
    // A right press on the label runs nothing.
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(1, 1), label->mapToGlobal(QPointF(1, 1)), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(label, &right);
    EXPECT_EQ(clicks, 5);

    // set_count replaces the text of the count label.
    card->set_count("12");
    EXPECT_EQ(card->findChild<QLabel*>("CardCount")->text(), "12");
}

TEST(Buttons, PaintTheirBackgroundAndRunTheirAction) {
    QWidget parent;
    // The parent's page colour is what the ghost button is expected to show as its background.
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, QColor("#F5F7FA"));
    parent.setPalette(pal);
    int runs = 0;
    struct Case {
        ThemedButton* button;
        const char* object_name;
        QColor background;
    };
    const Case cases[] = {
        {make_primary_button(&parent, "OK", [&] { ++runs; }), "PrimaryButton", QColor(theme::CLR_BTN_PRI_BG)},
        {make_secondary_button(&parent, "Cancel", [&] { ++runs; }), "SecondaryButton", QColor(theme::CLR_BTN_SEC_BG)},
        {make_ghost_button(&parent, QString::fromUtf8("フィルタ解除"), [&] { ++runs; }), "GhostButton",
         QColor("#F5F7FA")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.object_name);
        EXPECT_EQ(c.button->objectName(), c.object_name);
        // Primary and secondary buttons rest on their theme colours; the ghost button rests on its
        // parent's Window colour.
        EXPECT_EQ(c.button->rest_background(), c.background);
        c.button->resize(120, 32);
        // Inside the border, away from the text.
        EXPECT_EQ(pixel(c.button, QPoint(3, 3)), c.background);
        c.button->click();
    }
    EXPECT_EQ(runs, 3);

    // Without a parent the ghost button sits on white.
    std::unique_ptr<ThemedButton> orphan(make_ghost_button(nullptr, "x"));
    EXPECT_EQ(orphan->rest_background(), QColor("#FFFFFF"));
}

TEST(NamedStyles, StyleSheetParsesAndInlineListDrawsItsRows) {
    // The capture is set up before any style sheet is applied, so parse warnings from polishing
    // the widgets are caught.
    WarningCapture capture;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* tree = new QTreeWidget(&window);
    tree->setHeaderLabels({"A", "B"});
    for (int i = 0; i < 3; ++i) tree->addTopLevelItem(new QTreeWidgetItem({QString::number(i), "x"}));
    theme::style_inline_list(tree);
    column->addWidget(tree);
    auto* notebook = new QTabWidget(&window);
    notebook->addTab(new QWidget, "  案件一覧  ");
    notebook->addTab(new QWidget, "  稟議対応が必要  ");
    theme::style_notebook(notebook);
    column->addWidget(notebook);
    // The named styles are applied to the tree and the tabs first, and the application style sheet
    // is set on the window after them.
    window.setStyleSheet(theme::style_sheet());
    window.resize(500, 400);
    window.show();
    // Processing events lets the widgets be polished and laid out before rows and pixels are
    // measured.
    QApplication::processEvents();

    EXPECT_TRUE(capture.warnings.isEmpty()) << capture.warnings.join("\n").toStdString();
    EXPECT_EQ(tree->visualItemRect(tree->topLevelItem(0)).height(), theme::TBL_ROW_HEIGHT);
    QHeaderView* header = tree->header();
    // Sampled mid-way across the first header section, 2 pixels below its top.
    EXPECT_EQ(pixel(header, QPoint(header->sectionSize(0) / 2, 2)), QColor(theme::CLR_TBL_HDR_BG));

    // The selected tab is white, the other on the page colour.
    QTabBar* bar = notebook->tabBar();
    // Tab 0, the first added, is the selected one; tab 1 is the other.
    const QRect other = bar->tabRect(1);
    EXPECT_EQ(pixel(bar, bar->tabRect(0).topLeft() + QPoint(2, 2)), QColor("#FFFFFF"));
    EXPECT_EQ(pixel(bar, other.topLeft() + QPoint(2, 2)), QColor(theme::CLR_BG));
}

}  // namespace
