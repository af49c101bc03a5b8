#pragma once
// The base of every screen the main window shows in its container.
#include <QWidget>

namespace talvern::ui {

class App;

class Screen : public QWidget {
    Q_OBJECT
public:
    explicit Screen(App* app, QWidget* parent = nullptr) : QWidget(parent), app_(app) {}
    // Reloads what the screen shows. Kept screens are refreshed on every show.
    virtual void refresh() {}
    // The case list's filter; other screens ignore it.
    virtual void set_filter(const QString& /*filter_code*/) {}

protected:
    App* app_;
};

// A screen that shows only its title, for screens that are not built yet.
class PlaceholderFrame : public Screen {
    Q_OBJECT
public:
    PlaceholderFrame(App* app, const QString& title, QWidget* parent = nullptr);
    QString title() const { return title_; }

private:
    QString title_;
};

}  // namespace talvern::ui
