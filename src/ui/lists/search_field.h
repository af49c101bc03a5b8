#pragma once
// The search entry of the case lists: it reports its text a short pause after
// the user stops typing, so that a list is read once per query rather than
// once per key.
#include <QLineEdit>

class QTimer;

namespace talvern::ui {

class CaseSearchField : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int PAUSE_MS = 300;

    explicit CaseSearchField(QWidget* parent = nullptr);
    // Reports a pending change now (the Return key does the same).
    void flush();
    bool pending() const;

signals:
    void search_changed(const QString& text);

private:
    QTimer* pause_ = nullptr;
    QString reported_;
};

}  // namespace talvern::ui
