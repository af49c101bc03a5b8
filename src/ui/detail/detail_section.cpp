/*
 * Builds the column that every case-screen section starts from, and the widget helpers the
 * sections share: a band with its own background and a row inside, a screen button that does not
 * auto-default, and a time written to the minute. A section reaches the frame's case through
 * frame_shared_view, which the header's shared_part template compares with the view it is given to
 * decide whether to share or copy.
 */
#include "ui/detail/detail_section.h"

#include "ui/detail/detail_frame.h"

#include "ui/shell/theme.h"
#include "ui/widgets/themed_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace talvern::ui {

DetailSection::DetailSection(DetailFrame& frame, QWidget* parent) : QWidget(parent), frame_(frame) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 4, 0, 4);
    column_->setSpacing(4);
}

// Defined out of line because the header knows DetailFrame only by a forward declaration.
std::shared_ptr<const CaseView> DetailSection::frame_shared_view() const { return frame_.shared_view(); }

QLabel* DetailSection::add_heading(const QString& text) {
    auto* h = section_heading(this, text);
    h->setObjectName("section_heading");
    column_->addWidget(h);
    return h;
}

namespace detail_widgets {

QFrame* band(QWidget* parent, const char* background, const char* object_name) {
    auto* f = new QFrame(parent);
    f->setObjectName(object_name);
    f->setAutoFillBackground(true);
    set_background(f, theme::color(background));
    auto* row = new QHBoxLayout(f);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(8);
    return f;
}

QPushButton* button(QWidget* parent, const QString& text, const char* object_name, std::function<void()> action) {
    auto* b = new DetailButton(text, parent);
    b->setObjectName(object_name);
    // With auto-default off, the button never becomes the button that Enter presses when it has
    // focus inside a dialog.
    b->setAutoDefault(false);
    // An empty action connects nothing. The lambda owns the moved function, and b as the context
    // object ends the connection when the button is destroyed.
    if (action) QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] { action(); });
    return b;
}

QString minutes(const std::optional<DateTime>& t) {
    if (!t) return {};
    char buf[32];
    // Each field is zero-padded to its width, so month 3 becomes "03", and a four-digit year gives
    // exactly 16 characters.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", t->date.year, t->date.month, t->date.day, t->hour,
                  t->minute);
    return QString::fromLatin1(buf);
}

}  // namespace detail_widgets

}  // namespace talvern::ui
