#pragma once
// Small builders the case screen's return, decision, memo and context
// sections share: bands, clickable labels, and what a section needs of the
// screen that hosts it. Their labels come from detail_labels.h.
#include "core/cases/models.h"
#include "ui/detail/detail_labels.h"

#include <QFrame>
#include <QLabel>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class QLayout;

namespace talvern::ui {

class App;

// What the action sections need of the case screen around them.
struct SectionHost {
    App* app = nullptr;
    std::string request_id;
    std::string detail_role;
    // The screen's own "開く": opens a stored file and records the opening.
    std::function<void(const FileRecord&)> open_file;
    // The newest status-history row the screen read: a write refuses when
    // another user has moved the case since.
    std::optional<std::int64_t> seen_history_id = std::nullopt;
};

inline QString qs(const std::string& s) { return QString::fromStdString(s); }

// A frame with its object name, a background and, when border_px > 0, a
// border in `border` (then a style sheet that names the frame, so it reaches
// no child; without a border the background is the frame's palette).
QFrame* framed_band(QWidget* parent, const char* object_name, const char* background, const char* border = nullptr,
                    int border_px = 0);
// A narrow "開く" button that calls host.open_file with the record.
QWidget* open_button(QWidget* parent, const SectionHost& host, const FileRecord& file);
// Deletes every widget and nested layout of a layout, keeping the layout.
void clear_layout(QLayout* layout);

// A memo status as its badge shows it: "下書き", "確定済", else the code.
struct MemoStatusStyle {
    QString label;
    const char* color;
    const char* background;
};
MemoStatusStyle memo_status_style(const std::string& status, const char* other_color);

// A label that acts as a link: a hand cursor, a second colour under the
// pointer, and a callback on a left click.
class ClickableLabel : public DetailLabel {
    Q_OBJECT
public:
    ClickableLabel(QWidget* parent, const QString& text, const char* color, const char* hover_color,
                   std::function<void()> on_click);
    void click() { if (on_click_) on_click_(); }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    const char* color_;
    const char* hover_color_;
    std::function<void()> on_click_;
};

}  // namespace talvern::ui
