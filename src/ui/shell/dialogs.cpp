#include "ui/shell/dialogs.h"
#include "ui/shell/still_here.h"
#include "ui/shell/theme.h"

#include "core/access/auth.h"
#include "core/foundation/config.h"
#include "core/cases/models.h"
#include "core/foundation/strings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <deque>
#include <optional>

namespace talvern::ui::dialogs {

namespace {
std::deque<Answer> g_answers;
std::deque<QStringList> g_file_names;
QList<Shown> g_shown;
QStringList g_opened;
bool g_shell_capture = false;
UnexpectedHandler g_unexpected;

std::optional<Answer> take_answer() {
    if (g_answers.empty()) return std::nullopt;
    Answer a = g_answers.front();
    g_answers.pop_front();
    return a;
}

// The queued names of the next file dialog; nullopt when it would really show.
std::optional<QStringList> take_file_names(const QString& title, const QString& filter) {
    if (!g_file_names.empty()) {
        QStringList names = g_file_names.front();
        g_file_names.pop_front();
        return names;
    }
    if (g_unexpected) {
        g_unexpected(title, QString::fromUtf8("ファイル選択 ") + filter);
        return QStringList();
    }
    return std::nullopt;
}

// What `run` (a box or a file picker) gives, or nothing (no, no file) when the
// signed-in user was signed out while it waited. A box or a file picker runs
// an event loop of its own, in which the idle logout can sign the user out:
// what the user had begun must not then go on, for nobody or for the next
// person at the PC.
template <class Run>
auto unless_signed_out(Run&& run) {
    const auto before = signed_in_user_id();
    auto got = run();
    return before && signed_in_user_id() != before ? decltype(got){} : got;
}

Answer show_box(QWidget* parent, Kind kind, const QString& title, const QString& text) {
    g_shown.append(Shown{kind, title, text});
    if (auto a = take_answer()) return *a;
    if (g_unexpected) {
        g_unexpected(title, text);
        return kind == Kind::Question ? Answer::No : Answer::Ok;
    }
    // The text often carries what users wrote (names, file names, a cause):
    // it is shown as written, never as rich text.
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    switch (kind) {
        case Kind::Info: box.setIcon(QMessageBox::Information); break;
        case Kind::Warning: box.setIcon(QMessageBox::Warning); break;
        case Kind::Error: box.setIcon(QMessageBox::Critical); break;
        case Kind::Question:
            box.setIcon(QMessageBox::Question);
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
            return unless_signed_out([&] { return box.exec() == QMessageBox::Yes; }) ? Answer::Yes : Answer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return Answer::Ok;
}
}  // namespace

void show_info(QWidget* parent, const QString& title, const QString& text) { show_box(parent, Kind::Info, title, text); }
void show_warning(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, Kind::Warning, title, text);
}
void show_error(QWidget* parent, const QString& title, const QString& text) { show_box(parent, Kind::Error, title, text); }
void show_done(QWidget* parent, const QString& done, const std::string& warning) {
    if (warning.empty())
        show_info(parent, QString::fromUtf8("完了"), done);
    else
        show_warning(parent, QString::fromUtf8("警告"), done + "\n\n" + QString::fromStdString(warning));
}
void show_error(QWidget* parent, const QString& text) { show_error(parent, QString::fromUtf8(S::ERR_TITLE), text); }
bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
    return show_box(parent, Kind::Question, title, text) == Answer::Yes;
}

QString get_open_file_name(QWidget* parent, const QString& title, const QString& filter) {
    if (auto names = take_file_names(title, filter)) return names->isEmpty() ? QString() : names->first();
    return unless_signed_out([&] { return QFileDialog::getOpenFileName(parent, title, QString(), filter); });
}

QStringList get_open_file_names(QWidget* parent, const QString& title, const QString& filter) {
    if (auto names = take_file_names(title, filter)) return *names;
    return unless_signed_out([&] { return QFileDialog::getOpenFileNames(parent, title, QString(), filter); });
}

