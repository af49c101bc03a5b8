#pragma once
// The labels of the case screen, made in one place: plain text always (a
// user's text is never read as markup), colours and backgrounds from the
// label's palette rather than a style sheet of its own, and a size measured
// once per text and font. A case screen holds a hundred labels or more and
// is built anew after every write, so what each label costs counts.
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QString>

#include <memory>

class QTextLayout;

namespace talvern::ui {

// A read-only label whose sizes are measured once for its text, font and
// geometry limits: the plain QLabel lays its text out three times for its
// two size hints, again whenever they are asked for after a change of style,
// and for a wrapped text again at every height-for-width question, which
// nested layouts ask many times over at the same few widths. A single line
// is also painted from the layout it was measured with, so its glyphs are
// shaped once rather than again at every paint.
//
// What is measured is kept for the whole program, by text, font and limits,
// not per label: the screen is built anew after every write and for every
// case, and most of its texts (captions, headings, buttons, the reopened
// case's own values) come back each time with the same font.
class DetailLabel : public QLabel {
    Q_OBJECT
public:
    explicit DetailLabel(const QString& text, QWidget* parent = nullptr);
    ~DetailLabel() override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

    // What the sizes depend on; a change of any part measures anew.
    struct Inputs {
        QString text;
        QFont font;
        QMargins margins;
        int margin = -1;
        int alignment = 0;
        bool wrap = false;
        QSize minimum;
        QSize maximum;
        bool operator==(const Inputs&) const = default;
    };
    // What was measured for one set of inputs, shared by every label that
    // shows the same.
    struct Measures;
    // Forgets what the program has measured (a label keeps what it holds);
    // for measuring the first showing of texts.
    static void forget_measures();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Inputs inputs() const;
    // Whether the sizes may be kept: plain, non-interactive text without
    // indent or frame. Anything else is measured by QLabel every time.
    bool cacheable() const;
    // Takes what was measured for the current inputs, or room to measure it.
    void refresh() const;
    // One unwrapped block of text: its size, laid out once.
    QSize measure_block() const;
    // The text's size on one line, kept laid out for painting; invalid for
    // a text of several lines or with tabs, which QLabel lays out itself.
    QSize measure_line() const;
    // Both size hints, measured when the inputs changed.
    void fill_hints() const;

    mutable Inputs measured_for_;
    mutable std::shared_ptr<Measures> measures_;
};

// A push button of the case screen: sized like QPushButton, with its text
// measured once per program rather than once per button and screen.
class DetailButton : public QPushButton {
    Q_OBJECT
public:
    explicit DetailButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
};

// A radio button of the case screen: sized like QRadioButton, with its text
// measured once per program.
class DetailRadio : public QRadioButton {
    Q_OBJECT
public:
    explicit DetailRadio(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
};

// A table header whose section titles are measured once per program (by
// title, font, orientation and style). QHeaderView measures every title
// again whenever its size is asked for after a change of the sections, which
// a table does when it takes its model, when a column is sized and when it is
// first shown.
class DetailHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit DetailHeader(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    QSize sectionSizeFromContents(int logical_index) const override;
};

// The size of `text` laid out in `font` in `box`, as
// QFontMetrics::boundingRect gives it; measured once per program for each
// text, font, flags and box.
QSize text_extent(const QFont& font, int flags, const QString& text, const QRect& box);

// A label in a colour, point size (0 keeps the default) and weight; wrapped
// at `wrap` pixels (when above 0) where its text is wider than that.
QLabel* text_label(QWidget* parent, const QString& text, const char* color = nullptr, int point_size = 0,
                   bool bold = false, int wrap = 0);
// The bold heading of size 11 that opens a section.
QLabel* section_heading(QWidget* parent, const QString& text);
// Sets a label's text colour and, when given, its background.
void paint_label(QLabel* label, const char* color, const char* background = nullptr);
// Wraps the label's text at `width` pixels, but only when it is wider than
// that: a wrapping label costs a text layout at every width it is asked
// about. A wrapped label keeps the height of its lines at that width, which
// nested layouts do not always ask for.
void wrap_at(QLabel* label, int width);
// Lets the user select and copy the label's text; for free text such as
// notes and comments (a selectable label lays its text out as a document,
// which costs several times a plain one). Returns the label.
QLabel* selectable(QLabel* label);

}  // namespace talvern::ui
