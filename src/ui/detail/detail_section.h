#pragma once
// The base of every section of the case detail screen, and the small widget
// helpers the sections share (bands, buttons, rules, times; the labels are in
// detail_labels.h).
#include "core/foundation/clock.h"
#include "ui/detail/case_view.h"
#include "ui/detail/detail_labels.h"

#include <QFrame>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;
class QPushButton;

namespace talvern::ui {

class DetailFrame;

// One section of the workspace: a column that opens with its heading. The
// frame creates it for the loaded case and calls load() once; the section
// reaches the screen's operations (rebuild, open a file, change the status,
// ...) through the frame.
class DetailSection : public QWidget {
    Q_OBJECT
public:
    DetailSection(DetailFrame& frame, QWidget* parent = nullptr);
    // Fills the section from the loaded case.
    virtual void load(const CaseView& view) = 0;

protected:
    // Bold heading of size 11 (object name "section_heading").
    QLabel* add_heading(const QString& text);
    QVBoxLayout* column() const { return column_; }
    // A part of the loaded case for a model that outlives this call. The
    // screen's own case (the only one a section is given) is shared, not
    // copied: a case with a long life has thousands of entries and versions.
    template <class Part>
    std::shared_ptr<const Part> shared_part(const CaseView& view, Part CaseView::*part) const {
        std::shared_ptr<const CaseView> own = frame_shared_view();
        if (&view == own.get()) return std::shared_ptr<const Part>(own, &(own.get()->*part));
        return std::make_shared<const Part>(view.*part);
    }

    DetailFrame& frame_;

private:
    std::shared_ptr<const CaseView> frame_shared_view() const;

    QVBoxLayout* column_ = nullptr;
};

namespace detail_widgets {

// A framed band with its own background and a horizontal row inside.
QFrame* band(QWidget* parent, const char* background, const char* object_name);
// A button of the screen (plain push button) with an action.
QPushButton* button(QWidget* parent, const QString& text, const char* object_name, std::function<void()> action);
// "%Y-%m-%d %H:%M", or empty.
QString minutes(const std::optional<DateTime>& t);

}  // namespace detail_widgets

}  // namespace talvern::ui
