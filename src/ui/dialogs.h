#pragma once
// Every message box, file dialog and shell open of the program passes through
// here, so tests can answer them in advance and see what was shown.
#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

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
// True for "yes".
bool ask_yes_no(QWidget* parent, const QString& title, const QString& text);

QString get_open_file_name(QWidget* parent, const QString& title, const QString& filter = {});
QStringList get_open_file_names(QWidget* parent, const QString& title, const QString& filter = {});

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
void reset();

}  // namespace talvern::ui::dialogs