QString get_save_file_name(QWidget* parent, const QString& title, const QString& suggested, const QString& filter) {
    if (auto names = take_file_names(title, filter)) return names->isEmpty() ? QString() : names->first();
    return unless_signed_out([&] {
        return QFileDialog::getSaveFileName(parent, title, suggested, filter, nullptr, QFileDialog::DontConfirmOverwrite);
    });
}

bool open_path(const QString& path) {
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
UnexpectedHandler set_unexpected_handler(UnexpectedHandler handler) {
    UnexpectedHandler previous = std::move(g_unexpected);
    g_unexpected = std::move(handler);
    return previous;
}

// ---- confirmations and notices ----

bool confirm_status_change(QWidget* parent, const std::string& old_status, const std::string& new_status) {
    const QString title = QString::fromUtf8("確認");
    // Closing a case that was never reviewed gets the stronger question, whoever asks.
    if (old_status == Status::RECEIVED && new_status == Status::COMPLETED)
        return ask_yes_no(parent, title, QString::fromUtf8(S::STATUS_CHANGE_RECEIVED_TO_COMPLETED));
    return ask_yes_no(parent, title,
                      QString::fromStdString(fill(S::STATUS_CHANGE_CONFIRM, {{"new_status", Status::label(new_status)}})));
}

void IntegrityWarningDialog::show(QWidget* parent, const QString& change_summary) {
    show_warning(parent, QString::fromUtf8(S::INTEGRITY_WARN_TITLE),
                 QString::fromStdString(fill(S::INTEGRITY_WARN_MSG, {{"details", change_summary.toStdString()}})));
}

bool SensitivitySuggestDialog::ask(QWidget* parent, const QString& reason) {
    QString text = QString::fromUtf8(S::SENSITIVE_SUGGEST_MSG);
    if (!reason.isEmpty()) text = QString::fromUtf8("検出理由: ") + reason + "\n\n" + text;
    return ask_yes_no(parent, QString::fromUtf8(S::SENSITIVE_SUGGEST_TITLE), text);
}

// ---- placement ----

namespace {
int floor_half(int n) { return n >= 0 ? n / 2 : -((-n + 1) / 2); }
}  // namespace

QPoint centred_over(const QWidget* parent, const QSize& size) {
    if (!parent) return {};
    const QPoint origin = parent->mapToGlobal(QPoint(0, 0));
    return origin + QPoint(floor_half(parent->width() - size.width()), floor_half(parent->height() - size.height()));
}

// ---- saving overlay ----

namespace {
// The overlay window: the window manager's close button and Escape do nothing
// while the work runs.
class OverlayWindow : public QDialog {
public:
    using QDialog::QDialog;

protected:
    void closeEvent(QCloseEvent* e) override { e->ignore(); }
    void reject() override {}
};
}  // namespace

SavingOverlay::SavingOverlay(QWidget* parent, const QString& message)
    : parent_(parent), message_(message.isEmpty() ? QString::fromUtf8(S::SAVING_MSG) : message) {}

SavingOverlay::~SavingOverlay() { hide(); }

void SavingOverlay::show() {
    if (is_shown()) return;
    auto* w = new OverlayWindow(parent_);
    w->setObjectName("SavingOverlay");
    w->setWindowTitle(QString::fromUtf8(S::SAVING_TITLE));
    w->setFixedSize(WIDTH, HEIGHT);
    w->setSizeGripEnabled(false);
    w->setWindowModality(Qt::ApplicationModal);  // input goes nowhere else while the work runs
    w->setWindowFlags((w->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                      ~Qt::WindowContextHelpButtonHint);

    auto* outer = new QVBoxLayout(w);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(w);
    outer->addWidget(frame);
    auto* inner = new QVBoxLayout(frame);
    inner->setContentsMargins(20, 20, 20, 20);
    auto* label = theme::plain_label(message_, frame);
    label->setObjectName("SavingMessage");
    label->setWordWrap(true);
    label->setFixedWidth(280);
    inner->addWidget(label);

    if (parent_) w->move(centred_over(parent_, QSize(WIDTH, HEIGHT)));
    window_ = w;
    w->show();
    // The work that follows blocks the event loop: draw the overlay (and what
    // the parent still has pending) now, without handling user input.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (window_) window_->repaint();
}

void SavingOverlay::hide() {
    if (!window_) return;
    QDialog* w = window_.data();
    window_.clear();
    w->setWindowModality(Qt::NonModal);
    w->QWidget::hide();  // releases the modal grab
    delete w;
}

// ---- disclaimer ----

bool is_web_address(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == "http" || scheme == "https");
}

DisclaimerDialog::DisclaimerDialog(QWidget* parent, const QString& website_url)
    : QDialog(parent), website_url_(website_url) {
    setObjectName("DisclaimerDialog");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromUtf8(S::DISCLAIMER_TITLE));
    setFixedSize(WIDTH, HEIGHT);
    setSizeGripEnabled(false);
    setWindowModality(Qt::ApplicationModal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);

    auto* title = theme::plain_label(QString::fromUtf8(S::DISCLAIMER_TITLE), this);
    title->setObjectName("DisclaimerHeading");
    QFont title_font = title->font();
    title_font.setPointSize(16);
    title_font.setBold(true);
    title->setFont(title_font);
    column->addWidget(title);

    auto* notice = theme::plain_label(QString::fromUtf8(S::DISCLAIMER_NOTICE), this);
    notice->setObjectName("DisclaimerNotice");
    notice->setWordWrap(true);
    notice->setMaximumWidth(650);
    QFont small = notice->font();
    small.setPointSize(10);
    notice->setFont(small);
    QPalette red = notice->palette();
    red.setColor(QPalette::WindowText, QColor("#D32F2F"));
    notice->setPalette(red);
    column->addWidget(notice);

    auto* text = new QPlainTextEdit(QString::fromUtf8(S::DISCLAIMER_TEXT), this);
    text->setObjectName("DisclaimerText");
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setFont(small);
    text->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const QFontMetrics fm(small);
    text->setMinimumSize(fm.averageCharWidth() * 80, fm.lineSpacing() * 20);
    column->addWidget(text, 1);

    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* open_site_button = new QPushButton(QString::fromUtf8(S::DISCLAIMER_BTN_OPEN_SITE), this);
    open_site_button->setObjectName("DisclaimerOpenSite");
    connect(open_site_button, &QPushButton::clicked, this, [this] { open_site(); });
    row->addWidget(open_site_button);
    auto* close_button = new QPushButton(QString::fromUtf8(S::BTN_CLOSE), this);
    close_button->setObjectName("DisclaimerClose");
    connect(close_button, &QPushButton::clicked, this, &QDialog::close);
    row->addWidget(close_button);
    column->addLayout(row);
}

void DisclaimerDialog::open_site() {
    // The address comes from the configuration file: only a web address goes
    // to the browser, never a local file or another program's scheme.
    const QUrl url(website_url_, QUrl::StrictMode);
    if (!is_web_address(url)) {
        show_error(this, QString::fromUtf8("公式サイトのアドレスが正しくありません: ") + website_url_);
        return;
    }
    if (!open_url(url)) show_error(this, QString::fromUtf8("ブラウザを開けませんでした: ") + url.toString());
}

DisclaimerDialog* DisclaimerDialog::show(QWidget* parent, const AppConfig& cfg) {
    auto* dlg = new DisclaimerDialog(parent, QString::fromStdString(cfg.website_url));
    if (parent) dlg->move(centred_over(parent, QSize(WIDTH, HEIGHT)));
    dlg->QDialog::show();
    return dlg;
}

}  // namespace talvern::ui::dialogs
