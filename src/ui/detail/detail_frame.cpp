#include "ui/detail/detail_frame.h"

#include "core/access/auth_service.h"
#include "core/cases/repository.h"
#include "core/foundation/db.h"
#include "core/foundation/log.h"
#include "core/foundation/strings.h"
#include "core/services/integrity.h"
#include "ui/detail/detail_section.h"
#include "ui/detail/detail_sections.h"
#include "ui/shell/app.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/still_here.h"
#include "ui/shell/theme.h"
#include "ui/widgets/themed_widgets.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QSplitter>
#include <qdrawutil.h>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace talvern::ui {

namespace {
const Logger log_detail("ui.detail_frame");

constexpr int SASH_WIDTH = 5;
constexpr const char* SASH_COLOUR = "#D1D5DB";
constexpr int LEFT_MIN_WIDTH = 420;
constexpr int RIGHT_MIN_WIDTH = 320;
constexpr const char* RIGHT_BACKGROUND = "#F8FAFC";
constexpr double SASH_RATIO = 0.58;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A flat sash of one colour. Painted here rather than by a style sheet on
// the paned window, which every widget of the screen would inherit and be
// polished through.
class FlatHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), theme::color(SASH_COLOUR)); }
};

class FlatSplitter : public QSplitter {
public:
    using QSplitter::QSplitter;

protected:
    QSplitterHandle* createHandle() override { return new FlatHandle(orientation(), this); }
};

// The workspace column: the sections one below the other with a sunken rule
// before each, painted here in a gap the layout keeps for it. A line widget
// per rule cost as much to make, show and paint as any other widget, for a
// line.
class WorkspaceColumn : public QWidget {
public:
    using QWidget::QWidget;

    // Keeps the gap for the rule that comes before `section`. The layout puts
    // its spacing before a gap but none after it, so the gap holds that too:
    // the rule at its top, then the spacing down to the section.
    void add_rule_before(QWidget* section, QVBoxLayout* column) {
        spacing_ = column->spacing();
        auto* gap = new QSpacerItem(0, spacing_ + RULE_HEIGHT, QSizePolicy::Minimum, QSizePolicy::Fixed);
        column->addItem(gap);
        rules_.push_back({gap, section});
    }
    // Drops the gap of a section that is not shown after all.
    void drop_rule_before(QWidget* section, QVBoxLayout* column) {
        for (auto it = rules_.begin(); it != rules_.end(); ++it) {
            if (it->second != section) continue;
            column->removeItem(it->first);
            delete it->first;
            rules_.erase(it);
            return;
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        for (const auto& [gap, section] : rules_) {
            const QRect r = gap->geometry();
            // As a sunken horizontal frame line draws itself: across the
            // column, in the middle of its height.
            const int y = r.top() + RULE_HEIGHT / 2;
            qDrawShadeLine(&painter, r.left(), y, r.left() + r.width(), y, palette(), true, 1, 0);
        }
    }

private:
    static constexpr int RULE_HEIGHT = 3;
    int spacing_ = 0;
    std::vector<std::pair<QSpacerItem*, QWidget*>> rules_;
};
}  // namespace

DetailFrame::DetailFrame(App* app, const std::string& request_id, const std::optional<std::string>& detail_role,
                         QWidget* parent)
    : Screen(app, parent) {
    const std::string role = resolve_detail_role(detail_role, app->current_role(), app->is_legal());
    const bool screen_legal = role == DetailRole::LEGAL || role == DetailRole::LEGAL_MANAGER;
    log_detail.info("[DETAIL] request_id=%s role_arg=%s resolved_role=%s is_legal=%s", request_id.c_str(),
                    detail_role ? detail_role->c_str() : "None", role.c_str(), screen_legal ? "True" : "False");

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    try {
        view_ = load_case_view(cfg(), request_id, role, app->is_legal());
    } catch (const std::exception& e) {
        log_detail.exception(e, "案件の読み込みに失敗しました: %s", request_id.c_str());
        view_ = CaseView{};
        view_.request_id = request_id;
        view_.detail_role = role;
        build_not_found("案件の読み込みに失敗しました。\n" + QString::fromUtf8(e.what()));
        return;
    }
    if (view_.refused) {
        build_not_found("この案件を閲覧する権限がありません。");
        return;
    }
    if (!view_.found()) {
        build_not_found("案件が見つかりません。");
        return;
    }
    build_workspace();
    run_integrity_check();
    clear_unread_flag();
}

