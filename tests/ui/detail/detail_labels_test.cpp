#include "ui/detail/detail_labels.h"

#include "ui/shell/theme.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace talvern::ui;

namespace {

// A label as the case screen makes one; `extra` is room beyond its size hint.
struct LabelCase {
    const char* text;
    int point_size;
    bool bold;
    int margin;
    Qt::Alignment alignment;
    QSize extra = {};
    bool enabled = true;
};

struct DetailLabelTest : ::testing::Test {
    static void SetUpTestSuite() { theme::apply_app_theme(*qApp); }
    QWidget host;

    // A plain QLabel set up like `l`, to compare sizes with.
    std::unique_ptr<QLabel> twin(const QLabel& l) {
        auto q = std::make_unique<QLabel>(&host);
        q->setTextFormat(Qt::PlainText);
        q->setText(l.text());
        q->setFont(l.font());
        q->setMargin(l.margin());
        q->setContentsMargins(l.contentsMargins());
        q->setAlignment(l.alignment());
        q->setWordWrap(l.wordWrap());
        q->setMinimumSize(l.minimumSize());
        q->setMaximumWidth(l.maximumWidth());
        q->setTextInteractionFlags(l.textInteractionFlags());
        return q;
    }
    QLabel* make(const LabelCase& c) {
        QLabel* l = text_label(&host, QString::fromUtf8(c.text), "#1565C0", c.point_size, c.bold);
        l->setMargin(c.margin);
        l->setAlignment(c.alignment);
        l->setEnabled(c.enabled);
        return l;
    }
    void expect_same_sizes(const QLabel& l, const char* what) {
        auto q = twin(l);
        EXPECT_EQ(l.sizeHint(), q->sizeHint()) << what;
        EXPECT_EQ(l.minimumSizeHint(), q->minimumSizeHint()) << what;
    }
};

TEST_F(DetailLabelTest, MeasuresLikeAPlainLabel) {
    const LabelCase cases[] = {
        {"件名:", 0, false, 0, Qt::AlignRight | Qt::AlignTop},
        {"案件詳細: KQ-2026-000123", 13, true, 0, Qt::AlignLeft | Qt::AlignVCenter},
        {"一行目\n二行目はもっと長い行です", 9, false, 6, Qt::AlignLeft | Qt::AlignVCenter},
        {"  ☑ 【必須】 契約書ドラフト", 11, true, 0, Qt::AlignCenter},
        {"col\tafter a tab", 0, false, 0, Qt::AlignLeft | Qt::AlignVCenter},
    };
    for (const auto& c : cases) expect_same_sizes(*make(c), c.text);
}

// A single line is drawn from the layout it was measured with; the pixels
// must be QLabel's own, wherever the text sits in a larger label.
TEST_F(DetailLabelTest, PaintsLikeAPlainLabel) {
    const LabelCase cases[] = {
        {"件名:", 0, false, 0, Qt::AlignRight | Qt::AlignTop, {30, 7}, true},
        {"基本情報", 11, true, 0, Qt::AlignLeft | Qt::AlignVCenter, {200, 3}, true},
        {"案件詳細: KQ-2026-000123", 13, true, 4, Qt::AlignLeft | Qt::AlignVCenter, {0, 0}, true},
        {"R&D部門 (営業部)", 9, false, 0, Qt::AlignHCenter | Qt::AlignBottom, {41, 9}, true},
        {"2026-12-04 13:55", 0, false, 6, Qt::AlignCenter, {13, 5}, false},
        {"一行目\n二行目", 0, false, 0, Qt::AlignLeft | Qt::AlignVCenter, {10, 4}, true},  // QLabel's own
    };
    for (const auto& c : cases) {
        QLabel* l = make(c);
        paint_label(l, "#1565C0", "#FFFFFF");
        auto q = twin(*l);
        q->setPalette(l->palette());
        q->setAutoFillBackground(true);
        q->setEnabled(c.enabled);
        const QSize size = l->sizeHint() + c.extra;
        l->resize(size);
        q->resize(size);
        const QImage mine = l->grab().toImage(), theirs = q->grab().toImage();
        ASSERT_EQ(mine.size(), theirs.size()) << c.text;
        EXPECT_TRUE(mine == theirs) << c.text;
    }
}

// A size kept from an earlier text, font or margin would cut the new one off.
TEST_F(DetailLabelTest, SizesFollowEveryChange) {
    QLabel* l = text_label(&host, "短い");
    const QSize first = l->sizeHint();
    l->setText(QString::fromUtf8("ずっと長い文字列に変わったラベル"));
    EXPECT_GT(l->sizeHint().width(), first.width());
    expect_same_sizes(*l, "new text");
    l->setFont(theme::font(16, true));
    expect_same_sizes(*l, "new font");
    l->setMargin(10);
    expect_same_sizes(*l, "new margin");
    l->setContentsMargins(20, 0, 0, 0);
    expect_same_sizes(*l, "new contents margins");
    l->setMinimumWidth(900);
    EXPECT_EQ(l->sizeHint().width(), 900);
}

TEST_F(DetailLabelTest, WrappedHeightsFollowTheWidthAndTheText) {
    const QString long_text = QString::fromUtf8("第3条の責任制限条項について、上限額を明記してください。").repeated(6);
    QLabel* l = text_label(&host, long_text, nullptr, 0, false, 300);
    ASSERT_TRUE(l->wordWrap());
    EXPECT_EQ(l->maximumWidth(), 300);
    auto q = twin(*l);
    for (int w : {300, 200, 300, 120, 250, 200})
        EXPECT_EQ(l->heightForWidth(w), q->heightForWidth(w)) << w;
    // The lines it needs at the wrap width are kept even where a layout
    // does not ask.
    EXPECT_EQ(l->minimumHeight(), q->heightForWidth(300));

    const int before = l->heightForWidth(200);
    l->setText(long_text + long_text);
    EXPECT_GT(l->heightForWidth(200), before);
    EXPECT_EQ(l->heightForWidth(200), twin(*l)->heightForWidth(200));
}

TEST_F(DetailLabelTest, WrapsOnlyALineWiderThanTheWidth) {
    QLabel* lines = text_label(&host, QString::fromUtf8("一行目\n二行目"));
    wrap_at(lines, 400);
    EXPECT_FALSE(lines->wordWrap()) << "lines broken in the text need no wrapping";

    QLabel* wide = text_label(&host, QString::fromUtf8("とても長いコメント").repeated(20));
    wrap_at(wide, 400);
    EXPECT_TRUE(wide->wordWrap());
    EXPECT_EQ(wide->maximumWidth(), 400);
    EXPECT_GT(wide->minimumHeight(), wide->fontMetrics().lineSpacing());

    // The same label given a short text again (the history's comment panel)
    // gives back the height it reserved.
    wide->setText(QString::fromUtf8("（コメントなし）"));
    wrap_at(wide, 400);
    EXPECT_FALSE(wide->wordWrap());
    EXPECT_EQ(wide->minimumHeight(), 0);
}

// What one label measured serves every later label with the same text, font
// and limits, also on later screens; a label that differs in any of them
// must be measured for its own.
TEST_F(DetailLabelTest, LabelsShowingTheSameTextShareOnlyWhatFitsThem) {
    DetailLabel::forget_measures();
    const QString text = QString::fromUtf8("契約類型: 秘密保持契約（双方向）");
    QLabel* first = text_label(&host, text);
    expect_same_sizes(*first, "first");
    struct Variant {
        const char* what;
        std::function<void(QLabel*)> change;
    };
    const Variant variants[] = {
        {"same", [](QLabel*) {}},
        {"bold", [](QLabel* l) { l->setFont(theme::font(10, true)); }},
        {"margin", [](QLabel* l) { l->setMargin(7); }},
        {"contents margins", [](QLabel* l) { l->setContentsMargins(0, 5, 12, 0); }},
        {"minimum width", [](QLabel* l) { l->setMinimumWidth(600); }},
        {"wrapped", [](QLabel* l) { wrap_at(l, 90); }},
    };
    for (const auto& v : variants) {
        QLabel* l = text_label(&host, text);
        v.change(l);
        expect_same_sizes(*l, v.what);
        if (l->wordWrap()) {
            EXPECT_EQ(l->heightForWidth(90), twin(*l)->heightForWidth(90)) << v.what;
        }
    }
    // Forgetting the store leaves what a shown label holds as it was.
    DetailLabel::forget_measures();
    expect_same_sizes(*first, "after forgetting");
}

TEST_F(DetailLabelTest, ButtonsAndRadioButtonsAreSizedLikePlainOnes) {
    DetailLabel::forget_measures();
    for (const char* text : {"開く", "稟議書プレビューを開く", "&Save", "", " 診断カードを開く "}) {
        for (bool auto_default : {false, true}) {
            for (int point_size : {0, 12}) {
                DetailButton mine(QString::fromUtf8(text), &host);
                QPushButton theirs(QString::fromUtf8(text), &host);
                for (QPushButton* b : {static_cast<QPushButton*>(&mine), &theirs}) {
                    b->setAutoDefault(auto_default);
                    if (point_size) b->setFont(theme::font(point_size, true));
                }
                EXPECT_EQ(mine.sizeHint(), theirs.sizeHint()) << text << " " << auto_default << " " << point_size;
            }
        }
    }
    for (const char* text : {"承認", "条件付承認", "&Yes", "", " 差し替え版を添付 "}) {
        for (int point_size : {0, 12}) {
            DetailRadio mine(QString::fromUtf8(text), &host);
            QRadioButton theirs(QString::fromUtf8(text), &host);
            if (point_size) {
                mine.setFont(theme::font(point_size, true));
                theirs.setFont(theme::font(point_size, true));
            }
            EXPECT_EQ(mine.sizeHint(), theirs.sizeHint()) << "radio " << text << " " << point_size;
            EXPECT_EQ(mine.minimumSizeHint(), theirs.minimumSizeHint()) << "radio " << text << " " << point_size;
        }
    }
    // A text changed later is measured anew.
    DetailButton b(QString::fromUtf8("短い"), &host);
    const int short_width = b.sizeHint().width();
    b.setText(QString::fromUtf8("ずっと長いボタンの文字列"));
    EXPECT_GT(b.sizeHint().width(), short_width);
}

// A header over a model measures its titles like QHeaderView, once per
// program; a title the model sizes or sets in a font of its own is measured
// as QHeaderView does.
TEST_F(DetailLabelTest, HeadersAreSizedLikePlainHeaders) {
    DetailLabel::forget_measures();
    struct Titles : QStandardItemModel {
        using QStandardItemModel::QStandardItemModel;
        QVariant headerData(int section, Qt::Orientation o, int role) const override {
            if (role == Qt::FontRole && section == 2) return theme::font(14, true);
            return QStandardItemModel::headerData(section, o, role);
        }
    };
    Titles model(3, 3);
    model.setHorizontalHeaderLabels({QString::fromUtf8("日時"), QString::fromUtf8("コメント（概要）"), "X"});
    for (int point_size : {0, 12}) {
        for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
            DetailHeader mine(o, &host);
            QHeaderView theirs(o, &host);
            for (QHeaderView* h : {static_cast<QHeaderView*>(&mine), &theirs}) {
                if (point_size) h->setFont(theme::font(point_size, true));
                h->setModel(&model);
            }
            EXPECT_EQ(mine.sizeHint(), theirs.sizeHint()) << point_size << " " << o;
            // Asked again after the sections changed, from what was kept.
            model.setHeaderData(0, o, QString::fromUtf8("変更後の長い見出し"));
            EXPECT_EQ(mine.sizeHint(), theirs.sizeHint()) << point_size << " " << o;
            model.setHeaderData(0, o, o == Qt::Horizontal ? QString::fromUtf8("日時") : QString("1"));
        }
    }
}

