#include "ui/signin/sign_in_widgets.h"

#include "ui/shell/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace talvern::ui::sign_in {

using namespace theme;

namespace {
constexpr const char* ERROR_BG = "#FEF2F2";
constexpr const char* ERROR_FG = "#B91C1C";
constexpr const char* ENTRY_BORDER = "#D1D5DB";
}  // namespace

int char_count(const QString& text) { return static_cast<int>(text.toUcs4().size()); }

QLabel* make_label(QWidget* parent, const QString& text, const QFont& font, const char* colour, Qt::Alignment align) {
    auto* l = theme::plain_label(text, parent);
    l->setFont(font);
    l->setAlignment(align);
    set_foreground(l, color(colour));
    return l;
}

void set_masked(QLineEdit* entry, bool masked) {
    entry->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
}

QFrame* make_card(QWidget* parent, const char* object_name, int width, int side_margin, int top_margin,
                  int bottom_margin) {
    auto* card = new QFrame(parent);
    card->setObjectName(QString::fromLatin1(object_name));
    card->setFixedWidth(width);
    card->setAttribute(Qt::WA_StyledBackground, true);
    // Widgets that take their parent's colour (the ghost button) read it here.
    QPalette pal = card->palette();
    pal.setColor(QPalette::Window, color(CLR_CARD));
    card->setPalette(pal);
    // Selected by name so that the border stays on the card and is not passed
    // to the frames inside it.
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background-color: %2; border: 1px solid %3; }")
                            .arg(QLatin1String(object_name), QLatin1String(CLR_CARD), QLatin1String(CLR_BORDER)));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(side_margin, top_margin, side_margin, bottom_margin);
    column->setSpacing(0);
    return card;
}

QLineEdit* add_labelled_entry(QVBoxLayout* column, QWidget* parent, const QString& label, const char* object_name,
                              bool masked) {
    auto* l = make_label(parent, label, theme::font(FONT_BODY), CLR_TEXT);
    l->setObjectName(QString::fromLatin1(object_name) + "_label");
    column->addWidget(l);
    column->addSpacing(4);
    auto* entry = new QLineEdit(parent);
    entry->setObjectName(QString::fromLatin1(object_name));
    entry->setFont(theme::font(FONT_BODY));
    // lineedit-password-character 42 is "*".
    entry->setStyleSheet(QStringLiteral("QLineEdit { background-color: #FFFFFF; color: %1; border: 1px solid %2;"
                                        " padding: 3px 4px; lineedit-password-character: 42; }"
                                        " QLineEdit:focus { border: 1px solid %3; }")
                             .arg(QLatin1String(CLR_TEXT), QLatin1String(ENTRY_BORDER), QLatin1String(CLR_ACCENT)));
    set_masked(entry, masked);
    column->addWidget(entry);
    return entry;
}

ErrorBand::ErrorBand(QWidget* parent, int wrap_width, int gap_above) : QWidget(parent) {
    setObjectName("error_band");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, gap_above, 0, 0);
    outer->setSpacing(0);
    auto* band = new QFrame(this);
    band->setObjectName("error_band_frame");
    set_background(band, color(ERROR_BG));
    auto* inner = new QVBoxLayout(band);
    inner->setContentsMargins(10, 6, 10, 6);
    label_ = make_label(band, QString(), theme::font(FONT_MUTED), ERROR_FG);
    label_->setObjectName("error_label");
    label_->setWordWrap(true);
    label_->setMaximumWidth(wrap_width);
    inner->addWidget(label_);
    outer->addWidget(band);
    hide();
}

void ErrorBand::set_message(const QString& message) {
    label_->setText(message);
    setVisible(!message.isEmpty());
}

QString ErrorBand::message() const { return label_->text(); }

}  // namespace talvern::ui::sign_in
