#pragma once
// Small builders the audit screens share.
#include "ui/shell/theme.h"
#include "ui/widgets/themed_widgets.h"

#include <QFrame>
#include <QLabel>

namespace talvern::ui::audit {

// A label in a font and colour. Always plain text: names, titles and
// comments written by users must never be read as markup.
inline QLabel* label(QWidget* parent, const QString& text, const QFont& font, const QColor& colour,
                     const char* object_name = nullptr) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    set_foreground(l, colour);
    if (object_name) l->setObjectName(QString::fromLatin1(object_name));
    return l;
}

inline QLabel* label(QWidget* parent, const QString& text, theme::FontToken font, const char* colour,
                     const char* object_name = nullptr) {
    return label(parent, text, theme::font(font), theme::color(colour), object_name);
}

// A one-pixel line across its parent.
inline QFrame* divider(QWidget* parent, const char* colour = theme::CLR_DIVIDER) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    set_background(line, theme::color(colour));
    return line;
}

}  // namespace talvern::ui::audit
