/*
 * Routes message boxes, file dialogs and shell opens through module-level queues and logs. A box
 * is first recorded in g_shown. A queued answer is then taken first-in-first-out and returned
 * without showing anything, and a real QMessageBox appears only when the queue is empty. File
 * dialogs likewise use up queued name lists first. Shell opens are always recorded but are
 * performed only while capture is off, and reset empties every queue and log and turns capture
 * off.
 */
#include "ui/dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QList>
#include <QMessageBox>
#include <deque>
#include <optional>

namespace talvern::ui::dialogs {

namespace {
std::deque<Answer> g_answers;
std::deque<QStringList> g_file_names;
QList<Shown> g_shown;
QStringList g_opened;
// While true, open_path and open_url record the target and report success without reaching the
// desktop.
bool g_shell_capture = false;

std::optional<Answer> take_answer() {
    if (g_answers.empty()) return std::nullopt;
    Answer a = g_answers.front();
    g_answers.pop_front();
    return a;
}

Answer show_box(QWidget* parent, Kind kind, const QString& title, const QString& text) {
    g_shown.append(Shown{kind, title, text});
    // A queued answer is returned whatever the kind: a Yes queued before an error box is spent on
    // that box. ask_yes_no treats only Yes as true, so a queued Ok or Cancel reads as no.
    if (auto a = take_answer()) return *a;
    switch (kind) {
        case Kind::Info: QMessageBox::information(parent, title, text); return Answer::Ok;
        case Kind::Warning: QMessageBox::warning(parent, title, text); return Answer::Ok;
        case Kind::Error: QMessageBox::critical(parent, title, text); return Answer::Ok;
        case Kind::Question:
            // Any close of the question box other than Yes counts as No.
            return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes
                       ? Answer::Yes
                       : Answer::No;
    }
    // Reached only for a Kind value outside the enumerators.
    return Answer::Ok;
}
}  // namespace

void show_info(QWidget* parent, const QString& title, const QString& text) { show_box(parent, Kind::Info, title, text); }
void show_warning(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, Kind::Warning, title, text);
}
void show_error(QWidget* parent, const QString& title, const QString& text) { show_box(parent, Kind::Error, title, text); }
bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
    return show_box(parent, Kind::Question, title, text) == Answer::Yes;
}

QString get_open_file_name(QWidget* parent, const QString& title, const QString& filter) {
    if (!g_file_names.empty()) {
        QStringList names = g_file_names.front();
        g_file_names.pop_front();
        // The single-file dialog takes the first queued name; an empty list stands for cancel and
        // yields an empty string.
        return names.isEmpty() ? QString() : names.first();
    }
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

QStringList get_open_file_names(QWidget* parent, const QString& title, const QString& filter) {
    if (!g_file_names.empty()) {
        QStringList names = g_file_names.front();
        g_file_names.pop_front();
        return names;
    }
    return QFileDialog::getOpenFileNames(parent, title, QString(), filter);
}

bool open_path(const QString& path) {
    // The path is recorded before the capture check, so opened() also lists attempts that the
    // desktop refuses.
    g_opened.append(path);
    if (g_shell_capture) return true;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool open_url(const QUrl& url) {
    g_opened.append(url.toString());
    if (g_shell_capture) return true;
    return QDesktopServices::openUrl(url);
}

void set_next_answer(Answer answer) { g_answers.push_back(answer); }
void set_next_file_names(const QStringList& names) { g_file_names.push_back(names); }
void set_shell_capture(bool on) { g_shell_capture = on; }
const QList<Shown>& shown() { return g_shown; }
const QStringList& opened() { return g_opened; }
void reset() {
    g_answers.clear();
    g_file_names.clear();
    g_shown.clear();
    g_opened.clear();
    g_shell_capture = false;
}

}  // namespace talvern::ui::dialogs
