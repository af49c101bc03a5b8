#pragma once
// Renders a widget (a whole window or one screen) into a PNG file without a
// display: the widget paints itself into an image. Tests and the README's
// pictures use it.
#include <QString>

#include <functional>

class QWidget;

namespace talvern::ui {

// Lays the widget out at its current size, paints it and saves the PNG,
// creating the folder. False when the image cannot be written.
bool render_to_png(QWidget& widget, const QString& path);

// Closes every open modal box (rejecting dialogs), after handing each to
// `seen` first. The picture tools use it so that a box a screen answers with
// never waits for a click.
void close_modal_boxes(const std::function<void(QWidget*)>& seen = {});

}  // namespace talvern::ui
