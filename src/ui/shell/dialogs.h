#pragma once
// Every message box, file dialog and shell open of the program passes through
// here, so tests can answer them in advance and see what was shown.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <string>

class QWidget;

namespace talvern {
struct AppConfig;
}

namespace talvern::ui::dialogs {

enum class Kind { Info, Warning, Error, Question };
enum class Answer { Ok, Yes, No, Cancel };

struct Shown {
    Kind kind;
    QString title;
    QString text;
};

void show_info(QWidget* parent, const QString& title, const QString& text);
void show_warning(QWidget* parent, const QString& title, const QString& text);
void show_error(QWidget* parent, const QString& title, const QString& text);
// The report of a stored write: "完了" with `done`, or, when the write came
// with a warning, "警告" with `done` and the warning below it.
void show_done(QWidget* parent, const QString& done, const std::string& warning);
// An error box titled "エラー".
void show_error(QWidget* parent, const QString& text);
// True for "yes".
bool ask_yes_no(QWidget* parent, const QString& title, const QString& text);

// Asks before a status change; a change from RECEIVED straight to COMPLETED
// gets the stronger question. True = go ahead.
bool confirm_status_change(QWidget* parent, const std::string& old_status, const std::string& new_status);

// Tells the user that files of 00_Request changed since the stored snapshot.
// The caller records the audit entry.
struct IntegrityWarningDialog {
    static void show(QWidget* parent, const QString& change_summary);
};

// Offers to register a case as sensitive. True = register as sensitive.
struct SensitivitySuggestDialog {
    static bool ask(QWidget* parent, const QString& reason = {});
};

// A small window over the main window while a write runs on the event loop's
// thread. show() before the work, hide() after it, succeeded or failed; the
// destructor hides too, so a failure that leaves the caller's scope cannot
// leave the application grabbed. Both are idempotent. The window cannot be
// closed by the user and shows no progress.
class SavingOverlay {
public:
    explicit SavingOverlay(QWidget* parent, const QString& message = {});
    ~SavingOverlay();
    SavingOverlay(const SavingOverlay&) = delete;
    SavingOverlay& operator=(const SavingOverlay&) = delete;

    void show();
    void hide();
    bool is_shown() const { return !window_.isNull(); }
    // The window while shown (object name "SavingOverlay"), else nullptr.
    QDialog* window() const { return window_.data(); }

    static constexpr int WIDTH = 320;
    static constexpr int HEIGHT = 100;

private:
    QPointer<QWidget> parent_;
    QString message_;
    QPointer<QDialog> window_;
};

// The disclaimer window: the heading, the notice, the disclaimer text, then
// a button that opens the configured website in the browser and one that
// closes the window. show() returns as soon as the window is up; the window
// deletes itself when closed. Object names: "DisclaimerDialog",
// "DisclaimerHeading", "DisclaimerNotice", "DisclaimerText",
// "DisclaimerOpenSite", "DisclaimerClose".
class DisclaimerDialog : public QDialog {
    Q_OBJECT
public:
    DisclaimerDialog(QWidget* parent, const QString& website_url);
    static DisclaimerDialog* show(QWidget* parent, const AppConfig& cfg);
    using QDialog::show;

    static constexpr int WIDTH = 700;
    static constexpr int HEIGHT = 600;

protected:
    void open_site();

private:
    QString website_url_;
};

// Where a window of `size` goes so that it is centred over `parent`.
QPoint centred_over(const QWidget* parent, const QSize& size);
// True for the web addresses the program opens in the browser (http, https).
bool is_web_address(const QUrl& url);

QString get_open_file_name(QWidget* parent, const QString& title, const QString& filter = {});
QStringList get_open_file_names(QWidget* parent, const QString& title, const QString& filter = {});
// The file to write, empty when cancelled; `suggested` is the name offered
// first. The dialog itself does not ask about an existing file: the caller
// asks with ask_yes_no, so that tests answer that question too. Tests queue
// the chosen name with set_next_file_names.
QString get_save_file_name(QWidget* parent, const QString& title, const QString& suggested, const QString& filter = {});

// Folders, files and web addresses in the desktop's default application.
bool open_path(const QString& path);
bool open_url(const QUrl& url);

// ---- for tests ----
// Answers the next box without showing it (queued, first in first out).
void set_next_answer(Answer answer);
// The next file dialog returns these names without showing (empty list = cancelled).
void set_next_file_names(const QStringList& names);
// Shell opens are recorded, not performed, while this is on.
void set_shell_capture(bool on);
const QList<Shown>& shown();
const QStringList& opened();
// Clears the queued answers, the records and the shell capture; the handler
// below stays.
void reset();
// Called, instead of showing anything, for a box or file dialog that no answer
// was queued for: a test run has nobody to close it, so it would wait forever.
// The box then counts as closed (Ok, No, or a cancelled file dialog). The test
// harness installs one that fails the running test with the title and text.
// Returns the handler it replaces; an empty handler shows real boxes again.
using UnexpectedHandler = std::function<void(const QString& title, const QString& text)>;
UnexpectedHandler set_unexpected_handler(UnexpectedHandler handler);

}  // namespace talvern::ui::dialogs