const AppConfig& DetailFrame::cfg() const { return app_->cfg(); }

DetailSection* DetailFrame::section(DetailSectionId id) const {
    auto it = sections_.find(id);
    return it == sections_.end() ? nullptr : it->second;
}

// ---- layout ----------------------------------------------------------------------

void DetailFrame::build_not_found(const QString& message) {
    auto* page = static_cast<QVBoxLayout*>(layout());
    page->setContentsMargins(theme::PAD_SEC, theme::PAD_SEC, theme::PAD_SEC, theme::PAD_SEC);
    auto* label = text_label(this, message);
    label->setObjectName("detail_not_found");
    page->addWidget(label);
    page->addWidget(detail_widgets::button(this, QString::fromUtf8(S::DETAIL_BTN_BACK), "detail_back", [this] { go_home(); }),
                    0, Qt::AlignLeft);
    page->addStretch(1);
}

QWidget* DetailFrame::build_header(QWidget* parent) {
    auto* header = new QWidget(parent);
    header->setObjectName("detail_header");
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(detail_widgets::button(header, QString::fromUtf8(S::DETAIL_BTN_BACK), "detail_back",
                                          [this] { go_home(); }));
    auto* title = text_label(header, QString::fromUtf8(S::DETAIL_TITLE) + ": " + qs(view_.request_id),
                                        nullptr, 13, true);
    title->setObjectName("detail_title");
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(detail_widgets::button(header, QString::fromUtf8(S::DETAIL_BTN_OPEN_FOLDER), "detail_open_folder",
                                          [this] { open_case_folder(); }));
    return header;
}

void DetailFrame::build_workspace() {
    paned_ = new FlatSplitter(Qt::Horizontal, this);
    paned_->setObjectName("detail_paned");
    paned_->setHandleWidth(SASH_WIDTH);
    paned_->setChildrenCollapsible(false);
    paned_->installEventFilter(this);
    layout()->addWidget(paned_);

    // Left: the scrolling workspace. The scroll area follows the content's
    // size and scrolls with the mouse wheel while the pointer is over it.
    // Every widget is made inside its final parent: one moved in later has
    // its style worked out again, with all its children.
    auto* scroll = new QScrollArea(paned_);
    scroll->setObjectName("detail_scroll");
    scroll->setMinimumWidth(LEFT_MIN_WIDTH);
    scroll->setWidgetResizable(true);
    // Sideways only when the sash leaves less room than a row needs; asked
    // only once the scroll area is shown at its width (eventFilter): asked at
    // the size it has before, the bar came up with the screen, went again
    // right after, and the whole workspace was laid out and painted twice.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->installEventFilter(this);
    scroll_ = scroll;
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new WorkspaceColumn(scroll);
    content->setObjectName("detail_content");
    content_ = new QVBoxLayout(content);
    content_->setContentsMargins(16, 12, 16, 16);
    content_->setSpacing(6);
    content_->addWidget(build_header(content));
    scroll->setWidget(content);
    paned_->addWidget(scroll);

    // Right: the context panel.
    auto* right = new QFrame(paned_);
    right->setObjectName("detail_context_pane");
    right->setMinimumWidth(RIGHT_MIN_WIDTH);
    right->setAutoFillBackground(true);
    set_background(right, theme::color(RIGHT_BACKGROUND));
    auto* right_column = new QVBoxLayout(right);
    right_column->setContentsMargins(0, 0, 0, 0);
    try {
        if (QWidget* panel = make_context_panel(*this, right)) right_column->addWidget(panel);
        else right_column->addStretch(1);
    } catch (const std::exception& e) {
        log_detail.exception(e, "コンテキストパネルの表示に失敗しました");
    }
    paned_->addWidget(right);
    paned_->setStretchFactor(0, 1);
    paned_->setStretchFactor(1, 1);

    for (DetailSectionId id : plan_detail_sections(view_)) {
        DetailSection* s = nullptr;
        try {
            s = make_detail_section(id, *this, content);
            if (!s) continue;  // not built yet
            s->setObjectName(section_object_name(id));
            content->add_rule_before(s, content_);
            content_->addWidget(s);
            sections_[id] = s;
            s->load(view_);
            // A section with nothing to show hides itself: no rule for it.
            if (s->isHidden()) content->drop_rule_before(s, content_);
        } catch (const std::exception& e) {
            // One section that cannot be shown leaves the rest of the case usable.
            log_detail.exception(e, "セクションの表示に失敗しました: %s", section_object_name(id));
            if (s) {
                s->hide();
                content->drop_rule_before(s, content_);
            }
        }
    }
    content_->addStretch(1);
}

