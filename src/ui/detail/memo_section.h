#pragma once
// The decision memo section of the case screen ("稟議書"): the state of the
// case's memo in the review engine, its summary and preview button; in the
// requester's view also the background text and the memo actions (create,
// re-create, finalise, export), which report on the section's message line.
#include "core/cases/models.h"
#include "core/foundation/config.h"

#include <QPointer>
#include <QWidget>

#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace talvern::ui {

class ContextPanel;

class MemoSection : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Editable, ReadOnly, Approver };
    // The requester's view edits, for a user who holds the requester role: a
    // reader who reaches a case in that view (an auditor, an administrator)
    // only reads. Each action checks the role again.
    static Mode mode_for(const std::string& detail_role);

    MemoSection(QWidget* parent, const AppConfig& cfg, const Request& request, std::string detail_role,
                ContextPanel* panel);

    Mode mode() const { return mode_; }
    // The background box's current text, saved or not; empty outside the editable mode.
    QString background_text() const;
    QString message() const;

    void create_memo();
    void recreate_memo();
    void finalize_memo();
    void export_memo();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Reads the latest memo and rebuilds what shows it; sets the button states.
    void refresh_memo();
    void save_background(const char* failure_log);
    void report(const QString& text, const char* color);
    // True when the signed-in user may not edit memos; then says so.
    bool refused();

    const AppConfig& cfg_;
    Request request_;
    std::string detail_role_;
    Mode mode_;
    std::int64_t shown_memo_id_ = 0;  // the memo version on screen (0: none)
    // The background text as last read or saved: leaving the box unchanged
    // writes nothing, so a colleague's newer text is not put back.
    std::string saved_background_;
    QPointer<ContextPanel> panel_;

    QWidget* info_ = nullptr;
    QVBoxLayout* info_layout_ = nullptr;
    QPlainTextEdit* background_ = nullptr;
    QLabel* message_ = nullptr;
    QWidget* preview_ = nullptr;
    QVBoxLayout* preview_layout_ = nullptr;
    QPushButton* create_ = nullptr;
    QPushButton* recreate_ = nullptr;
    QPushButton* finalize_ = nullptr;
    QPushButton* export_ = nullptr;
};

}  // namespace talvern::ui
