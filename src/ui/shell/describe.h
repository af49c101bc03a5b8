#pragma once
// Describes what a person reads on a screen, as text: the visible widget tree,
// one line per widget, indented two spaces per level. Each line is the class
// name, "#" and the object name when there is one, and after ": " what the
// widget shows: label and button texts, "[x]"/"[ ]" for check boxes and radio
// buttons, the combo box's current value, an entry's text ("*" for each masked
// character), tab captions with the current one marked "*", and for tables and
// lists their headings and first rows as tab-separated cells.
// talvern-screens --describe and the screen tests use it.
#include <QString>

class QWidget;

namespace talvern::ui {

inline constexpr int DESCRIBE_MAX_ROWS = 50;

QString describe_widget_tree(const QWidget& root, int max_rows = DESCRIBE_MAX_ROWS);

// What one widget shows, as it appears after ": " on its line (empty when it
// shows no text of its own).
QString describe_widget_text(const QWidget& widget, int max_rows = DESCRIBE_MAX_ROWS);

}  // namespace talvern::ui