bool DetailFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == paned_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) place_sash_once();
    if (watched == scroll_ && event->type() == QEvent::Show &&
        scroll_->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return Screen::eventFilter(watched, event);
}

void DetailFrame::place_sash_once() {
    // A hidden widget's resize waits until it is shown, so the first resize
    // the paned window gets comes as it is first shown. Placing the sash
    // there, before the splitter lays out its panes, spares a first layout
    // of the whole workspace at a width it never shows.
    if (sash_placed_ || !paned_) return;
    const int width = paned_->width();
    if (width <= 100) return;
    const int left = static_cast<int>(width * SASH_RATIO);
    paned_->setSizes({left, std::max(0, width - left - paned_->handleWidth())});
    sash_placed_ = true;
}

// ---- checks when the screen opens ----------------------------------------------------

void DetailFrame::run_integrity_check() {
    const Request& r = *view_.request;
    if (r.folder_path.empty()) return;
    std::optional<IntegrityDiff> diff;
    try {
        diff = check_integrity(r.folder_path);
    } catch (const std::exception& e) {
        log_detail.exception_at(LogLevel::Warning, e, "改ざん検知スキャン失敗");
        return;
    }
    if (!diff || !diff->has_changes()) return;
    const std::string summary = diff->summary();
    dialogs::IntegrityWarningDialog::show(app_, qs(summary));
    try {
        with_retry(cfg(), [&](Connection& c) {
            AuditRepo::log(c, view_.request_id, "INTEGRITY_WARN", get_current_user(), summary);
        });
    } catch (const std::exception& e) {
        log_detail.exception_at(LogLevel::Warning, e, "改ざん検知の監査ログ記録に失敗");
    }
}

void DetailFrame::clear_unread_flag() {
    // The window's role decides, not the detail role: a legal user who opens
    // the case in another role has still seen the upload.
    if (!app_->is_legal() || !view_.request->has_unread_upload) return;
    try {
        with_retry(cfg(), [&](Connection& c) { RequestRepo::set_unread_upload(c, view_.request_id, false); });
    } catch (const std::exception& e) {
        log_detail.exception_at(LogLevel::Warning, e, "未読フラグクリア失敗");
    }
}

// ---- navigation ------------------------------------------------------------------

void DetailFrame::show_again() { app_->show_detail(view_.request_id, view_.detail_role); }

void DetailFrame::go_home() { app_->navigate_home(); }

void DetailFrame::report_done(const QString& done, const std::string& warning, bool then_home) {
    // The box runs an event loop of its own, in which an idle sign-out takes
    // this screen down: then nothing of it is used, and the login stays.
    const StillHere still_here(this);
    dialogs::show_done(app_, done, warning);
    if (!still_here()) return;
    if (then_home)
        go_home();
    else
        show_again();
}

void DetailFrame::return_to_sales() {
    if (legal_return_) {
        legal_return_();
        return;
    }
    dialogs::show_error(app_, QString::fromUtf8(S::DETAIL_MSG_RETURN_EMPTY));
}

}  // namespace talvern::ui