TEST_F(DetailLabelTest, ShowsTextAsWrittenInItsPaletteColours) {
    QLabel* l = text_label(&host, "<b>太字</b><img src=\"http://example.invalid/x.png\">", "#D32F2F", 10, true);
    EXPECT_EQ(l->textFormat(), Qt::PlainText);
    EXPECT_TRUE(l->styleSheet().isEmpty());
    EXPECT_EQ(l->palette().color(QPalette::WindowText), QColor("#D32F2F"));
    EXPECT_TRUE(l->font().bold());
    EXPECT_EQ(l->font().pointSize(), 10);
    EXPECT_FALSE(l->textInteractionFlags() & Qt::TextSelectableByMouse);

    paint_label(l, "#212121", "#F8F9FA");
    EXPECT_EQ(l->palette().color(QPalette::WindowText), QColor("#212121"));
    EXPECT_EQ(l->palette().color(QPalette::Window), QColor("#F8F9FA"));
    EXPECT_TRUE(l->autoFillBackground());

    QLabel* note = selectable(text_label(&host, QString::fromUtf8("利用者のコメント")));
    EXPECT_TRUE(note->textInteractionFlags() & Qt::TextSelectableByMouse);
    // A selectable label is measured by QLabel itself, and still right.
    expect_same_sizes(*note, "selectable");
}

}  // namespace
