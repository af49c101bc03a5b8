/*
 * Builds the audit detail screen for one request ID inside a vertically scrolling page between the
 * shared header and footer. The constructor calls build(), which loads the request and stops with
 * an error or not-found line if that fails. Otherwise build() computes the audit result and adds a
 * back link and seven sections in a fixed order, each read from request_ and result_, so those two
 * must be set before any section is built. Each table section uses table_section(), which shows
 * either a table sized to its rows or a single "none" line. The static helpers give flag colours,
 * file kind names and shortened texts.
 */
#include "ui/audit/audit_detail_frame.h"

#include "core/cases/repository.h"
#include "core/foundation/log.h"
#include "ui/audit/audit_widgets.h"
#include "ui/shell/app.h"
#include "ui/shell/theme.h"
#include "ui/widgets/text_table.h"
#include "ui/widgets/themed_widgets.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace talvern::ui {

using namespace theme;

namespace {
const Logger log_detail("audit_detail");

QString q(const std::string& s) { return QString::fromStdString(s); }
// The widest time the tables show, to the minute.
const QString kMinuteSample = QStringLiteral("0000-00-00 00:00");
// Empty values show an em dash, so a missing field still fills its cell.
QString or_dash(const std::string& s) { return s.empty() ? QStringLiteral("—") : q(s); }
// The first n characters (not UTF-16 units: a character outside the basic
// plane is never split).
QString left_chars(const std::string& s, int n) {
    // toUcs4() yields one entry per code point, so the count below is in characters. A text no
    // longer than n characters comes back whole.
    QList<uint> chars = q(s).toUcs4();
    if (chars.size() <= n) return q(s);
    // QList<uint> and char32_t have the same size, which lets the first n code points be read
    // directly.
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), n);
}
// Sixteen characters is the length of kMinuteSample, so a time written in that form and followed
// by seconds loses only the seconds.
QString first16(const std::string& s) { return left_chars(s, 16); }

// A text that acts as a link: muted, the text colour under the pointer.
class LinkLabel : public QLabel {
public:
    LinkLabel(const QString& text, QWidget* parent, std::function<void()> on_click)
        : QLabel(text, parent), on_click_(std::move(on_click)) {
        // Plain text format keeps any markup in the text from being rendered.
        setTextFormat(Qt::PlainText);
        setFont(theme::font(FONT_BODY));
        setCursor(Qt::PointingHandCursor);
        set_foreground(this, color(CLR_MUTED));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    // Hover changes only the colour; the base handler still runs.
    void enterEvent(QEnterEvent* e) override {
        set_foreground(this, color(CLR_TEXT));
        QLabel::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        set_foreground(this, color(CLR_MUTED));
        QLabel::leaveEvent(e);
    }
    // Only the left button triggers the action; the press is not passed on to QLabel.
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && on_click_) on_click_();
    }

private:
    std::function<void()> on_click_;
};

