#pragma once
// Pieces the sign-in screens share: the white card, labelled entries with the
// focus ring, masked password fields, the error band and the password rules.
#include "ui/widgets/themed_widgets.h"

#include <QFrame>
#include <QString>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace talvern::ui::sign_in {

// Shortest password the screens accept, counted in characters.
inline constexpr int MIN_PASSWORD_LENGTH = 8;

// Length in characters (code points), not in UTF-16 units.
int char_count(const QString& text);

using ui::set_background;
using ui::set_foreground;

QLabel* make_label(QWidget* parent, const QString& text, const QFont& font, const char* colour,
                   Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);

// Masks every character with "*" (or shows the text in clear).
void set_masked(QLineEdit* entry, bool masked);

// A white card with a one-pixel border; the caller fills its layout.
QFrame* make_card(QWidget* parent, const char* object_name, int width, int side_margin, int top_margin,
                  int bottom_margin);

// Label above an entry across the full width (body font, grey border, accent
// border while focused). Returns the entry.
QLineEdit* add_labelled_entry(QVBoxLayout* column, QWidget* parent, const QString& label, const char* object_name,
                              bool masked = false);

// The red band under a form. Hidden while its message is empty. Object names:
// the band itself "error_band", its label "error_label".
class ErrorBand : public QWidget {
    Q_OBJECT
public:
    // wrap_width: where the message wraps; gap_above: space above the band.
    ErrorBand(QWidget* parent, int wrap_width, int gap_above);
    void set_message(const QString& message);
    void clear() { set_message(QString()); }
    QString message() const;

private:
    QLabel* label_ = nullptr;
};

}  // namespace talvern::ui::sign_in
