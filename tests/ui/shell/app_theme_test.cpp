// The program's theme as every screen gets it: entries show the accent
// border while focused, and a widget keeps the application's palette and
// font unless it sets its own, whatever its parents set.
#include "ui/shell/theme.h"
#include "ui/widgets/themed_widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace talvern::ui;

struct AppTheme : ::testing::Test {
    static void SetUpTestSuite() { theme::apply_app_theme(*qApp); }
};

QColor left_edge(QWidget* w) { return w->grab().toImage().pixelColor(0, w->height() / 2); }

// Whether the entry's left edge shows the accent colour with and without the focus.
struct EntryCase {
    const char* name;
    std::function<QWidget*(QWidget*)> make;
    bool accent_when_focused;
};

// Makes an entry of a kind, with a sheet of its own when given one.
template <class Entry>
std::function<QWidget*(QWidget*)> entry(const char* own_sheet = nullptr) {
    return [own_sheet](QWidget* parent) {
        auto* e = new Entry(parent);
        if (own_sheet) e->setStyleSheet(own_sheet);
        return e;
    };
}

TEST_F(AppTheme, EntriesShowTheAccentBorderOnlyWhileFocused) {
    const QColor accent(theme::CLR_ACCENT);
    const EntryCase cases[] = {
        {"line edit", entry<QLineEdit>(), true},
        {"plain text edit", entry<QPlainTextEdit>(), true},
        // Its own sheet says nothing about the border: the focus rule still applies.
        {"own sheet without border", entry<QLineEdit>("QLineEdit { lineedit-password-character: 42; }"), true},
        // Its own border decides, focused or not.
        {"own border", entry<QPlainTextEdit>("QPlainTextEdit { border: 1px solid #CBD5E1; }"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* other = new QPushButton("x", &window);
        QWidget* entry = c.make(&window);
        column->addWidget(other);
        column->addWidget(entry);
        window.resize(300, 200);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

        other->setFocus();
        QApplication::processEvents();
        EXPECT_NE(left_edge(entry), accent);
        entry->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(entry->hasFocus());
        EXPECT_EQ(left_edge(entry) == accent, c.accent_when_focused);
    }
    // The entry's own rules are kept beside the focus rule.
    QLineEdit masked;
    masked.setStyleSheet("QLineEdit { lineedit-password-character: 42; }");
    masked.ensurePolished();
    EXPECT_TRUE(masked.styleSheet().contains("lineedit-password-character: 42"));
}

TEST_F(AppTheme, WidgetsKeepTheApplicationPaletteAndFontUnderTintedParents) {
    const QPalette app_palette = QApplication::palette();
    const QColor tint("#E3F2FD");
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* band = new QFrame(&window);
    set_background(band, tint);
    band->setFont(theme::font(14, true));
    auto* row = new QVBoxLayout(band);
    auto* box = new QCheckBox("check", band);
    auto* bar = new QScrollBar(Qt::Vertical, band);
    auto* coloured = new QLabel("own colour", band);
    set_foreground(coloured, QColor("#B71C1C"));
    row->addWidget(box);
    row->addWidget(bar);
    row->addWidget(coloured);
    column->addWidget(band);
    window.show();
    QApplication::processEvents();

    // The band is tinted and keeps its own font ...
    EXPECT_EQ(band->palette().color(QPalette::Window), tint);
    EXPECT_TRUE(band->font().bold());
    // ... the widgets inside draw their outlines and text as anywhere else.
    for (QWidget* w : {static_cast<QWidget*>(box), static_cast<QWidget*>(bar)}) {
        SCOPED_TRACE(w->metaObject()->className());
        EXPECT_EQ(w->palette().color(QPalette::Window), app_palette.color(QPalette::Window));
        EXPECT_EQ(w->font(), QApplication::font(w));
    }
    // A widget's own colour stays.
    EXPECT_EQ(coloured->palette().color(QPalette::WindowText), QColor("#B71C1C"));

    // A later change of the band, and a widget added later, change nothing inside.
    set_background(band, QColor("#F3E5F5"));
    auto* later = new QPushButton("later", band);
    row->addWidget(later);
    later->show();
    QApplication::processEvents();
    for (QWidget* w : {static_cast<QWidget*>(box), static_cast<QWidget*>(later)}) {
        SCOPED_TRACE(w->metaObject()->className());
        EXPECT_EQ(w->palette().color(QPalette::Window), app_palette.color(QPalette::Window));
        EXPECT_FALSE(w->font().bold());
    }
    EXPECT_EQ(band->palette().color(QPalette::Window), QColor("#F3E5F5"));
}

}  // namespace

namespace {

using namespace talvern::ui;

// A masked entry shows the character its own sheet asks for, with or without
// a border of its own, inside a card that carries a sheet too.
TEST_F(AppTheme, MaskedEntriesKeepTheCharacterOfTheirOwnSheet) {
    for (const char* own : {"QLineEdit { lineedit-password-character: 42; }",
                            "QLineEdit { border: 1px solid #D1D5DB; lineedit-password-character: 42; }"}) {
        SCOPED_TRACE(own);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* card = new QFrame(&window);
        card->setObjectName("card");
        card->setStyleSheet("QFrame#card { background-color: #FFFFFF; }");
        auto* inner = new QVBoxLayout(card);
        auto* entry = new QLineEdit(card);
        entry->setStyleSheet(own);
        entry->setEchoMode(QLineEdit::Password);
        inner->addWidget(entry);
        column->addWidget(card);
        window.show();
        QApplication::processEvents();
        QTest::keyClicks(entry, "abc123");
        EXPECT_EQ(entry->displayText(), "******");
    }
}

}  // namespace

namespace {

using namespace talvern::ui;

// Scroll bars are drawn flat: a handle of its own colour on the groove while
// there is something to scroll, none once everything fits; and the arrows.
TEST_F(AppTheme, ScrollBarsShowTheirHandleOnlyWhileThereIsSomethingToScroll) {
    for (const Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
        SCOPED_TRACE(orientation == Qt::Vertical ? "vertical" : "horizontal");
        QScrollBar bar(orientation);
        bar.resize(orientation == Qt::Vertical ? QSize(16, 240) : QSize(240, 16));
        bar.setRange(0, 100);
        bar.setPageStep(20);
        bar.setValue(0);
        QStyleOptionSlider option;
        option.initFrom(&bar);
        option.orientation = orientation;
        option.minimum = bar.minimum();
        option.maximum = bar.maximum();
        option.pageStep = bar.pageStep();
        option.singleStep = bar.singleStep();
        option.sliderPosition = option.sliderValue = bar.value();
        auto part = [&](QStyle::SubControl sc) {
            return bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, sc, &bar);
        };
        const QRect handle = part(QStyle::SC_ScrollBarSlider);
        const QRect tail = part(QStyle::SC_ScrollBarAddPage);
        const QRect arrow = part(QStyle::SC_ScrollBarAddLine);
        ASSERT_TRUE(handle.isValid() && tail.isValid() && arrow.isValid());
        QImage shown = bar.grab().toImage();
        const QColor groove = shown.pixelColor(tail.center());
        EXPECT_NE(shown.pixelColor(handle.center()), groove);
        // The arrow is drawn: some pixel of its button differs from the groove.
        bool arrow_drawn = false;
        for (int x = arrow.left(); x <= arrow.right() && !arrow_drawn; ++x)
            for (int y = arrow.top(); y <= arrow.bottom() && !arrow_drawn; ++y)
                arrow_drawn = shown.pixelColor(x, y) != groove;
        EXPECT_TRUE(arrow_drawn);

        bar.setRange(0, 0);
        shown = bar.grab().toImage();
        EXPECT_EQ(shown.pixelColor(handle.center()), groove);
    }
}

}  // namespace