QGroupBox* section(QWidget* parent, const char* name, const char* title) {
    // The title is padded with two spaces on each side so the border line stops short of the text.
    auto* box = new QGroupBox(QStringLiteral("  %1  ").arg(QString::fromUtf8(title)), parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setFont(theme::font(FONT_H3));
    box->setStyleSheet(QStringLiteral("QGroupBox { background-color: %1; border: 1px solid %2; border-radius: 2px;"
                                      " margin-top: 12px; padding-top: 6px; }"
                                      "QGroupBox::title { subcontrol-origin: margin; left: 8px; color: %3; }")
                           .arg(AuditDetailFrame::SECTION_BG.name(), QLatin1String(CLR_DIVIDER), QLatin1String(CLR_TEXT)));
    // The section's contents go in this column; column_of() later retrieves it through the box's
    // layout.
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(6);
    return box;
}

// The cast holds only for boxes made by section(), whose layout is this QVBoxLayout.
QVBoxLayout* column_of(QWidget* box) { return static_cast<QVBoxLayout*>(box->layout()); }

QColor muted_colour() { return color(CLR_MUTED); }

// A section that lists rows in a table (as high as its rows, up to
// `max_visible`) or, without rows, says so in one line.
struct TableSection {
    const char* name;
    const char* title;
    const char* key;  // "<key>_table" or "<key>_none"
    const char* none_text;
    QColor none_colour;
    std::vector<TextColumn> columns;
    int max_visible;
};

QWidget* table_section(QWidget* parent, TableSection def, std::vector<TextRow> rows) {
    QGroupBox* box = section(parent, def.name, def.title);
    const QString key = QString::fromLatin1(def.key);
    // With no rows, the section holds only the "none" line named "<key>_none", and no table or
    // model is created.
    if (rows.empty()) {
        auto* none = audit::label(box, QString::fromUtf8(def.none_text), theme::font(FONT_BODY), def.none_colour);
        none->setObjectName(key + "_none");
        column_of(box)->addWidget(none);
        return box;
    }
    auto* model = new TextTableModel(std::move(def.columns), box);
    // The table is as high as its rows up to the limit; for example, 12 warnings with a limit of 8
    // show 8 rows and scroll the rest. This is counted before the rows are moved into the model.
    int visible = std::min(static_cast<int>(rows.size()), def.max_visible);
    model->set_rows(std::move(rows));
    auto* view = make_text_table(box, model, {visible, false, 20});
    view->setObjectName(key + "_table");
    column_of(box)->addWidget(view);
    return box;
}

struct Mark {
    const char* text;
    QColor colour;
};
// Yes and No map to the good and bad marks; any other value, including an unknown one, shows the
// not-applicable dash.
Mark tri_mark(Tri t) {
    switch (t) {
    case Tri::Yes: return {"○", AuditDetailFrame::GOOD};
    case Tri::No: return {"×", AuditDetailFrame::BAD};
    default: return {"—", AuditDetailFrame::NOT_APPLICABLE};
    }
}

struct ReviewMark {
    Mark mark;
    const char* note;
};
ReviewMark review_mark(const std::optional<std::string>& level) {
    // An empty optional matches none of the three levels and falls through to "判定不能".
    if (level == "formal") return {{"○", AuditDetailFrame::GOOD}, "正式記録あり"};
    if (level == "substantive") return {{"△", AuditDetailFrame::CAUTION}, "実質成立（正式記録なし）"};
    if (level == "none") return {{"×", AuditDetailFrame::BAD}, "法務確認痕跡なし"};
    return {{"—", AuditDetailFrame::NOT_APPLICABLE}, "判定不能"};
}

QColor state_colour(const std::string& state) {
    if (state == "例外あり") return AuditDetailFrame::BAD;
    if (state == "正常") return AuditDetailFrame::GOOD;
    // Any text other than the two known states is shown with the caution colour.
    return AuditDetailFrame::CAUTION;  // warningあり, 算出不可
}

QLabel* mark_label(QWidget* parent, const Mark& m, int points) {
    auto* l = audit::label(parent, QString::fromUtf8(m.text), theme::font(points, true), m.colour);
    l->setAlignment(Qt::AlignCenter);
    return l;
}
}  // namespace

// ---- rules of the screen ----

QColor AuditDetailFrame::flag_colour(const std::string& flag) {
    // Severities 10 and 20 share one colour, and 50, 60 and 70 share another; a flag with any
    // other severity gets the default grey.
    switch (flag_severity(flag)) {
    case 10:
    case 20: return QColor("#DC2626");
    case 30: return QColor("#EA580C");
    case 40: return QColor("#9333EA");
    case 50:
    case 60:
    case 70: return QColor("#D97706");
    default: return QColor("#6B7280");
    }
}

QString AuditDetailFrame::file_kind_name(const std::string& kind) {
    // The map is built once on first call. Both "legal_revision" and "legal_redline" are shown as
    // "法務修正版".
    static const std::map<std::string, const char*> names = {
        {"original", "営業提出原本"}, {"legal_revision", "法務修正版"}, {"counterparty", "相手方再提示"},
        {"formatted", "整形済み"},    {"incoming_draft", "初回提出版"}, {"legal_redline", "法務修正版"},
        {"resubmit", "再提出版"},
    };
    auto it = names.find(kind);
    // An unknown kind is shown as its raw code.
    return it == names.end() ? q(kind) : QString::fromUtf8(it->second);
}

QString AuditDetailFrame::cut(const std::string& text, int n) {
    QString head = left_chars(text, n);
    // The ellipsis is added only when something was cut: cut(text, 5) on a 7-character text gives
    // its first 5 characters plus "…", while on a 5-character text it returns the text unchanged.
    return head.size() == q(text).size() ? head : head + QChar(0x2026);
}

// ---- screen ----

AuditDetailFrame::AuditDetailFrame(App* app, const std::string& request_id, QWidget* parent)
    : Screen(app, parent), request_id_(request_id) {
    style_page(this);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    build_app_header(this, QStringLiteral("監査詳細"), app);
    build_app_footer(this, q(app->current_user()));

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("audit_detail_scroll");
    // A resizable widget makes the content take the viewport's width. The horizontal bar is off
    // and the vertical bar always shows, so the width never shifts when the content grows.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->verticalScrollBar()->setSingleStep(20);
    auto* content = new QWidget(scroll_);
    content->setObjectName("audit_detail_content");
    style_page(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(PAD_WIN, PAD_SEC, PAD_WIN, PAD_SEC);
    column->setSpacing(0);
    // The sections are built before the content is handed to the scroll area; the stretch after
    // them holds short pages at the top.
    build(content, column);
    column->addStretch(1);
    scroll_->setWidget(content);
    page->addWidget(scroll_, 1);
}

void AuditDetailFrame::build(QWidget* content, QVBoxLayout* column) {
    try {
        // A read failure is logged and shown in the page itself, and no section is built.
        request_ = RequestRepo::get_by_request_id(app_->cfg(), request_id_);
    } catch (const std::exception& e) {
        log_detail.exception_at(LogLevel::Warning, e, "監査詳細: 案件の読み込みに失敗しました request_id=%s",
                                request_id_.c_str());
        column->addSpacing(20);
        column->addWidget(audit::label(content, QString("案件の読み込みに失敗しました。\n") + QString::fromUtf8(e.what()),
                                       theme::font(FONT_BODY), BAD, "audit_load_error"));
        return;
    }
    // A request ID with no matching request shows a not-found line instead of the sections.
    if (!request_) {
        column->addSpacing(20);
        column->addWidget(audit::label(content, "案件が見つかりません", theme::font(FONT_H2), BAD, "audit_not_found"));
        column->addSpacing(20);
        return;
    }
    // The audit result is computed only for a request that exists, and every section below reads
    // it.
    result_ = compute_audit_for_case(app_->cfg(), request_id_);

    auto* back = new LinkLabel(QString::fromUtf8("← 監査ホームに戻る"), content, [this] { app_->show_home_auditor(); });
    back->setObjectName("audit_back_link");
    column->addWidget(back);
    column->addSpacing(8);
    // The list order is the order on screen, with a 12-pixel gap after each section.
    for (QWidget* s : {build_summary(content), build_checklist(content), build_warnings(content),
                       build_timeline(content), build_status_history(content), build_files(content),
                       build_approvals(content)}) {
        column->addWidget(s);
        column->addSpacing(12);
    }
}

QWidget* AuditDetailFrame::build_summary(QWidget* parent) {
    const Request& r = *request_;
    QGroupBox* box = section(parent, "section_summary", "監査サマリー");
    auto* both = new QHBoxLayout();
    both->setSpacing(32);
    auto muted = [&](const char* text) {
        auto* l = audit::label(box, QString::fromUtf8(text) + ":", FONT_MUTED, CLR_MUTED);
        // Each caption is at least as wide as ten digits and right-aligned, so the values in each
        // grid start at the same x.
        l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    auto* left = new QGridLayout();
    left->setHorizontalSpacing(8);
    left->setVerticalSpacing(4);
    // The contract type is shown through the config's label, and any empty value shows a dash.
    const std::pair<const char*, std::string> left_rows[] = {
        {"案件ID", r.request_id},
        {"案件名", r.title},
        {"契約種別", app_->cfg().contract_type_label(r.contract_type)},
        {"申請部門", r.requester_dept},
        {"担当者", r.requester_name},
    };
    int row = 0;
    for (const auto& [caption, value] : left_rows) {
        left->addWidget(muted(caption), row, 0);
        auto* v = audit::label(box, or_dash(value), theme::font(FONT_BODY), color(CLR_TEXT));
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        left->addWidget(v, row++, 1);
    }
    both->addLayout(left);

    auto* right = new QGridLayout();
    right->setHorizontalSpacing(8);
    right->setVerticalSpacing(4);
    // The state is derived from the flags, the number of warnings and the unreadable parts; the
    // same text picks its colour through state_colour().
    const std::string state = audit_status_of(result_.flags, result_.warnings.size(), result_.unread_parts);
    const std::tuple<const char*, QString, QColor, const char*> right_rows[] = {
        {"ステータス", q(Status::label(r.status)), color(CLR_TEXT), "audit_status_label"},
        {"決裁結果", or_dash(result_.decision_result), color(CLR_TEXT), "audit_decision"},
        {"監査状態", q(state), state_colour(state), "audit_state"},
    };
    row = 0;
    for (const auto& [caption, value, colour, name] : right_rows) {
        right->addWidget(muted(caption), row, 0);
        right->addWidget(audit::label(box, value, theme::font(11, true), colour, name), row++, 1);
    }
    // The stretch row below the last entry keeps the three right-hand rows at the top when the
    // left grid is taller.
    right->setRowStretch(row, 1);
    both->addLayout(right);
    both->addStretch(1);
    column_of(box)->addLayout(both);

    // The flag badges appear only when the result has flags, each padded with spaces and coloured
    // by flag_colour().
    if (!result_.flags.empty()) {
        auto* flags = new QHBoxLayout();
        flags->setSpacing(4);
        flags->addWidget(audit::label(box, "監査フラグ:", FONT_MUTED, CLR_MUTED));
        for (const auto& f : result_.flags) {
            auto* badge = audit::label(box, " " + q(f) + " ", theme::font(9, true), QColor(Qt::white), "audit_flag_badge");
            set_background(badge, flag_colour(f));
            flags->addWidget(badge);
        }
        flags->addStretch(1);
        column_of(box)->addLayout(flags);
    }
    // A record that could not be read: what rests on it is unknown, not clean.
    if (!result_.unread_parts.empty()) {
        QStringList parts;
        for (const auto& p : result_.unread_parts) parts << q(p);
        auto* unread = new QHBoxLayout();
        unread->setSpacing(4);
        unread->addWidget(audit::label(box, "読取不可:", FONT_MUTED, CLR_MUTED));
        // The unreadable parts are joined with "、" into one line in the bad colour.
        unread->addWidget(audit::label(box, parts.join("、") + " を読み取れませんでした（その部分は判定不能です）",
                                       theme::font(FONT_MUTED), BAD, "audit_unread_parts"));
        unread->addStretch(1);
        column_of(box)->addLayout(unread);
    }
    return box;
}

QWidget* AuditDetailFrame::build_checklist(QWidget* parent) {
    QGroupBox* box = section(parent, "section_checklist", "監査チェックリスト");
    auto* legend = new QHBoxLayout();
    legend->setSpacing(4);
    const std::pair<Mark, const char*> legend_items[] = {
        {{"○", GOOD}, "確認済・正式記録あり"},
        {{"△", CAUTION}, "実質確認済（正式記録なし）"},
        {{"×", BAD}, "未実施・異常"},
        {{"—", NOT_APPLICABLE}, "対象外 / 判定不能"},
    };
    for (const auto& [mark, text] : legend_items) {
        legend->addWidget(mark_label(box, mark, 11));
        legend->addWidget(audit::label(box, QString::fromUtf8(text), theme::font(9), color(CLR_MUTED)));
        legend->addSpacing(12);
    }
    legend->addStretch(1);
    column_of(box)->addLayout(legend);
    column_of(box)->addWidget(audit::divider(box));

    const AuditChecklist& c = result_.checklist;
    // The review level is mapped once because its mark and its note both come from it.
    const ReviewMark review = review_mark(c.review_level);
    struct Item {
        const char* field;
        const char* label;
        Mark mark;
        const char* note;
    };
    const Item items[] = {
        {"has_contract_file", "契約ファイル存在", tri_mark(c.has_contract_file), nullptr},
        {"review_level", "法務レビュー", review.mark, review.note},
        {"has_decision_memo", "決裁資料作成済", tri_mark(c.has_decision_memo), nullptr},
        {"memo_not_stale", "決裁資料staleなし", tri_mark(c.memo_not_stale), nullptr},
        {"has_diff_check", "差分確認済", tri_mark(c.has_diff_check), nullptr},
        {"has_approval", "決裁承認済", tri_mark(c.has_approval), nullptr},
        {"conditional_resolved", "条件付承認の対応完了", tri_mark(c.conditional_resolved), nullptr},
    };
    for (const auto& item : items) {
        auto* line = new QHBoxLayout();
        line->setSpacing(6);
        QLabel* mark = mark_label(box, item.mark, 12);
        // Each mark is named "check_<field>" after the checklist field it shows.
        mark->setObjectName(QStringLiteral("check_%1").arg(QLatin1String(item.field)));
        // A fixed width of three digits keeps the labels aligned whichever mark is in front of
        // them.
        mark->setFixedWidth(mark->fontMetrics().horizontalAdvance(QStringLiteral("000")));
        line->addWidget(mark);
        line->addWidget(audit::label(box, QString::fromUtf8(item.label), FONT_BODY, CLR_TEXT));
        // Only the legal review item has a note.
        if (item.note) line->addWidget(audit::label(box, QString::fromUtf8(item.note), theme::font(9), color(CLR_MUTED)));
        line->addStretch(1);
        column_of(box)->addLayout(line);
    }
    return box;
}

QWidget* AuditDetailFrame::build_warnings(QWidget* parent) {
    std::vector<TextRow> rows;
    for (const auto& w : result_.warnings) {
        QString resolved = w.resolved ? "解消済" : "未解消";
        // The resolution time is appended only when one is recorded.
        if (!w.resolved_at.empty()) resolved += " (" + q(w.resolved_at) + ")";
        rows.push_back({{q(w.category), q(w.description), or_dash(w.detected_at), resolved,
                         w.proceeded ? QStringLiteral("⚠ あり") : QStringLiteral("—"), q(w.actor)},
                        is_severe_flag(w.category) ? QColor("#DC2626") : QColor("#B45309"),
                        {}});
    }
    return table_section(parent,
                         {"section_warnings", "warning / 例外", "warnings", "warning / 例外はありません", GOOD,
                          {{"種別", 110},
                           {"内容", 260},
                           {"判定時点", 120, Qt::AlignLeft, kMinuteSample},
                           {"解消", 60, Qt::AlignHCenter},
                           {"残置進行", 70, Qt::AlignHCenter},
                           {"判断者", 80}},
                          8},
                         std::move(rows));
}

QWidget* AuditDetailFrame::build_timeline(QWidget* parent) {
    std::vector<TextRow> rows;
    for (const auto& e : result_.timeline)
        rows.push_back({{q(e.timestamp), q(e.event_type), q(e.actor), q(e.version_info), cut(e.detail)},
                        e.event_type.find(FLAG_EXCEPTION_TRANS) != std::string::npos ? QColor("#DC2626") : QColor(),
                        {}});
    return table_section(parent,
                         {"section_timeline", "タイムライン", "timeline", "タイムラインイベントなし", muted_colour(),
                          {{"日時", 130, Qt::AlignLeft, kMinuteSample},
                           {"イベント", 160},
                           {"実行者", 80},
                           {"対象版", 60, Qt::AlignHCenter},
                           {"備考", 250}},
                          10},
                         std::move(rows));
}

QWidget* AuditDetailFrame::build_status_history(QWidget* parent) {
    std::vector<TextRow> rows;
    for (const auto& t : result_.transition_logs)
        rows.push_back({{first16(t.timestamp), q(t.actor),
                         t.from_status.empty() ? QStringLiteral("—") : q(Status::label(t.from_status)),
                         q(Status::label(t.to_status)), t.is_exception ? QStringLiteral("例外") : QStringLiteral("通常"),
                         cut(t.comment)},
                        t.is_exception ? QColor("#DC2626") : QColor(),
                        {}});
    return table_section(parent,
                         {"section_status_history", "ステータス履歴", "status_history", "ステータス履歴なし", muted_colour(),
                          {{"日時", 130, Qt::AlignLeft, kMinuteSample},
                           {"操作者", 80},
                           {"変更前", 110},
                           {"変更後", 110},
                           {"遷移種別", 70, Qt::AlignHCenter},
                           {"コメント", 200}},
                          8},
                         std::move(rows));
}

QWidget* AuditDetailFrame::build_files(QWidget* parent) {
    std::vector<TextRow> rows;
    for (const auto& f : result_.file_logs)
        rows.push_back({{"v" + QString::number(f.version), file_kind_name(f.kind), q(f.file_name), q(f.area),
                         first16(f.uploaded_at), q(f.uploaded_by)},
                        {},
                        {}});
    return table_section(parent,
                         {"section_files", "ファイル履歴", "files", "ファイル履歴なし", muted_colour(),
                          {{"版", 40, Qt::AlignHCenter},
                           {"種別", 100},
                           {"ファイル名", 200},
                           {"保管先", 100},
                           {"登録日時", 130, Qt::AlignLeft, kMinuteSample},
                           {"登録者", 80}},
                          6},
                         std::move(rows));
}

QWidget* AuditDetailFrame::build_approvals(QWidget* parent) {
    std::vector<TextRow> rows;
    for (const auto& a : result_.approval_logs)
        rows.push_back(
            {{q(a.timestamp), q(a.decision), q(a.reason_category), cut(a.reason), q(a.user), q(a.target_file_name)}, {}, {}});
    return table_section(parent,
                         {"section_approvals", "承認履歴", "approvals", "承認履歴なし", muted_colour(),
                          {{"日時", 120, Qt::AlignLeft, kMinuteSample},
                           {"判断", 90},
                           {"理由区分", 90},
                           {"理由/コメント", 200},
                           {"判断者", 70},
                           {"対象ファイル", 120}},
                          6},
                         std::move(rows));
}

}  // namespace talvern::ui
